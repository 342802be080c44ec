// Shared test fixtures: a private install folder and settings store per test, and waiting on a condition.
#pragma once

#include "app_core/KivexApp.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// Polls the condition until it holds or the time-out passes; pumps posted window messages meanwhile
// (and Qt events in Qt tests, see QtTestSupport.h). Returns the condition's last value.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Set by Qt test programs so that WaitFor also processes Qt events.
void SetEventProcessor(std::function<void()> processor);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace kivex_test
