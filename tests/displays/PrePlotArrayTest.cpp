#include "displays/PrePlotArray.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
class PrePlotArrayTest : public ::testing::Test
{
protected:
    int Reports() { return m_env.App().GetSettingInt("Debug", "Number", 0); }

    kivex_test::AppEnvironment m_env;
};

std::vector<std::pair<double, double>> Points(const CPrePlotArray& a)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < a.GetCount(); ++i)
        p.emplace_back(a.GetTime(i), a.GetValue(i));
    return p;
}
using PointList = std::vector<std::pair<double, double>>;
} // namespace

TEST_F(PrePlotArrayTest, PlainPointsTrackRangeAndIDs)
{
    CPrePlotArray a;
    EXPECT_EQ(a.GetStart(), -1.0);
    EXPECT_EQ(a.GetEnd(), -1.0);
    EXPECT_EQ(a.GetMinValue(), 0.0);
    EXPECT_EQ(a.GetMaxValue(), 0.0);

    a.AddPoint(5.0, 2.0, 11);
    a.AddPoint(3.0, -4.0, 0);
    a.AddPoint(7.0, 9.0, 12);
    EXPECT_EQ(a.GetStart(), 3.0);
    EXPECT_EQ(a.GetEnd(), 7.0);
    EXPECT_EQ(a.GetMinValue(), -4.0);
    EXPECT_EQ(a.GetMaxValue(), 9.0);
    EXPECT_EQ(a.GetElementIDs(), (std::vector<std::uint32_t>{11, 12}));
    EXPECT_EQ(a.GetPointMatrix(), (std::vector<double>{5, 2, 3, -4, 7, 9}));

    for (int i : {3, 4, -1})
    {
        EXPECT_EQ(a.GetTime(i), 0.0) << i;
        EXPECT_EQ(a.GetValue(i), 0.0) << i;
        a.SetValue(i, 99.0);
    }
    EXPECT_EQ(a.GetCount(), 3);
}

TEST_F(PrePlotArrayTest, CopiesAreDeep)
{
    CPrePlotArray a;
    a.AddPoint(1.0, 1.0, 7);
    CPrePlotArray b = a;
    b.SetValue(0, 5.0);
    b.AddPoint(2.0, 2.0, 8);
    EXPECT_EQ(a.GetValue(0), 1.0);
    EXPECT_EQ(a.GetCount(), 1);
    a = a;
    EXPECT_EQ(a.GetCount(), 1);
}

TEST_F(PrePlotArrayTest, HistogramBuildsStaircaseOnDemand)
{
    CPrePlotArray a;
    a.SetHistogram(10.0, 0.5);
    a.AddToHistogram(9.9); // before the first bin
    EXPECT_EQ(a.GetCount(), 0);
    a.AddToHistogram(11.6); // bin 3
    EXPECT_EQ(Points(a),
              (PointList{{10.0, 0}, {10.5, 0}, {10.5, 0}, {11.0, 0}, {11.0, 0}, {11.5, 0}, {11.5, 1}, {12.0, 1}}));
    a.AddToHistogram(10.2);
    a.AddToHistogram(11.9);
    EXPECT_EQ(a.GetValue(0), 1.0);
    EXPECT_EQ(a.GetValue(1), 1.0);
    EXPECT_EQ(a.GetValue(6), 2.0);
    EXPECT_EQ(a.GetValue(7), 2.0);
    EXPECT_EQ(a.GetMaxValue(), 0.0); // counting does not keep the value range
    EXPECT_EQ(Reports(), 0);
}

TEST_F(PrePlotArrayTest, HistogramRefusesUnusableBins)
{
    struct Case
    {
        double width;
        double time;
    };
    for (const Case c : {Case{0.0, 1.0}, Case{-1.0, 5.0}, Case{NAN, 1.0}, Case{1e-9, 1e6}, Case{1.0, NAN}})
    {
        const int before = Reports();
        CPrePlotArray a;
        a.SetHistogram(0.0, c.width);
        for (int i = 0; i < 3; ++i)
            a.AddToHistogram(c.time);
        EXPECT_EQ(a.GetCount(), 0) << c.width;
        EXPECT_EQ(Reports() - before, 1) << c.width; // once per array, not once per event
    }
}

TEST_F(PrePlotArrayTest, DecimationBucketsFollowResolution)
{
    // 1 s buckets, 0.1 s samples: the first bucket runs to the next resolution boundary, later ones cover
    // half a resolution interval each and keep their own minimum and maximum.
    CPrePlotArray a;
    a.SetDecimation(1.0);
    std::vector<float> s(20);
    for (int i = 0; i < 20; ++i)
        s[i] = static_cast<float>(i % 10 == 0 ? -i : i);
    a.AddDecimated(s.data(), 20, 0.0, 0.1);
    EXPECT_EQ(Points(a), (PointList{{0, -0.0}, {0, 9}, {1, -10}, {1, 14}, {1, 15}, {1, 19}}));
    EXPECT_EQ(a.GetStart(), 0.0);
    EXPECT_DOUBLE_EQ(a.GetEnd(), 2.0);
    EXPECT_EQ(a.GetMinValue(), -10.0);
    EXPECT_EQ(a.GetMaxValue(), 19.0);
}

TEST_F(PrePlotArrayTest, DecimationBlocksJoinOrOpenBuckets)
{
    const float one[] = {1.0f, 2.0f};
    const float two[] = {-3.0f, 0.5f};
    // Second block inside the same resolution interval as the end of the first: one bucket.
    CPrePlotArray joined;
    joined.SetDecimation(1.0);
    joined.AddDecimated(one, 2, 0.1, 0.1);
    joined.AddDecimated(two, 2, 0.3, 0.1);
    EXPECT_EQ(Points(joined), (PointList{{0, -3}, {0, 2}}));
    // Second block in a later interval: a bucket of its own.
    CPrePlotArray split;
    split.SetDecimation(1.0);
    split.AddDecimated(one, 2, 0.1, 0.1);
    split.AddDecimated(two, 2, 2.2, 0.1);
    EXPECT_EQ(Points(split), (PointList{{0, 1}, {0, 2}, {2, -3}, {2, 0.5}}));
    EXPECT_EQ(Reports(), 0);
}

TEST_F(PrePlotArrayTest, DecimationKeepsExtremesOfRandomBlocks)
{
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    CPrePlotArray a;
    a.SetDecimation(0.013);
    float lo = 1e9f, hi = -1e9f;
    double t = 0.37;
    for (int block = 0; block < 50; ++block)
    {
        std::vector<float> s(1 + block * 37 % 500);
        for (float& v : s)
        {
            v = noise(rng);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        a.AddDecimated(s.data(), static_cast<int>(s.size()), t, 0.0001);
        t += s.size() * 0.0001 + (block % 7 == 0 ? 0.05 : 0.0);
    }
    ASSERT_EQ(a.GetCount() % 2, 0);
    double seenLo = 1e9, seenHi = -1e9;
    for (int i = 0; i < a.GetCount(); i += 2)
    {
        EXPECT_EQ(a.GetTime(i), a.GetTime(i + 1));
        EXPECT_LE(a.GetValue(i), a.GetValue(i + 1));
        seenLo = std::min(seenLo, a.GetValue(i));
        seenHi = std::max(seenHi, a.GetValue(i + 1));
        if (i > 0)
        {
            EXPECT_LE(a.GetTime(i - 1), a.GetTime(i));
        }
    }
    EXPECT_EQ(seenLo, lo);
    EXPECT_EQ(seenHi, hi);
    EXPECT_EQ(a.GetMinValue(), lo);
    EXPECT_EQ(a.GetMaxValue(), hi);
}

TEST_F(PrePlotArrayTest, DecimationMisuseIsReportedAndTouchesNothing)
{
    const float s[] = {1.0f, 2.0f};
    CPrePlotArray plain;
    plain.AddPoint(0.0, 5.0);
    plain.AddDecimated(s, 2, 0.0, 0.1); // not decimated
    EXPECT_EQ(Points(plain), (PointList{{0, 5}}));
    EXPECT_EQ(Reports(), 1);

    CPrePlotArray odd;
    odd.SetDecimation(1.0);
    odd.AddPoint(0.0, 1.0); // no longer whole buckets
    odd.AddDecimated(s, 2, 0.0, 0.1);
    odd.AddDecimated(s, 0, 0.0, 0.1); // an empty block does nothing, not even a report
    EXPECT_EQ(odd.GetCount(), 1);
    EXPECT_EQ(Reports(), 2);

    CPrePlotArray twice;
    twice.SetDecimation(1.0);
    twice.SetDecimation(2.0);
    EXPECT_EQ(Reports(), 3);
    twice.AddDecimated(s, 2, 0.0, 0.0); // no usable sample period
    EXPECT_EQ(twice.GetCount(), 0);
    EXPECT_EQ(Reports(), 4);
}

TEST_F(PrePlotArrayTest, PointsByIDAndRectangles)
{
    CPrePlotArray a;
    a.AddPoint(1.0, 1.0, 5);
    a.AddPoint(2.0, 4.0, 6);
    a.AddPoint(3.0, 2.0, 7);
    EXPECT_EQ(a.SetPointByID(2.5, 3.0, 6), 1);
    EXPECT_EQ(a.SetPointByID(9.0, 9.0, 99), 0);
    EXPECT_EQ(Points(a), (PointList{{1, 1}, {2.5, 3}, {3, 2}}));

    EXPECT_EQ(a.FindPointInRect(2.0, 3.0, 2.0, 3.0), 1);
    EXPECT_EQ(a.FindPointInRect(3.5, 9.0, 0.0, 9.0), -1);
    EXPECT_EQ(a.FindPointInRect(0.0, 0.5, 0.0, 9.0), -1);
    std::set<std::uint32_t> ids;
    a.CollectIDsInRect(ids, 1.0, 3.0, 1.5, 5.0);
    EXPECT_EQ(ids, (std::set<std::uint32_t>{6, 7}));

    // Points added after a look-up are found too; of two points of one element the first moves.
    a.AddPoint(4.0, 1.0, 8);
    a.AddPoint(5.0, 1.0, 8);
    EXPECT_EQ(a.SetPointByID(4.5, 2.0, 8), 1);
    EXPECT_EQ(Points(a), (PointList{{1, 1}, {2.5, 3}, {3, 2}, {4.5, 2}, {5, 1}}));
    // A new grid forgets the elements.
    a.Resample(0.0, 4.0, 5, false);
    EXPECT_EQ(a.SetPointByID(1.0, 1.0, 6), 0);
}

TEST_F(PrePlotArrayTest, ResampleKeepsValuesOnAValidGrid)
{
    CPrePlotArray a;
    a.Resample(0.0, 4.0, 5, true); // no grid yet: no data
    EXPECT_EQ(Points(a), (PointList{{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}}));
    a.FillRange(0.9, 2.5, 7.0);
    EXPECT_EQ(a.ValueAt(1.5), 7.0);
    EXPECT_EQ(a.ValueAt(4.5), -1.0);
    a.Resample(0.0, 4.0, 9, true);
    EXPECT_EQ(a.GetValue(3), 7.0); // t = 1.5
    EXPECT_EQ(a.GetValue(7), -1.0);
    // A one-point grid reaches from its point to its end: a range starting past the point fills nothing.
    CPrePlotArray one;
    one.Resample(0.0, 4.0, 1, false);
    one.FillRange(4.0, 4.0, 7.0);
    EXPECT_EQ(Points(one), (PointList{{0, -1}}));
    one.FillRange(0.0, 4.0, 7.0);
    EXPECT_EQ(Points(one), (PointList{{0, 7}}));
    const int before = Reports();
    a.Resample(4.0, 4.0, 3, false);
    EXPECT_EQ(Reports(), before + 1);
    EXPECT_EQ(a.GetCount(), 9);
}

// A graph shown the points keeps those unchanged since and is handed the rest: every change in place lowers
// the count it keeps to the first point changed, appending does not.
TEST_F(PrePlotArrayTest, ShownPointsStayUntilChangedInPlace)
{
    struct Case
    {
        const char* what;
        std::function<void(CPrePlotArray&)> change;
        int kept;
    } cases[] = {
        {"appended", [](CPrePlotArray& a) { a.AddPoint(20, 1, 99); }, 10},
        {"moved by ID", [](CPrePlotArray& a) { a.SetPointByID(7.5, 2, 8); }, 7},
        {"value set", [](CPrePlotArray& a) { a.SetValue(4, 3); }, 4},
        {"time set", [](CPrePlotArray& a) { a.SetTime(9, 3); }, 9},
        {"shrunk", [](CPrePlotArray& a) { a.SetSize(6); }, 6},
        {"grown", [](CPrePlotArray& a) { a.SetSize(12); }, 10},
        {"cleared", [](CPrePlotArray& a) { a.ClearPoints(); }, 0},
        {"resampled", [](CPrePlotArray& a) { a.Resample(0, 9, 10, false); }, 0},
    };
    for (const Case& c : cases)
    {
        CPrePlotArray a;
        EXPECT_EQ(a.GetShownUnchanged(), 0) << c.what; // never shown
        for (int i = 0; i < 10; ++i)
            a.AddPoint(i, i, i + 1);
        a.MarkShown();
        c.change(a);
        EXPECT_EQ(a.GetShownUnchanged(), c.kept) << c.what;
        a.MarkShown();
        EXPECT_EQ(a.GetShownUnchanged(), a.GetCount()) << c.what;
    }

    // A histogram counts into its last bin, a decimation extends its last bucket: both change shown points.
    CPrePlotArray histogram;
    histogram.SetHistogram(0.0, 1.0);
    for (double t : {0.5, 2.5, 3.5})
        histogram.AddToHistogram(t);
    histogram.MarkShown();
    histogram.AddToHistogram(2.7);
    EXPECT_EQ(histogram.GetShownUnchanged(), 4); // bin 2's two points
    CPrePlotArray decimated;
    decimated.SetDecimation(1.0);
    const std::vector<float> samples(30, 1.0f);
    decimated.AddDecimated(samples.data(), 30, 0.0, 0.1);
    const int buckets = decimated.GetCount();
    decimated.MarkShown();
    decimated.AddDecimated(samples.data(), 1, 3.0, 0.1);
    EXPECT_EQ(decimated.GetShownUnchanged(), buckets - 2);
}
