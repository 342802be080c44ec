#include "platform/nidaq/SimNiBox.h"

#include "platform/nidaq/DaqmxTypes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace nisim
{
namespace
{
// A failure a test asks for stands for a box that stopped answering.
constexpr int kInjectedStatus = DAQmxErrorInvalidDeviceID;
// The driver's least buffer for a timed output, samples per channel.
constexpr int kMinOutputBuffer = 2;
} // namespace

struct CSimNiBox::Task
{
    enum class Kind
    {
        None,
        Input,
        Output,
        Digital,
    };
    Kind kind = Kind::None;
    std::vector<int> channels;
    bool timed = false;
    double rate = 0.0;
    bool continuous = false;
    std::uint64_t samples = 0;
    bool triggered = false; // an output that waits for the input's start trigger
    Callback callback = nullptr;
    void* data = nullptr;
    std::uint32_t everyN = 0;
    bool running = false;
    bool playing = false; // a timed output whose samples are on the outputs
    double startTime = 0.0;
    std::int64_t delivered = 0;  // samples per channel in delivered blocks
    std::int64_t read = 0;       // samples per channel read
    std::vector<double> pending; // the newest block, channel after channel
    std::unique_ptr<dapsim::CNerveModel> model;
    bool stimulating = false;  // ao0 was beyond the evoked threshold at the last sample of ai0
    std::vector<double> ao[2]; // a timed output's samples
};

namespace
{
constexpr double kNoDue = 1e300;

int Fail(std::string* error, int status, const std::string& text)
{
    if (error)
        *error = text;
    return status;
}

bool ParsePrefixed(const std::string& text, const std::string& prefix, int* index)
{
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = text.substr(prefix.size());
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return false;
    *index = std::stoi(digits);
    return true;
}
} // namespace

CSimNiBox::CSimNiBox(SimNiOptions options)
    : m_options(std::move(options)), m_clock(m_options.clock), m_runSeed(m_options.seed)
{
    if (!m_clock)
        m_clock = std::make_shared<dapsim::RealTimeClock>();
    m_thread = std::thread([this] { Run(); });
}

CSimNiBox::~CSimNiBox()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// ---- Test controls -----------------------------------------------------------------------------------------

void CSimNiBox::FailCall(const std::string& operation, int after)
{
    std::lock_guard lock(m_mutex);
    m_failures[operation].push_back(after);
}

std::vector<CSimNiBox::FailedCall> CSimNiBox::FailedCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void CSimNiBox::SetPresent(bool present)
{
    std::lock_guard lock(m_mutex);
    m_present = present;
}

void CSimNiBox::StallAcquisition(bool stalled)
{
    {
        std::lock_guard lock(m_mutex);
        if (stalled == m_stalled)
            return;
        m_stalled = stalled;
        const double now = m_clock->Now();
        if (stalled)
            m_dStalledAt = now;
        else
            for (const auto& [id, task] : m_tasks)
                if (task->kind == Task::Kind::Input && task->running)
                    task->startTime += now - m_dStalledAt;
    }
    m_wake.notify_all();
}

void CSimNiBox::HoldDeliveries(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_deliveriesHeld = held;
    }
    m_wake.notify_all();
}

void CSimNiBox::Sync()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_syncRequested;
    m_wake.notify_all();
    m_idle.wait(lock, [&] { return m_syncDone >= ticket || m_stop; });
}

std::vector<AoWrite> CSimNiBox::AoLog() const
{
    std::lock_guard lock(m_mutex);
    return {m_aoLog.begin(), m_aoLog.end()};
}

std::vector<DoWrite> CSimNiBox::DoLog() const
{
    std::lock_guard lock(m_mutex);
    return {m_doLog.begin(), m_doLog.end()};
}

std::int64_t CSimNiBox::SamplesDelivered() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

int CSimNiBox::OpenTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_tasks.size());
}

double CSimNiBox::AoAt(int output, double time) const
{
    std::lock_guard lock(m_mutex);
    return AoAtLocked(output, time);
}

double CSimNiBox::AoAtLocked(int output, double time) const
{
    const int o = output == 1 ? 1 : 0;
    for (auto it = m_aoLog.rbegin(); it != m_aoLog.rend(); ++it)
    {
        if (it->time > time + 1e-12)
            continue;
        const std::vector<double>& values = o == 0 ? it->ao0 : it->ao1;
        if (values.empty())
            return 0.0;
        if (!it->timed)
            return values.front();
        const auto index = static_cast<std::size_t>(std::floor((time - it->time) * it->rate + 1e-6));
        if (index < values.size())
            return values[index];
        return it->repeat ? values[index % values.size()] : values.back();
    }
    return 0.0;
}

void CSimNiBox::LogOutput(AoWrite write)
{
    m_aoLog.push_back(std::move(write));
    // The program runs on the box for hours: only the recent writes are kept, and the one in force before them.
    while (m_aoLog.size() > kLogKept)
        m_aoLog.pop_front();
}

// ---- The box's thread --------------------------------------------------------------------------------------

void CSimNiBox::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop)
    {
        if (m_clock->IsRealTime())
        {
            DeliverDueBlocks(lock);
            const double wait = std::clamp(NextDueTime() - m_clock->Now(), 0.0, 0.1);
            m_wake.wait_for(lock, std::chrono::duration<double>(wait));
        }
        else
            m_wake.wait(lock, [this] { return m_stop || m_syncRequested != m_syncDone; });
        if (m_syncRequested != m_syncDone)
        {
            DeliverDueBlocks(lock);
            m_syncDone = m_syncRequested;
            m_idle.notify_all();
        }
    }
    m_idle.notify_all();
}

double CSimNiBox::NextDueTime() const
{
    double due = kNoDue;
    if (!m_present || m_stalled || m_deliveriesHeld)
        return due;
    for (const auto& [id, task] : m_tasks)
        if (task->kind == Task::Kind::Input && task->running && task->everyN > 0 && task->rate > 0)
            due = std::min(due, task->startTime + m_options.deliveryDelay +
                                    static_cast<double>(task->delivered + task->everyN) / task->rate);
    return due;
}

void CSimNiBox::DeliverDueBlocks(std::unique_lock<std::mutex>& lock)
{
    // A removed or hanging box acquires nothing; held deliveries wait.
    if (!m_present || m_stalled || m_deliveriesHeld)
        return;
    std::vector<std::uintptr_t> ids;
    for (const auto& [id, task] : m_tasks)
        ids.push_back(id);
    for (const std::uintptr_t id : ids)
    {
        while (true)
        {
            const auto it = m_tasks.find(id);
            if (it == m_tasks.end())
                break;
            Task& task = *it->second;
            if (task.kind != Task::Kind::Input || !task.running || task.everyN == 0 || !task.callback)
                break;
            const double acquiredBy = m_clock->Now() - m_options.deliveryDelay;
            const auto due = static_cast<std::int64_t>(std::floor((acquiredBy - task.startTime) * task.rate + 1e-6));
            if (due < task.delivered + task.everyN)
                break;
            FillBlock(task);
            const Callback callback = task.callback;
            void* data = task.data;
            const std::uint32_t n = task.everyN;
            // The callback calls back into the box, as a driver's callback thread does; clearing the task waits
            // for it to return.
            m_callbackTask = id;
            lock.unlock();
            callback(reinterpret_cast<void*>(id), DAQmx_Val_Acquired_Into_Buffer, n, data);
            lock.lock();
            m_callbackTask = 0;
            m_callbackDone.notify_all();
        }
    }
}

double CSimNiBox::SampleTime(const Task& task, std::size_t k)
{
    return task.startTime + static_cast<double>(task.delivered + static_cast<std::int64_t>(k)) / task.rate;
}

double CSimNiBox::EvokedLocked(double time) const
{
    const double stimulus = std::fabs(AoAtLocked(0, time));
    return stimulus > m_options.evokedThreshold ? m_options.evokedGain * (stimulus - m_options.evokedThreshold) : 0.0;
}

// A pulse on ao0 beyond the threshold excites the nerve, however short it is: its fibres answer after their own
// latencies, as they do to an electrical stimulus, besides ai0 following the pulse itself.
void CSimNiBox::StimulateNerve(Task& task)
{
    for (std::size_t k = 0; k < task.everyN; ++k)
    {
        const double time = SampleTime(task, k);
        const bool beyond = std::fabs(AoAtLocked(0, time)) > m_options.evokedThreshold;
        if (beyond && !task.stimulating)
            task.model->Stimulate(time);
        task.stimulating = beyond;
    }
}

void CSimNiBox::FillBlock(Task& task)
{
    const std::size_t n = task.everyN;
    task.pending.assign(n * task.channels.size(), 0.0);
    std::vector<float> nerve(n);
    for (std::size_t c = 0; c < task.channels.size(); ++c)
    {
        double* out = task.pending.data() + c * n;
        if (task.channels[c] == 0)
        {
            StimulateNerve(task);
            task.model->Generate(nerve);
            for (std::size_t k = 0; k < n; ++k)
                out[k] = nerve[k] + EvokedLocked(SampleTime(task, k) - m_options.evokedLatency);
            continue;
        }
        // ai1 is wired to ao0.
        for (std::size_t k = 0; k < n; ++k)
            out[k] = AoAtLocked(0, SampleTime(task, k));
    }
    task.delivered += static_cast<std::int64_t>(n);
    m_delivered += static_cast<std::int64_t>(n);
}

// ---- The library's side ------------------------------------------------------------------------------------

int CSimNiBox::Call(const char* operation, std::string* error)
{
    std::lock_guard lock(m_mutex);
    if (m_failures.empty())
        return 0;
    const auto it = m_failures.find(operation);
    if (it == m_failures.end() || it->second.empty())
        return 0;
    if (it->second.front() > 0)
    {
        --it->second.front();
        return 0;
    }
    it->second.erase(it->second.begin());
    if (it->second.empty())
        m_failures.erase(it);
    m_failed.push_back({operation, m_clock->Now()});
    return Fail(error, kInjectedStatus, std::string("Simulated failure of ") + operation + ".");
}

std::string CSimNiBox::DeviceNames() const
{
    std::lock_guard lock(m_mutex);
    if (!m_present)
        return {};
    // The driver lists every device as one text.
    std::string names;
    for (const std::string& name :
         m_options.listed.empty() ? std::vector<std::string>{m_options.deviceName} : m_options.listed)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

bool CSimNiBox::IsThisDevice(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return m_present && name == m_options.deviceName;
}

CSimNiBox::Task* CSimNiBox::FindTask(std::uintptr_t id, std::string* error, int* status)
{
    const auto it = m_tasks.find(id);
    if (it == m_tasks.end())
    {
        *status = Fail(error, DAQmxErrorInvalidTask, "Task specified is invalid or does not exist.");
        return nullptr;
    }
    // While the box is away its tasks refuse everything, clearing too: they keep their channels reserved until
    // they are cleared once it is back.
    if (!m_present)
    {
        *status = Fail(error, DAQmxErrorDevAbsentOrUnavailable,
                       "The device is not present or not available: " + m_options.deviceName);
        return nullptr;
    }
    return it->second.get();
}

int CSimNiBox::CreateTask(std::uintptr_t* id, std::string*)
{
    std::lock_guard lock(m_mutex);
    *id = m_nextId++;
    m_tasks[*id] = std::make_unique<Task>();
    return 0;
}

bool CSimNiBox::ParseChannel(const std::string& physical, const std::string& device, const char* kind, int* index)
{
    const std::string bare = !physical.empty() && physical[0] == '/' ? physical.substr(1) : physical;
    return ParsePrefixed(bare, device + "/" + kind, index);
}

int CSimNiBox::AddAiChannel(std::uintptr_t id, const std::string& physical, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    int index = -1;
    if (!ParseChannel(physical, m_options.deviceName, "ai", &index) || index > 1 ||
        (task->kind != Task::Kind::None && task->kind != Task::Kind::Input))
        return Fail(error, DAQmxErrorPhysicalChanDoesNotExist,
                    "Physical channel specified does not exist: " + physical);
    task->kind = Task::Kind::Input;
    task->channels.push_back(index);
    return 0;
}

int CSimNiBox::AddAoChannels(std::uintptr_t id, const std::string& physical, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    const std::size_t colon = physical.find(':');
    int first = -1;
    int last = -1;
    bool ok = ParseChannel(physical.substr(0, colon), m_options.deviceName, "ao", &first);
    if (ok && colon != std::string::npos)
    {
        const std::string rest = physical.substr(colon + 1);
        ok = ParseChannel(rest, m_options.deviceName, "ao", &last) ||
             (!rest.empty() && std::all_of(rest.begin(), rest.end(), ::isdigit) && (last = std::stoi(rest), true));
    }
    else
        last = first;
    if (!ok || first < 0 || last > 1 || last < first || task->kind != Task::Kind::None)
        return Fail(error, DAQmxErrorPhysicalChanDoesNotExist,
                    "Physical channel specified does not exist: " + physical);
    task->kind = Task::Kind::Output;
    for (int c = first; c <= last; ++c)
        task->channels.push_back(c);
    return 0;
}

int CSimNiBox::AddDoChannel(std::uintptr_t id, const std::string& lines, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    const std::string bare = !lines.empty() && lines[0] == '/' ? lines.substr(1) : lines;
    if (bare != m_options.deviceName + "/port1/line0:7" || task->kind != Task::Kind::None)
        return Fail(error, DAQmxErrorPhysicalChanDoesNotExist, "Physical channel specified does not exist: " + lines);
    task->kind = Task::Kind::Digital;
    task->channels.assign(8, 0);
    return 0;
}

int CSimNiBox::ConfigureClock(std::uintptr_t id, double rate, bool continuous, std::uint64_t samples,
                              std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (!(rate > 0.0) || rate > 250000.0 || task->kind == Task::Kind::Digital || task->kind == Task::Kind::None)
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Sample clock timing cannot be set on this task.");
    task->timed = true;
    task->rate = rate;
    task->continuous = continuous;
    task->samples = samples;
    return 0;
}

int CSimNiBox::ConfigureStartTrigger(std::uintptr_t id, const std::string& source, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (source != "/" + m_options.deviceName + "/ai/StartTrigger")
        return Fail(error, DAQmxErrorPhysicalChanDoesNotExist, "Trigger source is invalid: " + source);
    task->triggered = true;
    return 0;
}

int CSimNiBox::RegisterCallback(std::uintptr_t id, std::uint32_t n, Callback callback, void* data, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (task->kind != Task::Kind::Input || n == 0 || !callback)
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Every N samples event is not supported on this task.");
    task->everyN = n;
    task->callback = callback;
    task->data = data;
    return 0;
}

void CSimNiBox::StartInput(Task& task, double now)
{
    task.startTime = now;
    task.delivered = 0;
    task.read = 0;
    task.pending.clear();
    task.model = std::make_unique<dapsim::CNerveModel>(m_runSeed++, 1.0 / task.rate, now, m_options.nerve);
    // Outputs waiting for this input's start trigger begin on its first sample.
    for (auto& [id, output] : m_tasks)
    {
        if (output->kind != Task::Kind::Output || !output->running || !output->triggered || output->playing)
            continue;
        output->playing = true;
        AoWrite write;
        write.time = now;
        write.timed = true;
        write.rate = output->rate;
        write.repeat = output->continuous;
        write.ao0 = output->ao[0];
        write.ao1 = output->ao[1];
        LogOutput(std::move(write));
    }
}

void CSimNiBox::HoldOutput(Task& task, double now)
{
    if (task.kind != Task::Kind::Output || !task.playing)
        return;
    // A stopped output keeps the value it had.
    task.playing = false;
    const double ao0 = AoAtLocked(0, now);
    const double ao1 = AoAtLocked(1, now);
    LogOutput(AoWrite{now, false, 0.0, false, {ao0}, {ao1}});
}

int CSimNiBox::Start(std::uintptr_t id, std::string* error)
{
    std::unique_lock lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (task->kind == Task::Kind::None)
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Task contains no channels.");
    if (task->kind == Task::Kind::Input && (!task->timed || task->running))
        return Fail(error, DAQmxErrorPALResourceReserved, "The input task cannot start: no sample clock or running.");
    for (const auto& [otherId, other] : m_tasks)
        if (otherId != id && other->running && other->kind == task->kind && task->kind == Task::Kind::Input)
            return Fail(error, DAQmxErrorPALResourceReserved, "The specified resource is reserved.");
    const double now = m_clock->Now();
    task->running = true;
    if (task->kind == Task::Kind::Input)
        StartInput(*task, now);
    else if (task->kind == Task::Kind::Output && task->timed && !task->triggered)
    {
        task->playing = true;
        LogOutput(AoWrite{now, true, task->rate, task->continuous, task->ao[0], task->ao[1]});
    }
    lock.unlock();
    m_wake.notify_all();
    return 0;
}

int CSimNiBox::Stop(std::uintptr_t id, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    HoldOutput(*task, m_clock->Now());
    task->running = false;
    return 0;
}

int CSimNiBox::Clear(std::uintptr_t id, std::string* error)
{
    std::unique_lock lock(m_mutex);
    if (std::this_thread::get_id() != m_thread.get_id())
        m_callbackDone.wait(lock, [&] { return m_callbackTask != id; });
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    HoldOutput(*task, m_clock->Now());
    m_tasks.erase(id);
    return 0;
}

int CSimNiBox::ReadAnalog(std::uintptr_t id, int samplesPerChannel, bool groupByScan, double* out, std::uint32_t size,
                          std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    const std::size_t channels = task->channels.size();
    const std::size_t n = task->everyN;
    if (task->kind != Task::Kind::Input || samplesPerChannel <= 0 || static_cast<std::size_t>(samplesPerChannel) > n ||
        task->pending.size() != n * channels)
        return Fail(error, DAQmxErrorSamplesNoLongerAvailable,
                    "Attempted to read samples that are no longer available.");
    if (size < samplesPerChannel * channels)
        return Fail(error, DAQmxErrorReadBufferTooSmall, "Buffer is too small to fit the read samples.");
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t k = 0; k < static_cast<std::size_t>(samplesPerChannel); ++k)
        {
            const double v = task->pending[c * n + k];
            out[groupByScan ? k * channels + c : c * samplesPerChannel + k] = v;
        }
    task->read += samplesPerChannel;
    return 0;
}

int CSimNiBox::AvailableSamples(std::uintptr_t id, std::uint32_t* samples, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (task->kind != Task::Kind::Input || !task->timed)
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Specified property is not supported by this task.");
    // A running task acquires on its sample clock, whether or not its blocks were handed on yet.
    std::int64_t acquired = task->delivered;
    if (task->running && !m_stalled)
        acquired = std::max(
            acquired, static_cast<std::int64_t>(std::floor((m_clock->Now() - task->startTime) * task->rate + 1e-6)));
    *samples = static_cast<std::uint32_t>(std::max<std::int64_t>(0, acquired - task->read));
    return 0;
}

int CSimNiBox::WriteAnalog(std::uintptr_t id, int samplesPerChannel, bool autoStart, bool groupByScan,
                           const double* values, std::string* error)
{
    std::unique_lock lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    const std::size_t channels = task->channels.size();
    if (task->kind != Task::Kind::Output || samplesPerChannel <= 0)
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Write cannot be performed on this task.");
    std::vector<double> ao[2];
    for (std::size_t c = 0; c < channels; ++c)
        for (int k = 0; k < samplesPerChannel; ++k)
            ao[task->channels[c]].push_back(values[groupByScan ? k * channels + c : c * samplesPerChannel + k]);
    if (task->timed)
    {
        if (samplesPerChannel < kMinOutputBuffer)
            return Fail(error, DAQmxErrorOutputBufSizeTooSmallToStartGen,
                        "The buffer of a timed output is too small: it needs at least 2 samples per channel.");
        task->ao[0] = std::move(ao[0]);
        task->ao[1] = std::move(ao[1]);
        return 0;
    }
    // An untimed write changes the outputs at once; a channel the task does not hold keeps its value.
    const double now = m_clock->Now();
    AoWrite write{now,
                  false,
                  0.0,
                  false,
                  {ao[0].empty() ? AoAtLocked(0, now) : ao[0].back()},
                  {ao[1].empty() ? AoAtLocked(1, now) : ao[1].back()}};
    LogOutput(std::move(write));
    if (autoStart)
        task->running = true;
    return 0;
}

int CSimNiBox::WriteDigital(std::uintptr_t id, const std::uint8_t* states, bool autoStart, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    if (task->kind != Task::Kind::Digital || (!task->running && !autoStart))
        return Fail(error, DAQmxErrorInvalidAttributeValue, "Write cannot be performed on this task.");
    DoWrite write;
    write.time = m_clock->Now();
    for (int i = 0; i < 8; ++i)
        write.lines[i] = states[i] ? 1 : 0;
    m_doLog.push_back(write);
    if (m_doLog.size() > kLogKept)
        m_doLog.pop_front();
    return 0;
}

int CSimNiBox::TaskDevice(std::uintptr_t id, std::string* device, std::string* error)
{
    std::lock_guard lock(m_mutex);
    int status = 0;
    Task* task = FindTask(id, error, &status);
    if (!task)
        return status;
    *device = task->channels.empty() ? std::string() : m_options.deviceName;
    return 0;
}

// ---- The installed box -------------------------------------------------------------------------------------

namespace
{
std::mutex g_boxMutex;
std::shared_ptr<CSimNiBox> g_box;
} // namespace

void InstallBox(std::shared_ptr<CSimNiBox> box)
{
    std::lock_guard lock(g_boxMutex);
    g_box = std::move(box);
}

std::shared_ptr<CSimNiBox> InstalledBox()
{
    std::lock_guard lock(g_boxMutex);
    if (!g_box)
        g_box = std::make_shared<CSimNiBox>();
    return g_box;
}

} // namespace nisim
