/*
 * Hands each spike out to the open displays and, when one of them stores, to the live document.
 * Route gives the displays their own copies first and moves the original into the main shortcut
 * last, so the copies have to be made before that move. The ID returned by the main shortcut then
 * links the same element into the filters' shortcuts without storing it again.
 */
#include "discrimination/SpikeRouter.h"

#include "run_data/StorageShortcut.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

namespace
{
std::unique_ptr<CWaveformElement> Copy(const CWaveformElement& spike)
{
    return std::unique_ptr<CWaveformElement>(static_cast<CWaveformElement*>(spike.Clone(true)));
}
} // namespace

void CSpikeRouter::SetFilter(int k, ISpikeView* view, CStorageShortcut* shortcut)
{
    if (k < 0 || k >= kFilters)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A null view closes the filter, since Route, NotifyViews and IsFilterOpen go by the view.
    m_filters[static_cast<std::size_t>(k)] = {view, shortcut};
}

bool CSpikeRouter::IsFilterOpen(int k) const
{
    return k >= 0 && k < kFilters && m_filters[static_cast<std::size_t>(k)].view != nullptr;
}

bool CSpikeRouter::Route(std::unique_ptr<CWaveformElement> spike, int mask)
{
    if (m_pPrimary)
        m_pPrimary->AddSpike(Copy(*spike));
    bool filterStores = false;
    for (std::size_t k = 0; k < m_filters.size(); ++k)
    {
        const Filter& f = m_filters[k];
        if (!f.view)
            continue;
        // This is asked before the mask is tested: one storing filter is enough to keep a spike
        // that it did not accept itself.
        filterStores = filterStores || f.view->IsStorageOn();
        // Bit k belongs to filter k, so a mask of 5 (binary 101) reaches filters 0 and 2.
        if (mask & (1 << k))
            f.view->AddSpike(Copy(*spike));
    }
    const bool primaryStores = m_pPrimary && m_pPrimary->IsStorageOn();
    if (!m_pMain || !(primaryStores || filterStores))
        return false;
    // Each spike is an element of its own, never appended to the one before.
    m_pMain->ClearCurrentElement();
    const std::uint32_t id = m_pMain->AddElement(std::move(spike), 0, primaryStores ? 1 : 0);
    // An ID of 0 refers to no element, so nothing is linked then.
    for (std::size_t k = 0; k < m_filters.size() && id != 0; ++k)
    {
        const Filter& f = m_filters[k];
        if (f.view && f.shortcut && f.view->IsStorageOn() && (mask & (1 << k)))
            f.shortcut->AddElementID(id, 0);
    }
    return true;
}

void CSpikeRouter::NotifyViews()
{
    if (m_pMain)
        m_pMain->NotifyViews();
    for (const Filter& f : m_filters)
        if (f.view && f.shortcut)
            f.shortcut->NotifyViews();
}
