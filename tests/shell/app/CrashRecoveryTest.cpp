// A recording killed with SIGKILL, while it stores spikes or in the middle of its first autosave, is offered by
// the next start; the restarted program's own saves keep what the killed one left until the user has answered.
// The killed recorder (CrashRecorder.cpp) stores spikes from a thread and saves through the program's own
// experiment-file writer, as the live document's autosave does.
#include "AppFakes.h"

#include "platform/MessageBoxResponder.h"
#include "platform/SafeFile.h"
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
};

// Runs the recorder, saving into path, and kills it with SIGKILL once it says it is where asked.
void KillARecorder(const std::string& path, KilledWhile when)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string program = KIVEX_TEST_CRASH_RECORDER;
    const std::string mode = when == KilledWhile::TheFirstSaveIsFlushed ? "flushed" : "stored";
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
    EXPECT_EQ(mark, when == KilledWhile::TheFirstSaveIsFlushed ? 'w' : 's');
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
