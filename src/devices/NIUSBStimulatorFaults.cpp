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
// How long the box's count of acquired samples may stop growing before acquisition is dead: two blocks' time
// while an output may play, whose response would go unrecorded; while none does, a late block is waited for
// longer.
constexpr double kSilenceLimit = 2.0 * CNIUSBStimulator::kBlockPeriod;
constexpr double kIdleSilenceLimit = 1.0;
// Samples the driver holds without a callback while the box delivers: the computer no longer keeps up once a
// block has waited this long, or once they fill most of the driver's buffer.
constexpr double kBehindLimit = 1.0;
constexpr double kBufferNearlyFull = 0.9 * CNIUSBStimulator::kDriverBufferSamples;
// The hub looks at acquisition at least every block's time while it runs: half a block's time more between two
// looks means that the hub was held up (a stopped or starved process), and the callback thread may have been too.
constexpr double kLookGap = 1.5 * CNIUSBStimulator::kBlockPeriod;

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
    ++m_nFaults;
}

bool CNIUSBStimulator::IsHubTelling() const
{
    std::lock_guard lock(m_reportMutex);
    return m_bHubTells;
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
        // A stimulus-off value the driver refused (the fault was the stop's own write) is written once more now:
        // a call that failed once must not leave the stimulus on until a later pass, nor the message say so.
        const std::optional<double> stimoff = routines.ctrl ? routines.ctrl->GetStimoffVolts() : std::nullopt;
        if (m_bAnalogFailed && stimoff)
            SetOutputValue(*stimoff, true);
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

bool CNIUSBStimulator::LookAtAcquisition(double now, uInt32* held)
{
    const std::int64_t takenBefore = m_nSamplesTaken;
    if (DAQmxGetReadAvailSampPerChan(m_inputTask, held) < 0)
    {
        ReportError();
        return false;
    }
    // Samples taken by a callback since the last look (or during this one), or more held by the driver: the box
    // delivers, whatever our threads do. The growth is dated after the count and the silence judged from `now`,
    // before it, so that a process stopped between the two readings, whose box went on, shows no silence.
    const std::int64_t taken = m_nSamplesTaken;
    const bool tookBlock = taken != m_nLastTaken || taken != takenBefore;
    if (tookBlock || *held > m_nLastHeld)
        m_dLastGrowth = m_services.Now();
    m_nLastTaken = taken;
    m_nLastHeld = *held;
    // The wait for a callback counts from the last block, or from the hub's going on after it was held up,
    // wherever in its pass that was.
    const double sinceLook = now - m_dLastLook;
    m_dCallbackWait = tookBlock || sinceLook > kLookGap ? 0.0 : m_dCallbackWait + std::max(0.0, sinceLook);
    m_dLastLook = now;
    return true;
}

void CNIUSBStimulator::NoteAcquisitionEnd()
{
    // Only time in which a task the box should fill runs counts: the silence the acquisition that ends had met
    // goes on with the next one, and the time the driver takes to stop this one and start that one is none.
    m_dSilenceCarried = m_dBehindCarried = 0.0;
    const double now = m_services.Now();
    uInt32 held = 0;
    if (!m_inputTask || !LookAtAcquisition(now, &held))
        return;
    m_dSilenceCarried = std::max(0.0, now - m_dLastGrowth);
    if (held >= kBlockSamples)
        m_dBehindCarried = m_dCallbackWait;
}

void CNIUSBStimulator::NoteAcquisitionStart()
{
    const double now = m_services.Now();
    m_dLastGrowth = now - m_dSilenceCarried;
    // A first block that came already ends the wait at the next look.
    m_dLastLook = now;
    m_dCallbackWait = m_dBehindCarried;
}

void CNIUSBStimulator::CheckAcquisition(bool outputActive)
{
    if (!m_bInputRunning)
        return;
    const DeviceLock lock(*this);
    if (!m_inputTask)
        return;
    const double now = m_services.Now();
    uInt32 held = 0;
    if (!LookAtAcquisition(now, &held))
    {
        m_bAcquisitionDied = true;
        return;
    }
    const double boxSilent = now - m_dLastGrowth;
    // A box whose count grows is alive, however late our callback: its samples wait in the driver, and are
    // taken as soon as the callback runs, unless the computer fell so far behind that it no longer keeps up.
    if (boxSilent > (outputActive ? kSilenceLimit : kIdleSilenceLimit))
        KeepError(platform::FormatC("NI USB X Error: no samples came from the box for %.0f ms.",
                                    std::floor(boxSilent * 1000.0)));
    else if (held >= kBlockSamples && m_dCallbackWait > kBehindLimit)
        KeepError(platform::FormatC("NI USB X Error: the computer did not keep up with the box: its samples waited "
                                    "in the driver for %.1f s without being taken.",
                                    m_dCallbackWait));
    else if (held >= kBufferNearlyFull)
        KeepError(platform::FormatC("NI USB X Error: the computer did not keep up with the box: the driver's buffer "
                                    "held %.1f s of samples not yet taken.",
                                    held / kSampleRate));
    else
        return;
    m_bAcquisitionDied = true;
}

bool CNIUSBStimulator::HaltInputs(HubRoutines& routines)
{
    {
        const DeviceLock lock(*this);
        StopTasksLocked();
        // The user's next try starts afresh.
        m_dSilenceCarried = m_dBehindCarried = 0.0;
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
