// A small stand-in for the DAP board behind the client interface: pipes as byte queues, a hub that answers
// open/close requests, time requests and trigger requests the way the board's routines do, and switches that
// make each start-up step fail. Records the host sends are kept for the test to inspect.
#pragma once

#include "devices/DapClient.h"
#include "devices/MessagePair.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeDapClient : public IDapClient
{
public:
    // Failure switches.
    bool failBoardOpen = false;
    bool failQueryOpen = false;
    std::string failModule; // file name of a module that does not load
    std::string failCreate; // pipe name whose creation fails
    std::string failOpen;   // pipe name that does not open
    bool failFlush = false;
    bool refuseScript = false;
    bool refuseLines = false;
    std::atomic<bool> answerTime{true};
    // Off: a trigger request is kept with the received records, for the test to answer.
    std::atomic<bool> answerTriggers{true};
    std::atomic<bool> answerOpenClose{true};
    int outputSpace = 1 << 20;
    std::atomic<std::int64_t> memFree{1000000};
    std::atomic<int> routinesRunning{20}; // what the board says it runs: every routine described to it
    std::atomic<double> boardTime{100.0};

    std::int32_t HandleOpen(const std::string& path, std::uint32_t access) override;
    void HandleClose(std::int32_t) override {}
    void Reinitialize(std::int32_t) override { ++reinitCount; }
    bool ModuleLoad(std::int32_t handle, const std::string& path) override;
    bool QueryInt(std::int32_t handle, const std::string& key, std::int64_t& value) override;
    bool QueryText(std::int32_t handle, const std::string& key, std::string& value) override;
    bool ComPipeCreate(const std::string& pipeAndOptions) override;
    bool Config(std::int32_t handle, const std::string& path) override;
    int LinePut(std::int32_t handle, const std::string& text) override;
    int LineGet(std::int32_t handle, int maxLength, std::string& line) override;
    int BufferGet(std::int32_t handle, int count, void* buffer) override;
    int BufferPut(std::int32_t handle, int count, const void* data) override;
    int InputAvail(std::int32_t handle) override;
    int OutputSpace(std::int32_t) override { return outputSpace; }
    int InputFlush(std::int32_t handle) override;
    std::string LastErrorText() override;
    bool InputWait(const std::int32_t* handles, int count, int timeoutMs) override;

    // Test side.
    void PushRecord(const std::string& pipe, const MessageHeader& header, const void* payload = nullptr);
    void PushBytes(const std::string& pipe, const void* bytes, std::size_t count);
    void PushLine(const std::string& line);
    std::vector<CMessagePair*> Received(); // records the hub took, not answered by the fake (owned by it)
    std::vector<std::uint16_t> ReceivedTypes();
    std::vector<std::string> SysInLines();
    std::vector<std::string> CreatedPipes();
    std::string ScriptPath();
    int reinitCount = 0;
    std::atomic<int> memQueries{0};
    // Bytes still waiting in a pipe.
    int Pending(const std::string& pipe);

private:
    struct Pipe
    {
        std::string name;
        std::deque<std::uint8_t> bytes;
        std::deque<std::string> lines;
    };
    Pipe* PipeByHandle(std::int32_t handle);
    Pipe* PipeByName(const std::string& name);
    void Fail(const std::string& text) { m_lastError = text; }
    void TakeHostRecord(const MessageHeader& header, const std::uint8_t* payload);
    void Answer(std::uint16_t routine, const MessageHeader& header);

    std::mutex m_mutex;
    std::condition_variable m_input;
    std::map<std::string, Pipe> m_pipes;           // by name
    std::map<std::int32_t, std::string> m_handles; // open pipe handles
    std::set<std::string> m_created;
    std::vector<std::string> m_createdOrder;
    std::vector<std::string> m_sysIn;
    std::vector<std::unique_ptr<CMessagePair>> m_received;
    std::vector<std::uint8_t> m_partial; // bytes of Cp2In not yet a whole record
    std::string m_lastError;
    std::string m_scriptPath;
    std::int32_t m_nextHandle = 10;
};
