// Editing the live document's streams and tree while a recording stores 200 spikes a second into it.
#include "RunDataTestSupport.h"
#include "SpikeRecording.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamCursor.h"
#include "run_data/TreeDrop.h"
#include "run_data/V7Clipboard.h"
#include "run_data/V7Folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace kivex_test;

namespace
{
// The lock itself judges each hold by the holding thread's processor time; a store's wait, which load stretches,
// is bounded only at a thousand times a piece's: it catches a hold that waits for something instead of working.
#if defined(KIVEX_SANITIZED)
constexpr std::int64_t kLongestStoreUs = 10'000'000;
#else
constexpr std::int64_t kLongestStoreUs = 1'000'000;
#endif

// The IDs in the order a stream lists them: by start time, then by ID.
// The start times are read under the store's lock, and sorted with it let go.
std::vector<std::uint32_t> InListOrder(const CV7RunData& runData, const std::set<std::uint32_t>& ids)
{
    std::vector<std::pair<double, std::uint32_t>> keyed;
    keyed.reserve(ids.size());
    {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
        for (std::uint32_t id : ids)
            keyed.emplace_back(runData.GetStore().GetElement(id)->GetStartTime(), id);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> ordered;
    ordered.reserve(keyed.size());
    for (const auto& [start, id] : keyed)
        ordered.push_back(id);
    return ordered;
}

std::vector<std::uint32_t> ListedIDs(const CV7RunData& runData, const CV7Substream& substream)
{
    const CStoreLock lock = runData.GetStore().Lock(__LINE__, "test");
    return substream.GetElementIDs();
}

// A live document whose stream "Spikes" the recording stores into holds n elements, and a stream "Other" n elements
// whose times lie between theirs.
struct LiveStreams
{
    explicit LiveStreams(int n)
    {
        // The recording's first spike makes the stream, as acquisition does.
        {
            SpikeRecording first;
            EXPECT_TRUE(first.AwaitStores(1));
            first.Stop();
            const std::vector<std::uint32_t> ids = first.StoredIDs();
            firstSpikes.insert(ids.begin(), ids.end());
        }
        CStoreLock lock = Lock();
        spikes = static_cast<CV7Substream*>(live.runData.GetRootFolder().GetChild("Spikes"));
        other = live.runData.GetRootFolder().AddSubstream(kSpikeKind, 0, "Other");
        // Filled in pieces: the hold check judges the fixture's holds too.
        constexpr int kPiece = 1000;
        for (int i = 0; i < n && spikes; ++i)
        {
            if (i % kPiece == kPiece - 1)
                CV7Stream::EndPiece(lock);
            spikeFill.push_back(StoreWave(live.runData, 0.01 * i, kSpikeSamplePeriod, {1, 2, 3}));
            otherFill.push_back(StoreWave(live.runData, 0.01 * i + 0.005, kSpikeSamplePeriod, {1, 2, 3}));
            spikes->AddElementID(spikeFill.back(), 0, 0);
            other->AddElementID(otherFill.back(), 0, 0);
        }
    }

    CStoreLock Lock() { return live.runData.GetStore().Lock(__LINE__, "test"); }

    // Both streams' elements with the recording's first spike.
    std::set<std::uint32_t> Combined() const
    {
        std::set<std::uint32_t> ids = firstSpikes;
        ids.insert(spikeFill.begin(), spikeFill.end());
        ids.insert(otherFill.begin(), otherFill.end());
        return ids;
    }

    LiveDocument live;
    std::set<std::uint32_t> firstSpikes;
    std::vector<std::uint32_t> spikeFill;
    std::vector<std::uint32_t> otherFill;
    CV7Substream* spikes = nullptr;
    CV7Substream* other = nullptr;
};

// Each command on 100,000 elements: no store waits long or fails, and "Spikes" lists, in order and each once,
// what one hold of the lock would have left, with every spike stored meanwhile.
TEST(LiveEdit, CommandsOnManyElementsKeepTheRecordingStoringAndListEveryElementOnce)
{
#if defined(KIVEX_SANITIZED)
    constexpr int kHalf = 10'000; // the sanitizer looks for races, which a smaller document shows as well
#else
    constexpr int kHalf = 50'000;
#endif
    struct Case
    {
        const char* name;
        // Carries the command out; returns the IDs "Spikes" lists then besides the spikes the recording stored.
        std::function<std::set<std::uint32_t>(LiveStreams&)> run;
    };
    const Case cases[] = {
        {"combine by a drop",
         [](LiveStreams& d) {
             EXPECT_TRUE(DropOnto(d.other, d.spikes, 1, [] { return DropAction::Combine; }));
             {
                 const CStoreLock lock = d.Lock();
                 EXPECT_EQ(d.live.runData.GetRootFolder().GetChild("Other"), nullptr);
             }
             return d.Combined();
         }},
        {"paste of copied elements",
         [](LiveStreams& d) {
             std::list<CStreamCursor> copied;
             {
                 const CStoreLock lock = d.Lock();
                 for (std::uint32_t id : d.otherFill)
                     copied.emplace_back(d.other, static_cast<int>(id));
             }
             CV7Clipboard& clipboard = d.live.runData.GetClipboard();
             EXPECT_TRUE(clipboard.CopyElements(copied, true));
             EXPECT_TRUE(clipboard.Paste(d.spikes));
             return d.Combined();
         }},
        {"paste of a copied stream",
         [](LiveStreams& d) {
             CV7Clipboard& clipboard = d.live.runData.GetClipboard();
             EXPECT_TRUE(clipboard.CopyStream(d.other));
             EXPECT_TRUE(clipboard.Paste(d.spikes));
             return d.Combined();
         }},
        {"cut of a selection",
         [](LiveStreams& d) {
             // Every other element of both streams, once combined: the cut takes 50,000 of 100,000.
             std::set<std::uint32_t> kept = d.Combined();
             std::list<CStreamCursor> cut;
             {
                 CStoreLock lock = d.Lock();
                 d.spikes->AddAllElementsOf(*d.other, 0, 0, &lock);
                 for (std::size_t i = 0; i < d.spikeFill.size(); i += 2)
                     for (std::uint32_t id : {d.spikeFill[i], d.otherFill[i]})
                     {
                         cut.emplace_back(d.spikes, static_cast<int>(id));
                         kept.erase(id);
                     }
             }
             EXPECT_TRUE(d.live.runData.GetClipboard().CutElements(cut));
             return kept;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LiveStreams d(kHalf);
        ASSERT_NE(d.spikes, nullptr);
        const int unlocked = CV7Stream::UnlockedReads();
        SpikeRecording recording(2);
        ASSERT_TRUE(recording.AwaitStores(3));
        const int before = recording.stored;
        std::set<std::uint32_t> expected = c.run(d);
        const int during = recording.stored - before;
        ASSERT_TRUE(recording.AwaitStores(3));
        recording.Stop();
        EXPECT_EQ(recording.failed, 0);
        EXPECT_LT(recording.longestUs, kLongestStoreUs) << "the longest store took " << recording.longestUs << " us";
        EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
        const std::vector<std::uint32_t> stored = recording.StoredIDs();
        expected.insert(stored.begin(), stored.end());
        const std::vector<std::uint32_t> listed = ListedIDs(d.live.runData, *d.spikes);
        EXPECT_TRUE(listed == InListOrder(d.live.runData, expected))
            << listed.size() << " listed, " << expected.size() << " expected; " << during
            << " stored during the command";
    }
}
} // namespace

namespace
{
// Acquisition looks its stream up by its folder path (a shortcut that is new, or whose stream went, walks and
// extends the folders) while the user changes the tree: each change is made under the store's lock, and so is the
// copy of a stream the recording adds to. Under the thread sanitizer this is also a check for races.
TEST(LiveEdit, TreeChangesWhileTheRecordingLooksItsStreamUpLoseNoSpike)
{
    LiveDocument live;
    CV7Folder& root = live.runData.GetRootFolder();
    // The program makes its shortcuts on this thread; each is used once, so each store finds (or makes) the folder
    // and the stream anew. Each change below is made again and again while its share of them stores.
    constexpr int kStores = 300;
    std::vector<std::unique_ptr<CStorageShortcut>> shortcuts;
    for (int i = 0; i < kStores; ++i)
        shortcuts.push_back(std::make_unique<CStorageShortcut>("Unit", "Spikes", kSpikeKind, "Spikes"));
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    std::vector<std::uint32_t> stored;
    std::thread storer([&] {
        const std::vector<float> samples(333, 1.0f);
        for (; done < kStores; ++done)
        {
            const std::uint32_t id = shortcuts[done]->AddElement(SpikeRecording::Spike(0.005 * done, samples), 0);
            if (id == 0)
                ++failed;
            else
                stored.push_back(id);
        }
    });
    const auto spikes = [&] {
        const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
        return static_cast<CV7Substream*>(live.runData.FindOrCreateFolderPath("Unit", 0)->GetChild("Spikes"));
    };
    const auto newStream = [&](const char* name) {
        const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
        CV7Substream* s = root.AddSubstream(kSpikeKind, 0, name);
        s->AddElementID(StoreWave(live.runData, -1.0, kSpikeSamplePeriod, {1, 2, 3}), 0, 0);
        return s;
    };
    CV7Substream* moved = newStream("Moved");
    CV7Folder* elsewhere = nullptr;
    {
        const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
        elsewhere = root.AddFolder(0, "Elsewhere");
    }
    std::set<std::uint32_t> combined;
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"move a stream into a folder and back",
         [&] {
             EXPECT_TRUE(DropOnto(moved, elsewhere, 1, {}));
             EXPECT_TRUE(DropOnto(moved, &root, 1, {}));
         }},
        {"copy the recording's stream and paste it into a folder",
         [&] {
             CV7Clipboard& clipboard = live.runData.GetClipboard();
             EXPECT_TRUE(clipboard.CopyStream(spikes()));
             clipboard.PasteStream(elsewhere); // the second paste finds its name in use
         }},
        {"combine a stream into the recording's",
         [&] {
             CV7Substream* extra = newStream("Extra");
             {
                 const CStoreLock lock = live.runData.GetStore().Lock(__LINE__, "test");
                 combined.insert(extra->GetElementIDs().begin(), extra->GetElementIDs().end());
             }
             EXPECT_TRUE(DropOnto(extra, spikes(), 1, [] { return DropAction::Combine; }));
         }},
    };
    const int unlocked = CV7Stream::UnlockedReads();
    while (!spikes())
        std::this_thread::yield();
    const int n = static_cast<int>(std::size(cases));
    for (int k = 0; k < n; ++k)
    {
        SCOPED_TRACE(cases[k].name);
        do
            cases[k].change();
        while (done < kStores * (k + 1) / n);
    }
    storer.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    combined.insert(stored.begin(), stored.end());
    EXPECT_TRUE(ListedIDs(live.runData, *spikes()) == InListOrder(live.runData, combined));
}
} // namespace
