// "Enter a Manual Event": a small modeless window through which the experimenter stores text events in the
// "Manual Events" stream of the live document, timed now or at a chosen time, optionally firing a trigger line.
// Every open window shares the settings section "Manual"; the window closed last wins.
#pragma once

#include <QDialog>
#include <functional>

class CSoftTriggerCtrl;
class CStorageShortcut;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

class CManualEventDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control
    {
        IDC_AUTOMATIC = 1320,
        IDC_TIME = 1321,
        IDC_CHOOSE_TIME = 1322,
        IDC_STORE_TEXT = 1323,
        IDC_TEXT = 1324,
        IDC_TRIGGER = 1443,
    };
    static constexpr int kMaxHistory = 20;
    // The most stored texts read back (an older file may hold more than the history keeps).
    static constexpr int kMaxStoredItems = 1000;

    // closed is called when the user closes the window; its owner then saves its settings and deletes it.
    explicit CManualEventDlg(QWidget* parent = nullptr, std::function<void(CManualEventDlg*)> closed = {});

    void SaveSettings();
    void OnStoreText();
    void OnChooseTime();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window as its close box does.
    void reject() override { close(); }

private:
    void MakeControls();
    void LoadSettings();
    void UpdateEnabling();

    std::function<void(CManualEventDlg*)> m_closed;
    // The "Manual Events" stream of the live document; the application owns it.
    CStorageShortcut* m_pShortcut = nullptr;
    CSoftTriggerCtrl* m_pTrigger = nullptr;
    QComboBox* m_pText = nullptr;
    QDoubleSpinBox* m_pTime = nullptr;
    QRadioButton* m_pAutomatic = nullptr;
    QRadioButton* m_pChooseTime = nullptr;
};
