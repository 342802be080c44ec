#include "FakeDapClient.h"

#include "devices/RoutineMessages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace
{
std::string PipeName(const std::string& path)
{
    const std::string board = kDapBoardPath;
    return path.size() > board.size() + 1 ? path.substr(board.size() + 1) : std::string();
}
} // namespace

FakeDapClient::Pipe* FakeDapClient::PipeByHandle(std::int32_t handle)
{
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : PipeByName(it->second);
}

FakeDapClient::Pipe* FakeDapClient::PipeByName(const std::string& name)
{
    auto it = m_pipes.find(name);
    return it == m_pipes.end() ? nullptr : &it->second;
}

std::int32_t FakeDapClient::HandleOpen(const std::string& path, std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    const std::string name = PipeName(path);
    if (name.empty())
    {
        const bool fail = access == dap_access::Query ? failQueryOpen : failBoardOpen;
        if (fail)
            Fail("Board not found");
        return fail ? 0 : m_nextHandle++;
    }
    if (!m_created.contains(name) || name == failOpen)
    {
        Fail("Pipe " + name + " cannot be opened");
        return 0;
    }
    m_pipes[name].name = name;
    m_handles[m_nextHandle] = name;
    return m_nextHandle++;
}

bool FakeDapClient::ModuleLoad(std::int32_t, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (std::filesystem::path(path).filename() == failModule)
    {
        Fail("Module file not found");
        return false;
    }
    return true;
}

bool FakeDapClient::QueryInt(std::int32_t handle, const std::string& key, std::int64_t& value)
{
    std::lock_guard lock(m_mutex);
    if (key == "DaplRoutines")
    {
        value = routinesRunning;
        return handle > 0;
    }
    ++memQueries;
    value = memFree;
    return handle > 0 && key == "DaplMemFree";
}

bool FakeDapClient::QueryText(std::int32_t handle, const std::string& key, std::string& value)
{
    value = key == "DaplVersion" ? std::string() : "fake " + key;
    return handle > 0 && key != "DaplVersion";
}

bool FakeDapClient::ComPipeCreate(const std::string& pipeAndOptions)
{
    std::lock_guard lock(m_mutex);
    const std::string name = PipeName(pipeAndOptions.substr(0, pipeAndOptions.find(' ')));
    if (name == failCreate)
    {
        Fail("Out of pipes");
        return false;
    }
    m_created.insert(name);
    m_createdOrder.push_back(pipeAndOptions.substr(std::string(kDapBoardPath).size() + 1));
    return true;
}

bool FakeDapClient::Config(std::int32_t, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_scriptPath = path;
    if (refuseScript)
        Fail("Syntax error in line 3");
    return !refuseScript;
}

int FakeDapClient::LinePut(std::int32_t handle, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (refuseLines)
    {
        Fail("Pipe full");
        return 0;
    }
    m_sysIn.push_back(text);
    if (text == "ECHO")
    {
        m_pipes["$SysOut"].lines.push_back("ECHO done");
        m_input.notify_all();
    }
    return 1;
}

int FakeDapClient::LineGet(std::int32_t handle, int maxLength, std::string& line)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = PipeByHandle(handle);
    line.clear();
    if (!pipe || pipe->lines.empty())
        return 0;
    line = pipe->lines.front().substr(0, maxLength);
    pipe->lines.pop_front();
    return static_cast<int>(line.size());
}

int FakeDapClient::BufferGet(std::int32_t handle, int count, void* buffer)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = PipeByHandle(handle);
    if (!pipe)
        return -1;
    const int n = std::min<int>(count, static_cast<int>(pipe->bytes.size()));
    std::copy_n(pipe->bytes.begin(), n, static_cast<std::uint8_t*>(buffer));
    pipe->bytes.erase(pipe->bytes.begin(), pipe->bytes.begin() + n);
    return n;
}

int FakeDapClient::BufferPut(std::int32_t handle, int count, const void* data)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = PipeByHandle(handle);
    if (!pipe || pipe->name != "Cp2In")
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_partial.insert(m_partial.end(), bytes, bytes + count);
    while (m_partial.size() >= sizeof(MessageHeader))
    {
        MessageHeader header;
        std::memcpy(&header, m_partial.data(), sizeof header);
        if (m_partial.size() < sizeof header + header.length)
            break;
        TakeHostRecord(header, m_partial.data() + sizeof header);
        m_partial.erase(m_partial.begin(), m_partial.begin() + sizeof header + header.length);
    }
    return count;
}

void FakeDapClient::TakeHostRecord(const MessageHeader& header, const std::uint8_t* payload)
{
    MessageHeader reply = header;
    reply.length = 0;
    switch (header.type)
    {
    case routine_msg::OpenClose:
        if (!answerOpenClose)
            return;
        reply.type = header.GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
        return Answer(header.routineId, reply);
    case routine_msg::TimeRequest:
        if (!answerTime)
            return;
        reply.time = boardTime;
        reply.SetDouble(16, boardTime);
        return Answer(kHubRoutineId, reply);
    case routine_msg::FireBoardTrigger:
        if (answerTriggers)
        {
            reply.type = routine_msg::SoftTrigger;
            reply.time = boardTime;
            return Answer(kHubRoutineId, reply);
        }
        [[fallthrough]];
    default: m_received.push_back(std::make_unique<CMessagePair>(header, payload));
    }
}

void FakeDapClient::Answer(std::uint16_t routine, const MessageHeader& header)
{
    // Input routines answer on their own pipe, the others through the hub.
    Pipe* pipe = PipeByName("Cp" + std::to_string(routine + 3) + "Out");
    if (!pipe || routine == kHubRoutineId)
        pipe = PipeByName("Cp2Out");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    pipe->bytes.insert(pipe->bytes.end(), bytes, bytes + sizeof header);
    m_input.notify_all();
}

int FakeDapClient::InputAvail(std::int32_t handle)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = PipeByHandle(handle);
    if (!pipe)
        return 0;
    return static_cast<int>(pipe->bytes.size()) + (pipe->lines.empty() ? 0 : 1);
}

int FakeDapClient::InputFlush(std::int32_t handle)
{
    std::lock_guard lock(m_mutex);
    if (failFlush)
    {
        Fail("Flush refused");
        return -1;
    }
    if (Pipe* pipe = PipeByHandle(handle))
        pipe->bytes.clear();
    return 0;
}

std::string FakeDapClient::LastErrorText()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool FakeDapClient::InputWait(const std::int32_t* handles, int count, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto ready = [&] {
        for (int i = 0; i < count; ++i)
        {
            Pipe* pipe = PipeByHandle(handles[i]);
            if (pipe && (!pipe->bytes.empty() || !pipe->lines.empty()))
                return true;
        }
        return false;
    };
    return m_input.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void FakeDapClient::PushBytes(const std::string& name, const void* bytes, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    Pipe& pipe = m_pipes[name];
    pipe.name = name;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    pipe.bytes.insert(pipe.bytes.end(), b, b + count);
    m_input.notify_all();
}

void FakeDapClient::PushRecord(const std::string& name, const MessageHeader& header, const void* payload)
{
    std::vector<std::uint8_t> bytes(sizeof header + (payload ? header.length : 0));
    std::memcpy(bytes.data(), &header, sizeof header);
    if (payload)
        std::memcpy(bytes.data() + sizeof header, payload, header.length);
    PushBytes(name, bytes.data(), bytes.size());
}

void FakeDapClient::PushLine(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_pipes["$SysOut"].lines.push_back(line);
    m_input.notify_all();
}

std::vector<CMessagePair*> FakeDapClient::Received()
{
    std::lock_guard lock(m_mutex);
    std::vector<CMessagePair*> records;
    for (const auto& record : m_received)
        records.push_back(record.get());
    return records;
}

std::vector<std::uint16_t> FakeDapClient::ReceivedTypes()
{
    std::vector<std::uint16_t> types;
    for (const CMessagePair* record : Received())
        types.push_back(record->GetType());
    return types;
}

std::vector<std::string> FakeDapClient::SysInLines()
{
    std::lock_guard lock(m_mutex);
    return m_sysIn;
}

std::vector<std::string> FakeDapClient::CreatedPipes()
{
    std::lock_guard lock(m_mutex);
    return m_createdOrder;
}

std::string FakeDapClient::ScriptPath()
{
    std::lock_guard lock(m_mutex);
    return m_scriptPath;
}

int FakeDapClient::Pending(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    Pipe* pipe = PipeByName(name);
    return pipe ? static_cast<int>(pipe->bytes.size()) : 0;
}
