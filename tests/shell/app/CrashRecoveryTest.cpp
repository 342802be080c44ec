// A recording killed with SIGKILL, while it stores spikes or in the middle of its first autosave, is offered by
// the next start; the restarted program's own saves keep what the killed one left until the user has answered.
// The killed recorder is a child process that stores spikes from a thread and saves through the program's own
// experiment-file writer, as the live document's autosave does.
#include "AppFakes.h"

#include "platform/MessageBoxResponder.h"
#include "platform/SafeFile.h"
#include "run_data/ExperimentFile.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/RunDataContent.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Set in the killed recorder only: its fsync of a whole temporary file (the data all written, the file not yet
// renamed) tells the test and waits there to be killed.
int g_pauseAtWholeFile = -1;

bool IsWholeTemporaryFile(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 &&
           std::string_view(target, static_cast<std::size_t>(length)).find(".kivex-save-") != std::string_view::npos;
}
} // namespace

// The system's fsync, unless the recorder is to be killed there.
extern "C" int fsync(int fd)
{
    if (g_pauseAtWholeFile >= 0 && IsWholeTemporaryFile(fd))
    {
        (void)!write(g_pauseAtWholeFile, "w", 1);
        for (;;)
            pause();
    }
    static const auto system = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

namespace
{
constexpr int kSpikeSamples = 333; // 2 ms at 20 kHz
constexpr double kPeriod = 5e-5;
constexpr int kSpikesBeforeSave = 18000;

enum class KilledWhile
{
    StoringAfterTheFirstSave,
    TheFirstSaveIsFlushed,
};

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

// The child: stores spikes from a device-like thread, saves the recording to path and is killed at the moment
// asked for. Never returns.
[[noreturn]] void RecordAndWaitForTheKill(const std::string& path, KilledWhile when, int ready)
{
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
    while (stored < kSpikesBeforeSave)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (when == KilledWhile::TheFirstSaveIsFlushed)
        g_pauseAtWholeFile = ready;
    std::string error;
    SaveExperimentFile(path, live, ExperimentTexts(), nullptr, error);
    (void)!write(ready, "s", 1);
    for (;;)
        pause();
}

// Runs the recorder in a child and kills it with SIGKILL once it is where asked.
void KillARecorder(const std::string& path, KilledWhile when)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ready[0]);
        RecordAndWaitForTheKill(path, when, ready[1]);
    }
    close(ready[1]);
    // A child stuck before its mark (a lock some other thread held at the fork) fails the test instead of
    // hanging it.
    pollfd wait{ready[0], POLLIN, 0};
    char mark = 0;
    EXPECT_TRUE(poll(&wait, 1, 60'000) == 1 && read(ready[0], &mark, 1) == 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

std::size_t ElementsIn(CKVXDoc& document)
{
    std::size_t count = 0;
    static_cast<CRunDataContent*>(document.GetContent())
        ->GetRunData()
        .GetStore()
        .ForEachElement([&count](const CStreamElement&) { ++count; });
    return count;
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(CrashRecovery, ARecordingKilledWhileStoringOrDuringItsFirstSaveIsOfferedAtTheNextStart)
{
    for (const KilledWhile when : {KilledWhile::StoringAfterTheFirstSave, KilledWhile::TheFirstSaveIsFlushed})
    {
        SCOPED_TRACE(when == KilledWhile::TheFirstSaveIsFlushed ? "during the first save" : "while storing");
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        CKivexApp& app = env.App();
        const std::filesystem::path temp = std::filesystem::path(app.GetInstallFolder()) / "Data" / "Temp";
        std::filesystem::create_directories(temp);
        const std::string killed = (temp / "2026-12-17_09-00-00_00.kvx").string();
        KillARecorder(killed, when);
        // What the killed program left in the settings: its live document, and no clean end.
        app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, killed);
        const std::vector<std::string> left = NamesIn(temp);
        ASSERT_EQ(left.size(), 1u);
        const bool hidden = left[0] != "2026-12-17_09-00-00_00.kvx";
        EXPECT_EQ(hidden, when == KilledWhile::TheFirstSaveIsFlushed) << left[0];

        // No: the restarted program records and saves, and what the killed one left stays.
        boxes.Answer(IDNO);
        {
            CKivexProgram program;
            ASSERT_TRUE(program.InitInstance(""));
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_NE(boxes.Texts()[0].find("did not end normally"), std::string::npos);
            EXPECT_NE(boxes.Texts()[0].find("\n" + killed + "\n"), std::string::npos) << boxes.Texts()[0];
            EXPECT_EQ(boxes.Texts()[0].find("(kept as " + left[0] + " by an autosave") != std::string::npos, hidden)
                << boxes.Texts()[0];
            CKVXDoc* live = program.GetDocuments()->GetLiveDocument();
            ASSERT_NE(live, nullptr);
            live->AddTextElement("", "F2", "F2", 1.0);
            live->OnAutosaveTimer();
            ASSERT_TRUE(std::filesystem::exists(live->GetPathName()));
            const std::vector<std::string> now = NamesIn(temp);
            EXPECT_EQ(std::count(now.begin(), now.end(), left[0]), 1);
            EXPECT_EQ(program.GetDocuments()->GetDocuments().size(), 1u);
        }
        // That program ended cleanly; as if it had been killed too:
        app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, killed);

        // Yes: the recording opens under its own name with every spike stored before the save began.
        boxes.Clear();
        boxes.Answer(IDYES);
        CKivexProgram program;
        ASSERT_TRUE(program.InitInstance(""));
        ASSERT_EQ(boxes.Count(), 1u);
        const std::vector<IExperimentDocument*> documents = program.GetDocuments()->GetDocuments();
        ASSERT_EQ(documents.size(), 2u);
        auto* opened = static_cast<CKVXDoc*>(documents[1]);
        EXPECT_EQ(opened->GetPathName(), killed);
        EXPECT_GE(ElementsIn(*opened), static_cast<std::size_t>(kSpikesBeforeSave));
        EXPECT_TRUE(platform::FindWholeLeftovers(killed).empty());
    }
}
