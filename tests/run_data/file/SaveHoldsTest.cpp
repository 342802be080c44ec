// A save of the live document holds the store's lock only for pieces of bounded work, however many elements the
// document has and however large one of them is, while threads go on storing; and what it writes is the
// document as it was when the save began.
#include "RunDataDump.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/ExperimentFile.h"
#include "run_data/RunDataImage.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <numeric>
#include <thread>

using kvx_test::DumpRunData;
using kvx_test::StoreNew;

namespace
{

// Well above what one piece of a hold may do, well below what the documents below hold.
constexpr std::int64_t kElementsPerPiece = 10000;
constexpr std::int64_t kBytesPerPiece = 512 * 1024;
#if defined(KIVEX_SANITIZE_THREAD)
// The thread sanitizer checks every byte copied; it looks for races, which a tenth of the data meets as well.
constexpr int kSpikes = 2000;
constexpr int kLongRecording = 50000;
#else
constexpr int kSpikes = 20000;
// 1 MB of samples.
constexpr int kLongRecording = 262144;
#endif
constexpr double kPeriod = 5e-5;

enum class Part
{
    Whole,
    TimeRange,
    ChosenSubstream,
};

// Samples that tell their places apart, so that a piece copied to the wrong place shows.
std::unique_ptr<CWaveformElement> Ramp(double start, int samples, bool perSample = false, float first = 0.0f)
{
    auto waveform = std::make_unique<CWaveformElement>();
    if (perSample)
    {
        waveform->BeginPoints(first, start, -1.0, -1);
        for (int i = 1; i < samples; ++i)
            waveform->AppendPoint(first + static_cast<float>(i), start + i * 1e-4);
        return waveform;
    }
    waveform->SetTimebase(start, kPeriod, 0.0, start, 1);
    std::vector<float> values(static_cast<std::size_t>(samples));
    std::iota(values.begin(), values.end(), first);
    waveform->AppendSamples(values.data(), samples, false);
    return waveform;
}

std::unique_ptr<CV7RunData> Open(const std::string& bytes)
{
    auto opened = std::make_unique<CV7RunData>("Root Folder");
    ExperimentTexts texts;
    std::string error;
    EXPECT_TRUE(LoadExperimentImage(bytes, "live.kvx", *opened, texts, error)) << error;
    return opened;
}

// Cuts an opened document back to the elements the reference holds, and a waveform that grew back to its
// length there.
void CutBackTo(CV7RunData& opened, CV7RunData& reference)
{
    std::function<void(CV7Folder&)> walk = [&](CV7Folder& folder) {
        for (CV7TreeNode* child : folder.GetChildren())
        {
            if (child->IsFolder())
            {
                walk(static_cast<CV7Folder&>(*child));
                continue;
            }
            auto* substream = static_cast<CV7Substream*>(child);
            std::list<std::uint32_t> later;
            for (std::uint32_t id : substream->GetElementIDs())
                if (!reference.GetStore().GetElement(id))
                    later.push_back(id);
            substream->RemoveElementIDs(later, 0, 0);
        }
    };
    walk(opened.GetRootFolder());
    opened.RemoveUnreferencedElements();
    reference.GetStore().ForEachElement([&](const CStreamElement& element) {
        auto* grown = dynamic_cast<CWaveformElement*>(opened.GetStore().GetElement(element.GetID()));
        if (grown && grown->GetCount() > element.GetCount())
            grown->TruncateAfter(grown->SampleTime(element.GetCount()));
    });
}

class SaveHoldsTest : public ::testing::Test
{
protected:
    ~SaveHoldsTest() override { CV7RunData::SetLive(nullptr); }

    std::string Save(CV7RunData& live, const CKVXSubsetFilter* subset, SaveHolds& holds)
    {
        const std::string path = m_env.Dir() / "live.kvx";
        std::string error;
        EXPECT_TRUE(SaveExperimentFile(path, live, ExperimentTexts(), subset, error, &holds)) << error;
        return kivex_test::ReadFile(path);
    }

    kivex_test::AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
};

} // namespace

// A save while one thread stores spikes, lists spikes among those saved and grows the recording last stored: no
// piece of a hold looks at more than a bounded number of elements or writes more than a bounded number of bytes,
// and the file, cut back to what a quiet save before held, is that save.
TEST_F(SaveHoldsTest, EveryPieceOfASaveIsBoundedWhateverTheDocumentAndTheFileIsTheDocumentAtItsStart)
{
    struct Case
    {
        const char* name;
        int elements;
        int samples;
        bool perSample;
        Part part;
    };
    const Case cases[] = {
        {"many spikes", kSpikes, 8, false, Part::Whole},
        {"many spikes in a time range", kSpikes, 8, false, Part::TimeRange},
        {"many spikes of a chosen substream", kSpikes, 8, false, Part::ChosenSubstream},
        {"a long recording", 1, kLongRecording, false, Part::Whole},
        {"a long recording in a time range", 1, kLongRecording, false, Part::TimeRange},
        {"a long recording timed per sample", 1, kLongRecording / 2, true, Part::Whole},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CV7RunData live("Live Data");
        CV7RunData::SetLive(&live);
        CStorageShortcut recorded("Unit 1", "Recorded", 2, "Holds recorded");
        CStorageShortcut spikes("Unit 2", "Spikes", 2, "Holds spikes");
        // A second shortcut into the recorded stream lists spikes between those there and takes some out again,
        // moving the later ones.
        CStorageShortcut between("Unit 1", "Recorded", 2, "Holds between");
        for (int k = 0; k < c.elements; ++k)
            StoreNew(recorded, Ramp(k * 0.001, c.samples, c.perSample));
        StoreNew(spikes, Ramp(1e6, 8));
        CKVXSubsetFilter subset;
        subset.m_bTimeRange = c.part == Part::TimeRange;
        subset.m_dEndTime = 1e5;
        subset.m_bStreamSelection = c.part == Part::ChosenSubstream;
        subset.m_SelectedStreams.emplace_back(recorded.GetSubstream(false));
        SaveHolds holds;
        const std::unique_ptr<CV7RunData> quiet = Open(Save(live, &subset, holds));

        std::atomic<bool> stop{false};
        std::atomic<int> stored{0};
        std::thread producer([&] {
            const double last = (c.elements - 1) * 0.001;
            for (int k = 1; !stop; ++k)
            {
                if (!c.perSample)
                    recorded.AddElement(Ramp(last + (c.samples + (k - 1) * 100) * kPeriod, 100), 0);
                if (StoreNew(spikes, Ramp(1e6 + k * 0.001, 8)) != 0)
                    ++stored;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        // As fast as it can, so that it stores between most two pieces of the save.
        std::thread lister([&] {
            for (int k = 1; !stop && c.elements > 1; ++k)
            {
                StoreNew(between, Ramp((k * 7 % c.elements) * 0.001 + 0.0005, 8));
                std::this_thread::yield();
                if (k % 2 == 0)
                    between.RemoveCurrentElement(0);
            }
        });
        ASSERT_TRUE(kivex_test::WaitFor([&] { return stored > 20; }));
        const std::string bytes = Save(live, &subset, holds);
        stop = true;
        producer.join();
        lister.join();

        EXPECT_GT(holds.pieces, 2);
        EXPECT_LE(holds.mostElements, kElementsPerPiece);
        EXPECT_LE(holds.mostBytes, kBytesPerPiece);
        const std::unique_ptr<CV7RunData> opened = Open(bytes);
        CutBackTo(*opened, *quiet);
        EXPECT_EQ(DumpRunData(*opened), DumpRunData(*quiet));
        CV7RunData::SetLive(nullptr);
    }
}

// A recording larger than a piece grows, and so moves in memory, between the pieces that copy it: the record
// is the one written when nothing grew.
TEST_F(SaveHoldsTest, ARecordingThatGrowsBetweenThePiecesCopyingItIsWrittenAsItWasWhenTheSaveBegan)
{
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CStorageShortcut recorded("Unit 1", "Recorded", 2, "Growing recorded");
    constexpr int kSamples = kLongRecording;
    const std::uint32_t id = StoreNew(recorded, Ramp(0.0, kSamples));
    const std::string path = m_env.Dir() / "record.kvx";
    const std::string quiet = kvx_test::RunDataRecord(live, path);
    int grown = kSamples;
    SaveHolds holds;
    const std::string during = kvx_test::RunDataRecord(
        live, path,
        [&] {
            recorded.AddElement(Ramp(grown * kPeriod, kSamples, false, static_cast<float>(grown)), 0);
            grown += kSamples;
        },
        &holds);
    EXPECT_EQ(during, quiet);
    EXPECT_GT(holds.pieces, 4);
    const CStoreLock lock = live.GetStore().Lock(__LINE__, "test");
    ASSERT_NE(live.GetStore().GetElement(id), nullptr);
    EXPECT_EQ(live.GetStore().GetElement(id)->GetCount(), grown);
}
