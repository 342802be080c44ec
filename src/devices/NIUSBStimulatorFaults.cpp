// CNIUSBStimulator's faults: how a failed driver call is kept, told, and what it ends (see the class's header).
#include "devices/NIUSBStimulator.h"

#include "devices/AnalogInputRoutine.h"
#include "devices/StimulatorCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace
{
// How long the box may bring nothing, or the driver hold a block without a callback, before acquisition is dead:
// two blocks' time while an output may play, whose response would go unrecorded; while none does, a late block
// is waited for longer.
constexpr double kSilenceLimit = 2.0 * CNIUSBStimulator::kBlockPeriod;
constexpr double kIdleSilenceLimit = 1.0;
// A hub pass this much later than asked: the process was held up.
constexpr double kHeldUp = CNIUSBStimulator::kBlockPeriod / 2.0;

const char* const kAtRest = "The stimulus was stopped; the outputs are at rest.";
const char* const kOutputNotAtRest = "The stimulus output could not be set to rest: check the stimulator.";
const char* const kLinesNotAtRest = "The digital lines could not be set to 0: check the stimulator.";
const char* const kInputsStopped =
    "The analog input stopped: check the box, then use the window's Settings to try again.";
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

void CNIUSBStimulator::KeepError(const std::string& text)
{
    if (!m_strDeviceError.empty())
        m_strDeviceError += "\n";
    m_strDeviceError += text;
    m_bFault = true;
}

void CNIUSBStimulator::ReportError()
{
    char text[2048] = {};
    DAQmxGetExtendedErrorInfo(text, sizeof text);
    KeepError(platform::FormatC("NI USB X Error: %s", text));
}

void CNIUSBStimulator::ReportShortCount(const char* call, int32 done, int32 asked)
{
    KeepError(platform::FormatC("NI USB X Error: %s handled %d of %d samples per channel.", call, done, asked));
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
    // A read that failed ends its acquisition: the blocks after it would fail or come short in the same way.
    m_bAcquisitionDied = true;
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
    // The outputs first: stopping acquisition may wait for a callback that the driver is still running.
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
    if (!m_bAcquisitionDied && m_bInputRunning)
    {
        const DeviceLock lock(*this);
        uInt32 held = 0;
        if (m_inputTask && DAQmxGetReadAvailSampPerChan(m_inputTask, &held) < 0)
        {
            ReportError();
            m_bAcquisitionDied = true;
        }
    }
    const bool inputsStopped = std::exchange(m_bAcquisitionDied, false) && HaltInputs(routines);
    std::string state;
    {
        std::lock_guard lock(m_deviceMutex);
        m_bFault = m_bWrote = false;
        if (outputActive)
        {
            state = m_bAnalogFailed ? kOutputNotAtRest : m_bLinesFailed ? kLinesNotAtRest : kAtRest;
            m_bAnalogRestPending = m_bAnalogFailed;
        }
    }
    if (inputsStopped)
        Tell(kInputsStopped);
    if (!state.empty())
        Tell(state);
}

bool CNIUSBStimulator::IsRestPending() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_bAnalogRestPending || (m_bLinesFailed && std::none_of(std::begin(m_lineStates), std::end(m_lineStates),
                                                                   [](std::uint8_t line) { return line; }));
}

void CNIUSBStimulator::RetryRest(const HubRoutines& routines)
{
    if (!IsRestPending())
        return;
    // The control routine's stimulus-off value: after a fault's rest the run has ended, and a new run's own
    // writes end the wait.
    const std::optional<double> stimoff = routines.ctrl ? routines.ctrl->GetStimoffVolts() : std::nullopt;
    const DeviceLock lock(*this);
    // A box that is still away keeps the tasks it could not clear: it is asked again once it answers.
    ClearStaleTasks();
    if (!m_staleTasks.empty())
        return;
    // The fault and the state it left were told once: a refusal now is not told again.
    const std::string told = m_strDeviceError;
    const bool fault = m_bFault;
    const bool wrote = m_bWrote;
    if (m_bLinesFailed)
        SetDigitalLines(255, 0);
    if (m_bAnalogRestPending)
    {
        if (stimoff)
            SetOutputValue(*stimoff, true);
        m_bAnalogRestPending = stimoff && m_bAnalogFailed;
    }
    m_strDeviceError = told;
    m_bFault = fault;
    m_bWrote = wrote;
}

void CNIUSBStimulator::NoteHubPass(double passStart)
{
    // The callback runs on a thread of this process too: while the hub was held up, so may it have been.
    if (m_dPassDue >= 0.0 && passStart - m_dPassDue > kHeldUp)
        m_dHubResumed = passStart;
}

void CNIUSBStimulator::CheckAcquisition(bool outputActive)
{
    if (!m_bInputRunning)
        return;
    const DeviceLock lock(*this);
    const TaskHandle task = m_inputTask;
    if (!task)
        return;
    const double now = m_services.Now();
    const std::int64_t takenBefore = m_nSamplesTaken;
    uInt32 held = 0;
    if (DAQmxGetReadAvailSampPerChan(task, &held) < 0)
    {
        ReportError();
        m_bAcquisitionDied = true;
        return;
    }
    // Samples taken by a callback since the last look (or during this one), or more held by the driver: the box
    // delivers, whatever our threads do.
    const std::int64_t taken = m_nSamplesTaken;
    if (taken != m_nLastTaken || taken != takenBefore || held > m_nLastHeld)
        m_dLastGrowth = now;
    m_nLastTaken = taken;
    m_nLastHeld = held;
    const double limit = outputActive ? kSilenceLimit : kIdleSilenceLimit;
    const double boxSilent = now - m_dLastGrowth;
    const double callbackSilent = now - std::max(m_dLastBlockTime.load(), m_dHubResumed);
    // An acquisition's first callback may come late while its samples are acquired on time (the driver's first
    // transfer, a thread woken late): until one has come the callback has the longer limit. A box that brings
    // nothing is found by its count all the same.
    const double callbackLimit = m_nSamplesWritten > 0 ? limit : kIdleSilenceLimit;
    if (boxSilent > limit)
        KeepError(platform::FormatC("NI USB X Error: no samples came from the box for %.0f ms.",
                                    std::floor(boxSilent * 1000.0)));
    else if (held >= kBlockSamples && callbackSilent > callbackLimit)
        KeepError(platform::FormatC("NI USB X Error: the driver held the box's samples without handing them on "
                                    "for %.0f ms.",
                                    std::floor(callbackSilent * 1000.0)));
    else
        return;
    m_bAcquisitionDied = true;
}

bool CNIUSBStimulator::HaltInputs(HubRoutines& routines)
{
    {
        const DeviceLock lock(*this);
        StopTasksLocked();
    }
    m_bInputFault = true;
    bool halted = false;
    for (const auto& input : routines.inputs)
        if (input && input->IsActive())
        {
            input->Halt();
            halted = true;
        }
    return halted;
}
