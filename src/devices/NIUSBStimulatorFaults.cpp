// CNIUSBStimulator's faults: how a failed driver call is kept, told, and what it ends (see the class's header).
#include "devices/NIUSBStimulator.h"

#include "devices/AnalogInputRoutine.h"
#include "devices/StimulatorCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// No block for this long while acquisition runs: it is dead, unless the driver holds samples for a callback that
// is only late, which it may be for at most kLateCallbackLimit.
constexpr double kSilenceLimit = 2.0 * CNIUSBStimulator::kBlockSamples / CNIUSBStimulator::kSampleRate;
constexpr double kLateCallbackLimit = 1.0;

const char* const kAtRest = "The stimulus was stopped; the outputs are at rest.";
const char* const kOutputNotAtRest = "The stimulus output could not be set to rest: check the stimulator.";
const char* const kLinesNotAtRest = "The digital lines could not be set to 0: check the stimulator.";
const char* const kInputsHalted = "NI box: the analog input stopped because no samples came from the box. Check the "
                                  "box, then use the window's Settings to try again.";
} // namespace

// ---- Tasks -------------------------------------------------------------------------------------------------

void CNIUSBStimulator::StopAndClearTask(TaskHandle& task)
{
    if (!task)
        return;
    // A stop that fails may leave a buffer playing: that is a fault like any other. A task that plays nothing, and
    // the clearing, fail only with what was told already.
    if (DAQmxStopTask(task) < 0 && &task == &m_outputTask && m_bOutputTimed)
        ReportError();
    if (DAQmxClearTask(task) < 0)
        m_staleTasks.push_back(task);
    task = nullptr;
}

void CNIUSBStimulator::ClearStaleTasks()
{
    // Quietly: while the box is still away they stay, and the task made next says why it cannot be made.
    std::erase_if(m_staleTasks, [](TaskHandle task) { return DAQmxClearTask(task) >= 0; });
}

// ---- Reports -----------------------------------------------------------------------------------------------

void CNIUSBStimulator::ReportError()
{
    char text[2048] = {};
    DAQmxGetExtendedErrorInfo(text, sizeof text);
    if (!m_strDeviceError.empty())
        m_strDeviceError += "\n";
    m_strDeviceError += platform::FormatC("NI USB X Error: %s", text);
    m_bFault = true;
}

void CNIUSBStimulator::ReportShortCount(const char* call, int32 done, int32 asked)
{
    if (!m_strDeviceError.empty())
        m_strDeviceError += "\n";
    m_strDeviceError +=
        platform::FormatC("NI USB X Error: %s handled %d of %d samples per channel.", call, done, asked);
    m_bFault = true;
}

void CNIUSBStimulator::ReportCallbackError()
{
    std::string text;
    {
        std::lock_guard lock(m_callbackErrorMutex);
        text.swap(m_strCallbackError);
    }
    if (text.empty())
        return;
    {
        std::lock_guard lock(m_deviceMutex);
        m_bFault = true;
    }
    Tell("NI USB X Error: " + text);
}

void CNIUSBStimulator::Tell(std::string text)
{
    bool now = false;
    {
        std::lock_guard lock(m_reportMutex);
        m_reports.push_back(std::move(text));
        now = !m_bHubTells;
    }
    // While the hub runs it tells at the end of its pass, once the outputs are at rest; a fault met on another
    // thread wakes it.
    if (now)
        FlushReports();
    else
        m_wake.Set();
}

void CNIUSBStimulator::FlushReports()
{
    std::vector<std::string> reports;
    {
        std::lock_guard lock(m_reportMutex);
        reports.swap(m_reports);
    }
    // What one fault sets off (a refused buffer, then the stimulus-off value and the lines that could not be
    // written either) is one message. Nobody waits for its answer: a thread that drives the outputs goes on.
    std::string text;
    for (const std::string& report : reports)
        if (text.find(report) == std::string::npos)
            text += (text.empty() ? "" : "\n") + report;
    if (!text.empty())
        KivexMessageBoxNoWait(text, MB_OK);
}

// ---- Faults on the hub thread ------------------------------------------------------------------------------

bool CNIUSBStimulator::IsOutputActive(const HubRoutines& routines) const
{
    if (routines.ctrl && routines.ctrl->IsRunning())
        return true;
    std::lock_guard lock(m_deviceMutex);
    return m_bWrote || m_bOutputTimed ||
           std::any_of(std::begin(m_lineStates), std::end(m_lineStates), [](std::uint8_t line) { return line != 0; });
}

void CNIUSBStimulator::HandleFault(HubRoutines& routines, bool outputActive)
{
    {
        std::lock_guard lock(m_deviceMutex);
        m_bWrote = false;
        if (!std::exchange(m_bFault, false))
            return;
    }
    if (outputActive)
    {
        // The run ends as a stop ends it (its buffer stopped, stimulus-off written, the pulse window's lines
        // low); what still plays or is high after that is put to rest here.
        if (routines.ctrl)
            routines.ctrl->Shutdown();
        const DeviceLock lock(*this);
        if (m_bOutputTimed)
            StopBufferedOutput();
        if (m_bLinesFailed ||
            std::any_of(std::begin(m_lineStates), std::end(m_lineStates), [](std::uint8_t line) { return line; }))
            SetDigitalLines(255, 0);
    }
    // A box taken away fails its acquisition too: that is part of this fault, not another one.
    CheckAcquisition(routines, true);
    std::string state;
    {
        std::lock_guard lock(m_deviceMutex);
        m_bFault = m_bWrote = false;
        if (outputActive)
            state = m_bAnalogFailed ? kOutputNotAtRest : m_bLinesFailed ? kLinesNotAtRest : kAtRest;
    }
    if (!state.empty())
        Tell(state);
}

void CNIUSBStimulator::CheckAcquisition(HubRoutines& routines, bool afterFault)
{
    if (!m_bInputRunning)
        return;
    const double silent = m_services.Now() - m_dLastBlockTime;
    if (!afterFault && silent <= kSilenceLimit)
        return;
    {
        const DeviceLock lock(*this);
        const TaskHandle task = m_inputTask;
        if (!task)
            return;
        uInt32 available = 0;
        if (DAQmxGetReadAvailSampPerChan(task, &available) < 0)
            ReportError();
        else if (afterFault || (available >= kBlockSamples && silent < kLateCallbackLimit))
            return;
        else
        {
            if (!m_strDeviceError.empty())
                m_strDeviceError += "\n";
            m_strDeviceError += platform::FormatC("NI USB X Error: no samples came from the box for %.0f ms.",
                                                  std::floor(silent * 1000.0));
            m_bFault = true;
        }
        StopTasksLocked();
    }
    m_bInputFault = true;
    HaltInputs(routines, kInputsHalted);
}

void CNIUSBStimulator::HaltInputs(HubRoutines& routines, const std::string& why)
{
    for (const auto& input : routines.inputs)
        if (input && input->IsActive())
            input->Halt(why);
}
