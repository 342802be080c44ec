#include "devices/NIUSBStimulator.h"

#include "app_core/KivexApp.h"
#include "devices/AnalogInputRoutine.h"
#include "devices/DeviceServices.h"
#include "devices/Event.h"
#include "devices/StepTiming.h"
#include "devices/StimulatorCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/nidaq/NiBackend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pthread.h>

namespace
{
// The analog-input routines' channels, then the control routine's: inputs 0 and 1, output 0, all buffered.
const CHostDeviceIOChannelInfo kInput0(0, true, true, true);
const CHostDeviceIOChannelInfo kOutput0(0, true, false, true);
const CHostDeviceIOChannelInfo kInput1(1, true, true, true);
constexpr double kIdleWait = 0.1;
// How soon a rest the driver refused is written again.
constexpr double kRestRetry = 0.01;
// Dating the first block: how often the driver is asked, and how long one question may take to count.
constexpr int kStartQueries = 3;
constexpr double kStartQueryBound = 0.001;
// The outputs' range as their channels are made.
constexpr double kOutputLimit = 10.0;
// The driver refuses a buffered write of fewer samples per channel.
constexpr int kMinBufferSamples = 2;

bool IsOutputVolts(double volts) { return std::isfinite(volts) && std::fabs(volts) <= kOutputLimit; }
} // namespace

struct CNIUSBStimulator::HubRoutines
{
    // The latest value of each input, which the control routine reads.
    double inputValues[2] = {0.0, 0.0};
    std::vector<std::unique_ptr<CAnalogInputRoutine>> inputs;
    bool inputWasActive[2] = {false, false};
    std::unique_ptr<CStimulatorCtrl> ctrl;
};

CNIUSBStimulator::DeviceLock::DeviceLock(CNIUSBStimulator& device) : m_device(device), m_lock(device.m_deviceMutex)
{
    ++m_device.m_nDeviceLockDepth;
}

CNIUSBStimulator::DeviceLock::~DeviceLock()
{
    std::string text;
    if (--m_device.m_nDeviceLockDepth == 0)
        text.swap(m_device.m_strDeviceError);
    m_lock.unlock();
    if (!text.empty())
        m_device.Tell(std::move(text));
}

CNIUSBStimulator::CNIUSBStimulator(RoutineServices services)
    : m_services(std::move(services)), m_ring(std::make_unique<double[]>(kRingSize))
{
    AddChannelInfo(kInput0);
    AddChannelInfo(kOutput0);
    AddChannelInfo(kInput1);
}

CNIUSBStimulator::~CNIUSBStimulator()
{
    // The hub thread and the driver's callback use this object: both end before it goes.
    StopThread();
    StopBufferedIO();
    std::lock_guard lock(m_deviceMutex);
    StopAndClearTask(m_outputTask);
    ClearStaleTasks();
}

// ---- Start and stop ----------------------------------------------------------------------------------------

bool CNIUSBStimulator::Start()
{
    if (IsRunning())
        return true;
    if (!PrepareHub())
        return false;
    return StartHub("NI", [this](CDeviceThread::Control& control) { RunHub(control); });
}

bool CNIUSBStimulator::PrepareHub()
{
    // A start that is retried keeps the channels of the first attempt: windows may hold them already.
    if (!m_bChannelsAdded)
    {
        AddRoutineChannel(RoutineKind::AnalogInput, kInput0);
        AddRoutineChannel(RoutineKind::Control, kOutput0);
        AddRoutineChannel(RoutineKind::AnalogInput, kInput1);
        m_bChannelsAdded = true;
    }
    const std::string listed = GetDeviceNames();
    if (listed.empty())
    {
        KivexMessageBox("No NI device found.", MB_OK);
        return false;
    }
    m_strDevice = ChooseDevice(listed);
    // The lines rest before any routine runs. A device that cannot be reached is named here, once, instead of
    // from a hub thread that would wait on the box before it could say that it runs.
    std::string failure;
    {
        const DeviceLock lock(*this);
        SetDigitalLines(255, 0);
        failure.swap(m_strDeviceError);
    }
    if (!failure.empty())
    {
        KivexMessageBox("Unable to start the NI device \"" + m_strDevice + "\".\n" + failure, MB_OK);
        return false;
    }
    return true;
}

bool CNIUSBStimulator::Stop() { return StopHub("NI"); }

std::string CNIUSBStimulator::GetBackendText() const
{
    // The driver may list several devices: the status line says which one the box is.
    const nidaq::BackendInfo backend = nidaq::Backend();
    return backend.simulated || m_strDevice.empty() ? backend.text : backend.text + ", " + m_strDevice;
}

bool CNIUSBStimulator::IsSimulated() const { return nidaq::Backend().simulated; }

// ---- The hub thread ----------------------------------------------------------------------------------------

namespace
{
CRoutineCommChannel* FindChannel(const CKivexHostDevice::ChannelList& channels, RoutineKind kind,
                                 const CHostDeviceIOChannelInfo& info)
{
    for (const auto& channel : channels)
        if (channel->GetKind() == kind && channel->HasChannel() && channel->GetChannel() == info)
            return channel.get();
    return nullptr;
}
} // namespace

void CNIUSBStimulator::RunHub(CDeviceThread::Control& control)
{
    pthread_setname_np(pthread_self(), "kivex-ni");
    step_timing::RaiseThreadPriority("NI");
    BeginHub();
    control.ReportRunning();
    while (!control.stopRequest)
    {
        const double wait = HubPass();
        if (wait > 0.0)
            step_timing::WaitUntil(m_wake, step_timing::AddSeconds(step_timing::MonotonicNow(), wait));
    }
    EndHub();
    control.running = false;
}

void CNIUSBStimulator::BeginHub()
{
    {
        std::lock_guard lock(m_reportMutex);
        m_bHubTells = true;
    }
    {
        // What an earlier run of the hub met was told then.
        std::lock_guard lock(m_deviceMutex);
        m_bFault = m_bWrote = false;
    }
    const ChannelList& channels = GetRoutineChannels();
    m_hub = std::make_unique<HubRoutines>();
    HubRoutines& routines = *m_hub;
    for (const CHostDeviceIOChannelInfo& info : {kInput0, kInput1})
    {
        CRoutineCommChannel* channel = FindChannel(channels, RoutineKind::AnalogInput, info);
        routines.inputs.push_back(channel ? std::make_unique<CAnalogInputRoutine>(*this, *channel, 1.0 / kSampleRate,
                                                                                  kBlockSamples, m_services)
                                          : nullptr);
    }
    if (CRoutineCommChannel* controlChannel = FindChannel(channels, RoutineKind::Control, kOutput0))
        routines.ctrl = std::make_unique<CStimulatorCtrl>(*this, *controlChannel, routines.inputValues, 2, m_services);
    for (const auto& channel : channels)
        channel->SetRoutineWaker(&m_wake);
}

double CNIUSBStimulator::HubPass()
{
    HubRoutines& routines = *m_hub;
    m_wake.Reset();
    RetryRest(routines);
    const bool outputActive = IsOutputActive(routines);
    ReportCallbackError();
    CheckAcquisition(outputActive);
    StepRoutines(routines);
    HandleFault(routines, outputActive || IsOutputActive(routines));
    // What went wrong in this pass is told now, once the outputs are at rest.
    FlushReports();
    double wait = kIdleWait;
    if (routines.ctrl)
        wait = std::clamp(routines.ctrl->GetNextDueTime() - m_services.Now(), 0.0, kIdleWait);
    if (IsRestPending())
        wait = std::min(wait, kRestRetry);
    // Blocks wake the hub: one that stops waking it must still find acquisition that brings nothing.
    if (m_bInputRunning)
        wait = std::min(wait, kBlockPeriod);
    return wait;
}

void CNIUSBStimulator::EndHub()
{
    // Losing the device mid-run must not leave the subject's stimulus on.
    if (m_hub->ctrl)
        m_hub->ctrl->Shutdown();
    for (const auto& channel : GetRoutineChannels())
        channel->SetRoutineWaker(nullptr);
    m_hub.reset();
    {
        std::lock_guard lock(m_reportMutex);
        m_bHubTells = false;
    }
    FlushReports();
}

void CNIUSBStimulator::StepRoutines(HubRoutines& routines)
{
    bool inputsActive = false;
    for (std::size_t i = 0; i < routines.inputs.size(); ++i)
    {
        CAnalogInputRoutine* input = routines.inputs[i].get();
        if (!input)
            continue;
        if (input->IsOpen())
            input->Step();
        input->ProcessMessages();
        // A configuration sent again is the user's new try after a fault.
        if (input->IsActive() && !routines.inputWasActive[i])
            m_bInputFault = false;
        routines.inputWasActive[i] = input->IsActive();
        inputsActive = inputsActive || input->IsActive();
        input->GetLatestValue(routines.inputValues[i]);
    }
    bool active = inputsActive;
    if (routines.ctrl)
    {
        routines.ctrl->Step();
        active = active || routines.ctrl->IsActive();
    }
    // The inputs start acquisition; it then runs while any routine works. The control routine's buffered output
    // starts it anew with itself (on the input's trigger), and its untimed values need nothing started.
    if (!active)
        m_bInputFault = false;
    // After a fault acquisition starts again in the next pass: the outputs rest first, which a start's wait for
    // its first block would delay.
    if (inputsActive && !m_bInputRunning && !m_bInputFault && !HasPendingFault())
        StartAcquisition(routines);
    else if (!active && m_bInputRunning)
        StopBufferedIO();
}

void CNIUSBStimulator::StartAcquisition(HubRoutines& routines)
{
    // Blocks that came after the routines' last read stay theirs: a restart begins the ring anew.
    for (const auto& input : routines.inputs)
        while (input && input->IsOpen() && input->Step() > 0)
        {
        }
    // A fault that stays would come back at every pass, each time with its box. It is told once: the inputs
    // that need the acquisition stop, the fault's message says so, and the user tries again from a window (its
    // Settings).
    if (StartBufferedInput() < 0.0)
        m_bAcquisitionDied = true;
}

// ---- Acquisition -------------------------------------------------------------------------------------------

std::string CNIUSBStimulator::GetDeviceNames() const
{
    char names[256] = {};
    if (DAQmxGetSysDevNames(names, sizeof names) < 0)
        return {};
    return names;
}

std::string CNIUSBStimulator::ChooseDevice(const std::string& listed)
{
    // The driver lists its devices as one text, "Dev1, Dev2": the one the settings name, else the first.
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (begin <= listed.size())
    {
        const std::size_t end = std::min(listed.find(',', begin), listed.size());
        std::string name = listed.substr(begin, end - begin);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            names.push_back(name);
        begin = end + 1;
    }
    if (names.empty())
        return {};
    const std::string preferred = KivexApp().GetSettingString("GENERAL", "NIDevice", "");
    return std::find(names.begin(), names.end(), preferred) != names.end() ? preferred : names.front();
}

const std::string& CNIUSBStimulator::DeviceText() const
{
    if (m_strDevice.empty())
        m_strDevice = ChooseDevice(GetDeviceNames());
    return m_strDevice;
}

std::string CNIUSBStimulator::GetInputChannelName(int channel) const
{
    return platform::FormatC("/%s/ai%d", DeviceText().c_str(), channel);
}

std::string CNIUSBStimulator::GetOutputChannelName(int channel) const
{
    return platform::FormatC("/%s/ao%d", DeviceText().c_str(), channel);
}

std::string CNIUSBStimulator::GetStartTriggerName(TaskHandle task) const
{
    uInt32 count = 0;
    if (DAQmxGetTaskNumDevices(task, &count) < 0)
        return {};
    for (uInt32 i = 1; i <= count; ++i)
    {
        char device[256] = {};
        int32 category = 0;
        if (DAQmxGetNthTaskDevice(task, i, device, sizeof device) < 0 ||
            DAQmxGetDevProductCategory(device, &category) < 0)
            return {};
        if (category != DAQmx_Val_CSeriesModule && category != DAQmx_Val_SCXIModule)
            return std::string("/").append(device).append("/ai/StartTrigger");
    }
    return {};
}

int CNIUSBStimulator::RingIndex(std::int64_t sample, int channel)
{
    return static_cast<int>((1000 * (sample / kBlockSamples) + kBlockSamples * channel + sample % kBlockSamples) %
                            kRingSize);
}

void CNIUSBStimulator::ResetRing()
{
    // A reader that was following the old acquisition takes the new one from its first sample, so that a new
    // output does not cost it the block that arrived while it waited.
    for (std::int64_t& position : m_readPositions)
        position = position == -1 ? -1 : kRestarted;
    m_nSamplesWritten = 0;
    m_nSamplesTaken = 0;
    m_nLastTaken = 0;
    m_nLastHeld = 0;
    m_dAcquisitionStart = -1.0;
    std::lock_guard lock(m_callbackErrorMutex);
    m_bReadFaultTold = false;
}

bool CNIUSBStimulator::CreateInputTask()
{
    ClearStaleTasks();
    TaskHandle task = nullptr;
    if (DAQmxCreateTask("", &task) < 0)
        return false;
    m_inputTask = task;
    for (int c = 0; c < 2; ++c)
        if (DAQmxCreateAIVoltageChan(task, GetInputChannelName(c).c_str(), "", DAQmx_Val_RSE, -10.0, 10.0,
                                     DAQmx_Val_Volts, nullptr) < 0)
            return false;
    return DAQmxCfgSampClkTiming(task, nullptr, kSampleRate, DAQmx_Val_Rising, DAQmx_Val_ContSamps,
                                 kDriverBufferSamples) >= 0 &&
           DAQmxRegisterEveryNSamplesEvent(task, DAQmx_Val_Acquired_Into_Buffer, kBlockSamples, 0,
                                           &CNIUSBStimulator::OnSamplesAcquired, this) >= 0;
}

double CNIUSBStimulator::DateAcquisitionStart(TaskHandle task)
{
    double undated = -1.0;
    m_dAcquisitionStart.compare_exchange_strong(undated, EstimateAcquisitionStart(task));
    return m_dAcquisitionStart;
}

double CNIUSBStimulator::StartBufferedInput()
{
    const DeviceLock lock(*this);
    if (m_bInputRunning)
        return 0.0;
    if (!CreateInputTask() || (ResetRing(), DAQmxStartTask(m_inputTask) < 0))
    {
        ReportError();
        ClearInputTask();
        return -1.0;
    }
    m_bInputRunning = true;
    m_bBufferedInputRunning = true;
    NoteAcquisitionStart();
    // Nothing waits for the first block: a box that brings none is found by the silence rule.
    return DateAcquisitionStart(m_inputTask);
}

int32 CNIUSBStimulator::OnSamplesAcquired(TaskHandle task, int32, uInt32, void* device)
{
    static_cast<CNIUSBStimulator*>(device)->StoreBlock(task);
    return 0;
}

double CNIUSBStimulator::EstimateAcquisitionStart(TaskHandle task) const
{
    // The samples acquired by a moment date the first one, however late that moment is (a callback on a busy
    // computer). A query that was itself held up is asked again.
    std::optional<double> start;
    for (int attempt = 0; attempt < kStartQueries && !start; ++attempt)
    {
        const double before = m_services.Now();
        uInt32 available = 0;
        if (DAQmxGetReadAvailSampPerChan(task, &available) < 0)
            break;
        const double after = m_services.Now();
        if (after - before < kStartQueryBound || attempt + 1 == kStartQueries)
            start = (before + after) / 2.0 - static_cast<double>(available) / kSampleRate;
    }
    // Without the count, the block that just came is taken to have ended now.
    return std::max(0.0, start.value_or(m_services.Now() - kBlockSamples / kSampleRate));
}

void CNIUSBStimulator::StoreBlock(TaskHandle task)
{
    // A task being replaced may still deliver its last block: only the current one fills the ring.
    if (task != m_inputTask.load())
        return;
    const std::int64_t written = m_nSamplesWritten;
    if (written == 0)
        DateAcquisitionStart(task);
    m_nSamplesTaken += kBlockSamples;
    int32 read = 0;
    const int32 status =
        DAQmxReadAnalogF64(task, kBlockSamples, DAQmx_Val_WaitInfinitely, DAQmx_Val_GroupByChannel,
                           m_ring.get() + (2 * written) % kRingSize, 2 * kBlockSamples, &read, nullptr);
    if (status < 0 || read != kBlockSamples)
    {
        if (task != m_inputTask.load())
            return;
        // The text belongs to this thread's failed call: read it here, show it from the hub thread, once for an
        // acquisition: a read that keeps failing would otherwise bring a box every block.
        char text[2048] = {};
        if (status < 0)
            DAQmxGetExtendedErrorInfo(text, sizeof text);
        else
            std::snprintf(text, sizeof text, "DAQmxReadAnalogF64 handled %d of %d samples per channel.", read,
                          kBlockSamples);
        {
            std::lock_guard lock(m_callbackErrorMutex);
            if (m_bReadFaultTold)
                return;
            m_bReadFaultTold = true;
            m_strCallbackError = text;
        }
        m_wake.Set();
        return;
    }
    // Raised only once the block is in the ring, so a reader never sees a block before it is complete.
    m_nSamplesWritten = written + kBlockSamples;
    m_wake.Set();
}

int CNIUSBStimulator::ReadBufferedInput(double* dest, int max, const STIM_CONFIG_TAG* config, double* firstSampleTime,
                                        int* contiguous)
{
    if (!IsRunning() || !config || !config->active)
        return 0;
    const std::int64_t written = m_nSamplesWritten;
    const int c = config->analogInput;
    // The box has two inputs: any other number is a configuration the routine should not have sent.
    if (c < 0 || c > 1)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    std::int64_t& position = m_readPositions[c];
    // A reader that asks before the acquisition's first block waits for it: it takes the acquisition from its
    // first sample, however many blocks come before it asks again (a busy computer delivers them in a burst).
    if (written == 0 && position == -1)
        position = kRestarted;
    if (written == 0 || position == written)
        return 0;
    if (position > written)
    {
        KVX_INTERNAL_ERROR();
        position = -1;
    }
    if (contiguous)
        *contiguous = 1;
    if (position < 0)
    {
        position = position == kRestarted ? std::max<std::int64_t>(0, written - kRingSamples + kBlockSamples)
                                          : written - kBlockSamples;
        if (contiguous)
            *contiguous = 0;
    }
    // The ring holds 50,000 samples per channel, and the box's thread may be writing the block after `written`
    // meanwhile, over the oldest 500: a reader further behind than 49,500 would read samples being overwritten.
    if (written - position > kRingSamples - kBlockSamples)
    {
        const std::string text = "Error reading NI box: Buffer Overrun";
        if (IDeviceServices* services = DeviceServices())
            services->AddSystemLogEntry(text, m_services.Now());
        if (m_services.showStatus)
            m_services.showStatus(text);
        position = written - kBlockSamples;
        if (contiguous)
            *contiguous = 0;
    }
    if (firstSampleTime)
        *firstSampleTime = static_cast<double>(position) / kSampleRate + m_dAcquisitionStart;
    const int n = static_cast<int>(std::min<std::int64_t>(written - position, max));
    for (int k = 0; k < n; ++k)
        dest[k] = m_ring[RingIndex(position + k, c)];
    position += n;
    return n;
}

// ---- Output ------------------------------------------------------------------------------------------------

double CNIUSBStimulator::WriteBufferedOutput(const double* values, int count, bool repeat)
{
    if (!values || count < 2)
    {
        KVX_INTERNAL_ERROR();
        return -1.0;
    }
    if (!std::all_of(values, values + count, IsOutputVolts))
        return RefuseOutput();
    // The driver takes at least two samples per channel: a single sample is held for two, which plays the same
    // (a finite buffer holds its last value, a repeated one is constant).
    std::vector<double> held;
    int perChannel = count / 2;
    if (perChannel < kMinBufferSamples)
    {
        for (int k = 0; k < kMinBufferSamples; ++k)
            held.insert(held.end(), values, values + 2);
        values = held.data();
        perChannel = kMinBufferSamples;
    }
    const DeviceLock lock(*this);
    // A fault pending puts the outputs to rest at the end of the hub's pass: nothing new starts before that.
    if (m_bFault && IsHubTelling())
        return -1.0;
    const int faults = m_nFaults;
    m_bWrote = true;
    m_bAnalogRestPending = false;
    const auto fail = [this] {
        ReportError();
        StopTasksLocked();
        m_bAnalogFailed = true;
        return -1.0;
    };
    // Output and input start together on the input's start trigger: both tasks are set up anew, so that a block
    // of the stopped acquisition still on its way cannot land in the new ring.
    StopAndClearTask(m_outputTask);
    ClearInputTask();
    // The old tasks' stop failed: the buffer may still play, and is stopped with the rest.
    if (m_nFaults != faults)
    {
        StopTasksLocked();
        return -1.0;
    }
    if (!CreateInputTask() || DAQmxCreateTask("", &m_outputTask) < 0)
        return fail();
    const std::string outputs = GetOutputChannelName(0) + ":" + GetOutputChannelName(1);
    if (DAQmxCreateAOVoltageChan(m_outputTask, outputs.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, nullptr) < 0 ||
        DAQmxCfgDigEdgeStartTrig(m_outputTask, GetStartTriggerName(m_inputTask).c_str(), DAQmx_Val_Rising) < 0)
        return fail();
    ResetRing();
    int32 written = 0;
    if (DAQmxCfgSampClkTiming(m_outputTask, "", kSampleRate, DAQmx_Val_Rising,
                              repeat ? DAQmx_Val_ContSamps : DAQmx_Val_FiniteSamps, perChannel) < 0 ||
        DAQmxWriteAnalogF64(m_outputTask, perChannel, 0, -1.0, DAQmx_Val_GroupByScanNumber, values, &written, nullptr) <
            0)
        return fail();
    if (written != perChannel)
    {
        ReportShortCount("DAQmxWriteAnalogF64", written, perChannel);
        StopTasksLocked();
        m_bAnalogFailed = true;
        return -1.0;
    }
    // Values alternate output 0, output 1: the stimulus output's last value is the one before the last.
    SetLastOutputValue(values[2 * (perChannel - 1)]);
    if (DAQmxStartTask(m_outputTask) < 0 || DAQmxStartTask(m_inputTask) < 0)
        return fail();
    m_bOutputTimed = true;
    m_bAnalogFailed = false;
    m_bOutputRunning = m_bInputRunning = true;
    NoteAcquisitionStart();
    m_bBufferedOutputRunning = m_bBufferedInputRunning = true;
    // Nothing waits for the first block: a box that brings none is found by the silence rule.
    return DateAcquisitionStart(m_inputTask);
}

double CNIUSBStimulator::SetOutputValue(double volts, bool force)
{
    if (!IsOutputVolts(volts))
        return RefuseOutput();
    const DeviceLock lock(*this);
    const std::optional<double> last = GetLastOutputValue();
    // A buffer still playing stops whatever the value: the last value it leaves is not the one it plays now,
    // and a repeating one plays on.
    if (!force && !m_bOutputTimed && last && std::fabs(volts - *last) < 0.0001)
        return m_services.Now();
    m_bWrote = true;
    m_bAnalogRestPending = false;
    m_bAnalogFailed = true; // until the value is written
    // An untimed write changes the outputs at once and leaves acquisition running.
    if (m_bOutputTimed)
    {
        StopAndClearTask(m_outputTask);
        m_bOutputTimed = false;
        m_bBufferedOutputRunning = false;
    }
    if (!m_outputTask)
    {
        ClearStaleTasks();
        const std::string outputs = GetOutputChannelName(0) + ":" + GetOutputChannelName(1);
        if (DAQmxCreateTask("", &m_outputTask) < 0 ||
            DAQmxCreateAOVoltageChan(m_outputTask, outputs.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, nullptr) < 0)
        {
            ReportError();
            StopAndClearTask(m_outputTask);
            return -1.0;
        }
    }
    const double values[2] = {volts, volts};
    int32 written = 0;
    const int32 status =
        DAQmxWriteAnalogF64(m_outputTask, 1, 1, 10.0, DAQmx_Val_GroupByScanNumber, values, &written, nullptr);
    if (status < 0 || written != 1)
    {
        if (status < 0)
            ReportError();
        else
            ReportShortCount("DAQmxWriteAnalogF64", written, 1);
        StopAndClearTask(m_outputTask);
        m_bOutputRunning = m_bBufferedOutputRunning = false;
        return -1.0;
    }
    SetLastOutputValue(volts);
    m_bAnalogFailed = false;
    m_bOutputRunning = true;
    return m_services.Now();
}

void CNIUSBStimulator::SetDigitalLines(int mask, int values)
{
    int enable[8];
    int states[8];
    for (int i = 0; i < 8; ++i)
    {
        enable[i] = (mask >> i) & 1;
        states[i] = (values >> i) & 1;
    }
    WriteDigitalLines(enable, states);
}

void CNIUSBStimulator::WriteDigitalLines(const int enable[8], const int values[8])
{
    const DeviceLock lock(*this);
    for (int i = 0; i < 8; ++i)
        if (enable[i])
            m_lineStates[i] = values[i] ? 1 : 0;
    m_bWrote = true;
    m_bLinesFailed = true; // until the lines are written
    ClearStaleTasks();
    TaskHandle task = nullptr;
    const std::string lines = DeviceText() + "/port1/line0:7";
    int32 written = 0;
    if (DAQmxCreateTask("", &task) < 0 || DAQmxCreateDOChan(task, lines.c_str(), "", DAQmx_Val_ChanForAllLines) < 0 ||
        DAQmxStartTask(task) < 0 ||
        DAQmxWriteDigitalLines(task, 1, 1, 10.0, DAQmx_Val_GroupByChannel, m_lineStates, &written, nullptr) < 0)
        ReportError();
    else if (written != 1)
        ReportShortCount("DAQmxWriteDigitalLines", written, 1);
    else
        m_bLinesFailed = false;
    StopAndClearTask(task);
}

std::vector<int> CNIUSBStimulator::GetDigitalLineStates() const
{
    std::lock_guard lock(m_deviceMutex);
    return {m_lineStates, m_lineStates + 8};
}

void CNIUSBStimulator::StopBufferedIO()
{
    const DeviceLock lock(*this);
    StopTasksLocked();
}

void CNIUSBStimulator::ClearInputTask()
{
    if (m_bInputRunning)
        NoteAcquisitionEnd();
    m_bInputRunning = false;
    TaskHandle input = m_inputTask.exchange(nullptr);
    StopAndClearTask(input);
}

void CNIUSBStimulator::StopBufferedOutput()
{
    const DeviceLock lock(*this);
    StopAndClearTask(m_outputTask);
    m_bOutputTimed = false;
    m_bOutputRunning = m_bBufferedOutputRunning = false;
}

bool CNIUSBStimulator::HasPendingFault() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_bFault;
}

bool CNIUSBStimulator::IsBufferedOutputPlaying() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_bOutputTimed;
}

void CNIUSBStimulator::StopTasksLocked()
{
    ClearInputTask();
    StopAndClearTask(m_outputTask);
    m_bOutputTimed = false;
    m_bInputRunning = m_bOutputRunning = false;
    m_bBufferedInputRunning = m_bBufferedOutputRunning = false;
}

double CNIUSBStimulator::RefuseOutput() const
{
    // The last check before the box: nothing that is not a number in the outputs' range reaches it.
    if (m_services.showStatus)
        m_services.showStatus("NI USB X Error: an output value was not a number within -10 to 10 V; nothing was "
                              "written");
    return -1.0;
}
