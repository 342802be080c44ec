// A recording killed with SIGKILL, while it stores spikes or in the middle of its first autosave, is offered by
// every start until the user opens it or says it need not be offered again; the restarted program's own saves keep
// what the killed one left. One killed before its first save is reported once.
// The killed recorder (CrashRecorder.cpp) stores spikes from a thread and saves through the program's own
// experiment-file writer, as the live document's autosave does.
#include "AppFakes.h"

#include "platform/MessageBoxResponder.h"
#include "platform/RegistryStore.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "run_data/V7RunData.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/RunDataContent.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// As many as the recorder stores before its save begins.
constexpr int kSpikesBeforeSave = 18000;

enum class KilledWhile
{
    StoringAfterTheFirstSave,
    TheFirstSaveIsFlushed,
    StoringBeforeAnySave,
};

const char* ModeOf(KilledWhile when)
{
    switch (when)
    {
    case KilledWhile::TheFirstSaveIsFlushed: return "flushed";
    case KilledWhile::StoringBeforeAnySave: return "unsaved";
    default: return "stored";
    }
}

// Runs the recorder, saving into path, and kills it with SIGKILL once it says it is where asked.
void KillARecorder(const std::string& path, KilledWhile when)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string program = KIVEX_TEST_CRASH_RECORDER;
    const std::string mode = ModeOf(when);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(mode.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    ASSERT_EQ(spawned, 0);
    pollfd wait{ready[0], POLLIN, 0};
    char mark = 0;
    EXPECT_TRUE(poll(&wait, 1, 60'000) == 1 && read(ready[0], &mark, 1) == 1);
    EXPECT_EQ(mark, mode == "flushed" ? 'w' : mode[0]);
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

// Records, at the first box, what a kill at that moment would leave in the settings file.
class DiskReadingResponder : public platform::MessageBoxResponder
{
public:
    explicit DiskReadingResponder(std::filesystem::path settings) : m_settings(std::move(settings)) {}
    std::string m_onDiskAtFirstBox;
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        if (Count() == 0)
            m_onDiskAtFirstBox =
                platform::RegistryStore(m_settings).GetString("GENERAL", "Unanswered Recordings").value_or("");
        return MessageBoxResponder::Show(text, flags, caption);
    }

private:
    std::filesystem::path m_settings;
};

// The boxes of one start that gives the answers, its live document saved and the program ended cleanly.
std::vector<std::string> StartRecordAndEnd(platform::MessageBoxResponder& boxes, std::initializer_list<int> answers)
{
    boxes.Clear();
    for (const int answer : answers)
        boxes.Answer(answer);
    CKivexProgram program;
    EXPECT_TRUE(program.InitInstance(""));
    CKVXDoc* live = program.GetDocuments()->GetLiveDocument();
    EXPECT_NE(live, nullptr);
    if (live)
    {
        live->AddTextElement("", "F2", "F2", 1.0);
        live->OnAutosaveTimer();
        EXPECT_TRUE(std::filesystem::exists(live->GetPathName()));
    }
    return boxes.Texts();
}

std::filesystem::path TempFolder(CKivexApp& app)
{
    const std::filesystem::path temp = std::filesystem::path(app.GetInstallFolder()) / "Data" / "Temp";
    std::filesystem::create_directories(temp);
    return temp;
}
} // namespace

TEST(CrashRecovery, ARecordingKilledWhileStoringOrDuringItsFirstSaveIsOfferedAtEveryStartUntilAnswered)
{
    for (const KilledWhile when : {KilledWhile::StoringAfterTheFirstSave, KilledWhile::TheFirstSaveIsFlushed})
    {
        SCOPED_TRACE(when == KilledWhile::TheFirstSaveIsFlushed ? "during the first save" : "while storing");
        kivex_test::AppEnvironment env;
        CKivexApp& app = env.App();
        DiskReadingResponder boxes(app.GetRegistry().GetFile());
        const std::filesystem::path temp = TempFolder(app);
        // In a folder outside ASCII, as under a home such as /home/jürgen.
        const std::string killed = (temp / "Müll 2026-12-17_09-00-00_00.kvx").string();
        KillARecorder(killed, when);
        // What the killed program left in the settings: its live document, and no clean end.
        app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, killed);
        const std::vector<std::string> left = NamesIn(temp);
        ASSERT_EQ(left.size(), 1u);
        const bool hidden = left[0] != std::filesystem::path(killed).filename().string();
        EXPECT_EQ(hidden, when == KilledWhile::TheFirstSaveIsFlushed) << left[0];

        // No, and Yes to being asked again: the restarted program records and saves, and what the killed one left
        // stays. Were it killed while the offer is up, the next start would offer the recording again.
        const std::vector<std::string> first = StartRecordAndEnd(boxes, {IDNO, IDYES});
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[0].find("did not end normally"), std::string::npos);
        EXPECT_NE(first[0].find("\n" + platform::PathToText(killed) + "\n"), std::string::npos) << first[0];
        EXPECT_EQ(first[0].find("(kept as " + platform::PathToText(left[0]) + " by an autosave") != std::string::npos,
                  hidden)
            << first[0];
        EXPECT_EQ(boxes.m_onDiskAtFirstBox, killed + "\n");
        const std::vector<std::string> now = NamesIn(temp);
        EXPECT_EQ(std::count(now.begin(), now.end(), left[0]), 1);

        // That program ended cleanly, and the next start offers the recording again. Yes: it opens under its own
        // name with every spike stored before the save began.
        boxes.Clear();
        boxes.Answer(IDYES);
        {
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
        // Answered: never offered again.
        EXPECT_EQ(StartRecordAndEnd(boxes, {}), std::vector<std::string>{});
    }
}

// No, then No to being asked again, drops the offer and nothing else: a copy kept only as a hidden file takes the
// recording's name, where File > Open finds it. A recording killed before its first save left nothing: the next
// start says so, once.
TEST(CrashRecovery, AnOfferDroppedOnRequestLeavesTheRecordingReachableAndAnUnsavedOneIsReported)
{
    for (const KilledWhile when : {KilledWhile::TheFirstSaveIsFlushed, KilledWhile::StoringBeforeAnySave})
    {
        SCOPED_TRACE(ModeOf(when));
        kivex_test::AppEnvironment env;
        platform::MessageBoxResponder boxes;
        CKivexApp& app = env.App();
        const std::string killed = (TempFolder(app) / "2026-12-17_09-00-00_00.kvx").string();
        KillARecorder(killed, when);
        app.WriteSettingString("GENERAL", CKVXDoc::kLiveDocumentSetting, killed);

        const std::vector<std::string> first = StartRecordAndEnd(boxes, {IDNO, IDNO});
        ASSERT_EQ(first.size(), when == KilledWhile::StoringBeforeAnySave ? 1u : 2u);
        if (when == KilledWhile::StoringBeforeAnySave)
        {
            EXPECT_EQ(first[0], "Kivex did not end normally last time.\nIts last recording\n" + killed +
                                    "\nended before anything of it was saved.");
            EXPECT_FALSE(std::filesystem::exists(killed));
        }
        else
        {
            EXPECT_NE(first[1].find("offered this recording again"), std::string::npos) << first[1];
            EXPECT_TRUE(std::filesystem::is_regular_file(killed));
            EXPECT_TRUE(platform::FindWholeLeftovers(killed).empty());
        }
        EXPECT_EQ(StartRecordAndEnd(boxes, {}), std::vector<std::string>{});
    }
}
