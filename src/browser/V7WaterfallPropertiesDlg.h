// "Additional Settings" of a waterfall: display style, which elements to show and how many, kept in the
// settings section "DefaultWFSettings". Complete, but no command of the program opens it yet.
#pragma once

#include <QDialog>

class CCWNumEdit;
class QComboBox;

// The waterfall settings record the dialog edits; copied as a whole.
struct CWaterfallSettings
{
    int m_bAllowMainWindowSel = 1;
    int m_bAutoScroll = 1;
    int m_nNumPlots = 10;
    int m_nDisplayStyle = 0; // 0 "Overlapped", 1 "Waterfall"
    int m_nElementSel = 1;   // 0 all elements, 1 N elements, 2 the elements shown in the main window
};

class CV7WaterfallPropertiesDlg : public QDialog
{
    Q_OBJECT

public:
    // Loads the settings from "DefaultWFSettings".
    explicit CV7WaterfallPropertiesDlg(QWidget* parent = nullptr);

    CWaterfallSettings m_settings;

    void OnInitDialog();
    void OnElementSelChanged(int index);
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_pStyle;
    QComboBox* m_pElements;
    CCWNumEdit* m_pCount;
    bool m_bInitialised = false;
};
