// A subject rating for hours must cost no more at the end than at the start: an AutoSample at 100 ms for eight
// simulated hours stores 288,000 ratings into one growing stream. And a joystick that nobody moves must cost
// (almost) nothing while the rating window waits for it.
#include "app_core/KivexApp.h"
#include "modules/VASDataStore.h"
#include "platform/joystick/Joystick.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kRatings = 288000; // 8 hours at 100 ms
constexpr int kWindow = 10000;   // ratings measured at the start and at the end
constexpr double kPeriodSeconds = 0.1;

CKivexApp& BenchApp()
{
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivex-rating-bench-" + std::to_string(::getpid()));
    static CKivexApp* app = [] {
        std::filesystem::create_directories(folder);
        ::setenv("KIVEX_HOME", folder.c_str(), 1);
        return new CKivexApp(folder / "registry.txt");
    }();
    return *app;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RatingsForEightHours(benchmark::State& state)
{
    BenchApp();
    for (auto _ : state)
    {
        CV7RunData live("Live Data");
        CV7RunData::SetLive(&live);
        std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
        CVASDataStore store;
        store.SetShortcutGetter(
            [&shortcuts](const std::string& folder, const std::string& stream, int type, const std::string& name) {
                auto& s = shortcuts[name];
                if (!s)
                    s = std::make_unique<CStorageShortcut>(folder, stream, type, name);
                return s.get();
            });
        double first = 0.0;
        double last = 0.0;
        auto windowStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kRatings; ++i)
        {
            if (i == kRatings - kWindow)
                windowStart = std::chrono::steady_clock::now();
            // The simulated clock: one rating every 100 ms of experiment time.
            store.StoreRatingElement(static_cast<float>(i % 101), i * kPeriodSeconds, "Pain");
            if (i == kWindow - 1)
                first = Seconds(std::chrono::steady_clock::now() - windowStart);
        }
        last = Seconds(std::chrono::steady_clock::now() - windowStart);
        state.counters["start_us_per_rating"] = first / kWindow * 1e6;
        state.counters["end_us_per_rating"] = last / kWindow * 1e6;
        state.counters["end_to_start"] = last / first;
        CV7RunData::SetLive(nullptr);
    }
}
BENCHMARK(BM_RatingsForEightHours)->Unit(benchmark::kMillisecond)->Iterations(3);

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_IdleJoystickReader(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path() / ("kivex-js-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/js0";
    ::mkfifo(path.c_str(), 0600);
    const int writer = ::open(path.c_str(), O_RDWR);
    for (auto _ : state)
    {
        CJoystick joystick;
        joystick.Open(path);
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        state.counters["cpu_percent_of_a_core"] = cpu / Seconds(std::chrono::steady_clock::now() - wallBefore) * 100;
    }
    ::close(writer);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleJoystickReader)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
