#include "platform/dap/SimDapBoard.h"

#include "platform/dap/DapScript.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace dapsim
{

namespace
{
constexpr std::int64_t kModuleBytes = 64 * 1024; // board memory a loaded command module takes
// Room kept free so that a routine can always report that it ran out of memory.
constexpr std::int64_t kReservedBytes = 2 * DapRecord::kHeaderSize;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Keeps a ground-truth log from growing without bound in a long session.
template <typename T>
void AppendBounded(std::vector<T>& log, const T& entry)
{
    log.push_back(entry);
    if (log.size() >= 2 * CNerveModel::kTruthKept)
        log.erase(log.begin(), log.begin() + CNerveModel::kTruthKept);
}

std::string FileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Pipes that the board writes and the host reads.
bool CarriesToHost(const std::string& lowerName) { return lowerName.ends_with("out"); }

// The pipe's size limit from options such as "[maxsize=10000]": 0 without one, -1 when the options are invalid.
std::int64_t MaxSizeOption(const std::string& options)
{
    if (options.empty())
        return 0;
    if (options.front() != '[' || options.back() != ']')
        return -1;
    std::int64_t maxBytes = 0;
    std::istringstream list(options.substr(1, options.size() - 2));
    for (std::string option; std::getline(list, option, ',');)
    {
        const std::size_t equals = option.find('=');
        if (Lower(option.substr(0, equals)) != "maxsize")
            continue;
        if (equals == std::string::npos)
            return -1;
        const std::string value = option.substr(equals + 1);
        if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), ::isdigit))
            return -1;
        maxBytes = std::stoll(value);
        if (maxBytes <= 0)
            return -1;
    }
    return maxBytes;
}

} // namespace

namespace
{
std::mutex g_factoryMutex;
ControlRoutineFactory g_controlFactory;

ControlRoutineFactory DefaultControlRoutineFactory()
{
    std::lock_guard lock(g_factoryMutex);
    return g_controlFactory;
}
} // namespace

void SetDefaultControlRoutineFactory(ControlRoutineFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_controlFactory = std::move(factory);
}

CSimDapBoard::CSimDapBoard(SimBoardOptions options)
    : m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : std::make_shared<RealTimeClock>())
{
    if (!m_options.controlRoutine)
        m_options.controlRoutine = DefaultControlRoutineFactory();
    m_now = m_clock->Now();
    m_thread = std::thread([this] { Run(); });
}

CSimDapBoard::~CSimDapBoard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_boardWake.notify_all();
    m_idle.notify_all();
    m_input.notify_all();
    m_thread.join();
}

// ---------------------------------------------------------------------------------------------------------
// Test controls

void CSimDapBoard::FailModuleLoad(const std::string& fileName)
{
    std::lock_guard lock(m_mutex);
    m_failingModules.insert(Upper(fileName));
}

void CSimDapBoard::RefuseScript(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    m_scriptRefusal = reason;
}

void CSimDapBoard::SetMemorySize(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_options.memoryBytes = bytes;
}

void CSimDapBoard::FailRoutine(int routineId, const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (m_routines.erase(routineId) != 0 && !reason.empty())
        WriteSysOut("Error: routine " + std::to_string(routineId) + " stopped: " + reason);
}

void CSimDapBoard::Halt()
{
    std::lock_guard lock(m_mutex);
    StopRoutines();
}

void CSimDapBoard::ScriptSpike(int inputChannel, int fibre, double time)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_models.find(inputChannel); it != m_models.end())
        it->second->ScriptSpike(fibre, time);
    else
        m_scriptedSpikes.emplace(inputChannel, std::make_pair(fibre, time));
}

void CSimDapBoard::ScriptStimulus(double time)
{
    std::lock_guard lock(m_mutex);
    const ScriptedEvent event{time, -1};
    m_events.insert(std::upper_bound(m_events.begin(), m_events.end(), event,
                                     [](const auto& a, const auto& b) { return a.time < b.time; }),
                    event);
}

void CSimDapBoard::ScriptInputPulse(int line, double time)
{
    if (line < 0 || line > 7)
        return;
    std::lock_guard lock(m_mutex);
    const ScriptedEvent event{time, line};
    m_events.insert(std::upper_bound(m_events.begin(), m_events.end(), event,
                                     [](const auto& a, const auto& b) { return a.time < b.time; }),
                    event);
}

void CSimDapBoard::Sync()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_syncRequested;
    m_wake = true;
    m_boardWake.notify_all();
    m_idle.wait(lock, [&] { return m_stop || m_syncDone >= ticket; });
}

double CSimDapBoard::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool CSimDapBoard::IsStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

std::vector<TrueSpike> CSimDapBoard::TrueSpikes(int inputChannel) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_models.find(inputChannel);
    return it == m_models.end() ? std::vector<TrueSpike>{} : it->second->TrueSpikes();
}

std::vector<SnippetTruth> CSimDapBoard::Snippets() const
{
    std::lock_guard lock(m_mutex);
    return m_snippets;
}

std::vector<BoardFiring> CSimDapBoard::Firings() const
{
    std::lock_guard lock(m_mutex);
    return m_firings;
}

// ---------------------------------------------------------------------------------------------------------
// Client library side

bool CSimDapBoard::Reinitialize()
{
    std::lock_guard lock(m_mutex);
    StopRoutines();
    m_modules.clear();
    m_pipes.clear();
    m_pipeBytes = 0;
    m_configured = false;
    return true;
}

void CSimDapBoard::StopRoutines()
{
    m_started = false;
    m_expectedRoutines = 0;
    m_routines.clear();
    m_models.clear();
}

bool CSimDapBoard::LoadModule(const std::string& fileName, std::string* error)
{
    std::lock_guard lock(m_mutex);
    const std::string name = Upper(FileNameOf(fileName));
    if (m_failingModules.count(name) != 0)
    {
        *error = "Module " + name + " could not be loaded: its file is damaged";
        return false;
    }
    const bool known = name == "DAPHUBM.DLM" || name == "DAPDIGIOM.DLM" || name == "DAPANINM.DLM" ||
                       name == "DAPDISCRM.DLM" || name == "DAPCTRLM.DLM";
    if (!known)
    {
        *error = "Module " + name + " is not a command module of this board";
        return false;
    }
    if (m_modules.count(name) == 0 && FreeMemory() < kModuleBytes)
    {
        *error = "Not enough board memory to load module " + name;
        return false;
    }
    m_modules.insert(name);
    return true;
}

bool CSimDapBoard::CreatePipe(const std::string& name, const std::string& options, std::string* error)
{
    std::lock_guard lock(m_mutex);
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '$' || c == '_';
    });
    if (!valid)
    {
        *error = "Invalid pipe name: \"" + name + "\"";
        return false;
    }
    const std::int64_t maxBytes = MaxSizeOption(options);
    if (maxBytes < 0)
    {
        *error = "Invalid pipe options: \"" + options + "\"";
        return false;
    }
    const std::string key = Lower(name);
    if (m_pipes.count(key) == 0)
        m_pipes[key].toHost = CarriesToHost(key);
    m_pipes[key].maxBytes = maxBytes;
    return true;
}

int CSimDapBoard::PipeDirection(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const Pipe* pipe = FindPipe(name);
    return pipe == nullptr ? -1 : pipe->toHost ? 1 : 0;
}

CSimDapBoard::Pipe* CSimDapBoard::FindPipe(const std::string& name)
{
    const auto it = m_pipes.find(Lower(name));
    return it == m_pipes.end() ? nullptr : &it->second;
}

const CSimDapBoard::Pipe* CSimDapBoard::FindPipe(const std::string& name) const
{
    const auto it = m_pipes.find(Lower(name));
    return it == m_pipes.end() ? nullptr : &it->second;
}

bool CSimDapBoard::Configure(const std::string& scriptPath, std::string* error)
{
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file)
    {
        *error = "Unable to open configuration file " + scriptPath;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::lock_guard lock(m_mutex);
    if (!m_scriptRefusal.empty())
    {
        *error = std::exchange(m_scriptRefusal, std::string());
        return false;
    }
    *error = CheckDapScript(text.str(), m_modules);
    if (!error->empty())
        return false;
    // A new configuration replaces the running one, as the script begins with RESET.
    StopRoutines();
    m_configured = true;
    return true;
}

bool CSimDapBoard::Query(const std::string& key, std::string* text, std::string* error) const
{
    std::lock_guard lock(m_mutex);
    char serial[32];
    std::snprintf(serial, sizeof serial, "SIM-%08llX", static_cast<unsigned long long>(m_options.seed & 0xffffffffull));
    const std::map<std::string, std::string> values = {
        {"daplmemfree", std::to_string(FreeMemory())},
        {"daplroutines", std::to_string(m_started ? m_routines.size() : 0)},
        {"dapmodel", "Simulated DAP board"},
        {"dapserial", serial},
        {"dapos", "DAPL simulation"},
        {"daplversion", "1.0"},
        {"daplinputcount", "16"},
        {"daplsampletimeminanalog", "6000"},
    };
    const auto it = values.find(Lower(key));
    if (it == values.end())
    {
        *error = "Unknown query key: " + key;
        return false;
    }
    *text = it->second;
    return true;
}

std::int64_t CSimDapBoard::FreeMemory() const
{
    return m_options.memoryBytes - kModuleBytes * static_cast<std::int64_t>(m_modules.size()) - m_pipeBytes;
}

int CSimDapBoard::Read(const std::string& pipeName, void* buffer, int count, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    const std::size_t n = pipe->bytes.Take(buffer, static_cast<std::size_t>(std::max(count, 0)));
    m_pipeBytes -= static_cast<std::int64_t>(n);
    return static_cast<int>(n);
}

int CSimDapBoard::Write(const std::string& pipeName, const void* data, int count, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    if (count > FreeMemory())
    {
        *error = "Board memory full: " + std::to_string(count) + " bytes do not fit into pipe " + pipeName;
        return -1;
    }
    if (!pipe->Fits(count))
    {
        *error = "Pipe " + pipeName + " full: " + std::to_string(count) + " bytes do not fit";
        return -1;
    }
    pipe->bytes.Append(data, static_cast<std::size_t>(std::max(count, 0)));
    m_pipeBytes += std::max(count, 0);
    m_wake = true;
    m_boardWake.notify_all();
    return count;
}

int CSimDapBoard::Available(const std::string& pipeName, std::string* error) const
{
    std::lock_guard lock(m_mutex);
    const Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    return static_cast<int>(pipe->bytes.Size());
}

int CSimDapBoard::Space(const std::string& pipeName, std::string* error) const
{
    std::lock_guard lock(m_mutex);
    const Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    std::int64_t space = FreeMemory();
    if (pipe->maxBytes > 0)
        space = std::min(space, pipe->maxBytes - static_cast<std::int64_t>(pipe->bytes.Size()));
    return static_cast<int>(std::clamp<std::int64_t>(space, 0, INT32_MAX));
}

int CSimDapBoard::Flush(const std::string& pipeName, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    m_pipeBytes -= static_cast<std::int64_t>(pipe->bytes.Size());
    pipe->bytes.Clear();
    return 0;
}

int CSimDapBoard::ReadLine(const std::string& pipeName, int maxLength, std::string* line, int waitMs,
                           std::string* error)
{
    std::unique_lock lock(m_mutex);
    line->clear();
    auto lineEnd = [&]() -> std::ptrdiff_t {
        const Pipe* pipe = FindPipe(pipeName);
        if (pipe == nullptr)
            return -2;
        const auto bytes = pipe->bytes.Bytes();
        const auto it = std::find(bytes.begin(), bytes.end(), '\n');
        return it == bytes.end() ? -1 : it - bytes.begin();
    };
    m_input.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)), [&] { return m_stop || lineEnd() != -1; });
    const std::ptrdiff_t end = lineEnd();
    if (end == -2)
    {
        *error = "Pipe " + pipeName + " does not exist";
        return -1;
    }
    if (end < 0)
        return 0;
    Pipe& pipe = *FindPipe(pipeName);
    line->assign(pipe.bytes.Bytes().begin(), pipe.bytes.Bytes().begin() + end);
    pipe.bytes.Drop(static_cast<std::size_t>(end) + 1);
    m_pipeBytes -= end + 1;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (static_cast<int>(line->size()) > maxLength)
        line->resize(static_cast<std::size_t>(std::max(maxLength, 0)));
    return static_cast<int>(line->size());
}

int CSimDapBoard::WaitInput(std::span<const std::string> pipes, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    int ready = -1;
    auto anyReady = [&] {
        for (std::size_t i = 0; i < pipes.size(); ++i)
        {
            const Pipe* pipe = FindPipe(pipes[i]);
            if (pipe != nullptr && !pipe->bytes.Empty())
            {
                ready = static_cast<int>(i);
                return true;
            }
        }
        return m_stop;
    };
    m_input.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), anyReady);
    return ready;
}

// ---------------------------------------------------------------------------------------------------------
// The routines' view of the board (board thread, state locked)

bool CSimDapBoard::SendRecord(const DapRecord& record, const std::string& pipeName)
{
    Pipe* pipe = FindPipe(pipeName);
    if (pipe == nullptr)
        return false;
    const auto size = static_cast<std::int64_t>(DapRecord::kHeaderSize + record.payload.size());
    const std::int64_t reserve = record.Is(DapMsg::TooMuchData) ? 0 : kReservedBytes;
    if (FreeMemory() - size < reserve || !pipe->Fits(size))
        return false;
    pipe->bytes.Append(record.header.data(), record.header.size());
    pipe->bytes.Append(record.payload.data(), record.payload.size());
    m_pipeBytes += size;
    m_input.notify_all();
    return true;
}

void CSimDapBoard::FireLine(int line, double time)
{
    if (line < 0 || line > 7)
        return;
    m_lastFiring[line] = std::max(m_lastFiring[line], time);
    AppendBounded(m_firings, BoardFiring{line, time});
    DapRecord fired(kHubRoutineId, DapMsg::TriggerFired, time);
    fired.SetInt(16, line);
    SendRecord(fired, "Cp2Out");
    for (auto& [id, routine] : m_routines)
        routine->OnLineFired(line, time);
}

void CSimDapBoard::LogSnippet(const SnippetTruth& snippet) { AppendBounded(m_snippets, snippet); }

double CSimDapBoard::LastFiring(int line) const { return line >= 0 && line < 8 ? m_lastFiring[line] : -1.0; }

int CSimDapBoard::FibreNear(int inputChannel, double time, double tolerance) const
{
    const auto it = m_models.find(inputChannel);
    return it == m_models.end() ? 0 : it->second->FibreNear(time, tolerance);
}

} // namespace dapsim
