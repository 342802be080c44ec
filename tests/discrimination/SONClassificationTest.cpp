// The neural-network classification of an older-model stream: its starting radius, sorting two kinds of
// waveform apart, the "Unclassified" result, the description, and training on a worker thread.
#include "TestSupport.h"

#include "discrimination/SONClassification.h"
#include "run_data/WaveformElement.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/SONBin.h"
#include "run_data/conversion/WaveformStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace
{
// A root stream of waveforms of two shapes (a positive and a negative spike, with a little noise) and, when
// asked, one that looks like neither; the test owns the elements.
struct Spikes
{
    Spikes(int perShape, bool oddOne)
    {
        std::mt19937 noise(3);
        std::normal_distribution<float> n(0.0f, 0.05f);
        for (int i = 0; i < 2 * perShape + (oddOne ? 1 : 0); ++i)
        {
            std::vector<float> samples(20);
            for (int k = 0; k < 20; ++k)
            {
                const float bump = std::exp(-(k - 8) * (k - 8) / 4.0f);
                const float shape = i >= 2 * perShape ? (k % 2 ? 1.0f : -1.0f) : (i % 2 ? bump : -bump);
                samples[k] = shape + n(noise);
            }
            auto w = std::make_unique<CWaveformElement>();
            w->SetTimebase(i * 0.1, 1e-4, -1.0, 0.0, -1);
            w->AppendSamples(samples.data(), 20, false);
            stream.InsertElement(w.get(), true);
            waveforms.push_back(std::move(w));
        }
    }
    kivex_test::AppEnvironment env;
    CWaveformStream stream{nullptr, "Spikes", 0xFF00, "V"};
    std::vector<std::unique_ptr<CWaveformElement>> waveforms;
};

// Every element ID of every result folder's stream, by folder name.
std::map<std::string, std::set<std::uint32_t>> Result(CSONClassification& c)
{
    std::map<std::string, std::set<std::uint32_t>> result;
    CWaveformFolder* folder = c.GetClassificationFolder();
    for (int i = 0; folder && i < folder->GetChildCount(); ++i)
        for (CStreamElement* e : folder->GetChild(i)->GetStream()->GetElements())
            result[folder->GetChild(i)->GetStream()->GetName()].insert(e->GetID());
    return result;
}

TEST(SONClassificationTest, RadiusStartsAtAFifthOfTheBinsAndAtLeastTwo)
{
    Spikes s(2, false);
    std::mt19937 random(99);
    for (auto [bins, radius] : {std::pair{4, 2}, std::pair{15, 3}, std::pair{30, 6}})
    {
        CSONClassification c(&s.stream, "SON", 0, 19, bins, 5.0, random);
        c.Train(); // not running: the bins and the radius are set, no pass runs
        EXPECT_EQ(c.GetRadius(), radius);
        EXPECT_EQ(c.GetIterations(), 0);
        ASSERT_EQ(c.GetBins().size(), static_cast<std::size_t>(bins));
        EXPECT_EQ(c.GetBins()[0]->GetName(), "Bin 1");
        EXPECT_NEAR(c.GetBins()[0]->GetWeights()->GetNorm(), 1.0, 1e-5);
    }
}

TEST(SONClassificationTest, SortsTwoShapesApartAndKeepsEveryWaveform)
{
    Spikes s(10, false);
    std::mt19937 random(12345); // reseeded with 0: the result does not depend on it
    CSONClassification c(&s.stream, "SON", 0, 19, 4, 5.0, random);
    c.Run();
    EXPECT_FALSE(c.IsRunning());
    EXPECT_GT(c.GetIterations(), 10);
    const auto result = Result(c);
    EXPECT_EQ(result.count("Unclassified"), 0u);
    std::set<std::uint32_t> all;
    for (const auto& [name, ids] : result)
    {
        EXPECT_EQ(name.rfind("Bin ", 0), 0u) << name;
        all.insert(ids.begin(), ids.end());
        // One shape per bin: positive and negative spikes never share one.
        std::set<int> shapes;
        for (std::uint32_t id : ids)
            for (std::size_t i = 0; i < s.waveforms.size(); ++i)
                if (s.waveforms[i]->GetID() == id)
                    shapes.insert(static_cast<int>(i % 2));
        EXPECT_EQ(shapes.size(), 1u) << name;
    }
    EXPECT_EQ(all.size(), 20u);

    std::string text;
    c.Describe(text);
    EXPECT_EQ(text, "Neural Network Classification\n=============================\n\n");
}

TEST(SONClassificationTest, AWaveformAloneInItsBinIsUnclassifiedNotLost)
{
    // More bins than kinds of waveform: the odd one wins a bin of its own.
    Spikes s(10, true);
    std::mt19937 random(0);
    CSONClassification c(&s.stream, "SON", 0, 19, 8, 5.0, random);
    c.Run();
    const auto result = Result(c);
    std::size_t total = 0;
    for (const auto& [name, ids] : result)
        total += ids.size();
    EXPECT_EQ(total, 21u);
    ASSERT_EQ(result.count("Unclassified"), 1u);
    EXPECT_EQ(result.at("Unclassified").count(s.waveforms.back()->GetID()), 1u);
    EXPECT_EQ(c.GetBinOf(s.waveforms.back()->GetID()) == c.GetBinOf(s.waveforms.front()->GetID()), false);
}

TEST(SONClassificationTest, TrainsOnAWorkerThreadAndStopsWhenAsked)
{
    Spikes s(50, false);
    std::mt19937 random(0);
    CSONClassification c(&s.stream, "SON", 0, 19, 30, 5.0, random);
    std::thread worker([&] { CSONClassification::RunThreadProc(&c); });
    ASSERT_TRUE(kivex_test::WaitFor([&] { return c.GetIterations() >= 1; }));
    std::string text;
    c.Describe(text);
    EXPECT_NE(text.find("!!!CLASSIFICATION IN PROGRESS!!!\n\nNeighborhood Radius: "), std::string::npos);
    c.Stop();
    worker.join();
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(c.GetClassificationFolder(), nullptr); // stopped before the result was built
}
} // namespace
