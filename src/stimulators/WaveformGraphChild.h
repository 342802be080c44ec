// CWaveformGraphChild: the live graph pane of a generic stimulator's window. It takes the analog-input routine's
// blocks over its routine channels and draws them as one sweep per profile segment over the green preview of the
// running segment (CWaveformGraphCore), shows the latest value, stores the blocks while "File Storage On" is
// ticked, and opens the stimulator configuration ("Settings...", message 1113 to its window). UI thread.
#pragma once

#include "app_core/ToolIdentity.h"
#include "app_core/TransferList.h"
#include "platform/WindowMessages.h"
#include "stimulators/WaveformGraphCore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCWGraph;
class CCWNumEdit;
class CProfileRunner;
class CRoutineCommChannel;
class CStorageShortcut;
class IDeviceConfiguration;
class QCheckBox;
class QLabel;
class QPushButton;

class CWaveformGraphChild : public QWidget, public platform::IMessageTarget
{
    Q_OBJECT

public:
    using ShortcutGetter = std::function<CStorageShortcut*(const std::string& folder, const std::string& stream,
                                                           int type, const std::string& name)>;

    // parentWindow: the stimulator window, which gets 1113 and 1049.
    CWaveformGraphChild(const CToolIdentity& identity, HWND parentWindow, ShortcutGetter getShortcut,
                        QWidget* parent = nullptr);
    ~CWaveformGraphChild() override;

    void SetConfiguration(IDeviceConfiguration* configuration);
    void SetProfileChild(CProfileRunner* pane);
    void SetSegmentTimeList(CTransferList<double>* list) { m_core.SetSegmentTimeList(list); }

    void ConnectChannels(const std::vector<std::string>& names);
    void OpenChannels(bool notify);
    void CloseChannels(bool notify);
    void SendConfigToChannels(IDeviceConfiguration* configuration);
    void LoadSettings(const std::string& section);
    void SaveSettings(const std::string& section);
    void ResetPlot() { m_core.ResetPlot(); }
    void PlotProfile() { m_core.PlotProfile(); }
    void BeginPause(double time) { m_core.BeginPause(time); }
    void EndPause(double time) { m_core.EndPause(time); }
    // The "File Storage On" box; the window sets it when a FileStorage module starts.
    void SetFileStorage(bool on);
    void OnFileStorageOn();
    void OnDisplayChange() {}
    // Handles the waiting blocks and answers of every channel; returns how many.
    int OnDeviceData();

    HWND GetHandle() const { return m_hWnd; }
    const std::vector<CRoutineCommChannel*>& GetChannels() const { return m_channels; }
    CWaveformGraphCore& GetCore() { return m_core; }
    CCWGraph& GetGraph() { return *m_graph; }

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MakeControls();
    void SelectModuleAt(bool doubleClick);
    // Gives channel j back (closed) and forgets it, with its storage.
    void ReleaseUnopened(std::size_t j);

    CToolIdentity m_identity;
    HWND m_hParent;
    HWND m_hWnd;
    ShortcutGetter m_getShortcut;
    CCWGraph* m_graph;
    CWaveformGraphCore m_core;
    CProfileRunner* m_pPane = nullptr;
    std::vector<CRoutineCommChannel*> m_channels;
    std::vector<CStorageShortcut*> m_shortcuts;
    CCWNumEdit* m_yMax = nullptr;
    CCWNumEdit* m_yMin = nullptr;
    CCWNumEdit* m_sweep = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_value = nullptr;
    QCheckBox* m_fileStorage = nullptr;
    // False while settings are written into the edits, so that their limits do not apply.
    bool m_bSettingsLoaded = true;
};
