// The board's client library behind the client interface.
#include "devices/DapClient.h"

#include "platform/dap/DapIo.h"

namespace
{
// Holds no state of its own: the calls go straight to the board library, and only the form of the
// results changes. Where the interface promises a bool, a nonzero library result becomes true;
// line and byte counts pass through as they come.
class DapIoClient : public IDapClient
{
public:
    std::int32_t HandleOpen(const std::string& path, std::uint32_t access) override
    {
        return DapHandleOpenA(path, access);
    }
    void HandleClose(std::int32_t handle) override { DapHandleClose(handle); }
    void Reinitialize(std::int32_t handle) override { DapReinitialize(handle); }
    bool ModuleLoad(std::int32_t handle, const std::string& path) override
    {
        return DapModuleLoadA(handle, path, 4, 0) != 0;
    }
    bool QueryInt(std::int32_t handle, const std::string& key, std::int64_t& value) override
    {
        return DapHandleQueryInt64A(handle, key, &value) != 0;
    }
    bool QueryText(std::int32_t handle, const std::string& key, std::string& value) override
    {
        return DapHandleQueryA(handle, key, &value, 1000) != 0;
    }
    bool ComPipeCreate(const std::string& pipeAndOptions) override { return DapComPipeCreateA(pipeAndOptions) != 0; }
    bool Config(std::int32_t sysIn, const std::string& path) override { return DapConfigA(sysIn, path) != 0; }
    int LinePut(std::int32_t handle, const std::string& text) override { return DapLinePutA(handle, text); }
    int LineGet(std::int32_t handle, int maxLength, std::string& line) override
    {
        return DapLineGetA(handle, maxLength, &line, 0);
    }
    // The count is handed on unaltered, negative values included, because CDapPipe tells a library
    // failure (below 0) from a pipe with nothing to read (0).
    int BufferGet(std::int32_t handle, int count, void* buffer) override { return DapBufferGet(handle, count, buffer); }
    int BufferPut(std::int32_t handle, int count, const void* data) override
    {
        return DapBufferPut(handle, count, data);
    }
    int InputAvail(std::int32_t handle) override { return DapInputAvail(handle); }
    int OutputSpace(std::int32_t handle) override { return DapOutputSpace(handle); }
    int InputFlush(std::int32_t handle) override { return DapInputFlush(handle); }
    std::string LastErrorText() override { return DapLastErrorTextGetA(); }
    bool InputWait(const std::int32_t* handles, int count, int timeoutMs) override
    {
        // Here 0 is a success too, unlike the nonzero tests above. The count must not be negative:
        // the cast to size_t would turn it into a huge span length.
        return DapInputWait(std::span<const DapHandle>(handles, static_cast<std::size_t>(count)), timeoutMs) >= 0;
    }
};
} // namespace

// Since the client has no data members, several pipes can hold the same instance through their
// shared pointers.
std::shared_ptr<IDapClient> MakeDefaultDapClient() { return std::make_shared<DapIoClient>(); }
