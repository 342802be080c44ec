// The older stream model's own behaviour: sorted insertion, the waveform statistics kept incrementally, the
// time lookup, and the Forster and SON bins.
#include "TestSupport.h"
#include "run_data/V7RunData.h"
#include "run_data/WaveformElement.h"
#include "run_data/conversion/ForsterBin.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/OlderTreeConversion.h"
#include "run_data/conversion/SONBin.h"
#include "run_data/conversion/WaveformStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{

// Streams never delete elements when they are destroyed, and child streams never do: the test keeps the
// elements it makes and only removes from child streams.
class OlderModelTest : public ::testing::Test
{
protected:
    CWaveformElement* Wave(double start, std::vector<float> samples, double period = 0.001)
    {
        auto element = std::make_unique<CWaveformElement>();
        element->SetTimebase(start, period, -1.0, 0.0, -1);
        element->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
        m_elements.push_back(std::move(element));
        return m_elements.back().get();
    }

    static std::vector<float> SamplesOf(const CWaveformElement* waveform)
    {
        return std::vector<float>(waveform->GetSamples(), waveform->GetSamples() + waveform->GetCount());
    }

    // Statistics as a fresh stream of the same waveforms computes them from scratch.
    static void ExpectSameAsRebuilt(CWaveformStream& kept)
    {
        CWaveformStream root(nullptr, "root", 0, "");
        CWaveformStream rebuilt(&root, "rebuilt", 0, "");
        for (CStreamElement* element : kept.GetElements())
            rebuilt.InsertElement(element, false);
        ASSERT_EQ(kept.GetAverageWaveform() != nullptr, rebuilt.GetAverageWaveform() != nullptr);
        if (!rebuilt.GetAverageWaveform())
            return;
        const std::vector<float> average = SamplesOf(rebuilt.GetAverageWaveform());
        const std::vector<float> deviation = SamplesOf(rebuilt.GetSDWaveform());
        const std::vector<float> keptAverage = SamplesOf(kept.GetAverageWaveform());
        const std::vector<float> keptDeviation = SamplesOf(kept.GetSDWaveform());
        for (std::size_t i = 0; i < average.size(); ++i)
        {
            EXPECT_NEAR(keptAverage[i], average[i], 1e-4) << i;
            EXPECT_NEAR(keptDeviation[i], deviation[i], 1e-3) << i;
        }
        EXPECT_EQ(kept.GetMinLength(), rebuilt.GetMinLength());
        EXPECT_EQ(kept.GetMaxLength(), rebuilt.GetMaxLength());
        EXPECT_NEAR(kept.GetMeanSD(), rebuilt.GetMeanSD(), 1e-4);
    }

    kivex_test::AppEnvironment m_env;
    std::vector<std::unique_ptr<CWaveformElement>> m_elements;
};

// A child stream neither owns nor deletes its elements, so the test's own list keeps them.
class ChildOf
{
public:
    ChildOf() : root(nullptr, "root", 0, ""), child(&root, "child", 0, "") {}
    CWaveformStream root;
    CWaveformStream child;
};

TEST_F(OlderModelTest, IncrementalStatisticsEqualRebuiltOnes)
{
    ChildOf streams;
    CWaveformStream& stream = streams.child;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> length(1, 12);
    std::normal_distribution<float> value(0.0f, 1.0f);
    for (int round = 0; round < 200; ++round)
    {
        if (stream.GetCount() > 3 && random() % 3 == 0)
        {
            stream.RemoveAt(stream.GetPositionAt(static_cast<int>(random() % stream.GetCount())));
        }
        else
        {
            std::vector<float> samples(static_cast<std::size_t>(length(random)));
            for (float& v : samples)
                v = value(random);
            stream.InsertElement(Wave(round * 0.01, samples), true);
        }
        if (round % 10 == 0)
            ExpectSameAsRebuilt(stream);
        // Read once, the statistics then follow each change by themselves.
        stream.GetAverageWaveform();
        stream.GetMinLength();
    }
}

TEST_F(OlderModelTest, LengthsStayCurrentUntilTheOnlyLongestOrShortestGoes)
{
    ChildOf streams;
    CWaveformStream& stream = streams.child;
    stream.InsertElement(Wave(0, {1, 2, 3, 4}), true);
    stream.InsertElement(Wave(1, {1, 2, 3, 4}), true);
    stream.InsertElement(Wave(2, {1, 2}), true);
    stream.InsertElement(Wave(3, {5}), true);
    EXPECT_EQ(stream.GetMaxLength(), 4);
    EXPECT_EQ(stream.GetMinLength(), 1);
    stream.RemoveAt(stream.GetPositionAt(0)); // one of two longest
    EXPECT_FALSE(stream.IsMinMaxStale());
    stream.RemoveAt(stream.GetPositionAt(0)); // the only longest left
    EXPECT_TRUE(stream.IsMinMaxStale());
    EXPECT_EQ(stream.GetMaxLength(), 2);
    stream.RemoveAt(stream.FindByID(stream.GetLastElement()->GetID())); // the only shortest
    EXPECT_TRUE(stream.IsMinMaxStale());
    EXPECT_EQ(stream.GetMinLength(), 2);
}

TEST_F(OlderModelTest, ALongerWaveformRebuildsTheAverageOverTheNewLength)
{
    ChildOf streams;
    CWaveformStream& stream = streams.child;
    EXPECT_EQ(stream.GetAverageWaveform(), nullptr);
    EXPECT_EQ(stream.GetMeanSD(), 0.0);
    stream.InsertElement(Wave(0, {2, 4}), true);
    ASSERT_TRUE(stream.GetAverageWaveform());
    stream.InsertElement(Wave(1, {4, 8, 6}), true);
    EXPECT_TRUE(stream.IsAverageStale());
    EXPECT_EQ(SamplesOf(stream.GetAverageWaveform()), (std::vector<float>{3, 6, 6}));
    // Reached by one waveform only, the last index has no deviation.
    EXPECT_EQ(stream.GetSDWaveform()->GetSamples()[2], 0.0f);
    EXPECT_NEAR(stream.GetSDWaveform()->GetSamples()[0], std::sqrt(2.0), 1e-6);
}

TEST_F(OlderModelTest, SortedInsertionKeepsEqualStartsInInsertionOrder)
{
    ChildOf streams;
    CWaveformStream& stream = streams.child;
    CWaveformElement* a = Wave(1.0, {1});
    CWaveformElement* b = Wave(1.0, {1});
    CWaveformElement* early = Wave(0.5, {1});
    stream.InsertElement(a, true);
    stream.InsertElement(b, true);
    stream.InsertElement(early, true);
    EXPECT_EQ(std::vector<CStreamElement*>(stream.GetElements().begin(), stream.GetElements().end()),
              (std::vector<CStreamElement*>{early, a, b}));
}

TEST_F(OlderModelTest, TimeLookupFindsTheElementOrItsNeighbour)
{
    ChildOf streams;
    CWaveformStream& stream = streams.child;
    // Waveforms of 10 samples of 1 ms: [1.000, 1.009], [2.000, 2.009], [3.000, 3.009].
    for (double start : {1.0, 2.0, 3.0})
        stream.InsertElement(Wave(start, std::vector<float>(10, 0.0f)), true);
    auto startOf = [&](CStream::Position position) {
        return position == stream.GetEndPosition() ? -1.0 : (*position)->GetStartTime();
    };
    struct Case
    {
        double time;
        FindMode mode;
        double found;
    };
    const Case cases[] = {
        {2.005, GET_TIME_BEFORE, 2.0}, {1.5, GET_TIME_BEFORE, 1.0},  {1.5, GET_TIME_AFTER, 2.0},
        {1.2, GET_TIME_NEAREST, 1.0},  {1.9, GET_TIME_NEAREST, 2.0}, {0.5, GET_TIME_BEFORE, -1.0},
        {0.5, GET_TIME_NEAREST, 1.0},  {9.0, GET_TIME_AFTER, -1.0},  {9.0, GET_TIME_NEAREST, 3.0},
        {3.0, GET_TIME_AFTER, 3.0},
    };
    // Twice: the second pass starts from cached positions.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(startOf(stream.FindElementByTime(c.time, c.mode)), c.found) << c.time;
    // With point elements a waveform is only its start.
    stream.SetPointElements(true);
    EXPECT_DOUBLE_EQ(startOf(stream.FindElementByTime(2.005, GET_TIME_AFTER)), 3.0);
}

TEST_F(OlderModelTest, NamesBeginningWithDiscriminatorMakePointStreams)
{
    CWaveformStream discriminator(nullptr, "Discriminator 2", 0, "mV");
    CWaveformStream other(nullptr, "My Discriminator", 0, "");
    CWaveformStream child(&discriminator, "Bin", 0, "ignored");
    EXPECT_TRUE(discriminator.GetPointElements());
    EXPECT_FALSE(other.GetPointElements());
    EXPECT_TRUE(child.GetPointElements());
    EXPECT_EQ(child.GetUnits(), "mV");
    EXPECT_EQ(discriminator.GetPointStyle(), 21);
    EXPECT_EQ(discriminator.GetStartTime(), 0.0);
    EXPECT_EQ(discriminator.GetDuration(), 0.0);
}

TEST_F(OlderModelTest, ForsterDistanceFindsTheBestShift)
{
    CWaveformStream parent(nullptr, "parent", 0, "");
    CForsterBin bin(&parent, "bin", 0.5, 2, 5, 2);
    // Template 0 0 1 2 1 0 0 0 over the window 2..5.
    bin.InsertElement(Wave(0, {0, 0, 1, 2, 1, 0, 0, 0}), true);
    EXPECT_NEAR(bin.GetTemplateRMS(), std::sqrt((1 + 4 + 1) / 4.0), 1e-9);
    // The same shape one sample later matches exactly at shift +1.
    CWaveformElement* later = Wave(1, {0, 0, 0, 1, 2, 1, 0, 0});
    int shift = 0;
    EXPECT_NEAR(bin.GetMatchDistance(*later, shift, true), 0.0, 1e-9);
    EXPECT_EQ(shift, 1);
    EXPECT_DOUBLE_EQ(bin.GetMatchFraction(*later, 1.0, 1), 1.0);
    // A flat waveform is as far as the template's whole energy.
    CWaveformElement* flat = Wave(2, std::vector<float>(8, 0.0f));
    const double distance = bin.GetMatchDistance(*flat, shift, false);
    EXPECT_NEAR(distance, 4.0 / (4 * bin.GetTemplateRMS()), 1e-9);
    EXPECT_EQ(shift, -2);
    // While the bin holds at most 4 waveforms the default deviation counts.
    EXPECT_DOUBLE_EQ(bin.GetSDAt(3), 0.5);
    double mean = 0, sd = 0, minimum = 0, maximum = 0;
    bin.GetBinStatistics(1.0, mean, sd, minimum, maximum);
    EXPECT_DOUBLE_EQ(mean, 1.0);
}

TEST_F(OlderModelTest, SONWeightsComeFromTheInjectedGenerator)
{
    CWaveformStream parent(nullptr, "parent", 0, "");
    int next = 0;
    const int values[] = {0, 32767, 16383};
    CSONBin bin(&parent, "neuron", 3, 5, [&] { return values[next++ % 3]; });
    ASSERT_TRUE(bin.GetWeights());
    ASSERT_EQ(bin.GetWeights()->GetCount(), 3);
    // -1, 1 and about 0, normalised to unit length.
    const float* w = bin.GetWeights()->GetSamples();
    EXPECT_NEAR(w[0], -1 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(w[1], 1 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(w[2], 0.0, 1e-3);
    for (auto [first, last] : {std::pair{4, 4}, std::pair{-1, 3}})
    {
        CSONBin none(&parent, "none", first, last, [&] { return 1; });
        EXPECT_EQ(none.GetWeights(), nullptr);
        EXPECT_EQ(none.GetFirstSample(), -1);
    }
    EXPECT_EQ(bin.GetType(), 0x22);
}

TEST_F(OlderModelTest, BrokenInvariantsAreReportedAndTheOperationGoesOn)
{
    ASSERT_FALSE(KivexApp().HasErrorLog());
    // A bin needs a parent stream; without one it becomes a root stream.
    CSONBin orphan(nullptr, "orphan", -1, -1);
    EXPECT_FALSE(orphan.IsChildStream());
    CTimePositionCache small(5);
    small.Add(1.0, orphan.GetEndPosition());
    CStream::Position found;
    EXPECT_TRUE(small.FindNearest(1.0, found));
    ChildOf streams;
    EXPECT_EQ(streams.child.GetPositionAt(3), streams.child.GetEndPosition());
    CStream::Position end = streams.child.GetEndPosition();
    EXPECT_EQ(streams.child.GetNext(end), nullptr);
    EXPECT_TRUE(KivexApp().HasErrorLog());
}

TEST_F(OlderModelTest, FolderRecordsReadBackWhatTheyWrite)
{
    CKVXFolder root("");
    CKVXFolder* top = CKVXFolder::NewWaveformFolder(nullptr, "Stream", 0x123456, "mV");
    root.AddChild(top);
    CStream* stream = top->GetStream();
    stream->InsertElement(Wave(1.0, {1, 2}), true);
    stream->InsertElement(Wave(2.0, {3}), true);
    auto* classification = new CWaveformFolder("C");
    top->AddChild(classification);
    CKVXFolder* bin = CKVXFolder::NewWaveformFolder(stream, "B", 0xFF00, "");
    classification->AddChild(bin);
    bin->GetStream()->InsertElement(stream->GetLastElement(), true);
    top->SetText("text");

    CV7RunData scratch("Root Folder");
    CKVXArchive store(true);
    CExperimentRecords storeRecords(store, scratch);
    COlderArchive storing(store, storeRecords);
    root.Serialize(storing);
    const std::string path = (m_env.Dir().Path() / "older.bin").string();
    ASSERT_TRUE(store.WriteToFile(path));
    const std::string image = kivex_test::ReadFile(path);

    CKVXArchive load(false);
    load.OpenImage(image, "older");
    CExperimentRecords loadRecords(load, scratch);
    COlderArchive loading(load, loadRecords);
    CKVXFolder readBack("");
    readBack.Serialize(loading);
    ASSERT_FALSE(load.IsDamaged()) << load.GetErrorText();
    EXPECT_EQ(load.GetRemaining(), 0);
    ConvertOlderFolders(readBack, scratch);
    std::string tree;
    for (const CV7TreeNode* node : scratch.GetRootFolder().GetChildren())
        tree += node->GetName() + (node->IsFolder() ? "/" : "") + " ";
    EXPECT_EQ(tree, "Stream/ ");
    EXPECT_EQ(scratch.GetStore().GetCount(), 2);
    EXPECT_EQ(readBack.GetChild(0)->GetText(), "text");
    EXPECT_EQ(static_cast<CWaveformStream*>(readBack.GetChild(0)->GetStream())->GetUnits(), "mV");
    EXPECT_EQ(readBack.GetChild(0)->GetChild(0)->GetChild(0)->GetStream()->GetCount(), 1);
}

TEST_F(OlderModelTest, UnclassifiedFolderCollectsWhatNoBinHolds)
{
    CKVXFolder root("");
    CKVXFolder* top = CKVXFolder::NewWaveformFolder(nullptr, "S", 0xFF00, "");
    root.AddChild(top);
    CStream* stream = top->GetStream();
    for (double start : {1.0, 2.0, 3.0})
        stream->InsertElement(Wave(start, {1}), true);
    auto* classification = new CWaveformFolder("C");
    top->AddChild(classification);
    CKVXFolder* bin = CKVXFolder::NewWaveformFolder(stream, "B", 0xFF00, "");
    classification->AddChild(bin);
    bin->GetStream()->InsertElement(stream->GetFirstElement(), true);
    EXPECT_FALSE(classification->IsPartition());
    CKVXFolder* unclassified = classification->CreateUnclassifiedFolder();
    ASSERT_TRUE(unclassified);
    EXPECT_EQ(unclassified->GetStream()->GetCount(), 2);
    EXPECT_TRUE(classification->IsPartition());
    classification->BuildOrdering();
    EXPECT_EQ(classification->GetOrdering().GetBinCount(), 2);
    EXPECT_EQ(classification->CompareClassification(*classification), 0.0);
}

} // namespace
