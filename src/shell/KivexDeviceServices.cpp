#include "shell/KivexDeviceServices.h"

#include "app_core/KivexApp.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/NIUSBStimulator.h"
#include "devices/PeakTech1885.h"
#ifdef KIVEX_HAVE_DAPSIM
#include "devices/SimBoardControlRoutine.h"
#endif
#include "devices/VDAP.h"
#include "platform/Text.h"
#include "shell/ProgressDlg.h"

namespace
{
class ProgressIndicator : public IProgressIndicator
{
public:
    explicit ProgressIndicator(const std::string& text) : m_dialog(text) {}
    void SetStatus(const std::string& text) override { m_dialog.SetStatus(text); }
    void SetPos(int percent) override { m_dialog.SetPos(percent); }

private:
    CProgressDlg m_dialog;
};
} // namespace

CKivexDeviceServices::CKivexDeviceServices()
{
    for (int line = 0; line < kTriggerLines; ++line)
    {
        CSoftTrigger& trigger = m_lines[static_cast<std::size_t>(line)];
        trigger.SetLineIndex(line);
        trigger.SetName(line < kTriggerLines - 1 ? platform::FormatC("Trigger %d", line + 1)
                                                 : std::string("Profile synch"));
        trigger.Init();
    }
#ifdef KIVEX_HAVE_DAPSIM
    // The simulated board runs profiles with the host-run control routine.
    InstallSimBoardControlRoutine();
#endif
    SetDeviceServices(this);
}

CKivexDeviceServices::~CKivexDeviceServices()
{
    if (DeviceServices() == this)
        SetDeviceServices(nullptr);
}

CSoftTrigger* CKivexDeviceServices::GetSoftTrigger(int line)
{
    return line >= 0 && line < kTriggerLines ? &m_lines[static_cast<std::size_t>(line)] : nullptr;
}

CVDAP* CKivexDeviceServices::GetDapDevice()
{
    auto* adapter = dynamic_cast<CHostDeviceAdapter*>(KivexApp().FindHostDevice(1));
    return adapter ? dynamic_cast<CVDAP*>(&adapter->Device()) : nullptr;
}

void CKivexDeviceServices::AddFiredTrigger(std::unique_ptr<CTriggerStruct> firing)
{
    KivexApp().QueueTriggerFiring(firing->m_dTime, firing->m_nLine);
}

void CKivexDeviceServices::AddSystemLogEntry(const std::string& text, double time)
{
    KivexApp().AddSystemLogEntry(text, time);
}

void CKivexDeviceServices::BroadcastToHostDevices(int line, double time)
{
    KivexApp().BroadcastToHostDevices(line, time);
}

std::unique_ptr<IProgressIndicator> CKivexDeviceServices::CreateProgress(const std::string& text)
{
    return std::make_unique<ProgressIndicator>(text);
}

void CKivexDeviceServices::ResetSoftTriggers()
{
    for (CSoftTrigger& line : m_lines)
        line.Reset();
}

IKivexHostDevice* CKivexDeviceServices::CreateHostDevice(int type)
{
    switch (static_cast<HostDeviceType>(type))
    {
    case HostDeviceType::DapBoard: return new CHostDeviceAdapter(std::make_unique<CVDAP>());
    case HostDeviceType::NiBox: return new CHostDeviceAdapter(std::make_unique<CNIUSBStimulator>());
    case HostDeviceType::PeakTech: return new CHostDeviceAdapter(std::make_unique<CPeakTech1885>());
    }
    return nullptr;
}
