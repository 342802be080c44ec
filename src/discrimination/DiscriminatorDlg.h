// CDiscriminatorDlg: the device window of one discriminator tool. The spike detection runs in the DAP
// board's discriminator routine; this window is its host side. It sends the routine its configuration record
// whenever a setting changes, drains the snippets the routine accepts, shows each on its primary display and
// on the open filter windows whose bit the routine set, and stores it in the live document while "File
// Storage On" is set. It also owns the trigger that gates detection, the three filter switches, the sound and
// "Manual Trigger".
//
// UI thread. The routine side (the DAP worker) only fills the channel and posts message 1058; the drain runs
// in short slices so that the window and the program stay responsive at any spike rate.
#pragma once

#include "devices/KivexDevice.h"
#include "discrimination/DiscrimLink.h"
#include "discrimination/DiscriminatorContext.h"
#include "discrimination/SpikeDrain.h"
#include "discrimination/SpikeRouter.h"
#include <array>
#include <memory>
#include <string>

class CCWButton;
class CDiscrimChildDlg;
class CDiscrimFilterDlg;
class CRoutineCommChannel;
class CSoftTriggerCtrl;
class CStorageShortcut;
class QLabel;

class CDiscriminatorDlg : public CKivexDevice, private ISpikeReceiver
{
    Q_OBJECT

public:
    static constexpr int kFilters = CSpikeRouter::kFilters;

    // Finds the routine channel, the shortcut and builds the window; CreateDeviceWindow loads the settings,
    // connects and sends the first configuration.
    CDiscriminatorDlg(const CToolIdentity& identity, DiscriminatorContext context, QWidget* parent = nullptr);
    ~CDiscriminatorDlg() override;

    bool Shutdown(int how) override;
    std::string GetTypeName() const override { return "Discriminator"; }
    void SaveSettings() override;
    void LoadSettings() override;
    void Connect(bool wait) override;
    // Closes the channel and drains what the routine still sent, asking after 5 s (then every 10 s) whether
    // to keep waiting.
    void Disconnect(bool wait) override;
    void OnDisplayChange() override;
    void SendConfiguration() override;
    // Message 1058: starts a drain or merges into the running one.
    void ProcessDeviceMessages();

    void OpenFilter(int k);
    void CloseFilter(int k);
    // Opens the filter windows the settings had open, once this window is shown: a filter window shown before its
    // owner made the owner's window early, and the owner then came back a title bar away from where it was left.
    void OpenStoredFilters();
    void SetSound(const std::string& path);
    std::string GetDefaultSoundPath() const;
    void OnManualTrigger();
    // "X": no more detection, and what is still queued is dropped.
    void OnClear();
    void SelectTrigger(int itemData);
    int GetTrigger() const;

    CDiscrimChildDlg* GetPrimaryDisplay() const { return m_pPrimary; }
    CDiscrimFilterDlg* GetFilter(int k) const;
    CRoutineCommChannel* GetChannel() const { return m_link->GetChannel(); }
    CStorageShortcut* GetMainShortcut() const { return m_pMainShortcut; }
    CStorageShortcut* GetShortcut(const std::string& folder, const std::string& stream, int type,
                                  const std::string& name) const;
    // The text the window shows once its routine stopped on the board; empty before.
    std::string GetRoutineStoppedText() const;
    bool IsDraining() const { return m_link->GetDrain() && m_link->GetDrain()->IsRunning(); }

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool OnInitDialog() override;

private:
    // ISpikeReceiver
    bool OnSnippet(std::unique_ptr<CWaveformElement> spike, int mask) override;
    void OnCursorDistance(double distance) override;
    void OnNotifyViews() override;

    void MakeControls();
    void OnDisplayMessage(UINT message, WPARAM wParam);
    void CopyCursorOne(CDiscrimChildDlg* from);
    void RunDrainSlice();
    // Runs slices at once, handling events between them, until the drain ends or waits for a piece.
    void DrainNow();
    void OnTriggerChanged();
    void ShowIfRoutineStopped();

    DiscriminatorContext m_context;
    CStorageShortcut* m_pMainShortcut = nullptr;
    std::unique_ptr<CDiscrimLink> m_link;
    CSpikeRouter m_router{nullptr};
    CDiscrimChildDlg* m_pPrimary = nullptr;
    std::array<CDiscrimFilterDlg*, kFilters> m_filters{};
    std::array<CCWButton*, kFilters> m_switches{};
    std::array<bool, kFilters> m_storedFilters{};
    CSoftTriggerCtrl* m_pTrigger = nullptr;
    QLabel* m_pRoutineStopped = nullptr;
    bool m_bUpdating = false;
    bool m_bClosingGuard = false;
    bool m_bShutDown = false;
};

// Opens the discriminator window of the tool: built, initialised and shown.
IDeviceWindow* OpenDiscriminatorWindow(const CToolIdentity& identity, DiscriminatorContext context, QWidget* parent);
