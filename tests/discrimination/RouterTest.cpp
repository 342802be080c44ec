/*
 * Checks where a routed spike ends up: which views show it, whether the live document's store
 * holds it and which substreams list its ID. Small recording views supply the storage flags, and
 * storage shortcuts lead to the substreams. Each run makes its own environment and document, sets
 * that document live before routing and unsets it before the document is destroyed.
 */
#include "discrimination/SpikeRouter.h"

#include "TestSupport.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class View : public ISpikeView
{
public:
    // Keeps the start time only: the spike is owned by the parameter and ends with the call, so
    // shown tells how many spikes came and in what order.
    void AddSpike(std::unique_ptr<CWaveformElement> spike) override { shown.push_back(spike->GetStartTime()); }
    bool IsStorageOn() const override { return storing; }
    bool storing = false;
    std::vector<double> shown;
};

std::unique_ptr<CWaveformElement> Spike(double start)
{
    auto w = std::make_unique<CWaveformElement>();
    w->SetTimebase(start, 1e-4, 0.0, start, 0);
    const float s[2] = {1, 2};
    w->AppendSamples(s, 2, false);
    return w;
}

// A null substream gives an empty list, so the comparisons below don't tell a missing substream
// from an empty one.
std::vector<std::uint32_t> IDs(CStorageShortcut& s)
{
    CV7Substream* sub = s.GetSubstream(true);
    return sub ? sub->GetElementIDs() : std::vector<std::uint32_t>{};
}
} // namespace

TEST(Router, StorageFlagsMaskAndOpenFiltersDecideWhereSpikesGo)
{
    struct Case
    {
        const char* name;
        bool primaryStores;
        std::vector<bool> filterStores; // open filters 1 and 2; filter 3 closed
        // Bit 0 is for filter 1, bit 1 for filter 2, bit 2 for filter 3: 2 picks filter 2 alone, 3
        // both open filters.
        int mask;
        // True when the primary or an open filter stores, whatever the mask says.
        bool stored;
        bool inMain;
        std::vector<bool> inFilter;
        // Follows the mask alone, while inFilter also needs that filter's storage flag: with mask
        // 1 and only filter 2 storing, filter 1 shows the spike and neither filter lists it.
        std::vector<bool> shownInFilter;
    };
    const Case cases[] = {
        {"storage off everywhere: shown, not stored",
         false,
         {false, false},
         3,
         false,
         false,
         {false, false},
         {true, true}},
        {"primary stores: main substream; filters store nothing",
         true,
         {false, false},
         1,
         true,
         true,
         {false, false},
         {true, false}},
        {"only filter 2 stores, its bit set", false, {false, true}, 2, true, false, {false, true}, {false, true}},
        {"only filter 2 stores, its bit clear: stored, in no substream",
         false,
         {false, true},
         1,
         true,
         false,
         {false, false},
         {true, false}},
        {"bit 3 for the closed filter is ignored", true, {true, true}, 4, true, true, {false, false}, {false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kivex_test::AppEnvironment env;
        CV7RunData live("Live Data");
        CV7RunData::SetLive(&live);
        CStorageShortcut main("D1", "D1", 2, "k");
        CStorageShortcut f1("D1\\Secondary Filters", "Filter 1", 2, "kFilter 1");
        CStorageShortcut f2("D1\\Secondary Filters", "Filter 2", 2, "kFilter 2");
        View primary, v1, v2;
        primary.storing = c.primaryStores;
        v1.storing = c.filterStores[0];
        v2.storing = c.filterStores[1];
        CSpikeRouter router(&main);
        router.SetPrimary(&primary);
        router.SetFilter(0, &v1, &f1);
        router.SetFilter(1, &v2, &f2);

        auto spike = Spike(7.0);
        // Read before the move below, which leaves the pointer null.
        const std::uint32_t id = spike->GetID();
        EXPECT_EQ(router.Route(std::move(spike), c.mask), c.stored);
        EXPECT_EQ(primary.shown, std::vector<double>{7.0});
        EXPECT_EQ(v1.shown.size(), c.shownInFilter[0] ? 1u : 0u);
        EXPECT_EQ(v2.shown.size(), c.shownInFilter[1] ? 1u : 0u);
        EXPECT_EQ(live.GetStore().GetElement(id) != nullptr, c.stored);
        EXPECT_EQ(IDs(main), c.inMain ? std::vector<std::uint32_t>{id} : std::vector<std::uint32_t>{});
        EXPECT_EQ(IDs(f1), c.inFilter[0] ? std::vector<std::uint32_t>{id} : std::vector<std::uint32_t>{});
        EXPECT_EQ(IDs(f2), c.inFilter[1] ? std::vector<std::uint32_t>{id} : std::vector<std::uint32_t>{});
        // The EXPECT checks above don't return on failure, so a failed case still gets here and
        // the next one starts clean.
        CV7RunData::SetLive(nullptr);
    }
}

// Two spikes in a row are two elements, never one grown by the next.
TEST(Router, EachSpikeIsAnElementOfItsOwn)
{
    kivex_test::AppEnvironment env;
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CStorageShortcut main("D1", "D1", 2, "k");
    View primary;
    primary.storing = true;
    CSpikeRouter router(&main);
    router.SetPrimary(&primary);
    // Mask 0 picks no filter; the primary's flag alone gets the spike stored.
    router.Route(Spike(1.0), 0);
    router.Route(Spike(2.0), 0);
    EXPECT_EQ(IDs(main).size(), 2u);
    CV7RunData::SetLive(nullptr);
}
