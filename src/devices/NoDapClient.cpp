// The board's client when the program is built without a DAP client library: there is no board, so every
// open fails and the start-up says so at its second step.
#include "devices/DapClient.h"

#include <thread>

namespace
{
class NoDapClient : public IDapClient
{
public:
    std::int32_t HandleOpen(const std::string&, std::uint32_t) override { return 0; }
    void HandleClose(std::int32_t) override {}
    void Reinitialize(std::int32_t) override {}
    bool ModuleLoad(std::int32_t, const std::string&) override { return false; }
    bool QueryInt(std::int32_t, const std::string&, std::int64_t&) override { return false; }
    bool QueryText(std::int32_t, const std::string&, std::string&) override { return false; }
    bool ComPipeCreate(const std::string&) override { return false; }
    bool Config(std::int32_t, const std::string&) override { return false; }
    int LinePut(std::int32_t, const std::string&) override { return 0; }
    int LineGet(std::int32_t, int, std::string& line) override
    {
        line.clear();
        return 0;
    }
    int BufferGet(std::int32_t, int, void*) override { return -1; }
    int BufferPut(std::int32_t, int, const void*) override { return -1; }
    int InputAvail(std::int32_t) override { return 0; }
    int OutputSpace(std::int32_t) override { return 0; }
    int InputFlush(std::int32_t) override { return -1; }
    std::string LastErrorText() override { return "No DAP board is present."; }
    bool InputWait(const std::int32_t*, int, int timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
};
} // namespace

std::shared_ptr<IDapClient> MakeDefaultDapClient() { return std::make_shared<NoDapClient>(); }
