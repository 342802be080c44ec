// Saving and opening a large experiment file, each timed against copying the same bytes with cp in the same
// run, and the peak memory of opening measured in a fresh process against the file's size; and how long a
// storing thread waits while the live document is saved.
//   build/bench/run_data/experiment_file_bench [--benchmark_filter=...]
// KIVEX_BENCH_MB sets the approximate size of the run data (default 1000).
#include "TestSupport.h"
#include "run_data/ExperimentFile.h"
#include "run_data/RunDataImage.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

const char kOpenOnlyFlag[] = "--open-only=";
const char kFillOnlyFlag[] = "--fill-only=";

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waveforms of 64 to 2,500 samples spread over a few substreams, and a text mark after every tenth.
void FillRunData(CV7RunData& runData, std::int64_t bytes)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(64, 2500);
    CV7Folder& root = runData.GetRootFolder();
    CV7Folder* unit = root.AddFolder(0, "Unit 1");
    CV7Substream* waves[] = {unit->AddSubstream(2, 0, "Spikes"), unit->AddSubstream(2, 0, "Continuous Recording"),
                             root.AddSubstream(2, 0, "Stimulator"), root.AddSubstream(2, 0, "Averages")};
    CV7Substream* marks = root.AddSubstream(3, 0, "Event Marks");
    std::vector<float> samples(2500);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(i * 0.01));
    double t = 0;
    for (std::int64_t stored = 0, k = 0; stored < bytes; ++k)
    {
        int n = length(random);
        auto waveform = std::make_unique<CWaveformElement>();
        waveform->SetTimebase(t, 1e-4, -1, 0, -1);
        waveform->AppendSamples(samples.data(), n, false);
        std::uint32_t id = waveform->GetID();
        runData.GetStore().AddElement(std::move(waveform));
        waves[k % 4]->AddElementID(id, 0, false);
        stored += 4 * n + 60;
        if (k % 10 == 0)
        {
            auto mark = std::make_unique<CTextElement>(t, "Stimulus " + std::to_string(k));
            std::uint32_t markID = mark->GetID();
            runData.GetStore().AddElement(std::move(mark));
            marks->AddElementID(markID, 0, false);
        }
        t += 0.3;
    }
}

struct BenchFile
{
    kivex_test::TempDir dir;
    std::string path = dir / "big.kvx";
    std::string copy = dir / "copy.kvx";
    std::unique_ptr<CV7RunData> runData;
    ExperimentTexts texts;

    BenchFile()
    {
        const char* mb = std::getenv("KIVEX_BENCH_MB");
        runData = std::make_unique<CV7RunData>("Live Data");
        FillRunData(*runData, (mb ? std::atoll(mb) : 1000) * 1000000LL);
    }
};

BenchFile& File()
{
    static kivex_test::AppEnvironment env;
    static BenchFile file;
    return file;
}

// With flush, the copy also waits until its bytes are on the disk, as a crash-safe save does.
double CopyWithCp(const std::string& from, const std::string& to, bool flush = false)
{
    std::string command = "cp '" + from + "' '" + to + "'" + (flush ? " && sync '" + to + "'" : "");
    return Seconds([&] {
        if (std::system(command.c_str()) != 0)
            std::abort();
    });
}

void BM_SaveExperimentFile(benchmark::State& state)
{
    BenchFile& file = File();
    double save = 0, copy = 0, flushedCopy = 0;
    for (auto _ : state)
    {
        sync();
        std::string error;
        bool saved = false;
        double seconds =
            Seconds([&] { saved = SaveExperimentFile(file.path, *file.runData, file.texts, nullptr, error); });
        if (!saved)
        {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        save += seconds;
        sync();
        copy += CopyWithCp(file.path, file.copy);
        sync();
        flushedCopy += CopyWithCp(file.path, file.copy, true);
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
    state.counters["cp_s"] = copy / static_cast<double>(state.iterations());
    state.counters["x_cp"] = save / copy;
    state.counters["x_cp_sync"] = save / flushedCopy;
}

// The big document saved as the live one while a thread stores 333-sample spikes into it at 2,000 per second:
// the longest time one store took (waiting for the store's lock, mostly) during the save, against the longest
// over as long a time without a save (what a loaded machine adds by itself), and the save's time; and the
// longest the save held the lock without a chance for the storing thread to get in (a piece) and the most
// processor time a piece took (the longest less what the loaded machine took away), with the most elements
// looked at and bytes written in one piece, and the bytes the snapshot copied in its piece and how long that took.
void BM_SaveWhileStoring(benchmark::State& state)
{
    BenchFile& file = File();
    CV7RunData::SetLive(file.runData.get());
    CStorageShortcut shortcut("Unit 2", "Spikes", 2, "Bench spikes");
    std::atomic<bool> measuring{false}, stop{false};
    std::atomic<std::int64_t> longestNs{0};
    std::thread producer([&] {
        const std::vector<float> samples(333, 0.25f);
        for (int k = 0; !stop; ++k)
        {
            auto waveform = std::make_unique<CWaveformElement>();
            waveform->SetTimebase(1e6 + k * 5e-4, 5e-5, 0.0, 0.0, 1);
            waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
            const auto start = std::chrono::steady_clock::now();
            shortcut.ClearCurrentElement();
            shortcut.AddElement(std::move(waveform), 0);
            const std::int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            if (measuring && ns > longestNs)
                longestNs = ns;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const auto takeLongest = [&] {
        measuring = false;
        return static_cast<double>(longestNs.exchange(0)) / 1e6;
    };
    double longest = 0, longestIdle = 0;
    SaveHolds most;
    for (auto _ : state)
    {
        sync();
        longestNs = 0;
        measuring = true;
        std::string error;
        bool saved = false;
        SaveHolds holds;
        double seconds =
            Seconds([&] { saved = SaveExperimentFile(file.path, *file.runData, file.texts, nullptr, error, &holds); });
        longest = std::max(longest, takeLongest());
        most.longestNs = std::max(most.longestNs, holds.longestNs);
        most.longestCpuNs = std::max(most.longestCpuNs, holds.longestCpuNs);
        most.mostElements = std::max(most.mostElements, holds.mostElements);
        most.mostBytes = std::max(most.mostBytes, holds.mostBytes);
        most.snapshotBytes = std::max(most.snapshotBytes, holds.snapshotBytes);
        most.snapshotNs = std::max(most.snapshotNs, holds.snapshotNs);
        if (!saved)
        {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        measuring = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        longestIdle = std::max(longestIdle, takeLongest());
    }
    stop = true;
    producer.join();
    CV7RunData::SetLive(nullptr);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
    state.counters["longest_store_ms"] = longest;
    state.counters["idle_longest_store_ms"] = longestIdle;
    state.counters["longest_hold_ms"] = static_cast<double>(most.longestNs) / 1e6;
    state.counters["longest_hold_cpu_ms"] = static_cast<double>(most.longestCpuNs) / 1e6;
    state.counters["hold_elements"] = static_cast<double>(most.mostElements);
    state.counters["hold_KB"] = static_cast<double>(most.mostBytes) / 1e3;
    state.counters["snapshot_KB"] = static_cast<double>(most.snapshotBytes) / 1e3;
    state.counters["snapshot_ms"] = static_cast<double>(most.snapshotNs) / 1e6;
}

long PeakMemoryKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Runs this program again with the flag (a fresh process, so the big run data here hides nothing) and returns
// what it reports: seconds and peak kilobytes.
bool RunChild(const std::string& flag, double& seconds, long& peakKilobytes)
{
    const std::string report = File().dir / "child.txt";
    setenv("KIVEX_BENCH_REPORT", report.c_str(), 1);
    std::string arg = flag;
    char* argv[] = {const_cast<char*>("/proc/self/exe"), arg.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    std::istringstream in(kivex_test::ReadFile(report));
    in >> seconds >> peakKilobytes;
    return true;
}

void ReportFromChild(double seconds)
{
    kivex_test::WriteFile(std::getenv("KIVEX_BENCH_REPORT"),
                          std::to_string(seconds) + " " + std::to_string(PeakMemoryKilobytes()));
}

// Opening in a fresh process: time against cp of the same file, and peak memory against the file's size.
void BM_OpenExperimentFile(benchmark::State& state)
{
    BenchFile& file = File();
    std::string error;
    if (!std::filesystem::exists(file.path) &&
        !SaveExperimentFile(file.path, *file.runData, file.texts, nullptr, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    double open = 0, copy = 0;
    long peak = 0;
    for (auto _ : state)
    {
        double seconds = 0;
        if (!RunChild(kOpenOnlyFlag + file.path, seconds, peak))
        {
            state.SkipWithError("the opening process failed");
            return;
        }
        state.SetIterationTime(seconds);
        open += seconds;
        copy += CopyWithCp(file.path, file.copy);
    }
    double fileMB = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
    state.counters["cp_s"] = copy / static_cast<double>(state.iterations());
    state.counters["x_cp"] = open / copy;
    state.counters["peak_MB"] = static_cast<double>(peak) * 1024 / 1e6;
    state.counters["x_file"] = static_cast<double>(peak) * 1024 / 1e6 / fileMB;
}

// What any loader pays at least: allocating and filling waveform-sized arrays of the file's size in a fresh
// process, against cp of the file.
void BM_AllocateAndFillReference(benchmark::State& state)
{
    BenchFile& file = File();
    double fill = 0, copy = 0;
    long peak = 0;
    for (auto _ : state)
    {
        double seconds = 0;
        if (!RunChild(kFillOnlyFlag + std::to_string(std::filesystem::file_size(file.path)), seconds, peak))
        {
            state.SkipWithError("the filling process failed");
            return;
        }
        state.SetIterationTime(seconds);
        fill += seconds;
        copy += CopyWithCp(file.path, file.copy);
    }
    state.counters["cp_s"] = copy / static_cast<double>(state.iterations());
    state.counters["x_cp"] = fill / copy;
}

// Opening a file of about 1 KB in a fresh process: what opening costs beyond the bytes themselves.
void BM_OpenSmallFile(benchmark::State& state)
{
    static kivex_test::AppEnvironment env;
    static kivex_test::TempDir dir;
    const std::string path = dir / "small.kvx";
    CV7RunData runData("Live Data");
    FillRunData(runData, 900);
    ExperimentTexts texts;
    std::string error;
    if (!SaveExperimentFile(path, runData, texts, nullptr, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    long peak = 0;
    for (auto _ : state)
    {
        double seconds = 0;
        if (!RunChild(kOpenOnlyFlag + path, seconds, peak))
        {
            state.SkipWithError("the opening process failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["file_B"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_SaveExperimentFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SaveWhileStoring)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenExperimentFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_AllocateAndFillReference)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenSmallFile)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

int FillOnly(std::int64_t bytes)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(64, 2500);
    std::vector<float> source(2500, 1.0f);
    std::vector<std::unique_ptr<float[]>> arrays;
    double seconds = Seconds([&] {
        for (std::int64_t filled = 0; filled < bytes;)
        {
            int n = length(random);
            arrays.push_back(std::make_unique_for_overwrite<float[]>(n));
            std::memcpy(arrays.back().get(), source.data(), n * sizeof(float));
            filled += 4 * n + 60;
        }
    });
    ReportFromChild(seconds);
    return 0;
}

int OpenOnly(const std::string& path)
{
    kivex_test::AppEnvironment env;
    CV7RunData runData("Root Folder");
    ExperimentTexts texts;
    std::string error;
    bool opened = false;
    double seconds = Seconds([&] { opened = LoadExperimentFile(path, runData, texts, error); });
    if (!opened)
        return 1;
    ReportFromChild(seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], kOpenOnlyFlag, std::strlen(kOpenOnlyFlag)) == 0)
        return OpenOnly(argv[1] + std::strlen(kOpenOnlyFlag));
    if (argc == 2 && std::strncmp(argv[1], kFillOnlyFlag, std::strlen(kFillOnlyFlag)) == 0)
        return FillOnly(std::atoll(argv[1] + std::strlen(kFillOnlyFlag)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
