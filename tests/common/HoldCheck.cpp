#include "HoldCheck.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kivex_test
{
namespace
{
constexpr int kFramesShown = 12;
constexpr std::size_t kLongestFrameText = 240;

// Never deleted: a device thread may release a lock while the process ends.
HoldCheck* g_check = nullptr;

void IgnoreError(void*, const char*, int) {}

backtrace_state* SymbolState()
{
    // Reads the program's own symbols and line tables, once.
    static backtrace_state* state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
    return state;
}

std::string Demangled(const char* name)
{
    if (!name)
        return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = demangled ? demangled : name;
    std::free(demangled);
    if (text.size() > kLongestFrameText)
        text = text.substr(0, kLongestFrameText) + "...";
    return text;
}

struct Frames
{
    std::string text;
    int shown = 0;
    bool pastTheLock = false;
};

// The lock's own frames and this check's come first: they say nothing of where the hold was.
bool IsOwnFrame(const std::string& function)
{
    for (const char* own : {"kivex_test::HoldCheck", "kivex_test::StackOfThisThread", "CStoreMutex::",
                            "std::unique_lock<CStoreMutex>"})
        if (function.find(own) != std::string::npos)
            return true;
    return false;
}

void AddFrame(Frames& frames, std::uintptr_t pc, const std::string& function, const char* file, int line)
{
    if (!frames.pastTheLock && IsOwnFrame(function))
        return;
    frames.pastTheLock = true;
    if (frames.shown++ == kFramesShown)
        return;
    char address[32];
    std::snprintf(address, sizeof address, "  #%-2d 0x%zx ", frames.shown - 1, static_cast<std::size_t>(pc));
    frames.text += address + function;
    if (file)
        frames.text += std::string(" at ") + file + ":" + std::to_string(line);
    frames.text += "\n";
}

// Without line tables (the normal build) a frame is named from the symbol table.
void OnSymbol(void* data, std::uintptr_t pc, const char* symbol, std::uintptr_t, std::uintptr_t)
{
    AddFrame(*static_cast<Frames*>(data), pc, Demangled(symbol), nullptr, 0);
}

int OnFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function)
{
    auto& frames = *static_cast<Frames*>(data);
    if (function)
        AddFrame(frames, pc, Demangled(function), file, line);
    else
        backtrace_syminfo(SymbolState(), pc, OnSymbol, IgnoreError, data);
    return frames.shown > kFramesShown ? 1 : 0;
}
} // namespace

void HoldCheck::Held(std::chrono::nanoseconds processorTime)
{
    const std::int64_t ns = processorTime.count();
    for (std::int64_t longest = m_longest; ns > longest && !m_longest.compare_exchange_weak(longest, ns);)
    {
    }
    if (processorTime <= m_bound)
        return;
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  "a hold of the store's lock took its thread %.1f ms of processor time (bound %.0f ms); released at\n",
                  static_cast<double>(ns) / 1e6, std::chrono::duration<double, std::milli>(m_bound).count());
    m_fail(figures + StackOfThisThread());
}

HoldCheck& InstallHoldCheck(HoldCheck::Fail fail)
{
    if (!g_check)
        g_check = new HoldCheck(kHoldBound, std::move(fail));
    CStoreMutex::SetHoldObserver(g_check);
    return *g_check;
}

void InstallGTestHoldCheck()
{
    InstallHoldCheck([](const std::string& report) { ADD_FAILURE() << report; });
}

HoldCheck* ProcessHoldCheck() { return g_check; }

WatchHolds::WatchHolds(std::function<void()> each) : m_each(std::move(each)) { CStoreMutex::SetHoldObserver(this); }

WatchHolds::~WatchHolds() { CStoreMutex::SetHoldObserver(g_check); }

void WatchHolds::Held(std::chrono::nanoseconds processorTime)
{
    m_each();
    if (g_check)
        g_check->Held(processorTime);
}

std::string StackOfThisThread()
{
    Frames frames;
    if (backtrace_state* state = SymbolState())
        backtrace_full(state, 0, OnFrame, IgnoreError, &frames);
    return frames.text;
}

} // namespace kivex_test
