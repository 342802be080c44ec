/*
 * Writes, damages and reopens the text file behind a store of typed values addressed by section
 * and key. Most tests change values through one store and check them through another opened on the
 * same path, so the answer comes from the file and not from memory. Beyond plain round trips they
 * cover unreadable files, several threads, a writer killed in mid-write, and writes put off until
 * a flush. The helpers at the top build values that carry their own round number, so the kill test
 * can tell a whole value from a torn one.
 */
#include "platform/RegistryStore.h"
#include "TestSupport.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// The value a writer stores in round n: long enough that a write takes a while, and checkable for completeness.
std::string RoundValue(int n) { return std::to_string(n) + ":" + std::string(50000 + n % 7, 'v') + ":end"; }

// "<thread>/<index>"
std::string Key(int thread, int index)
{
    // Two ints of at most 11 characters, the slash and the end mark take 24 bytes, so nothing is
    // cut.
    char key[32];
    std::snprintf(key, sizeof key, "%d/%d", thread, index);
    return key;
}

// Rebuilds the value from the number before the colon and compares the whole text. For round 8
// that is "8:", 50001 times v and ":end", so a cut value or a mix of two rounds fails. Text before
// the colon that is no number makes std::stoi throw.
bool IsCompleteRoundValue(const std::string& value)
{
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    return value == RoundValue(std::stoi(value.substr(0, colon)));
}
// The round of the value in the store; -1 when it holds none.
int Round(const platform::RegistryStore& store)
{
    const std::optional<std::string> value = store.GetString("GENERAL", "Value");
    // atoi stops at the colon, so "12:vvv" gives 12.
    return value ? std::atoi(value->c_str()) : -1;
}
} // namespace

TEST(RegistryStore, ValuesKeepTheirTypeAndSurviveReopening)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    {
        platform::RegistryStore store(file);
        EXPECT_TRUE(store.SetDword("GENERAL", "Line1", 7));
        // Tabs part the fields and newlines end the lines of the file, so both must be escaped in
        // a value, and the backslash at the end must not swallow what follows it.
        EXPECT_TRUE(store.SetString("GENERAL", "Path", "C:\\Rig\tA\nB\r\\"));
        // The key holds a backslash and an n, which must not come back as a newline. The empty
        // value must come back as "", which is not the same as a missing one.
        EXPECT_TRUE(store.SetString("Weird\tSection", "Key\\n", ""));
        EXPECT_TRUE(store.SetDword("Debug", "Number", 0xFFFFFFFEu));
    }
    platform::RegistryStore store(file);
    EXPECT_EQ(store.GetDword("GENERAL", "Line1"), 7u);
    // Reading a value as the other type gives nothing; it is not converted.
    EXPECT_EQ(store.GetString("GENERAL", "Line1"), std::nullopt);
    EXPECT_EQ(store.GetString("GENERAL", "Path"), "C:\\Rig\tA\nB\r\\");
    EXPECT_EQ(store.GetDword("GENERAL", "Path"), std::nullopt);
    EXPECT_EQ(store.GetString("Weird\tSection", "Key\\n"), "");
    EXPECT_EQ(store.GetDword("Debug", "Number"), 0xFFFFFFFEu);
    EXPECT_EQ(store.GetDword("Missing", "Line1"), std::nullopt);
}

TEST(RegistryStore, ADamagedFileGivesWhatCanBeReadAndKeepsACopyOfItself)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    // Two good lines around one without fields and one whose dword is no number: the bad lines are
    // skipped and reading goes on after them.
    const std::string damaged = "GENERAL\tLine1\tdword\t5\ngarbage\nGENERAL\tLine2\tdword\tx\nVAS\tWidth\tsz\t50\n";
    kivex_test::WriteFile(file, damaged);
    platform::RegistryStore store(file);
    EXPECT_EQ(store.GetDword("GENERAL", "Line1"), 5u);
    EXPECT_EQ(store.GetDword("GENERAL", "Line2"), std::nullopt);
    EXPECT_EQ(store.GetString("VAS", "Width"), "50");
    // Changing the store after loading must leave the copy with the damaged text as it was found.
    store.SetDword("GENERAL", "Line3", 1);
    EXPECT_EQ(kivex_test::ReadFile(file + ".damaged"), damaged);
    EXPECT_NE(store.GetLoadProblem().find("\n" + file + ".damaged\n"), std::string::npos) << store.GetLoadProblem();
    // Damaged again: the earlier copy stays and the new one takes the next name.
    kivex_test::WriteFile(file, "again\n");
    EXPECT_NE(platform::RegistryStore(file).GetLoadProblem().find("\n" + file + ".damaged.2\n"), std::string::npos);
    EXPECT_EQ(kivex_test::ReadFile(file + ".damaged"), damaged);
    EXPECT_EQ(kivex_test::ReadFile(file + ".damaged.2"), "again\n");

    kivex_test::TempDir clean;
    platform::RegistryStore fresh(clean / "registry.txt");
    fresh.SetDword("A", "b", 1);
    platform::RegistryStore reopened(clean / "registry.txt");
    // A file the store wrote itself loads without trouble, so no copy appears.
    EXPECT_FALSE(std::filesystem::exists(clean / "registry.txt.damaged"));
}

// A pipe would block the start in open(), /dev/zero never ends, a folder or a file too large is no store: each is
// put aside unread, kept for the user beside every earlier one, the store starts empty, and the problem names the
// file kept.
TEST(RegistryStore, AStoreThatCannotBeReadIsMovedAsideUnreadBesideEveryEarlierOne)
{
    kivex_test::TempDir dir;
    const std::filesystem::path folder = dir.Path() / "Réglages Боль";
    std::filesystem::create_directories(folder);
    const std::string file = folder / "registry.txt";
    // The pipe already stands at the store's path, which is why the first case has nothing to
    // make.
    const kivex_test::NamedPipe pipe(file);
    using Type = std::filesystem::file_type;
    struct Case
    {
        Type type;
        std::function<void()> make;
        const char* kept;
    };
    // The order counts: the cases share one folder and nothing kept is removed, so each takes the
    // next free name. The last file is one byte over the size limit.
    const Case cases[] = {
        {Type::fifo, [] {}, "registry.txt.damaged"},
        {Type::symlink, [&] { std::filesystem::create_symlink("/dev/zero", file); }, "registry.txt.damaged.2"},
        {Type::directory, [&] { std::filesystem::create_directory(file); }, "registry.txt.damaged.3"},
        {Type::regular, [&] { kivex_test::WriteFile(file, std::string(platform::kMaxSettingsFileBytes + 1, 'x')); },
         "registry.txt.damaged.4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kept);
        c.make();
        {
            platform::RegistryStore store(file);
            EXPECT_EQ(store.GetDword("GENERAL", "Line1"), std::nullopt);
            // symlink_status does not follow links, so this shows that the link itself was moved
            // and not what it points to.
            EXPECT_EQ(std::filesystem::symlink_status(folder / c.kept).type(), c.type);
            const std::string problem = store.GetLoadProblem();
            // The folder's name has letters outside ASCII, so the expected path is converted as
            // the message's is. An é left in UTF-8 would show as the bytes C3 A9.
            EXPECT_NE(problem.find("\n" + platform::PathToText((folder / c.kept).string()) + "\n"), std::string::npos)
                << problem;
            EXPECT_EQ(problem.find("\xC3"), std::string::npos) << problem; // no UTF-8 bytes read as Windows-1252
            // The path is free again, so the first change makes a new, readable file there.
            EXPECT_TRUE(store.SetDword("GENERAL", "Line1", 5));
        }
        EXPECT_EQ(kivex_test::ReadFile(file), "GENERAL\tLine1\tdword\t5\n");
        EXPECT_EQ(platform::RegistryStore(file).GetLoadProblem(), "");
        // Clears the path, since the next case could not create its link or folder over an
        // existing file.
        std::filesystem::remove(file);
    }
    EXPECT_EQ(std::filesystem::symlink_status(folder / "registry.txt.damaged").type(), Type::fifo);
    EXPECT_FALSE(pipe.WasWaitedOn());
}

TEST(RegistryStore, DeletingASectionOrEverythingRemovesWholeKeys)
{
    kivex_test::TempDir dir;
    platform::RegistryStore store(dir / "registry.txt");
    store.SetDword("A", "x", 1);
    store.SetDword("A", "y", 2);
    store.SetDword("B", "x", 3);
    EXPECT_TRUE(store.DeleteSection("A"));
    // Deleting a section that does not exist counts as success.
    EXPECT_TRUE(store.DeleteSection("none"));
    EXPECT_EQ(store.GetDword("A", "y"), std::nullopt);
    EXPECT_EQ(store.GetDword("B", "x"), 3u);
    EXPECT_TRUE(store.DeleteAll());
    // A second store reads the file, so the deletion must have reached the disk.
    EXPECT_EQ(platform::RegistryStore(dir / "registry.txt").GetDword("B", "x"), std::nullopt);
}

// Each thread has a section of its own and also writes to "Shared", so both separate and common
// sections are hit at once: 4 threads with 50 rounds of two values make 400 values to find again.
TEST(RegistryStore, FourThreadsWritingAtOnceLoseNothing)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    {
        platform::RegistryStore store(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&store, t] {
                for (int i = 0; i < 50; ++i)
                {
                    // A failed ASSERT here leaves just this lambda: the thread stops, and the test
                    // goes on to join the others.
                    ASSERT_TRUE(store.SetDword(Key(t, 0), Key(t, i), i));
                    ASSERT_TRUE(store.SetString("Shared", Key(t, i), "v"));
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    const platform::RegistryStore reopened(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_EQ(reopened.GetDword(Key(t, 0), Key(t, i)), i) << t;
            ASSERT_EQ(reopened.GetString("Shared", Key(t, i)), "v") << t;
        }
}

TEST(RegistryStore, AProcessKilledWhileWritingLeavesTheOldOrTheNewValue)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    {
        platform::RegistryStore store(file);
        ASSERT_TRUE(store.SetString("GENERAL", "Value", RoundValue(0)));
        ASSERT_TRUE(store.SetDword("GENERAL", "Other", 1));
    }
    // The fixed seed repeats the same delays on each run, though not the exact moment of the write
    // that the kill hits.
    std::mt19937 random(12345);
    int lastSeen = 0;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            platform::RegistryStore store(file);
            // The child never leaves this loop, so it cannot run on into the rest of the test; the
            // kill ends it. Numbering goes on from lastSeen, so a later round always has a higher
            // number.
            for (int n = lastSeen + 1;; ++n)
                store.SetString("GENERAL", "Value", RoundValue(n));
        }
        // Once the writer got a round done, let it into the next one and kill it at some moment of that write.
        ASSERT_TRUE(kivex_test::WaitFor([&] { return Round(platform::RegistryStore(file)) > lastSeen; }));
        // Between 0 and 2999 microseconds, to spread the kills over different stages of a write.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the writer is really gone, so the file no longer changes while it is
        // checked.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const platform::RegistryStore store(file);
        const std::optional<std::string> value = store.GetString("GENERAL", "Value");
        ASSERT_TRUE(value.has_value()) << "attempt " << attempt;
        ASSERT_TRUE(IsCompleteRoundValue(*value)) << "attempt " << attempt;
        // The writer never sets this value, so its loss would mean a write had harmed its
        // neighbours.
        EXPECT_EQ(store.GetDword("GENERAL", "Other"), 1u);
        const int round = Round(store);
        // A round beyond lastSeen was already read from the file before the kill, so the file may
        // not fall back behind it.
        EXPECT_GT(round, lastSeen);
        lastSeen = round;
    }
}

// A browser move writes several values: with a flush scheduler they reach the file together, in the one write
// the scheduler asked for; until then the file keeps the values of the action before.
TEST(RegistryStore, WithAFlushSchedulerTheChangesUpToTheFlushAreWrittenOnce)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    platform::RegistryStore store(file);
    // No scheduler is set yet, so this reaches the file at once and gives the later deletion
    // something to leave there.
    ASSERT_TRUE(store.SetDword("Browser", "Gone", 1));
    int scheduled = 0;
    store.SetFlushScheduler([&scheduled] { ++scheduled; });

    EXPECT_TRUE(store.SetDword("Browser", "Left", 10));
    EXPECT_TRUE(store.SetDword("Browser", "Top", 20));
    EXPECT_TRUE(store.SetString("Browser", "Stream", "Spikes"));
    EXPECT_TRUE(store.DeleteValue("Browser", "Gone"));
    // Four changes, one request: further changes join the flush already asked for.
    EXPECT_EQ(scheduled, 1);
    // The store itself shows waiting changes at once; a second store on the file still sees the
    // old state.
    EXPECT_EQ(store.GetDword("Browser", "Left"), 10u);
    EXPECT_EQ(platform::RegistryStore(file).GetDword("Browser", "Gone"), 1u);
    EXPECT_EQ(platform::RegistryStore(file).GetDword("Browser", "Left"), std::nullopt);

    EXPECT_TRUE(store.Flush());
    const platform::RegistryStore written(file);
    EXPECT_EQ(written.GetDword("Browser", "Left"), 10u);
    EXPECT_EQ(written.GetDword("Browser", "Top"), 20u);
    EXPECT_EQ(written.GetString("Browser", "Stream"), "Spikes");
    EXPECT_EQ(written.GetDword("Browser", "Gone"), std::nullopt);

    // The next action asks for its own write.
    EXPECT_TRUE(store.SetDword("Browser", "Left", 11));
    // The flush ended the earlier request, so this change counts as the second.
    EXPECT_EQ(scheduled, 2);
}

// Values waiting for their flush are written when the scheduler goes and when the store goes, so that the end
// of the program loses none.
TEST(RegistryStore, WaitingValuesAreWrittenWhenTheSchedulerOrTheStoreGoes)
{
    kivex_test::TempDir dir;
    const std::string file = dir / "registry.txt";
    {
        platform::RegistryStore store(file);
        // This scheduler never calls Flush, so whatever reaches the file was written by unsetting
        // it or by the store's end.
        store.SetFlushScheduler([] {});
        store.SetDword("GENERAL", "BeforeUnset", 1);
        store.SetFlushScheduler(nullptr);
        EXPECT_EQ(platform::RegistryStore(file).GetDword("GENERAL", "BeforeUnset"), 1u);
        // Without a scheduler each change is written before the call returns.
        store.SetDword("GENERAL", "AtOnce", 2);
        EXPECT_EQ(platform::RegistryStore(file).GetDword("GENERAL", "AtOnce"), 2u);
        store.SetFlushScheduler([] {});
        // Still waiting when the block ends, so the store's destructor has to write it.
        store.SetDword("GENERAL", "AtTheEnd", 3);
    }
    EXPECT_EQ(platform::RegistryStore(file).GetDword("GENERAL", "AtTheEnd"), 3u);
}
