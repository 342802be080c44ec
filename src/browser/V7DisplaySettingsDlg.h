// "Stream Display Properties": edits the display settings of one or more substreams (plot type, histogram
// bins, latency reference and units, colour, point style, units, AutoOpen) and, when opened from a browser,
// which of them that browser window hides. OK applies every working copy to its substream and to the storage
// shortcut that records into it, and tells the device windows.
#pragma once

#include "run_data/V7DisplaySettings.h"

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CCWNumEdit;
class CV7RunData;
class CV7Substream;
class CV7TreeNode;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CV7DisplaySettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // Hands confirmed settings to the storage shortcut of that name, if one records (installed by the program).
    using ShortcutHook = std::function<void(const std::string& shortcutName, const CV7DisplaySettings&)>;
    static void SetShortcutHook(ShortcutHook hook);
    // The colour chooser (tests replace it); returns false when cancelled.
    using ColorChooser = std::function<bool(COLORREF& color, QWidget* parent)>;
    static void SetColorChooser(ColorChooser chooser);

    // Missing run data is an internal error. With hasHiddenList the hide box is shown and edits the list.
    CV7DisplaySettingsDlg(CV7RunData* runData, const std::vector<CV7Substream*>& hiddenList, bool hasHiddenList,
                          QWidget* parent = nullptr);

    // Set by the caller before the dialog runs.
    std::vector<CV7Substream*> m_Streams;
    CV7Substream* m_pCurrent = nullptr;

    // The hidden list as confirmed (unchanged after Cancel).
    std::vector<CV7Substream*> GetHiddenList() const { return m_HiddenList; }
    const CV7DisplaySettings* GetWorkingCopy(CV7Substream* s) const;
    CV7TreeNode* GetReference() const { return m_pReference; }

    void OnInitDialog();
    void OnStreamChanged(int index);
    void OnChooseReference();
    // Applies a reference choice as the stream chooser returns it (ticked substreams in tree order).
    void ApplyReferenceChoice(const std::vector<CV7TreeNode*>& ticked);
    void OnChooseColor();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadControls();
    void StoreControls();
    void ShowReference();
    // Shows the first stream whose histogram bins have no width, with a message; false when there is none.
    bool RefuseEmptyHistogramBins();

    CV7RunData* m_pRunData;
    std::map<CV7Substream*, CV7DisplaySettings> m_Settings;
    CV7TreeNode* m_pReference = nullptr;
    std::vector<CV7Substream*> m_HiddenList;
    bool m_bHasHiddenList;
    bool m_bIsWaveform = false;
    bool m_bInitialised = false;
    bool m_bUnitsRefused = false; // StoreControls refused the units typed, with a message
    COLORREF m_crColor = 0;

    QComboBox* m_pStreamList;
    std::vector<QRadioButton*> m_plotRadios;
    CCWNumEdit* m_pHistPeriod;
    CCWNumEdit* m_pHistStart;
    QPushButton* m_pReferenceButton;
    QComboBox* m_pUnitsList;
    QCheckBox* m_pHide;
    QCheckBox* m_pAutoOpen;
    QPushButton* m_pColorButton;
    QComboBox* m_pPointStyle;
    QLineEdit* m_pUnitsText;
};
