#include "TestSupport.h"

#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivex_test
{
namespace
{
std::function<void()> g_processEvents;

// A sanitizer build's waits are longer, so that a test there fails on a fault and not on the build's speed.
constexpr int kWaitScale = kSanitizerSlowdown;

// The folders of this test process: under the temporary folder as it was at the start, named
// "kivex-test-<process>.<random>-<n>".
struct FolderNames
{
    FolderNames()
    {
        std::random_device random;
        prefix = "kivex-test-" + std::to_string(getpid()) + "." + std::to_string(random()) + "-";
    }
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string prefix;
};

const FolderNames& Names()
{
    static const FolderNames names;
    return names;
}

void RemoveProcessFolders()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Names().base, ec))
        if (entry.path().filename().string().rfind(Names().prefix, 0) == 0)
            std::filesystem::remove_all(entry.path(), ec);
}

// Destructors do not run in a test process that ends through _exit, a crash or a kill (death tests, Qt exit
// paths, a time-out). A guardian process, started before any test, waits for this process's end, which closes
// the pipe between them however it comes, and then removes this process's folders.
void StartFolderGuardian()
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    const pid_t guardian = ::fork();
    if (guardian != 0)
    {
        // The test process keeps the writing end open for its whole life.
        ::close(pipe[0]);
        return;
    }
    ::close(pipe[1]);
    // Its own session, so that killing the test's process group does not end it too, and no hold on the test's
    // output, whose reader waits for its end.
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {0, 1, 2})
        ::dup2(null, fd);
    for (;;)
    {
        char byte = 0;
        const ssize_t n = ::read(pipe[0], &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    RemoveProcessFolders();
    ::_exit(0);
}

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
        StartFolderGuardian();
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
    static std::atomic<int> s_count{0};
    for (;;)
    {
        m_path = Names().base / (Names().prefix + std::to_string(++s_count));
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
    const auto deadline = std::chrono::steady_clock::now() + timeout * kWaitScale;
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

NamedPipe::NamedPipe(std::string path, std::chrono::milliseconds timeout) : m_path(std::move(path))
{
    if (mkfifo(m_path.c_str(), 0600) != 0)
        ADD_FAILURE() << "Cannot make the pipe " << m_path;
    m_watcher = std::thread([this, timeout] { Watch(timeout * kWaitScale); });
}

NamedPipe::~NamedPipe()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

void NamedPipe::Watch(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_for(lock, timeout, [this] { return m_bStopping; }))
        return;
    // Opening the writing end without waiting succeeds only while a reader has the pipe open.
    do
    {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info = {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
            m_bWaitedOn = true;
        if (fd >= 0)
            ::close(fd);
    } while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bStopping; }));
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
