#include "devices/PeakTech1885.h"

#include "app_core/KivexApp.h"
#include "devices/AnalogInputRoutine.h"
#include "devices/DeviceServices.h"
#include "devices/StepTiming.h"
#include "devices/StimulatorCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/serial/SerialPorts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <pthread.h>

namespace
{
const CHostDeviceIOChannelInfo kSupplyInput(0, true, true, false);
const CHostDeviceIOChannelInfo kSupplyOutput(0, true, false, false);
constexpr double kOpenSeconds = 5.0;
constexpr double kCommandSeconds = 2.0;
constexpr double kSupplyIdleWait = 0.1;
} // namespace

CPeakTech1885::CPeakTech1885(RoutineServices services) : m_services(std::move(services))
{
    AddChannelInfo(kSupplyInput);
    AddChannelInfo(kSupplyOutput);
}

CPeakTech1885::~CPeakTech1885()
{
    // The thread function uses the pipe: it ends before the pipe goes.
    StopThread();
}

bool CPeakTech1885::Command(const std::string& command, std::string& reply, double seconds)
{
    if (!m_pipe.IsOpen())
        return false;
    reply.clear();
    m_pipe.SendLine(command);
    // One deadline for the whole exchange, so a supply that chatters cannot hold the thread.
    const double deadline = KivexApp().GetAbsoluteTime() + seconds;
    std::string line;
    while (true)
    {
        if (m_pipe.GetLineBy(line, deadline))
            return false;
        if (line == "OK")
            return true;
        reply += line;
        if (reply.size() > kMaxReply)
            return false;
    }
}

bool CPeakTech1885::OpenSupply(std::string& error)
{
    const int port = KivexApp().GetSettingInt("GENERAL", "PTComPort", 0, {0, platform::kSerialPortCount - 1}) + 1;
    m_strDevicePath = platform::SerialPortDevice(port);
    std::string reason = "no such port";
    if (m_strDevicePath.empty() || m_pipe.Open(m_strDevicePath, 9600, 8, 0, 0, "\r", &reason))
    {
        error = platform::FormatC("Unable to open COM port %d. ", port) + m_strDevicePath + ": " + reason;
        return false;
    }
    std::string reply;
    if (!Command("SESS", reply, kOpenSeconds) || !Command("ENDS", reply, kOpenSeconds))
    {
        m_pipe.Close();
        error = platform::FormatC("Communication error with PeakTech 1885 on COM port %d", port);
        return false;
    }
    m_nComPort = port;
    if (GetRoutineChannels().empty())
    {
        AddRoutineChannel(RoutineKind::AnalogInput, kSupplyInput);
        AddRoutineChannel(RoutineKind::Control, kSupplyOutput);
    }
    return true;
}

bool CPeakTech1885::Start()
{
    if (IsRunning())
        return true;
    if (!m_pipe.IsOpen())
    {
        std::string error;
        if (!OpenSupply(error))
        {
            KivexMessageBox(error, MB_OK);
            return false;
        }
    }
    return StartHub("PeakTech 1885", [this](CDeviceThread::Control& control) { RunThread(control); });
}

bool CPeakTech1885::Stop() { return StopHub("PeakTech 1885"); }

double CPeakTech1885::SetOutputValue(double volts, bool force)
{
    // The supply takes 0 to 99.9 V in tenths: below 0 is off, above the range is refused.
    if (!std::isfinite(volts) || volts > kMaxVolts + 0.00005)
        return RefuseValue();
    volts = std::max(volts, 0.0);
    const std::optional<double> last = GetLastOutputValue();
    if (!force && last && std::fabs(volts - *last) < 0.0001)
        return m_services.Now();
    std::string reply;
    if (!Command(platform::FormatC("VOLT00%03d", static_cast<int>(volts * 10.0 + 0.5)), reply, kCommandSeconds))
        return RefuseValue();
    m_bLastWriteFailed = false;
    SetLastOutputValue(volts);
    return m_services.Now();
}

bool CPeakTech1885::ReadValue(double* volts, bool read)
{
    if (!IsRunning() || !read)
        return false;
    std::string reply;
    if (!Command("GETD00", reply, kCommandSeconds))
    {
        LogEntry("Error getting voltage value");
        return false;
    }
    float value = 0.0f;
    float current = 0.0f;
    int mode = 0;
    // The volts come as four digits of hundredths: "nan" or "inf0" is a wrong answer, not a value.
    if (std::sscanf(reply.c_str(), "%4f%4f%d", &value, &current, &mode) < 1 || !(value >= 0.0f && value <= 9999.0f))
    {
        LogEntry(platform::FormatC("PeakTech 1885: Error converting text \"%s\" received from device", reply.c_str()));
        return false;
    }
    *volts = value / 100.0;
    return true;
}

double CPeakTech1885::RefuseValue()
{
    LogEntry("PeakTech 1885: Error: Unable to send new value to the stimulator");
    ++m_nFailedWrites;
    m_bLastWriteFailed = true;
    return -1.0;
}

void CPeakTech1885::TellWriteFault(int comPort)
{
    if (m_nFailedWrites.exchange(0) == 0)
        return;
    KivexMessageBoxNoWait(
        platform::FormatC("PeakTech 1885 Error: the supply on COM port %d did not take a new value. The stimulus was "
                          "stopped.\n",
                          comPort) +
            (m_bLastWriteFailed ? "The output could not be set to rest: check the stimulator."
                                : "The output is at rest."),
        MB_OK);
}

void CPeakTech1885::LogEntry(const std::string& text)
{
    if (IDeviceServices* services = DeviceServices())
        services->AddSystemLogEntry(text, -1.0);
}

void CPeakTech1885::RunThread(CDeviceThread::Control& control)
{
    pthread_setname_np(pthread_self(), "kivex-peaktech");
    step_timing::RaiseThreadPriority("PeakTech");
    double inputValues[2] = {0.0, 0.0};
    std::unique_ptr<CAnalogInputRoutine> input;
    std::unique_ptr<CStimulatorCtrl> ctrl;
    for (const auto& channel : GetRoutineChannels())
    {
        if (channel->GetKind() == RoutineKind::AnalogInput && !input)
            input = std::make_unique<CAnalogInputRoutine>(*this, *channel, -1.0, 1, m_services);
        else if (channel->GetKind() == RoutineKind::Control && !ctrl)
            ctrl = std::make_unique<CStimulatorCtrl>(*this, *channel, inputValues, 2, m_services);
    }
    CEvent& wake = m_wake;
    for (const auto& channel : GetRoutineChannels())
        channel->SetRoutineWaker(&wake);
    SetDigitalLines(255, 0);
    control.ReportRunning();
    while (!control.stopRequest)
    {
        wake.Reset();
        if (input && input->IsOpen())
            input->Step();
        if (input)
            input->ProcessMessages();
        if (ctrl)
        {
            m_nFailedWrites = 0;
            ctrl->Step();
            TellWriteFault(m_nComPort);
        }
        double wait = kSupplyIdleWait;
        if (ctrl && ctrl->IsConnected())
            wait = std::clamp(ctrl->GetNextDueTime() - m_services.Now(), 0.0, kSupplyIdleWait);
        if (input && input->IsActive() && !input->GetConfig().bufferedIn)
            wait = std::min(wait, 1.0 / input->GetConfig().sampleRate);
        if (wait > 0.0)
            step_timing::WaitUntil(wake, step_timing::AddSeconds(step_timing::MonotonicNow(), wait));
    }
    // Losing the device mid-run must not leave the subject's stimulus on.
    if (ctrl)
        ctrl->Shutdown();
    for (const auto& channel : GetRoutineChannels())
        channel->SetRoutineWaker(nullptr);
    control.running = false;
}
