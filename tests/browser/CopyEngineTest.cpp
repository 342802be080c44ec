// Golden texts of copy and export: the table layouts, the average of waveforms recorded at different times,
// quoting, line ends, range edges and cancelling.
#include "browser/CopyEngine.h"
#include "../run_data/RunDataTestSupport.h"
#include "platform/Text.h"
#include "run_data/CreationInfo.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"

#include <ctime>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace kivex_test;

namespace
{
constexpr int kWaveform = 2;
constexpr int kText = 3;

class CopyEngineTest : public ::testing::Test
{
protected:
    CopyEngineTest()
    {
        CCopyHooks hooks;
        hooks.ask = [this](const std::string& text, unsigned) {
            questions.push_back(text);
            const int a = answers.empty() ? IDNO : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return a;
        };
        hooks.chooseFile = [this](const std::string& path) {
            offered.push_back(path);
            return env.app.Dir() / ("out" + std::to_string(offered.size()) + ".csv");
        };
        hooks.setClipboard = [this](const std::string& text) {
            clipboard = text;
            return true;
        };
        engine.SetHooks(hooks);
    }

    CV7Substream* Text(const std::string& name, const std::vector<std::pair<double, std::string>>& marks)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kText, 0, name);
        for (const auto& [t, text] : marks)
            s->AddElementID(StoreText(run, t, text), 0, 0);
        return s;
    }
    CV7Substream* Waves(const std::string& name, const std::vector<std::pair<double, std::vector<float>>>& waves)
    {
        CV7Substream* s = run.GetRootFolder().AddSubstream(kWaveform, 0, name);
        for (const auto& [t, samples] : waves)
            s->AddElementID(StoreWave(run, t, 0.5, samples), 0, 0);
        return s;
    }
    std::string Copy(std::vector<CV7Substream*> streams, CCopyOptions options = {})
    {
        engine.SetSubstreams(streams);
        if (engine.BeginCopy(options))
            while (!engine.Step(1))
            {
            }
        return clipboard;
    }
    std::vector<std::string> Export(std::vector<CV7Substream*> streams, CCopyOptions options = {})
    {
        engine.SetSubstreams(streams);
        if (engine.BeginExport(options))
            while (!engine.Step(1))
            {
            }
        std::vector<std::string> files;
        for (std::size_t i = 1; i <= offered.size(); ++i)
            files.push_back(ReadFile(env.app.Dir() / ("out" + std::to_string(i) + ".csv")));
        return files;
    }

    RunDataEnvironment env;
    CV7RunData run{"Root Folder"};
    CCopyEngine engine{run, {}};
    std::vector<std::string> questions;
    std::vector<int> answers;
    std::vector<std::string> offered;
    std::string clipboard = "untouched";
};

TEST_F(CopyEngineTest, TextStreamWithIDsAndCellsThatNeedQuotes)
{
    CV7Substream* s = Text("Marks", {{1.0, "plain"}, {2.5, "tab\there"}, {3.0, "say \"hi\"\nagain"}});
    CCopyOptions options;
    options.m_bCopyID = 1;
    const std::string expected = "Marks\t\t\n"
                                 "ID\tTime\tText\n" +
                                 std::to_string(s->GetElementID(0)) + "\t1.0000\tplain\n" +
                                 std::to_string(s->GetElementID(1)) + "\t2.5000\t\"tab\there\"\n" +
                                 std::to_string(s->GetElementID(2)) + "\t3.0000\t\"say \"\"hi\"\"\nagain\"\n";
    EXPECT_EQ(expected, Copy({s}, options));
}

TEST_F(CopyEngineTest, SeveralWaveformsAnsweredNoGiveABlockEachAndOneEmptyBlock)
{
    CV7Substream* w = Waves("W", {{1.0, {1, 2}}, {2.0, {3, 4}}, {3.0, {5, 6}}});
    answers = {IDNO};
    const std::string expected = "W\t\tW\t\tW\t\t\" \"\t\" \"\n"
                                 "Time\tValue\tTime\tValue\tTime\tValue\t\" \"\t\" \"\n"
                                 "1.000000\t1.000000\t2.000000\t3.000000\t3.000000\t5.000000\t\" \"\t\" \"\n"
                                 "1.500000\t2.000000\t2.500000\t4.000000\t3.500000\t6.000000\t\" \"\t\" \"\n";
    EXPECT_EQ(expected, Copy({w}));
    EXPECT_EQ(1u, questions.size());
}

TEST_F(CopyEngineTest, AverageAlignsWaveformsOnTheirFirstSampleAndKeepsASingleWaveform)
{
    CV7Substream* w = Waves("W", {{1.0, {1, 2}}, {2.0, {3, 4}}, {3.0, {5, 6}}});
    CV7Substream* one = Waves("One", {{7.0, {9, 8}}});
    answers = {IDYES};
    const std::string expected = "Average Waveform from W selection\t\tOne\t\n"
                                 "Time\tValue\tTime\tValue\n"
                                 "0.000000\t3.000000\t7.000000\t9.000000\n"
                                 "0.500000\t4.000000\t7.500000\t8.000000\n";
    EXPECT_EQ(expected, Copy({w, one}));
}

TEST_F(CopyEngineTest, ElementsStartingExactlyAtTheRangeEdgesAreAllIn)
{
    CV7Substream* s =
        Text("Marks", {{1.0, "a"}, {2.0, "b"}, {2.0, "c"}, {2.0, "d"}, {3.0, "e"}, {4.0, "f"}, {4.0, "g"}});
    int first = -1;
    int last = -1;
    ASSERT_TRUE(CCopyEngine::IndexRange(*s, 2.0, 4.0, first, last));
    EXPECT_EQ(1, first);
    EXPECT_EQ(6, last);
    EXPECT_FALSE(CCopyEngine::IndexRange(*s, 4.5, 9.0, first, last));
}

TEST_F(CopyEngineTest, HistogramBinsStartAtTheLastBinStartBeforeTheRange)
{
    CV7Substream* s = Text("Marks", {{2.2, ""}, {2.7, ""}, {4.1, ""}});
    CV7DisplaySettings d = s->GetDisplaySettings();
    d.m_nPlotType = PLOT_HISTOGRAM;
    s->SetDisplaySettings(d, 0);
    CCopyOptions options;
    options.m_nRangeMode = 2;
    options.m_dFrom = 2.5;
    options.m_dTo = 5.0;
    const std::string copied = Copy({s}, options);
    EXPECT_EQ("Marks\t\nBin Start Time\tBin Count\n2.000000\t2\n3.000000\t0\n4.000000\t1\n", copied);
}

// Bins so narrow that the table would take gigabytes (or more than the machine has) are refused with one
// message, in the copy and in the export; the display draws no more than the same number of bins.
TEST_F(CopyEngineTest, HistogramsOfTooManyBinsAreRefusedWithOneMessage)
{
    struct Case
    {
        double period;
        double last;
    } cases[] = {{1e-7, 3600.0}, {5e-4, 600.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        CV7Substream* s = Text("Marks", {{0.0, ""}, {1.0, ""}, {c.last, ""}});
        CV7DisplaySettings d = s->GetDisplaySettings();
        d.m_nPlotType = PLOT_HISTOGRAM;
        d.m_dHistPeriod = c.period;
        s->SetDisplaySettings(d, 0);
        questions.clear();
        EXPECT_EQ("Marks\t\nBin Start Time\tBin Count\n", Copy({s}));
        ASSERT_EQ(1u, questions.size());
        EXPECT_NE(std::string::npos, questions[0].find("\"Marks\"")) << questions[0];

        questions.clear();
        offered.clear();
        EXPECT_TRUE(Export({s}).empty());
        EXPECT_EQ(1u, questions.size());
        run.GetRootFolder().DeleteAllChildren();
    }
}

// The creation time is the wall-clock time of the recording: its clock and spreadsheet forms, and the long
// recording-start text of the file information, are the same on every machine, whatever its zone.
TEST_F(CopyEngineTest, TimeStampsAndTheRecordingStartDoNotDependOnTheMachinesZone)
{
    CCreationInfo created;
    ASSERT_TRUE(created.Parse("Thu Mar 15 02:07:14 2001"));
    CV7Substream* w = Waves("W", {{0.5679, {1, 2}}});
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"})
    {
        SCOPED_TRACE(zone);
        ScopedEnv tz("TZ", zone);
        tzset();
        engine.SetDocument("/data/run.kvx", "Thu Mar 15 02:07:14 2001\n", created.Get());
        CCopyOptions options;
        options.m_bCopyFileInfo = 1;
        options.m_nTimeFormat = 1;
        EXPECT_EQ("/data/run.kvx\nThursday, March 15, 2001 2:07:14 AM\n"
                  "W\t\nTime\tValue\n02:07:14.5679\t1.000000\n02:07:15.0679\t2.000000\n",
                  Copy({w}, options));
        options.m_bCopyFileInfo = 0;
        options.m_nTimeFormat = 2;
        EXPECT_EQ("W\t\nTime\tValue\n36965.0883630544\t1.000000\n36965.0883688414\t2.000000\n", Copy({w}, options));
    }
    tzset();
}

// Traces without a mark get rows of their own, also after a first mark that refers to no trace; that mark has
// neither a trace nor a latency.
TEST_F(CopyEngineTest, LatencyTrackCopyGivesEveryTraceWithoutAMarkARow)
{
    CV7Substream* waves = Waves("Waves", {{1.0, {0, 0}}, {2.0, {0, 0}}, {3.0, {0, 0}}});
    CV7Substream* track = Text("Track", {});
    CV7DisplaySettings d = track->GetDisplaySettings();
    d.m_nPlotType = PLOT_LATENCY;
    d.m_nLatencyRefID = waves->GetNodeID();
    track->SetDisplaySettings(d, 0);
    track->AddElementID(StoreText(run, 0.5), 0, 0); // before every trace: none to refer to
    auto mark = std::make_unique<CTextElement>(3.02, "");
    mark->SetReferenceID(waves->GetElementID(2));
    track->AddElementID(Store(run, std::move(mark)), 0, 0);
    EXPECT_EQ("Track\t\t\n"
              "Time\tTrace\tLatency (ms) from Waves\n"
              "0.5000\t\t\n"
              "\t1\t\n"
              "\t2\t\n"
              "3.0200\t3\t20.0\n",
              Copy({track}));

    // The waveform of a mark cut from the stream: that mark is on no trace either, not on the trace before it, and
    // the traces after it are numbered as they now stand.
    auto onCut = std::make_unique<CTextElement>(2.02, "");
    onCut->SetReferenceID(waves->GetElementID(1));
    track->AddElementID(Store(run, std::move(onCut)), 0, 0);
    ASSERT_EQ(waves->RemoveElementID(static_cast<std::uint32_t>(waves->GetElementID(1)), 0, 0), 1);
    EXPECT_EQ("Track\t\t\n"
              "Time\tTrace\tLatency (ms) from Waves\n"
              "0.5000\t\t\n"
              "2.0200\t\t\n"
              "\t1\t\n"
              "3.0200\t2\t20.0\n",
              Copy({track}));
}

TEST_F(CopyEngineTest, ExportQuotesTextEndsLinesWithCRLFAndAsksPerStreamWhenSeveral)
{
    CV7Substream* s = Text("Notes", {{1.0, "a,b \"q\"\nnext"}, {2.0, "x"}});
    const std::vector<std::string> files = Export({s});
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("1.0000,\"a,b \"\"q\"\"\nnext\"\r\n2.0000,\"x\"\r\n", files[0]);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(CCopyEngine::DefaultExportPath("", "Notes"), offered[0]);
    // A waveform is a line of sample times and a line of values.
    CV7Substream* waves = Waves("Waves", {{1.0, {0.25f, -1.5f}}, {3.0, {2.0f}}});
    EXPECT_EQ("1.000000,1.500000\r\n0.250000,-1.500000\r\n3.000000\r\n2.000000\r\n", Export({waves}).back());

    CV7Substream* other = Text("Other", {{1.0, "y"}});
    questions.clear();
    answers = {IDYES, IDNO};
    Export({s, other});
    EXPECT_EQ((std::vector<std::string>{"Export the stream \"Notes\"?", "Export the stream \"Other\"?"}), questions);
    EXPECT_EQ("/data/run 3_Notes.CSV", CCopyEngine::DefaultExportPath("/data/run 3.kvx", "Notes"));
    // A stream's name comes from the file: it stays part of the one file name proposed beside the document.
    EXPECT_EQ("/data/run_.._.._etc_cron.d_x.CSV",
              CCopyEngine::DefaultExportPath("/data/run.kvx", "../../etc/cron.d/x"));
    EXPECT_EQ("/data/run_a_b_c.CSV", CCopyEngine::DefaultExportPath("/data/run.kvx", "a\\b\nc"));
}

TEST_F(CopyEngineTest, CancelLeavesTheClipboardEmptyAndNothingToCopyCopiesNothing)
{
    CV7Substream* s = Text("Marks", {{1.0, "a"}, {2.0, "b"}, {3.0, "c"}});
    engine.SetSubstreams({s});
    ASSERT_TRUE(engine.BeginCopy({}));
    EXPECT_FALSE(engine.Step(1));
    engine.Cancel();
    EXPECT_TRUE(engine.Step(1));
    EXPECT_EQ("", clipboard);
    EXPECT_FALSE(engine.IsBusy());

    clipboard = "untouched";
    CCopyOptions selected;
    selected.m_nRangeMode = 0;
    EXPECT_FALSE(engine.BeginCopy(selected)); // "Selected Elements" with nothing selected
    EXPECT_EQ("", clipboard);
}

// "Selected Elements" with nothing selected, or with a selection whose elements have left their stream, says
// that it found nothing and offers no file.
TEST_F(CopyEngineTest, SelectedElementsExportOfNothingSaysSo)
{
    CV7Substream* s = Text("Marks", {{1.0, "a"}, {2.0, "b"}});
    CCopyOptions selected;
    selected.m_nRangeMode = 0;
    const std::list<CStreamCursor> stale{CStreamCursor(s, s->GetElementID(0))};
    s->RemoveElementID(static_cast<std::uint32_t>(s->GetElementID(0)), 0, 0);
    for (const std::list<CStreamCursor>& selection : {std::list<CStreamCursor>(), stale})
    {
        questions.clear();
        engine.SetSelected(selection);
        EXPECT_FALSE(engine.BeginExport(selected));
        EXPECT_EQ(std::vector<std::string>{"No streams elements found in the selected range."}, questions);
        EXPECT_TRUE(offered.empty());
        EXPECT_FALSE(engine.IsBusy());
    }
}
} // namespace

// A recording thread goes on storing into the stream while the export runs its steps.
TEST_F(CopyEngineTest, AnExportOfAGrowingStreamTakesTheElementsPresentWhenItBegins)
{
    CV7Substream* s = Text("Marks", {});
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    std::thread producer([&] {
        for (int i = 0; !stop; ++i)
        {
            const auto lock = run.GetStore().Lock(__LINE__, "test");
            s->AddElementID(StoreText(run, i * 0.01, "mark " + std::to_string(i)), 0, 0);
            ++stored;
        }
    });
    ASSERT_TRUE(WaitFor([&] { return stored > 500; }));
    engine.SetSubstreams({s});
    int present = 0;
    {
        const auto lock = run.GetStore().Lock(__LINE__, "test");
        present = s->GetElementCount();
        ASSERT_TRUE(engine.BeginExport(CCopyOptions{}));
    }
    while (!engine.Step(50))
    {
    }
    stop = true;
    producer.join();
    const std::string file = ReadFile(env.app.Dir() / "out1.csv");
    std::string expected;
    for (int i = 0; i < present; ++i)
        expected += platform::FormatC("%.4f,\"mark %d\"\r\n", i * 0.01, i);
    EXPECT_EQ(file, expected);
    EXPECT_GT(stored, present);
}

// An export of many spikes (here about 12 MB of text) goes to its file as it is made: the file holds every spike,
// in order; a cancelled export leaves the file it would have replaced as it was, with no partial file beside it.
TEST_F(CopyEngineTest, ALargeExportReachesItsFileWholeAndACancelledOneLeavesTheOldFile)
{
    constexpr int kSpikes = 2000;
    const std::vector<float> spike(333, -0.123456f); // 2 ms at 20 kHz
    std::vector<std::pair<double, std::vector<float>>> waves;
    for (int k = 0; k < kSpikes; ++k)
        waves.emplace_back(k * 0.005, spike);
    CV7Substream* s = Waves("Spikes", waves);
    const std::filesystem::path target = env.app.Dir() / "out1.csv";

    const std::string file = Export({s}).at(0);
    std::istringstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines)
    {
        if (lines % 2 == 0)
        {
            ASSERT_NEAR(std::stod(line.substr(0, line.find(','))), lines / 2 * 0.005, 1e-6) << lines;
        }
    }
    EXPECT_EQ(lines, 2 * kSpikes);
    EXPECT_GT(file.size(), 8u << 20);

    offered.clear();
    WriteFile(target.string(), "old");
    engine.SetSubstreams({s});
    ASSERT_TRUE(engine.BeginExport(CCopyOptions{}));
    ASSERT_FALSE(engine.Step(kSpikes * 3 / 4)); // several megabytes written
    engine.Cancel();
    EXPECT_TRUE(engine.Step(1));
    EXPECT_EQ(ReadFile(target.string()), "old");
    int named = 0;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        named += entry.path().filename().string().find("out1") != std::string::npos;
    EXPECT_EQ(named, 1); // no partial file beside it
}
