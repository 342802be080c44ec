/*
 * Drives a simulated DAP board through the handle, pipe and configuration calls and checks what
 * comes back. Text commands go in on $SysIn and are answered on $SysOut, while binary records go
 * in on Cp2In and are answered on Cp2Out. A TestBoard brings the board up with StartUp, which
 * returns an empty string or the name of the step that failed; later steps rely on the handles it
 * opened. Board time and work move on through Advance and Sync, except in the test of the default
 * board, which follows the real clock. Failures are checked twice, by the return value and by the
 * last error text read right after the call.
 */
#include "DapTestBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dap_test;
using dapsim::DapMsg;
using dapsim::DapRecord;
using dapsim::SimRoutineType;

namespace
{
// Unescaped this is \\.\Dap0; a pipe's path is this plus a backslash and the pipe's name.
const std::string kBoard = "\\\\.\\Dap0";
const std::vector<RoutineSetup> kOneDiscriminator = {{SimRoutineType::Discriminator, 0}};
} // namespace

TEST(DapStartUp, TheProgramsSequenceStartsTheBoardWhichAnswersItsIdentity)
{
    TestBoard t;
    EXPECT_EQ(t.StartUp(kOneDiscriminator), "");
    for (const char* key : {"DapModel", "DapSerial", "DapOs", "DaplVersion", "DaplInputCount",
                            "DaplSampleTimeMinAnalog", "DaplMemFree"})
    {
        std::string value;
        EXPECT_NE(DapHandleQueryA(t.m_query, key, &value), 0) << key;
        EXPECT_FALSE(value.empty()) << key;
    }
    // The number is parsed from the text value: DaplInputCount converts, while DapModel has a
    // value, as the loop above showed, but not a numeric one, so the same call returns 0 and
    // leaves an error text.
    std::int32_t inputs = 0;
    EXPECT_NE(DapHandleQueryInt32A(t.m_query, "DaplInputCount", &inputs), 0);
    EXPECT_GT(inputs, 0);
    EXPECT_EQ(DapHandleQueryInt32A(t.m_query, "DapModel", &inputs), 0);
    EXPECT_NE(DapLastErrorTextGetA().find("no numeric value"), std::string::npos);
    EXPECT_GT(t.MemFree(), 0);
}

// The program's board follows the real-time clock by itself: no Sync.
TEST(DapStartUp, TheDefaultBoardRunsInRealTime)
{
    // A null board installs the default one. The start-up sequence is then done by hand:
    // reinitialize, load the module, create the pipes, and only then open them, since opening a
    // pipe that does not exist fails.
    dapsim::InstallBoard(nullptr);
    const DapHandle board = DapHandleOpenA(kBoard, kDapAccessWrite);
    ASSERT_GT(board, 0);
    DapReinitialize(board);
    ASSERT_NE(DapModuleLoadA(board, "DAPHUBM.DLM", 4, 0), 0);
    for (const char* pipe : {"Cp2In", "Cp2Out", "$SysIn", "$SysOut"})
        ASSERT_NE(DapComPipeCreateA(kBoard + "\\" + pipe), 0);
    const DapHandle sysIn = DapHandleOpenA(kBoard + "\\$SysIn", kDapAccessWrite);
    const DapHandle cp2In = DapHandleOpenA(kBoard + "\\Cp2In", kDapAccessWrite);
    const DapHandle cp2Out = DapHandleOpenA(kBoard + "\\Cp2Out", kDapAccessRead);
    kivex_test::TempDir dir;
    // The script reaches the board as a file because DapConfigA takes a path. HUB_ROUTINE connects
    // the hub to the two Cp2 pipes, so without it the time request below would get no answer.
    kivex_test::WriteFile(dir / "s.txt", "PDEF P\r\n  HUB_ROUTINE(CP2IN,CP2OUT,H,D)\r\nEND\r\n");
    ASSERT_NE(DapConfigA(sysIn, dir / "s.txt"), 0);
    ASSERT_NE(DapLinePutA(sysIn, "START"), 0);
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // let some board time pass
    ASSERT_TRUE(WriteRecord(cp2In, DapRecord(dapsim::kHubRoutineId, DapMsg::TimeRequest)));
    const DapHandle pipes[] = {cp2Out};
    // The result is an index into the array of pipes, so 0 means that Cp2Out has input, not that
    // nothing came.
    ASSERT_EQ(DapInputWait(pipes, 5000), 0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const auto replies = ReadRecords(cp2Out);
    ASSERT_EQ(replies.size(), 1u);
    // Board time in seconds must cover most of the 30 ms sleep. The upper bound has 5 s of slack
    // because the board's clock was already running when the measurement began.
    EXPECT_GT(replies[0].Double(16), 0.02);
    EXPECT_LT(replies[0].Double(16), elapsed + 5.0);
    dapsim::InstallBoard(nullptr);
    EXPECT_EQ(DapInputAvail(cp2Out), -1); // handles of a replaced board are gone
}

TEST(DapStartUp, EachInjectedFailureFailsItsStepWithItsOwnErrorText)
{
    struct Case
    {
        const char* name;
        // Applied to a fresh board before StartUp, so the fault is in place when the step that
        // meets it runs.
        std::function<void(dapsim::CSimDapBoard&)> inject;
        const char* failedStep;
        const char* errorContains;
    };
    const Case cases[] = {
        {"module", [](auto& b) { b.FailModuleLoad("DAPANINM.DLM"); }, "module DAPANINM.DLM", "DAPANINM.DLM"},
        {"refused script", [](auto& b) { b.RefuseScript("Syntax error in line 3"); }, "script",
         "Syntax error in line 3"},
        {"full board", [](auto& b) { b.SetMemorySize(3 * 64 * 1024); }, "module DAPDISCRM.DLM",
         "Not enough board memory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestBoard t;
        c.inject(t.Board());
        // With 3 * 64 * 1024 = 196608 bytes the earlier steps still fit and memory runs out at
        // DAPDISCRM.DLM, so the step's name shows how far the sequence got.
        EXPECT_EQ(t.StartUp(kOneDiscriminator), c.failedStep);
        EXPECT_NE(DapLastErrorTextGetA().find(c.errorContains), std::string::npos) << DapLastErrorTextGetA();
    }
}

TEST(DapStartUp, ScriptNeedsKnownWordsAndItsModules)
{
    TestBoard t;
    // A successful start loads the modules first, so HUB_ROUTINE is a known command and each
    // script below fails only for its own mistake.
    ASSERT_EQ(t.StartUp(kOneDiscriminator), "");
    const std::string script = t.m_dir / "bad.txt";
    const std::pair<const char*, const char*> cases[] = {
        {"PDEF P\r\n  HUB_ROUTINE(CP2IN,CP2OUT,H,D)\r\n  FOO_ROUTINE(1)\r\nEND\r\n",
         "Unknown command in line 3"},
        {"PDEF P\r\n  HUB_ROUTINE(CP2IN,CP2OUT,H,D)\r\n", "PDEF definition without END"},
        {"RESET\r\nIDEF A\r\n  SET IP0 B0\r\nEND\r\n", "No processing procedure"},
        {"RESTE\r\n", "Unknown keyword in line 1: RESTE"},
    };
    for (const auto& [text, error] : cases)
    {
        kivex_test::WriteFile(script, text);
        EXPECT_EQ(DapConfigA(t.m_sysIn, script), 0);
        EXPECT_NE(DapLastErrorTextGetA().find(error), std::string::npos) << DapLastErrorTextGetA();
    }
    EXPECT_EQ(DapConfigA(t.m_sysIn, t.m_dir / "missing.txt"), 0);
    EXPECT_NE(DapLastErrorTextGetA().find("missing.txt"), std::string::npos);
}

TEST(DapHandles, MisuseFailsWithATextAndTheLastErrorBelongsToTheThread)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    char byte = 0;
    std::string other;
    // The calls are stored as lambdas and run one at a time in the loop, so each error text is
    // read before the next call can replace it.
    const std::pair<std::function<int()>, const char*> cases[] = {
        {[&] { return DapBufferGet(t.m_cp2In, 1, &byte); }, "not open for reading"},
        {[&] { return DapBufferPut(t.m_cp2Out, 1, &byte); }, "not open for writing"},
        {[&] { return DapHandleOpenA(kBoard + "\\Cp7Out", kDapAccessRead); }, "Cp7Out does not exist"},
        {[&] { return DapHandleOpenA(kBoard + "\\Cp2Out", kDapAccessWrite); }, "can only be read"},
        {[&] { return DapHandleOpenA("\\\\.\\Dap1", kDapAccessWrite); }, "No such device"},
        {[&] { return DapInputAvail(12345); }, "Invalid handle"},
        {[&] { return DapModuleLoadA(t.m_query, "X\\DAPHUBM.DLM", 4, 0); }, "not open for writing"},
        {[&] { return DapHandleQueryA(t.m_query, "NoSuchKey", &other); }, "Unknown query key"},
    };
    for (const auto& [call, error] : cases)
    {
        // Some calls report failure as 0 and others as a negative number; both count here.
        EXPECT_LE(call(), 0);
        EXPECT_NE(DapLastErrorTextGetA().find(error), std::string::npos) << DapLastErrorTextGetA();
    }
    // The marker proves that the new thread really wrote the empty text. That thread made no
    // failing call, while this one still has the error of the last case. The join makes reading
    // the string afterwards free of a race.
    other = "unchanged";
    std::thread([&] { other = DapLastErrorTextGetA(); }).join();
    EXPECT_EQ(other, "");
}

TEST(DapHandles, SlashesStandForBackslashesAndNoBoardMeansNoOpen)
{
    TestBoard t;
    const DapHandle board = DapHandleOpenA("//./Dap0", kDapAccessQuery);
    EXPECT_GT(board, 0);
    EXPECT_NE(DapHandleClose(board), 0);
    // A handle closes once; the second close finds it gone and returns 0.
    EXPECT_EQ(DapHandleClose(board), 0);
    dapsim::RemoveBoard();
    EXPECT_EQ(DapHandleOpenA(kBoard, kDapAccessWrite), 0);
    EXPECT_NE(DapLastErrorTextGetA().find("No DAP board"), std::string::npos);
}

TEST(DapPipes, RecordsAreTakenOnlyWhenWholeAndAnOversizedOneIsSkippedInStep)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    t.DescribeRoutines();
    t.Advance(1.5);
    // A time request written in two parts is answered once its last byte came.
    const auto bytes = DapRecord(dapsim::kHubRoutineId, DapMsg::TimeRequest).Bytes();
    // The whole request is 56 bytes. After the first 20 the board must leave them waiting and
    // answer nothing; the other 36 complete the record.
    ASSERT_EQ(DapBufferPut(t.m_cp2In, 20, bytes.data()), 20);
    t.Board().Sync();
    EXPECT_TRUE(t.HubRecords().empty());
    ASSERT_EQ(DapBufferPut(t.m_cp2In, 36, bytes.data() + 20), 36);
    t.Board().Sync();
    // HubRecords takes the replies out of the pipe, so the single reply expected further down can
    // only belong to the later request.
    EXPECT_EQ(t.HubRecords().size(), 1u);

    // A record claiming an over-long payload is dropped whole; the record after it is still understood.
    DapRecord oversized(dapsim::kHubRoutineId, DapMsg::FireTrigger);
    std::vector<std::uint8_t> payload(10004, 0);
    oversized.SetPayload(payload.data(), payload.size());
    ASSERT_TRUE(WriteRecord(t.m_cp2In, oversized));
    t.Send(dapsim::kHubRoutineId, DapRecord(dapsim::kHubRoutineId, DapMsg::TimeRequest));
    const auto replies = t.HubRecords();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].Is(DapMsg::TimeRequest));
    // The dropped record is reported once on $SysOut, with its payload size.
    const auto lines = t.SysOutLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("10004 bytes is too long"), std::string::npos);
}

TEST(DapPipes, AWriteThatDoesNotFitIsRefusedWhole)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    const int space = DapOutputSpace(t.m_cp2In);
    // The started board already uses 5 * 64 * 1024 = 327680 bytes, so this size leaves exactly 80
    // free.
    t.Board().SetMemorySize(5 * 64 * 1024 + 80);
    EXPECT_EQ(DapOutputSpace(t.m_cp2In), 80);
    std::vector<std::uint8_t> record(86, 0);
    // 86 bytes against 80 free: the call returns -1 rather than a partial count, and the unchanged
    // space below shows that no byte was accepted.
    EXPECT_EQ(DapBufferPut(t.m_cp2In, 86, record.data()), -1);
    EXPECT_NE(DapLastErrorTextGetA().find("memory full"), std::string::npos);
    EXPECT_EQ(DapOutputSpace(t.m_cp2In), 80);
    EXPECT_GT(space, 80);
}

TEST(DapConsole, LinesGetAnswersOnSysOut)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    t.Advance(2.0);
    // Answers are matched by substring, so changing figures such as the free memory don't matter.
    // The lower-case command shows that case is ignored, and no routines run because StartUp was
    // given none.
    const std::pair<const char*, const char*> cases[] = {
        {"TIME", "DAPTIME = 2.000000 s"},
        {"memory", "Free memory: "},
        {"ROUTINES", "0 routines running"},
        {"FOO bar", "Error: unknown command FOO"},
    };
    for (const auto& [command, answer] : cases)
    {
        t.Console(command);
        const auto lines = t.SysOutLines();
        ASSERT_EQ(lines.size(), 1u) << command;
        EXPECT_NE(lines[0].find(answer), std::string::npos) << lines[0];
    }
    // An empty line gets no answer at all, and below only STOP replies, since a START that
    // succeeds is silent.
    t.Console("");
    EXPECT_TRUE(t.SysOutLines().empty());
    t.Console("STOP");
    t.Console("START");
    EXPECT_EQ(t.SysOutLines(), std::vector<std::string>{"Processing stopped"});
}

TEST(DapConsole, StartWithoutAScriptIsRefused)
{
    TestBoard t;
    // StartUp is bypassed because it would load a script; reinitializing and creating just the
    // console pipes leaves the board unconfigured.
    const DapHandle board = DapHandleOpenA(kBoard, kDapAccessWrite);
    DapReinitialize(board);
    ASSERT_NE(DapComPipeCreateA(kBoard + "\\$SysIn"), 0);
    ASSERT_NE(DapComPipeCreateA(kBoard + "\\$SysOut"), 0);
    const DapHandle sysIn = DapHandleOpenA(kBoard + "\\$SysIn", kDapAccessWrite);
    const DapHandle sysOut = DapHandleOpenA(kBoard + "\\$SysOut", kDapAccessRead);
    // Writing the line succeeds even though the command is refused; the refusal comes only as text
    // on $SysOut, once Sync has let the board work.
    ASSERT_NE(DapLinePutA(sysIn, "START"), 0);
    std::string line;
    t.Board().Sync();
    EXPECT_GT(DapLineGetA(sysOut, 497, &line, 0), 0);
    EXPECT_NE(line.find("without a configuration"), std::string::npos);
    EXPECT_FALSE(t.Board().IsStarted());
}

TEST(DapInputWait, TimesOutWithoutInputAndWakesWhenInputComes)
{
    TestBoard t;
    ASSERT_EQ(t.StartUp({}), "");
    // The order matters: Cp2Out is index 0 and $SysOut index 1, so the console's answer must make
    // the wait return 1. A timeout gives -1 and a handle that can't be read gives -2.
    const DapHandle pipes[] = {t.m_cp2Out, t.m_sysOut};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(DapInputWait(pipes, 50), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));

    std::thread writer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            t.Console("TIME");
        });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DapInputWait(pipes, 10000), 1);
    // Well under the 10 s timeout, so the wait was ended by the input and not by running out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    writer.join();
    const DapHandle notReadable[] = {t.m_cp2In};
    EXPECT_EQ(DapInputWait(notReadable, 10), -2);
}

// Reads and writes of odd sizes across the point where taken bytes are released keep every byte in order.
TEST(DapPipes, PipeBufferKeepsOrderAcrossCompaction)
{
    dapsim::CPipeBuffer buffer;
    std::vector<std::uint8_t> written, read;
    // Wraps from 255 to 0, giving a running pattern in which lost or swapped bytes show up.
    std::uint8_t next = 0;
    // Chunk sizes run 7, 36, 181, 906, 432 and so on, always from 1 to 4099, so reads and writes
    // meet the buffer's internal boundaries at uneven places.
    for (std::size_t round = 0, n = 7; round < 400; ++round, n = n * 5 % 4099 + 1)
    {
        std::vector<std::uint8_t> chunk(n);
        for (auto& b : chunk)
            b = next++;
        buffer.Append(chunk.data(), chunk.size());
        written.insert(written.end(), chunk.begin(), chunk.end());
        // Takes about two thirds of what was just added, 5 of the first 7 bytes, so a backlog
        // builds up and reads lag behind writes.
        std::vector<std::uint8_t> out(n * 2 / 3 + 1);
        out.resize(buffer.Take(out.data(), out.size()));
        read.insert(read.end(), out.begin(), out.end());
    }
    std::vector<std::uint8_t> rest(buffer.Size());
    // Asking for 10 bytes more than are held must return only the held count.
    EXPECT_EQ(buffer.Take(rest.data(), rest.size() + 10), rest.size());
    read.insert(read.end(), rest.begin(), rest.end());
    // Makes sure that more than 262144 bytes went through, so the test can't pass on too little
    // data to reach the release of taken bytes.
    EXPECT_GT(written.size(), 4u * 64 * 1024);
    EXPECT_EQ(read, written);
    EXPECT_TRUE(buffer.Empty());
}
