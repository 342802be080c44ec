// "Latency Measurement": a modeless tool window that measures the times from firings of one software trigger
// line to the firings of another (CLatencyMeasurement) and lists them, newest measurement on top. Any number
// may be open; all share the settings section "Latency". UI thread only.
#pragma once

#include "discrimination/LatencyMeasurement.h"
#include "platform/WindowMessages.h"

#include <QDialog>
#include <functional>
#include <memory>

class CCWNumEdit;
class CSoftTriggerCtrl;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

class CLatencyDlg : public QDialog, private platform::IMessageTarget, private ILatencyLines
{
    Q_OBJECT

public:
    enum Control
    {
        IDD = 204,
        IDC_CLEAR = 1247,
        IDC_FROM = 1277,
        IDC_TO = 1278,
        IDC_LIST = 1280,
        IDC_COPY = 1282,
        IDC_RESET = 1283,
        IDC_COUNT_LIMIT = 1285,
        IDC_TIME_LIMIT = 1286,
        IDC_TIME_EDIT = 1287,
        IDC_AUTORESET = 1288,
        IDC_COUNT_EDIT = 1289,
    };
    static constexpr int kTimerPeriodMs = 100;

    // closed is called when the user closes the window; its owner then shuts it down and deletes it.
    explicit CLatencyDlg(QWidget* parent = nullptr, std::function<void(CLatencyDlg*)> closed = {});
    ~CLatencyDlg() override;

    // Stops a running measurement and saves the settings.
    void Shutdown();
    void OnReset();
    void OnClear();
    void OnCopy();
    void SaveSettings();

    HWND GetHandle() const { return m_hWnd; }
    const CLatencyMeasurement& GetMeasurement() const { return m_measurement; }
    bool IsTimerActive() const;
    // The timer's work, also for tests that drive time themselves.
    void OnTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window as its close box does.
    void reject() override { close(); }

private:
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ClearFromPending() override;
    double NextFromTime() override;
    double ToTimeAfter(double t, bool inclusive) override;
    void ClearToPending() override;

    void MakeControls();
    void LoadSettings();
    void ReadControls();
    void ShowList();
    void StopMeasurement();
    void SetRunningLook(bool running);
    void OnLimitEdited(int type);

    std::function<void(CLatencyDlg*)> m_closed;
    CLatencyMeasurement m_measurement{*this};
    HWND m_hWnd = 0;
    bool m_bLoading = false;
    bool m_bSaved = false;
    CSoftTriggerCtrl* m_pFrom = nullptr;
    CSoftTriggerCtrl* m_pTo = nullptr;
    QRadioButton* m_pCountLimit = nullptr;
    QRadioButton* m_pTimeLimit = nullptr;
    CCWNumEdit* m_pCountEdit = nullptr;
    CCWNumEdit* m_pTimeEdit = nullptr;
    QCheckBox* m_pAutoreset = nullptr;
    QListWidget* m_pList = nullptr;
    QLabel* m_pState = nullptr; // what the window waits for: Reset, or the lines' firings
    QTimer* m_pTimer = nullptr;
};

// The open latency windows, in order of opening: "New Latency Measurement..." adds one each time, closing one
// shuts it down and deletes it, and the program closes them all when its main window closes.
class CLatencyDlgList
{
public:
    CLatencyDlg* Open(QWidget* owner);
    void Close(CLatencyDlg* window);
    void CloseAll();
    const std::vector<CLatencyDlg*>& GetWindows() const { return m_windows; }

private:
    std::vector<CLatencyDlg*> m_windows;
};
