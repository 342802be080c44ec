// IDapClient: the operations of the DAP board's client library that the program uses. CVDAP and CDapPipe talk
// to the board only through it, so the board behind it (the client library over the simulated board, or a
// test's stand-in) is chosen in one place.
//
// Conventions of the library: handles above 0 are open handles, 0 or below failures; byte counts are results;
// every failure leaves a text that LastErrorText returns. All operations may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dap_access
{
inline constexpr std::uint32_t Read = 0x80000000u;
inline constexpr std::uint32_t Write = 0x40000000u;
inline constexpr std::uint32_t Query = 0x20000000u;
} // namespace dap_access

// The board's device path; pipes are "<board>\<name>".
inline constexpr const char* kDapBoardPath = "\\\\.\\Dap0";

class IDapClient
{
public:
    virtual ~IDapClient() = default;
    virtual std::int32_t HandleOpen(const std::string& path, std::uint32_t access) = 0;
    virtual void HandleClose(std::int32_t handle) = 0;
    virtual void Reinitialize(std::int32_t handle) = 0;
    // Loads a command module onto the board; true when loaded.
    virtual bool ModuleLoad(std::int32_t handle, const std::string& path) = 0;
    virtual bool QueryInt(std::int32_t queryHandle, const std::string& key, std::int64_t& value) = 0;
    virtual bool QueryText(std::int32_t queryHandle, const std::string& key, std::string& value) = 0;
    // "<pipe path> <options>"; true when created.
    virtual bool ComPipeCreate(const std::string& pipeAndOptions) = 0;
    // Sends the configuration script at the path through $SysIn; true when the board accepted it.
    virtual bool Config(std::int32_t sysInHandle, const std::string& scriptPath) = 0;
    // Non-zero on success.
    virtual int LinePut(std::int32_t handle, const std::string& text) = 0;
    // Reads one text line of at most maxLength characters; its length, or below 1 for none.
    virtual int LineGet(std::int32_t handle, int maxLength, std::string& line) = 0;
    virtual int BufferGet(std::int32_t handle, int count, void* buffer) = 0;
    virtual int BufferPut(std::int32_t handle, int count, const void* data) = 0;
    virtual int InputAvail(std::int32_t handle) = 0;
    virtual int OutputSpace(std::int32_t handle) = 0;
    // 0 or more on success.
    virtual int InputFlush(std::int32_t handle) = 0;
    virtual std::string LastErrorText() = 0;
    // Blocks until one of the handles has input waiting or the time-out passes, without using the processor
    // meanwhile. True when input waits.
    virtual bool InputWait(const std::int32_t* handles, int count, int timeoutMs) = 0;
};

// The client library the program uses by default.
std::shared_ptr<IDapClient> MakeDefaultDapClient();

// Shows text + "\nDAP Message: " + the library's last error text in a box (OK button); any thread.
void DapErrorReport(IDapClient& client, const std::string& text);
