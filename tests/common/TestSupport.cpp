#include "TestSupport.h"

#include "platform/WindowMessages.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace kivex_test
{
namespace
{
std::function<void()> g_processEvents;
}

TempDir::TempDir()
{
    std::random_device random;
    for (;;)
    {
        m_path = std::filesystem::temp_directory_path() / ("kivex-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    if (const char* old = std::getenv(name))
    {
        m_had = true;
        m_old = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

AppEnvironment::AppEnvironment()
    : m_home("KIVEX_HOME", (m_dir.Path() / "home").string()),
      m_config("KIVEX_CONFIG_DIR", (m_dir.Path() / "config").string()),
      m_runtime("XDG_RUNTIME_DIR", (m_dir.Path() / "run").string())
{
    std::filesystem::create_directories(m_dir.Path() / "home");
    std::filesystem::create_directories(m_dir.Path() / "run");
    m_app = std::make_unique<CKivexApp>();
}

AppEnvironment::~AppEnvironment()
{
    m_app.reset();
    platform::PumpMessages();
}

void SetEventProcessor(std::function<void()> processor) { g_processEvents = std::move(processor); }

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        platform::PumpMessages();
        if (g_processEvents)
            g_processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace kivex_test
