// A stand-in for a program killed during a recording, for the crash-recovery test: stores 2 ms spikes from a
// thread as a device does and saves the recording through the program's own experiment-file writer, as the live
// document's autosave does. Command line: the file to save, then "stored" (say "s" on standard output once the
// save is done, and go on storing), "flushed" (say "w" when the save, its data all written, syncs the file to
// the disk, and wait there) or "unsaved" (say "u" once the spikes are stored, before any save, and go on storing).
// Either way it then waits to be killed.
#include "run_data/ExperimentFile.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kSpikeSamples = 333; // 2 ms at 20 kHz
constexpr double kPeriod = 5e-5;
// What the test expects at least in the saved recording.
constexpr int kSpikesBeforeSave = 18000;

std::atomic<bool> g_waitAtTheSync{false};

[[noreturn]] void SayAndWait(const char* mark)
{
    (void)!write(STDOUT_FILENO, mark, 1);
    for (;;)
        pause();
}

bool IsWholeTemporaryFile(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 &&
           std::string_view(target, static_cast<std::size_t>(length)).find(".kivex-save-") != std::string_view::npos;
}

std::unique_ptr<CWaveformElement> Spike(double start)
{
    auto spike = std::make_unique<CWaveformElement>();
    spike->SetTimebase(start, kPeriod, 0.0, start, 1);
    std::vector<float> samples(kSpikeSamples);
    for (int i = 0; i < kSpikeSamples; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(i % 40) * 0.01f;
    spike->AppendSamples(samples.data(), kSpikeSamples, false);
    return spike;
}
} // namespace

// The system's fsync, except where the recorder is to be killed.
extern "C" int fsync(int fd)
{
    if (g_waitAtTheSync && IsWholeTemporaryFile(fd))
        SayAndWait("w");
    static const auto system = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CStorageShortcut spikes("Unit 1", "Spikes", 2, "Crash spikes");
    std::atomic<int> stored{0};
    std::thread producer([&] {
        for (int k = 0;; ++k)
        {
            spikes.ClearCurrentElement();
            spikes.AddElement(Spike(k * 0.005), 0);
            ++stored;
            if (k > kSpikesBeforeSave)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    producer.detach();
    while (stored < kSpikesBeforeSave)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::string_view(argv[2]) == "unsaved")
        SayAndWait("u");
    g_waitAtTheSync = std::string_view(argv[2]) == "flushed";
    std::string error;
    if (!SaveExperimentFile(argv[1], live, ExperimentTexts(), nullptr, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    SayAndWait("s");
}
