/*
 * Checks that CVASDataStore gathers single ratings as samples of one waveform per stream in the
 * live recording. A rating goes from the store through a getter to a storage shortcut, and the
 * tests read it back from that shortcut's substream. The getter must be set before the first
 * rating that is to be kept.
 */
#include "modules/VASDataStore.h"
#include "RunDataTestSupport.h"
#include "run_data/StorageShortcut.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace kivex_test;

namespace
{
struct RatingFixture
{
    RatingFixture()
    {
        CV7RunData::SetLive(&runData);
        store.SetShortcutGetter(Getter());
    }
    // Makes a shortcut on the first request for its name and returns the same one later. The
    // fixture keeps ownership, so neither the getter nor its pointers may be used after it is
    // gone.
    CVASDataStore::ShortcutGetter Getter()
    {
        return [this](const std::string& folder, const std::string& stream, int type, const std::string& name) {
            ++requests;
            auto& shortcut = shortcuts[name];
            if (!shortcut)
                shortcut = std::make_unique<CStorageShortcut>(folder, stream, type, name);
            return shortcut.get();
        };
    }
    ~RatingFixture() { CV7RunData::SetLive(nullptr); }

    // Members are destroyed in reverse order: the shortcuts and the store go before the run data
    // and the environment.
    RunDataEnvironment env;
    CV7RunData runData{"Live Data"};
    CVASDataStore store;
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    int requests = 0;
};
} // namespace

TEST(VASDataStore, EachRatingIsOneSampleOfItsStreamUnderVAS)
{
    RatingFixture f;
    f.store.StoreRatingElement(12.5f, 3.0, "Pain");
    f.store.StoreRatingElement(80.0f, 7.5, "  pain "); // the same stream: names compare without case
    f.store.StoreRatingElement(40.0f, 9.0, "Itch?/Burn");

    // Three ratings make two requests, since the second finds its stream already known.
    EXPECT_EQ(f.requests, 2);
    ASSERT_EQ(f.shortcuts.count("VASPain"), 1u);
    // '?' and '/' each become a blank, hence two blanks in the name.
    ASSERT_EQ(f.shortcuts.count("VASItch  Burn"), 1u);
    CV7Substream* pain = f.shortcuts["VASPain"]->GetSubstream(false);
    ASSERT_NE(pain, nullptr);
    EXPECT_EQ(pain->GetPath(), "\\VAS\\Pain");
    EXPECT_EQ(pain->GetDisplaySettings().m_strUnits, "rating"); // what its browser's axis names
    ASSERT_EQ(pain->GetElementCount(), 1);
    const auto& waveform = static_cast<const CWaveformElement&>(*pain->GetElement(0));
    ASSERT_EQ(waveform.GetCount(), 2);
    EXPECT_EQ(waveform.SampleValue(0), 12.5f);
    EXPECT_EQ(waveform.SampleValue(1), 80.0f);
    EXPECT_DOUBLE_EQ(waveform.SampleTime(1), 7.5);
}

// A rating given before the store has a way into the recording is not kept for later: only those after it are.
TEST(VASDataStore, WithoutAGetterRatingsAreDropped)
{
    RatingFixture f;
    // A new store, because the fixture's own already has a getter.
    CVASDataStore store;
    const int children = f.runData.GetRootFolder().GetChildCount();
    store.StoreRatingElement(1.0f, 1.0, "Pain");
    EXPECT_EQ(f.runData.GetRootFolder().GetChildCount(), children);
    store.SetShortcutGetter(f.Getter());
    store.StoreRatingElement(2.0f, 2.0, "Pain");
    ASSERT_EQ(f.shortcuts.count("VASPain"), 1u);
    CV7Substream* pain = f.shortcuts["VASPain"]->GetSubstream(false);
    ASSERT_NE(pain, nullptr);
    ASSERT_EQ(pain->GetElementCount(), 1);
    const auto& waveform = static_cast<const CWaveformElement&>(*pain->GetElement(0));
    ASSERT_EQ(waveform.GetCount(), 1);
    EXPECT_EQ(waveform.SampleValue(0), 2.0f);
}
