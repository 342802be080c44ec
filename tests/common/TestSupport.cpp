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

// A runtime folder as the desktop makes it: private to the user.
void MakeRuntimeFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

// No test touches the user's own install folder, settings or runtime folder: until a test sets its own, they
// point into a folder of the test process, removed when it ends.
struct ProcessFolders
{
    ProcessFolders()
    {
        setenv("KIVEX_HOME", (dir.Path() / "home").c_str(), 1);
        setenv("KIVEX_CONFIG_DIR", (dir.Path() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.Path() / "run").c_str(), 1);
        MakeRuntimeFolder(dir.Path() / "run");
    }
    TempDir dir;
};
} // namespace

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
    MakeRuntimeFolder(m_dir.Path() / "run");
    m_app = std::make_unique<CKivexApp>();
}

AppEnvironment::~AppEnvironment()
{
    m_app.reset();
    platform::PumpMessages();
}

static ProcessFolders g_processFolders;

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
