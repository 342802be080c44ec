/*
 * Opens a stimulator window and brings its configuration to the routines it talks to. Sending goes
 * in a fixed order: disconnect, choose the channels again from the configuration, reconnect, then
 * send the values over the new connections. The graph and the profile pane are both optional, and
 * the steps for a missing one are skipped.
 */
#include "stimulators/DAPStimulator.h"

#include "devices/ToolHostDevice.h"
#include "profile/ProfileChild.h"

const std::vector<int>& CDAPStimulator::AllowedKeywords()
{
    // EnterData, SetCompressor and Query have no place on these stimulators.
    static const std::vector<int> allowed{1, 0, 7, 18, 5, 17, 12, 15, 2, 6, 14, 8, 11, 16, 10, 19, 4};
    return allowed;
}

CDAPStimulator::CDAPStimulator(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                               QWidget* parent)
    : CStimStatusDlg(identity, std::move(getShortcut), parent)
{
    m_allowed = AllowedKeywords();
}

void CDAPStimulator::SendConfiguration()
{
    IDeviceConfiguration* configuration = GetConfiguration();
    Disconnect(true);
    // The control routine is chosen by the tool's host device type and the configured output port,
    // so a changed port takes effect with the Connect below.
    if (CProfileChild* pane = GetPane())
        pane->GetRunner().ConnectControlRoutine(FindHostDeviceOfType(GetIdentity().m_nHostDevice),
                                                configuration->GetOutputPortName());
    if (CWaveformGraphChild* graph = GetGraph())
        graph->ConnectChannels({configuration->GetAnalogInputName()});
    Connect(true);
    if (CWaveformGraphChild* graph = GetGraph())
        graph->SendConfigToChannels(configuration);
    if (CProfileChild* pane = GetPane())
    {
        // The lambda holds the bare configuration pointer, so the configuration must stay alive
        // for as long as the runner may call it.
        pane->GetRunner().SendConfiguration(
            [configuration](CRoutineCommChannel& channel) { configuration->SendConfiguration(channel); });
        // The configuration cleared the routine's trigger action: the one the pane shows is in force again.
        pane->SendTriggerSetting();
    }
}

CDAPStimulator* OpenStimulatorWindow(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                                     QWidget* owner)
{
    auto* window = new CDAPStimulator(identity, std::move(getShortcut), owner);
    // A separate step after construction, so that virtual calls made from it reach the overrides
    // of CDAPStimulator.
    window->CreateDeviceWindow();
    return window;
}
