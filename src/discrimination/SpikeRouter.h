// CSpikeRouter: where an accepted spike goes. A copy to the primary display and to each open filter window
// whose bit is set in the spike's filter mask; the spike itself into the live document when the primary
// display or any open filter display stores, its ID into the main substream when the primary stores and into
// each storing filter's substream when that filter accepted it.
//
// UI thread only.
#pragma once

#include <array>
#include <memory>

class CStorageShortcut;
class CWaveformElement;

// A display that spikes are shown on.
class ISpikeView
{
public:
    virtual ~ISpikeView() = default;
    // Takes the spike over.
    virtual void AddSpike(std::unique_ptr<CWaveformElement> spike) = 0;
    // "File Storage On".
    virtual bool IsStorageOn() const = 0;
};

class CSpikeRouter
{
public:
    static constexpr int kFilters = 3;

    explicit CSpikeRouter(CStorageShortcut* mainShortcut) : m_pMain(mainShortcut) {}

    void SetPrimary(ISpikeView* view) { m_pPrimary = view; }
    // An open filter window k (0 to 2) with its display and shortcut; none when it closes.
    void SetFilter(int k, ISpikeView* view, CStorageShortcut* shortcut);
    bool IsFilterOpen(int k) const;

    // Returns whether the spike was stored.
    bool Route(std::unique_ptr<CWaveformElement> spike, int mask);
    // Wakes the views of the main shortcut and of every open filter's shortcut.
    void NotifyViews();

private:
    struct Filter
    {
        ISpikeView* view = nullptr;
        CStorageShortcut* shortcut = nullptr;
    };

    CStorageShortcut* m_pMain;
    ISpikeView* m_pPrimary = nullptr;
    std::array<Filter, kFilters> m_filters;
};
