/*
 * Ties a profile runner pane, an optional waveform graph and the host device's control routine
 * into one stimulator window. OnInitDialog builds the children and lets the graph follow the
 * pane's runner, with one list of segment times shared between them. Connecting, settings and
 * shutdown then pass through here to whichever child exists, and window messages are turned into
 * graph redraws or forwarded to the pane. Both child pointers are null before OnInitDialog and can
 * be null again after Shutdown, so the methods called from outside test them first.
 */
#include "stimulators/StimStatusDlg.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceServices.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTrigger.h"
#include "devices/StimConfigTag.h"
#include "devices/ToolHostDevice.h"
#include "modules/ModuleHost.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/ToolWindow.h"
#include "profile/ProfileChild.h"
#include "res/ProfileResource.h"
#include "stimulators/GenericStimConfigDlg.h"

#include <QEvent>
#include <QHBoxLayout>

#include <array>
#include <utility>

namespace
{
// The callbacks look up the device services and the module host at each call, not here, so a
// service that is absent at that moment just makes the call do nothing. OnInitDialog adds the two
// callbacks that need the window itself.
ProfileRunServices MakeRunServices(const CWaveformGraphChild::ShortcutGetter& getShortcut)
{
    ProfileRunServices services;
    services.getShortcut = getShortcut;
    services.fireProfileSynch = [] {
        if (IDeviceServices* devices = DeviceServices())
            if (CSoftTrigger* line = devices->GetSoftTrigger(7))
                line->Fire(-1.0);
    };
    services.hideBlankScreen = [] {
        if (IModuleHost* host = GetModuleHost())
            host->HideBlankScreen();
    };
    services.showStatus = [](const std::string& text) { KivexApp().ShowStatusMessage(text); };
    return services;
}
} // namespace

CStimStatusDlg::CStimStatusDlg(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                               QWidget* parent)
    : CKivexDevice(identity, IDD_STIM_STATUS, nullptr, parent), m_getShortcut(std::move(getShortcut))
{
    // OnInitDialog uses GetConfiguration() without a null test, so a configuration has to be in
    // place before it runs.
    SetConfiguration(std::make_unique<CGenericStimConfigDlg>(identity, identity.GetKey(), this));
    setWindowFlags(platform::kToolWindowFlags & ~Qt::WindowMaximizeButtonHint);
}

CStimStatusDlg::~CStimStatusDlg() = default;

bool CStimStatusDlg::OnInitDialog()
{
    const CToolIdentity& identity = GetIdentity();
    auto* layout = new QHBoxLayout(this);
    ProfileRunServices services = MakeRunServices(m_getShortcut);
    services.takeControlRoutine = [this] { return TakeControlRoutine(); };
    // Reads the configuration at every call, so changed limits or coefficients show at the next
    // query. A configuration of another type leaves the OutputLimits defaults.
    services.outputLimits = [this] {
        OutputLimits limits;
        if (auto* config = dynamic_cast<CGenericStimConfigDlg*>(GetConfiguration()))
        {
            const CGenericStimConfig& c = config->GetConfig();
            const std::array<double, 4> cubic{c.m_dT[0], c.m_dT[1], c.m_dT[2], c.m_dT[3]};
            // The coefficients are captured by value: the returned function goes on using this set
            // even if the configuration changes later.
            limits.toVolts = [cubic](double value) { return EvaluateCubic(cubic.data(), value); };
            limits.minVolts = c.m_dMinVolts;
            limits.maxVolts = c.m_dMaxVolts;
        }
        return limits;
    };
    m_pPane = new CProfileChild(identity, GetHandle(), std::move(services), this);
    m_pPane->SetAllowedKeywords(m_allowed);
    m_pPane->GetRunner().ConnectControlRoutine(FindHostDeviceOfType(identity.m_nHostDevice),
                                               GetConfiguration()->GetOutputPortName());
    if (identity.m_nToolType == static_cast<int>(ToolType::GenericStimulator))
    {
        m_pGraph = new CWaveformGraphChild(identity, GetHandle(), m_getShortcut, this);
        m_pGraph->SetConfiguration(GetConfiguration());
        m_pGraph->SetProfileChild(&m_pPane->GetRunner());
        m_pGraph->ConnectChannels({GetConfiguration()->GetAnalogInputName()});
        // The graph stands left of the pane.
        layout->addWidget(m_pGraph, 1);
    }
    layout->addWidget(m_pPane);
    // Comes after ConnectChannels because the graph's LoadSettings applies the file storage tick
    // to the shortcuts collected there.
    LoadSettings();
    if (identity.m_nToolType == static_cast<int>(ToolType::NullStimulator))
        GetConfiguration()->SetOutputPortName("Null Channel");
    // Clears the mark before UpdateTitle, so that the window does not open with "(modified)" in
    // its title.
    m_pPane->GetEditor().GetProfile().SetModified(false);
    if (m_pGraph)
    {
        m_pPane->GetRunner().SetSegmentTimeList(&m_segmentTimes);
        m_pGraph->SetSegmentTimeList(&m_segmentTimes);
    }
    adjustSize();
    UpdateTitle();
    SendConfiguration();
    return true;
}

// Returns a message for the user, or an empty string both when the routine was taken and when
// there is nothing to say, such as no device or no matching routine for an ordinary stimulator. An
// empty result is therefore no proof that a routine is connected.
std::string CStimStatusDlg::TakeControlRoutine()
{
    CKivexHostDevice* device = FindHostDeviceOfType(GetIdentity().m_nHostDevice);
    IDeviceConfiguration* configuration = GetConfiguration();
    // A Null Stimulator takes any control routine of its device, the others the one of their output port.
    const bool anyRoutine = GetIdentity().m_nToolType == static_cast<int>(ToolType::NullStimulator);
    if (!m_pPane)
        return {};
    // A Null Stimulator has no output port to choose: what keeps it from a routine is its device.
    if (anyRoutine && !(device && device->IsRunning()))
        return "The profile cannot run: the device of this Null Stimulator is not started. Start the device, then "
               "run the profile again.";
    if (!device)
        return {};
    CProfileRunner& runner = m_pPane->GetRunner();
    const std::string port = configuration->GetOutputPortName();
    // The routines this window could take; the one message says which window holds them when none is free.
    const CRoutineCommChannel* held = nullptr;
    bool free = false;
    for (const auto& channel : device->GetRoutineChannels())
    {
        if (channel->GetKind() != RoutineKind::Control ||
            !(anyRoutine || (channel->HasChannel() && channel->GetChannel() == device->GetChannelByName(port))))
            continue;
        free = free || channel->IsAvailable();
        // Keeps the first busy match, while `free` records whether any match is available. With
        // routine A busy and B free, `held` is A but `free` is true, so no message is given and
        // the connection is tried.
        held = held ? held : channel->IsAvailable() ? nullptr : channel.get();
    }
    if (held && !free)
        return "The profile cannot run: the control routine of " + device->GetDeviceName() + " is in use by " +
               held->GetHolderText() +
               ". Close that window, then run the profile again: this window takes the routine then.";
    if (free && runner.ConnectControlRoutine(device, port))
    {
        // The routine was not connected to this window until now, so it is opened first and then
        // given the configuration and the trigger setting.
        runner.Connect(true);
        runner.SendConfiguration(
            [configuration](CRoutineCommChannel& channel) { configuration->SendConfiguration(channel); });
        m_pPane->SendTriggerSetting();
        return {};
    }
    if (anyRoutine)
        return "The profile cannot run: " + device->GetDeviceName() +
               " has no control routine, which a Null Stimulator needs to run a profile.";
    return {};
}

// The profile is stopped before the question about saving. If that question returns false the
// window stays connected with its settings unsaved, but the run has already ended. Settings are
// saved while the children still exist, as they write their own values.
bool CStimStatusDlg::Shutdown(int how)
{
    if (m_pPane)
    {
        m_pPane->GetRunner().StopProfile();
        if (!m_pPane->GetEditor().QuerySaveProfile())
            return false;
    }
    SaveSettings();
    Disconnect(true);
    // Closed during a call that still uses them (a drain's question): they go with the window afterwards.
    if (!IsInNestedLoop())
    {
        // std::exchange sets the member to null before the delete starts, so a call arriving
        // during the destruction finds no child instead of a half-destroyed one.
        delete std::exchange(m_pPane, nullptr);
        delete std::exchange(m_pGraph, nullptr);
    }
    return CKivexDevice::Shutdown(how);
}

void CStimStatusDlg::SaveSettings()
{
    // The graph and the pane write to the same section, named after the device, so their key names
    // must stay distinct. LoadSettings has to use the same section.
    CKivexDevice::SaveSettings();
    if (m_pGraph)
        m_pGraph->SaveSettings(GetDeviceName());
    if (m_pPane)
        m_pPane->SaveSettings(GetDeviceName());
}

void CStimStatusDlg::LoadSettings()
{
    CKivexDevice::LoadSettings();
    if (m_pGraph)
        m_pGraph->LoadSettings(GetDeviceName());
    if (m_pPane)
        m_pPane->LoadSettings(GetDeviceName());
}

void CStimStatusDlg::Connect(bool notify)
{
    if (m_pPane)
        m_pPane->GetRunner().Connect(notify);
    if (m_pGraph)
        m_pGraph->OpenChannels(notify);
}

void CStimStatusDlg::Disconnect(bool notify)
{
    if (m_pPane)
        m_pPane->GetRunner().Disconnect(notify);
    if (m_pGraph)
        m_pGraph->CloseChannels(notify);
}

void CStimStatusDlg::OnDisplayChange()
{
    if (m_pGraph)
        m_pGraph->OnDisplayChange();
}

void CStimStatusDlg::UpdateTitle()
{
    if (!m_pPane)
        return;
    const CV6Profile& profile = m_pPane->GetEditor().GetProfile();
    // A changed profile in a run gives the tool name, three spaces, the profile title and then "
    // (modified) (Profile running)".
    std::string title = GetToolName() + "   " + profile.GetTitle();
    if (profile.IsModified())
        title += " (modified)";
    if (m_pPane->GetRunner().IsRunning())
        title += " (Profile running)";
    SetDeviceTitle(title);
}

LRESULT CStimStatusDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PROFILE_CHANGED:
        // Unlike a moved selection below, a changed profile is redrawn during a run too.
        if (m_pGraph)
        {
            m_pGraph->ResetPlot();
            m_pGraph->PlotProfile();
        }
        return 0;
    case WM_PROFILE_SELECTION:
        // Drawing the preview again over the old one would pile up plots with every move of the selection: while
        // idle the preview is drawn afresh, during a run only the current module changes.
        if (m_pGraph && m_pPane && !m_pPane->GetRunner().IsRunInProgress())
        {
            m_pGraph->ResetPlot();
            m_pGraph->PlotProfile();
        }
        return 0;
    case WM_PAUSE_CHANGED:
        if (m_pGraph)
        {
            // lParam is in milliseconds and the graph takes seconds: 1500 becomes 1.5. Dividing by
            // 1000.0 rather than 1000 keeps the fraction.
            if (wParam != 0)
                m_pGraph->BeginPause(lParam / 1000.0);
            else
                m_pGraph->EndPause(lParam / 1000.0);
        }
        return 0;
    case WM_FILE_STORAGE_SWITCHED:
        if (m_pGraph)
            m_pGraph->SetFileStorage(lParam != 0);
        return 0;
    case WM_SELECT_PROFILE_LINE:
        // Posted by the graph when a module is picked in the plot. The graph knows only this
        // window's handle, so the message goes on to the pane with both parameters unchanged.
        if (m_pPane)
            platform::PostMessage(m_pPane->GetHandle(), message, wParam, lParam);
        return 0;
    default: return CKivexDevice::OnWindowMessage(message, wParam, lParam);
    }
}

void CStimStatusDlg::changeEvent(QEvent* event)
{
    // Qt sends ActivationChange on losing activation as well as on gaining it; the isActiveWindow
    // test lets only the gain through.
    CKivexDevice::changeEvent(event);
    // The user runs the stimulus from here: a fault's box concerns this window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::SetFaultBoxOwner(this);
}
