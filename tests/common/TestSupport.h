// Shared test fixtures: a private install folder and settings store per test, and waiting on a condition.
#pragma once

#include "app_core/KivexApp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kivex_test
{

// A fresh folder under the system's temporary folder, removed with the object, and at the latest when the test
// process ends, however it ends.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Every test that touches the application services gets its own install folder (KIVEX_HOME), runtime folder
// and settings store, and its own application object.
class AppEnvironment
{
public:
    AppEnvironment();
    ~AppEnvironment();
    CKivexApp& App() { return *m_app; }
    const TempDir& Dir() const { return m_dir; }
    std::string Home() const { return (m_dir.Path() / "home").string(); }

private:
    TempDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_config;
    ScopedEnv m_runtime;
    std::unique_ptr<CKivexApp> m_app;
};

// Whether a bound on how long something takes holds in this build. Such a bound is an order-of-magnitude check of
// the normal build; a sanitizer build runs many times slower, and more so on a loaded machine, so that there the
// same bound would measure the build, not the code. Tests check order, counts and races there instead.
#if defined(KIVEX_SANITIZED)
inline constexpr bool kTimeBoundsHold = false;
#else
inline constexpr bool kTimeBoundsHold = true;
#endif

// How many times slower a sanitizer build runs our code, the thread sanitizer's on two busy cores most of all:
// waits for a result are that much longer there, and bounds on processor time that much wider.
#if defined(KIVEX_SANITIZED)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// How long a wait for a device or a window to get somewhere may take before it counts as a hang: far beyond any
// quiet figure, so that a loaded machine only makes the test slower. WaitFor stretches it by kSanitizerSlowdown, so
// that a sanitizer build waits ten times as long (600 s).
inline constexpr std::chrono::seconds kHang(kTimeBoundsHold ? 60 : 150);

// Polls the condition until it holds or the time-out passes; pumps posted window messages meanwhile
// (and Qt events in Qt tests, see QtTestSupport.h). Returns the condition's last value. The default time-out is a
// hang deadline, far beyond any quiet figure, so that a loaded machine only makes the wait longer.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kHang);

// Set by Qt test programs so that WaitFor also processes Qt events.
void SetEventProcessor(std::function<void()> processor);

// A named pipe with no writer, which every reader must refuse at once. Should a reader open it and wait, a writer
// comes after the time-out and goes again, so that the reader sees an empty file and the test fails instead of
// hanging: WasWaitedOn then says so.
class NamedPipe
{
public:
    explicit NamedPipe(std::string path, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    const std::string& Path() const { return m_path; }
    bool WasWaitedOn() const { return m_bWaitedOn; }

private:
    void Watch(std::chrono::milliseconds timeout);

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStopping = false;
    std::atomic<bool> m_bWaitedOn{false};
    std::thread m_watcher;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace kivex_test
