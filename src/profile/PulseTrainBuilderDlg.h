// CPulseTrainBuilderDlg: the modeless "Pulse Train Builder" of a runner pane. It writes a stepped pulse train as
// profile statements and hands them to the pane, which puts them in place of its profile. It stays open after
// Insert; closing it saves its settings and asks the pane (message 1056) to delete it. UI thread.
#pragma once

#include "platform/WinTypes.h"
#include "profile/PulseTrainText.h"

#include <QDialog>

class CCWNumEdit;
class CProfileChild;
class QCheckBox;
class QRadioButton;

class CPulseTrainBuilderDlg : public QDialog
{
    Q_OBJECT

public:
    // pane: the owning runner pane, told through its window handle when the builder closes.
    CPulseTrainBuilderDlg(CProfileChild& pane, HWND paneWindow);

    // Builds the text from the controls and hands it to the pane.
    void OnInsert();
    PulseTrainBuilderSettings ReadControls() const;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowSettings(const PulseTrainBuilderSettings& settings);
    CCWNumEdit* AddEdit(int id, const QString& label, const QString& unit, const PulseTrainRange& range, bool whole);

    CProfileChild& m_pane;
    HWND m_hPane;
    QRadioButton* m_shapes[3] = {};
    QRadioButton* m_units[2] = {};
    QCheckBox* m_contact = nullptr;
    QCheckBox* m_reverse = nullptr;
    CCWNumEdit* m_force = nullptr;
    CCWNumEdit* m_initial = nullptr;
    CCWNumEdit* m_interval = nullptr;
    CCWNumEdit* m_width = nullptr;
    CCWNumEdit* m_pulses = nullptr;
    CCWNumEdit* m_step = nullptr;
    CCWNumEdit* m_steps = nullptr;
    CCWNumEdit* m_reps = nullptr;
    class QFormLayout* m_form = nullptr;
};
