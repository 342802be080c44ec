// CStimStatusDlg: the device window of a stimulator that runs profiles: the runner pane and, for a Generic
// Stimulator, the waveform graph pane to its left, with the messages between them relayed. It passes the device
// window's connect, disconnect, settings and shut-down on to its two children; the concrete window (CDAPStimulator)
// gives its type name, its allowed statements and how its configuration reaches the hardware. UI thread.
#pragma once

#include "app_core/TransferList.h"
#include "devices/KivexDevice.h"
#include "stimulators/WaveformGraphChild.h"

#include <memory>
#include <string>
#include <vector>

class CProfileChild;

class CStimStatusDlg : public CKivexDevice
{
    Q_OBJECT

public:
    CStimStatusDlg(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                   QWidget* parent = nullptr);
    ~CStimStatusDlg() override;

    bool Shutdown(int how) override;
    void SaveSettings() override;
    void LoadSettings() override;
    void Connect(bool notify) override;
    void Disconnect(bool notify) override;
    void OnDisplayChange() override;
    void UpdateTitle() override;
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CProfileChild* GetPane() const { return m_pPane; }
    CWaveformGraphChild* GetGraph() const { return m_pGraph; }
    CTransferList<double>& GetSegmentTimes() { return m_segmentTimes; }

protected:
    bool OnInitDialog() override;
    void changeEvent(QEvent* event) override;

    // Keyword codes the pane's translations accept; filled by the concrete window.
    std::vector<int> m_allowed;

private:
    // At a run without a control routine: takes the routine if it is free now (another window held it when this
    // one connected), else says which window holds it; empty when taken or when no routine would be this one's.
    std::string TakeControlRoutine();

    CWaveformGraphChild::ShortcutGetter m_getShortcut;
    CTransferList<double> m_segmentTimes;
    CProfileChild* m_pPane = nullptr;
    CWaveformGraphChild* m_pGraph = nullptr;
};
