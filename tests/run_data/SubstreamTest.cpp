#include "RunDataTestSupport.h"

#include "run_data/StreamCursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <random>

using namespace kivex_test;

namespace
{
// A waveform substream of elements starting at the given times, each lasting 0.5 s (51 samples of 10 ms).
struct Timeline
{
    explicit Timeline(const std::vector<double>& starts, int kind = 2) : runData("Root Folder")
    {
        substream = runData.GetRootFolder().AddSubstream(kind, 0, "S");
        for (double start : starts)
        {
            const std::uint32_t id =
                kind == 2 ? StoreWave(runData, start, 0.01, std::vector<float>(51, 1.0f)) : StoreText(runData, start);
            ids.push_back(id);
            substream->AddElementID(id, 0, 0);
        }
    }
    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* substream = nullptr;
    std::vector<std::uint32_t> ids;
};
} // namespace

TEST(Substream, ListsByStartTimeThenID)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Substream* s = runData.GetRootFolder().AddSubstream(3, 0, "Marks");
    std::uint32_t early = StoreText(runData, 1.0), late = StoreText(runData, 2.0), tie = StoreText(runData, 1.0);
    LogWindow window(runData);
    EXPECT_EQ(s->AddElementID(tie, 0, 0), 1);
    EXPECT_EQ(s->AddElementID(late, 0, 0), 1);
    EXPECT_EQ(s->AddElementID(early, 0, 0), 1);
    EXPECT_EQ(s->GetElementIDs(), (std::vector<std::uint32_t>{early, tie, late}));
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::ElementAppended),
                                          static_cast<std::uint16_t>(DocChangeType::ElementAppended),
                                          static_cast<std::uint16_t>(DocChangeType::ElementInserted)}));
    // A duplicate changes nothing and reports the element as modified.
    EXPECT_EQ(s->AddElementID(tie, 0, 0), 0);
    EXPECT_EQ(s->GetElementCount(), 3);
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::ElementModified)}));
    // An element of the other kind is refused with an internal-error report; an unknown ID quietly.
    EXPECT_EQ(s->AddElementID(StoreWave(runData, 0.0, 0.001, {1}), 0, 0), 0);
    EXPECT_TRUE(env.app.App().HasErrorLog());
    EXPECT_EQ(s->AddElementID(999999999, 0, 0), 0);
    EXPECT_EQ(s->IndexOfElementID(late), 2);
    EXPECT_EQ(s->IndexOfElementID(12345678), -1);
}

TEST(Substream, FindElementIndexModes)
{
    Timeline line({1.0, 2.0, 3.0});
    const CV7Substream& s = *line.substream;
    struct Case
    {
        double t;
        FindMode mode;
        int index;
    } cases[] = {
        {2.7, GET_TIME_BEFORE, 1},   {2.2, GET_TIME_AFTER, 1},   {2.7, GET_TIME_AFTER, 2},   {3.7, GET_TIME_AFTER, -1},
        {2.75, GET_TIME_NEAREST, 2}, {2.5, GET_TIME_NEAREST, 1}, {0.5, GET_TIME_BEFORE, -1}, {0.5, GET_TIME_NEAREST, 0},
        {0.5, GET_TIME_AFTER, 0},    {3.0, GET_TIME_BEFORE, 2},  {9.0, GET_TIME_NEAREST, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.FindElementIndex(c.t, c.mode), c.index) << c.t << " mode " << static_cast<int>(c.mode);
    EXPECT_EQ(s.CountFrom(2.2), 2);
    EXPECT_EQ(s.CountInRange(1.2, 3.0), 3); // 1.2 lies inside the first element
    EXPECT_EQ(s.CountInRange(1.6, 3.0), 2);
}

TEST(Substream, TimeSearchAgreesWithALinearScanOnLargeListsAndAfterEdits)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gap(0.0, 0.02);
    std::vector<double> starts;
    double t = 0.0;
    for (int i = 0; i < 600; ++i)
        starts.push_back(t += (i % 50 == 0 ? 0.0 : gap(random))); // some equal starts
    Timeline line(starts, 3);
    CV7Substream& s = *line.substream;
    auto check = [&](int rounds) {
        std::uniform_real_distribution<double> when(-0.5, t + 0.5);
        for (int r = 0; r < rounds; ++r)
        {
            const double probe = r % 7 == 0 ? s.GetElement(r % s.GetElementCount())->GetStartTime() : when(random);
            int expected = -1;
            for (int i = 0; i < s.GetElementCount(); ++i)
                if (s.GetElement(i)->GetStartTime() <= probe)
                    expected = i;
            const int found = s.FindElementIndex(probe, GET_TIME_BEFORE);
            // Among elements of equal start any may be met; all of them start at or before the time.
            ASSERT_TRUE(found == expected ||
                        (found >= 0 && s.GetElement(found)->GetStartTime() == s.GetElement(expected)->GetStartTime()))
                << probe;
        }
    };
    check(400);
    // Moving an element in time behind the list's back leaves stale hints; answers stay right once resorted.
    auto& mark = static_cast<CTextElement&>(*s.GetElement(100));
    line.runData.SetTextElementTime(mark.GetID(), t + 1.0);
    s.RemoveElementRange(10, 20, 0, 0);
    check(400);
}

// A paste adds many IDs to a stream at once: its own (each a duplicate) or another stream's, falling between its
// elements. Each finds its place in time order without scanning the stream: an hour of spikes pastes at once
// instead of freezing the window for minutes.
TEST(Substream, PastingManyElementsBetweenOrOntoTheListedOnesKeepsTheOrderAndTakesNoScanEach)
{
#if defined(KIVEX_SANITIZED)
    // Under a sanitizer every moved byte is checked (the address sanitizer took over a minute for the whole
    // hour): the order is what such a build can test.
    constexpr int kCount = 20000;
#else
    constexpr int kCount = 200000;
#endif
    std::vector<double> starts;
    for (int i = 0; i < kCount; ++i)
        starts.push_back(i * 0.01);
    Timeline line(starts, 3);
    CV7Substream& s = *line.substream;
    std::list<std::uint32_t> between;
    for (int i = kCount - 1; i >= 0; i -= 2)
        between.push_back(StoreText(line.runData, i * 0.01 + (i % 4 == 1 ? 0.0 : 0.005)));
    const std::list<std::uint32_t> own(line.ids.begin(), line.ids.end());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(s.AddElementIDs(own, 0, 0), 0);
    EXPECT_EQ(s.AddElementIDs(between, 0, 0), kCount / 2);
    // A scan from the end for each took minutes; the bound only catches that.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    }
    ASSERT_EQ(s.GetElementCount(), kCount + kCount / 2);
    for (int i = 1; i < s.GetElementCount(); ++i)
    {
        const CStreamElement* a = s.GetElement(i - 1);
        const CStreamElement* b = s.GetElement(i);
        ASSERT_TRUE(a->GetStartTime() < b->GetStartTime() ||
                    (a->GetStartTime() == b->GetStartTime() && a->GetID() < b->GetID()))
            << i;
    }
}

// A paste into interleaving times (or a combine) lists IDs out of time order. Each element is still found by its
// ID without a walk along the list: Select All steps a cursor through 200,000 such elements, one look-up a step.
TEST(Substream, ElementsListedOutOfIDOrderAreFoundWithoutAScan)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kCount = 20000;
#else
    constexpr int kCount = 100000;
#endif
    std::vector<double> starts;
    for (int i = 0; i < kCount; ++i)
        starts.push_back(i * 0.01);
    Timeline line(starts, 3);
    CV7Substream& s = *line.substream;
    std::list<std::uint32_t> between;
    for (int i = kCount - 1; i >= 0; --i) // later IDs, earlier times: every other entry is out of ID order
        between.push_back(StoreText(line.runData, i * 0.01 + (i % 3 == 0 ? 0.0 : 0.005)));
    ASSERT_EQ(s.AddElementIDs(between, 0, 0), kCount);
    const double began = ThreadCpuSeconds();
    CStreamCursor cursor(&s, static_cast<int>(s.GetElementID(0)));
    int steps = 0;
    while (cursor.MoveNext())
        ASSERT_EQ(cursor.GetIndex(), ++steps);
    const double walk = ThreadCpuSeconds() - began;
    EXPECT_EQ(steps, 2 * kCount - 1);
    // A scan for each took minutes (5 s holds of the lock for each piece of Select All); the bound only catches that.
    if (kivex_test::kTimeBoundsHold)
    {
        EXPECT_LT(walk, 5.0);
    }
    // An element the stream does not list is not found, also when it falls among the listed ones; one gone from
    // the store is still found by its entry.
    EXPECT_EQ(s.IndexOfElementID(StoreText(line.runData, 0.005)), -1);
    EXPECT_EQ(s.IndexOfElementID(StoreText(line.runData, 0.01)), -1);
    const std::uint32_t gone = s.GetElementID(7);
    std::vector<std::uint32_t> keep;
    line.runData.GetStore().ForEachElement([&](const CStreamElement& e) {
        if (e.GetID() != gone)
            keep.push_back(e.GetID());
    });
    ASSERT_EQ(line.runData.GetStore().RemoveElementsNotIn(keep), 1);
    EXPECT_EQ(s.IndexOfElementID(gone), 7);
}

TEST(Substream, ValueWindowsAndBins)
{
    Timeline line({0.5, 0.7, 2.1});
    std::vector<int> bins;
    line.substream->CountPerBin(0.0, 3.0, 1.0, bins);
    EXPECT_EQ(bins, (std::vector<int>{2, 0, 1}));
    for (double width : {0.0, -1.0, std::nan("")})
    {
        const int before = line.env.app.App().GetSettingInt("Debug", "Number", 0);
        line.substream->CountPerBin(0.0, 3.0, width, bins);
        EXPECT_TRUE(bins.empty()) << width;
        EXPECT_EQ(line.env.app.App().GetSettingInt("Debug", "Number", 0), before + 1) << width;
    }
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(line.substream->GetElementIDsInWindow(ids, 0.0, 1.0, 0.5, 1.5), 2);
    EXPECT_EQ(line.substream->GetElementIDsInWindow(ids, 0.0, 1.0, 2.0, 3.0), 0);
    CV7DisplaySettings settings = line.substream->GetDisplaySettings();
    settings.m_nPlotType = PLOT_HISTOGRAM;
    line.substream->SetDisplaySettings(settings, 0);
    EXPECT_EQ(line.substream->GetElementIDsInWindow(ids, 0.0, 3.0, -1e9, 1e9), 0);
}

TEST(Substream, RemovalResortAndDescription)
{
    Timeline line({1.0, 2.0, 3.0}, 3);
    CV7Substream& s = *line.substream;
    EXPECT_EQ(s.GetDescription(), "(3 items) First 1.0000  Last: 3.0000");
    LogWindow window(line.runData);
    EXPECT_EQ(s.RemoveElementID(123456789, 1, 1), 0); // not listed: nothing removed, recorded or said
    EXPECT_TRUE(window.log.IsEmpty());
    EXPECT_TRUE(line.runData.GetUndoManager().GetRecords().empty());

    EXPECT_TRUE(line.runData.SetTextElementTime(line.ids[0], 2.5));
    EXPECT_EQ(s.GetElementIDs(), (std::vector<std::uint32_t>{line.ids[1], line.ids[0], line.ids[2]}));
    EXPECT_FALSE(line.runData.SetTextElementTime(123456789, 1.0));

    EXPECT_EQ(s.RemoveElementRange(2, 1, 0, 0), 0);
    EXPECT_TRUE(line.env.app.App().HasErrorLog());
    EXPECT_EQ(s.RemoveAllElements(0, 0), 3);
    EXPECT_EQ(s.GetDescription(), "(empty)");
    EXPECT_EQ(s.GetFirstStartTime(), 0.0);
}

TEST(Substream, FrequencyAndLatency)
{
    Timeline line({1.0, 1.0, 1.5});
    CV7Substream& s = *line.substream;
    EXPECT_EQ(s.GetElement(0)->GetFrequency(s), 0.0);
    EXPECT_EQ(s.GetElement(1)->GetFrequency(s), 0.0); // same start: 0, not infinity
    EXPECT_DOUBLE_EQ(s.GetElement(2)->GetFrequency(s), 2.0);

    CV7Substream* marks = line.runData.GetRootFolder().AddSubstream(3, 0, "Marks");
    const std::uint32_t mark = StoreText(line.runData, 1.6);
    marks->AddElementID(mark, 0, 0);
    CV7DisplaySettings settings = marks->GetDisplaySettings();
    settings.m_nLatencyRefID = s.GetNodeID();
    marks->SetDisplaySettings(settings, 0);
    int index = 0;
    EXPECT_NEAR(marks->GetElement(0)->GetLatency(*marks, &index), 0.1, 1e-12);
    EXPECT_EQ(index, 2);
    // By reference ID rather than by time.
    marks->GetElement(0)->SetReferenceID(static_cast<int>(line.ids[0]));
    EXPECT_NEAR(marks->GetElement(0)->GetLatency(*marks, &index), 0.6, 1e-12);
    EXPECT_EQ(index, 0);
    // While its own element is out of the reference stream (cut), a mark has no latency, not one measured from
    // another element; back in the stream (pasted, undone), it has its latency again.
    ASSERT_EQ(s.RemoveElementID(line.ids[0], 0, 0), 1);
    EXPECT_EQ(marks->GetElement(0)->GetLatency(*marks, &index), -1.0);
    EXPECT_EQ(index, -1);
    s.AddElementID(line.ids[0], 0, 0);
    EXPECT_NEAR(marks->GetElement(0)->GetLatency(*marks, &index), 0.6, 1e-12);
    EXPECT_EQ(index, 0);
    // A reference that names a folder, or nothing, gives -1.
    settings.m_nLatencyRefID = line.runData.GetRootFolder().GetNodeID();
    marks->SetDisplaySettings(settings, 0);
    EXPECT_EQ(marks->GetElement(0)->GetLatency(*marks, &index), -1.0);
    EXPECT_EQ(index, -1);
}

TEST(Substream, ConstructionDefaultsFollowTheName)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder& root = runData.GetRootFolder();
    CV7Substream* discriminator = root.AddSubstream(2, 0, "Discriminator 1");
    EXPECT_EQ(discriminator->GetDisplaySettings().m_nPlotType, PLOT_FREQUENCY);
    EXPECT_EQ(discriminator->GetDisplaySettings().m_nLatencyRefID, discriminator->GetNodeID());
    EXPECT_EQ(root.AddSubstream(2, 0, "All Responses")->GetDisplaySettings().m_bAutoOpen, 1);
    CV7Substream* text = root.AddSubstream(3, 0, "Notes");
    EXPECT_EQ(text->GetDisplaySettings().m_nPointStyle, -1);
    EXPECT_EQ(text->GetDisplaySettings().m_bAutoOpen, 0);
    EXPECT_NE(text->GetDisplaySettings().m_crPlotColor, discriminator->GetDisplaySettings().m_crPlotColor);
}

TEST(Substream, EqualDisplaySettingsRaiseNoChange)
{
    Timeline line({1.0});
    LogWindow window(line.runData);
    CV7DisplaySettings settings = line.substream->GetDisplaySettings();
    settings.m_bHide = 1;
    line.substream->SetDisplaySettings(settings, 1);
    EXPECT_TRUE(window.log.IsEmpty());
    settings.m_strUnits = "VOLTS";
    line.substream->SetDisplaySettings(settings, 1);
    EXPECT_EQ(window.TakeTypes(),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(DocChangeType::DisplayPropertiesChanged)}));
}
