/*
 * Holds the browser's view state: the displayed streams, focus, cursor, selection, time window,
 * range of current elements and overview range. Changing methods adjust the state that depends on
 * theirs and raise flags, which AnyChanged combines. Streams are kept as handles, so a deleted one
 * reads as null and is skipped. A new list passes through SetDisplayed, which drops stale
 * references, sorts and then refits the overview. Long walks given a store lock let go of it
 * between pieces of work.
 */
#include "browser/BrowseContext.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "platform/cw/CWGraphCore.h"
#include "run_data/StreamElement.h"
#include "run_data/TreeWalk.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <unordered_set>

namespace
{
// Window edges and widths closer than this count as unchanged, so rounding alone raises no flag
// and adds no history entry.
constexpr double kSameEdge = 1e-4;

double Start(const CStreamElement* e) { return e ? e->GetStartTime() : 0.0; }
} // namespace

// The checks of window, selection, cursor and overview all take an element's end from here, so
// they agree on it for the substream's plot type.
double DisplayEndTime(const CStreamElement& element, const CV7Substream& substream)
{
    const int pointFlag = substream.GetDisplaySettings().m_nPlotType != PLOT_NORMAL ? 1 : 0;
    return element.GetEndTime(&pointFlag);
}

// The end iterator stands for no recorded window yet; SetViewWindow tests for it before it steps
// past the position.
CBrowseContext::CBrowseContext() : m_historyPosition(m_history.end()) {}

// Handles whose substream is gone are skipped, so the result can be shorter than m_displayed and
// its positions need not match.
CBrowseContext::SubstreamList CBrowseContext::GetDisplayed() const
{
    SubstreamList list;
    list.reserve(m_displayed.size());
    for (const auto& handle : m_displayed)
        if (CV7Substream* s = handle.Get())
            list.push_back(s);
    return list;
}

// Returns 0 when neither edge moved noticeably, otherwise 1. The direction flags take the sign of
// the change: going from 0-10 to 5-20 sets both to 1, since the start moved later and the width
// grew from 10 to 15. A selection or cursor that no longer lies wholly inside the new window is
// dropped.
int CBrowseContext::SetViewWindow(double start, double end, int record)
{
    const double oldStart = m_dViewStart;
    const double oldWidth = m_dViewWidth;
    if (std::fabs(start - oldStart) < kSameEdge && std::fabs(end - GetViewEnd()) < kSameEdge)
        return 0;
    if (std::fabs(start - oldStart) > kSameEdge)
        m_nStartMoved = oldStart > start ? -1 : 1;
    if (std::fabs((end - start) - oldWidth) > kSameEdge)
        m_nWidthChanged = oldWidth > end - start ? -1 : 1;
    m_dViewStart = start;
    m_dViewWidth = end - start;
    if (record)
    {
        // Recording from an earlier history position discards the windows after it: at the second
        // of four entries, the third and fourth go before the new one is appended.
        if (m_historyPosition != m_history.end())
            m_history.erase(std::next(m_historyPosition), m_history.end());
        m_history.emplace_back(start, end - start);
        m_historyPosition = std::prev(m_history.end());
    }
    if (!m_selection.IsEmpty())
    {
        const CStreamElement* first = m_selection.GetFirstElement();
        const CStreamElement* last = m_selection.GetLastElement();
        CV7Substream* s = m_selection.GetSubstream();
        if (!first || !last || !s || first->GetStartTime() < start || DisplayEndTime(*last, *s) > end)
            m_selection.Clear(true);
    }
    if (const CStreamElement* e = m_cursor.GetElement())
        if (e->GetStartTime() < start || DisplayEndTime(*e, *m_cursor.GetSubstream()) > end)
            m_cursor.Reset();
    return 1;
}

// Scrolls when t lies outside the window or within 1% of its width from an edge. For a window of
// 0-100, t = 150 gives start 150 - 99 = 51 and so 51-151, while t = 50 returns 0. With
// useCursorFraction set, t lands at the remembered cursor fraction instead of near the edge.
int CBrowseContext::ScrollToTime(double t, int useCursorFraction)
{
    const double width = GetViewWidth();
    const double edge = 0.01 * width;
    double f;
    if (GetViewEnd() - t < edge)
        f = useCursorFraction ? m_dCursorFraction : 0.99;
    else if (t - GetViewStart() < edge)
        f = useCursorFraction ? m_dCursorFraction : 0.01;
    else
        return 0;
    const double start = std::max(0.0, t - f * width);
    return SetViewWindow(start, start + width, 1);
}

int CBrowseContext::ScrollToElement(const CStreamCursor& cursor, int useCursorFraction)
{
    const CStreamElement* e = cursor.GetElement();
    return e ? ScrollToTime(e->GetStartTime(), useCursorFraction) : 0;
}

// Returns nullptr for an index out of range or without a focus, so callers may ask for the
// neighbour before the first or after the last element without testing.
CStreamElement* CBrowseContext::FocusElement(int index) const
{
    CV7Substream* focus = GetFocusNode();
    return focus && index >= 0 && index < focus->GetElementCount() ? focus->GetElement(index) : nullptr;
}

int CBrowseContext::FocusSize() const
{
    CV7Substream* focus = GetFocusNode();
    return focus ? focus->GetElementCount() : 0;
}

// Sets the marked span from two times in either order, or from the current elements when one of
// them is negative. The view is then widened or moved to hold the span. This writes the view
// fields directly, so unlike SetViewWindow it records no history and leaves selection and cursor
// alone.
void CBrowseContext::ShowSpan(double a, double b)
{
    if (a < 0 || b < 0)
    {
        CV7Substream* focus = GetFocusNode();
        const CStreamElement* first = FocusElement(m_nCurrentElement);
        if (!focus || !first)
            return;
        m_dSpanStart = first->GetStartTime();
        // The span begins halfway across the gap to the previous element: one ending at 4 before a
        // first start of 6 gives 5.
        if (const CStreamElement* previous = FocusElement(m_nCurrentElement - 1))
            m_dSpanStart = (DisplayEndTime(*previous, *focus) + first->GetStartTime()) / 2;
        const int last = GetLastCurrentElement();
        // A current count of zero puts the last element before the first, and the span collapses
        // to its start.
        if (last < m_nCurrentElement)
            m_dSpanEnd = m_dSpanStart;
        else
        {
            const CStreamElement* lastElement = FocusElement(last);
            m_dSpanEnd = lastElement ? DisplayEndTime(*lastElement, *focus) : m_dSpanStart;
            if (const CStreamElement* next = FocusElement(last + 1))
                m_dSpanEnd = (m_dSpanEnd + DisplayEndTime(*next, *focus)) / 2;
        }
    }
    else
    {
        m_dSpanStart = std::min(a, b);
        m_dSpanEnd = std::max(a, b);
    }
    m_bSpanChanged = 1;
    const double width = GetViewWidth();
    // Leaves 1% of the old width free on both sides. For a view of 100-200 and a span of 50-180,
    // the start becomes 49; then 180 exceeds 49 + 99, so the width becomes 1 + 180 - 49 = 132.
    if (m_dSpanStart < m_dViewStart + 0.01 * width)
    {
        m_dViewStart = std::max(0.0, m_dSpanStart - 0.01 * width);
        m_nStartMoved = 1;
    }
    if (m_dSpanEnd > m_dViewStart + 0.99 * width)
    {
        m_dViewWidth = 0.01 * width + m_dSpanEnd - m_dViewStart;
        m_nWidthChanged = 1;
    }
}

// Brings the current elements into view with a margin of a tenth of the width, and widens the
// window when they do not fit. From a view of 100-200, elements at 50-80 give 40-140, and elements
// at 50-190 give 40-200.
int CBrowseContext::ScrollToCurrentElements()
{
    const double s = GetFirstCurrentStart();
    const double e = GetLastCurrentEnd();
    const double width = GetViewWidth();
    if (m_dViewStart > s)
    {
        const double start = std::max(0.0, s - 0.1 * width);
        double end = start + width;
        if (e > end)
            end = e + 0.1 * width;
        return SetViewWindow(start, end, 1);
    }
    if (e > GetViewEnd())
    {
        const double end = e + 0.1 * width;
        double start = end - width;
        // Aligning to the end would cut off the first element, so the start is moved back as well.
        // From 0-100 with elements at 20-150, the end is 160 and the start goes from 60 to 10.
        if (start > s)
            start = s - 0.1 * width;
        return SetViewWindow(std::max(0.0, start), end, 1);
    }
    return 0;
}

// Fits the overview to the data and the view window, with spare room and rounded edges; without
// data it is 0-100.
void CBrowseContext::UpdateOverviewRange(CStoreLock* lock)
{
    CStreamCursor first;
    CStreamCursor last;
    double lo = 0.0;
    double hi = 100.0;
    if (GetDataExtent(first, last, lock))
    {
        lo = Start(first.GetElement());
        hi = DisplayEndTime(*last.GetElement(), *last.GetSubstream());
        // Keeps the present range while the data fills more than 80% of it, so growing data does
        // not rescale the overview at each update. With an end of 100, data up to 85 changes
        // nothing.
        if (m_dOverviewEnd > hi && (m_dOverviewEnd - hi) / m_dOverviewEnd < 0.2)
            return;
        // Data of no length would give a span of zero, whose logarithm below is not finite.
        if (lo == hi)
            hi += 10;
        lo = std::min(lo, GetViewStart());
        hi = std::max(hi, GetViewEnd());
        const double span = hi - lo;
        lo = std::max(0.0, lo - 0.05 * span);
        hi += 0.15 * span;
        // The step is a tenth of the power of ten in the span. For 0-90 the padded end is 103.5,
        // the step 10, and the end is rounded up to 110.
        const double step = std::pow(10.0, std::trunc(std::log10(hi - lo)) - 1);
        lo = step * std::trunc(lo / step);
        hi = step * std::trunc(hi / step + 1);
        // Far from zero a rounded span can be narrower than the time axis shows, or nothing at all.
        hi = std::max(hi, lo + CCWGraphCore::SmallestSpan(hi));
    }
    // Growth of any size is taken over, but shrinking by up to 0.1 at an edge is ignored.
    if (m_dOverviewStart > lo || lo - m_dOverviewStart > 0.1 || hi > m_dOverviewEnd || m_dOverviewEnd - hi > 0.1)
    {
        m_bOverviewChanged = 1;
        m_dOverviewStart = lo;
        m_dOverviewEnd = hi;
    }
}

// Finds the earliest start and the latest end among the displayed streams, looking at the first
// and last element of each. Returns false, with both cursors untouched, when no stream has
// elements, so callers must test the result before they use the cursors.
bool CBrowseContext::GetDataExtent(CStreamCursor& first, CStreamCursor& last, CStoreLock* lock) const
{
    bool any = false;
    double start = 0.0;
    double end = 0.0;
    std::size_t read = 0;
    for (CV7Substream* s : GetDisplayed())
    {
        // A stream is looked at whole in its piece: the extent found before a let-go stays a cursor's ID.
        if (lock && ++read % kNodesPerHold == 0)
            CV7Stream::EndPiece(*lock);
        const int n = s->GetElementCount();
        if (n == 0)
            continue;
        const double sStart = s->GetFirstStartTime();
        const CStreamElement* lastElement = s->GetElement(n - 1);
        const double sEnd = lastElement ? DisplayEndTime(*lastElement, *s) : sStart;
        if (!any || sStart < start)
        {
            first.Set(s, s->GetElementID(0));
            start = sStart;
        }
        if (!any || sEnd > end)
        {
            last.Set(s, s->GetElementID(n - 1));
            end = sEnd;
        }
        any = true;
    }
    return any;
}

void CBrowseContext::AutoScroll()
{
    CStreamCursor first;
    CStreamCursor last;
    if (!m_bAutoScroll || !GetDataExtent(first, last))
        return;
    // Must come before the scroll, which can move the window past the cursor and so reset it; the
    // fraction could not be measured afterwards.
    UpdateCursorFraction();
    ScrollToTime(DisplayEndTime(*last.GetElement(), *last.GetSubstream()), 0);
}

// Puts the current range at the end of the focus stream: 50 elements and a count of 10 make
// element 40 current. A stream shorter than the count starts at 0.
void CBrowseContext::FollowLastElements()
{
    if (m_bAutoScroll)
        SetCurrentElement(std::max(0, FocusSize() - m_nCurrentCount));
}

// Remembers where in the window the cursor stands, for example 0.25 for time 125 in 100-200. With
// the cursor missing or outside the window, the last fraction stays.
void CBrowseContext::UpdateCursorFraction()
{
    const CStreamElement* e = m_cursor.GetElement();
    if (!e)
        return;
    const double t = e->GetStartTime();
    if (t >= GetViewStart() && t <= GetViewEnd() && GetViewWidth() > 0)
        m_dCursorFraction = (t - GetViewStart()) / GetViewWidth();
}

// Replaces an invalid cursor by a neighbour, the next one before the previous. The neighbour must
// start inside the window unless ignoreWindow is set. Returns 0 after a reset when neither will
// do; a cursor that is already valid is accepted without the window test.
int CBrowseContext::ValidateCursor(int ignoreWindow)
{
    if (m_cursor.IsValid())
        return 1;
    CStreamCursor next = m_cursor;
    CStreamCursor previous = m_cursor;
    const bool hasNext = next.MoveNext();
    const bool hasPrevious = previous.MovePrevious();
    auto inWindow = [&](const CStreamCursor& c) {
        return ignoreWindow || (c.GetTime() >= GetViewStart() && c.GetTime() <= GetViewEnd());
    };
    for (const auto* candidate : {hasNext ? &next : nullptr, hasPrevious ? &previous : nullptr})
        if (candidate && candidate->IsValid() && inWindow(*candidate))
        {
            m_cursor = *candidate;
            m_bCursorChanged = 1;
            return 1;
        }
    m_cursor.Reset();
    return 0;
}

// Shifts the current range just far enough to take in the focus element nearest in time to the
// cursor's. With elements 10-19 current, a match at 25 becomes the last one, so the range starts
// at 25 + 1 - 10 = 16, while a match at 7 becomes the first. The cursor may stand in another
// stream, hence the search by time.
void CBrowseContext::MakeElementCurrent(const CStreamCursor& cursor)
{
    CV7Substream* focus = GetFocusNode();
    const CStreamElement* e = cursor.GetElement();
    if (!focus || !e)
        return;
    const int i = focus->FindElementIndex(e->GetStartTime(), GET_TIME_NEAREST);
    if (i < 0)
        return;
    if (i < m_nCurrentElement)
        SetCurrentElement(i);
    else if (i > GetLastCurrentElement())
        SetCurrentElement(i + 1 - m_nCurrentCount);
}

// Clamps an index past the end to the last element, and stores -1 for no current element when it
// is negative or the stream is empty. Without a focus nothing changes.
void CBrowseContext::SetCurrentElement(int index)
{
    if (!HasFocus())
        return;
    const int size = FocusSize();
    if (index < 0 || size == 0)
        index = -1;
    else if (index >= size)
        index = size - 1;
    m_bCurrentChanged |= index != m_nCurrentElement ? 1 : 0;
    m_nCurrentElement = index;
}

void CBrowseContext::SetCurrentCount(int count)
{
    count = std::max(0, count);
    if (count == m_nCurrentCount)
        return;
    // Read before the count changes. Near the end of the stream a larger count can leave the last
    // element the same, and then just the count flag is raised.
    const int lastBefore = GetLastCurrentElement();
    m_nCurrentCount = count;
    m_bCurrentChanged |= GetLastCurrentElement() != lastBefore ? 1 : 0;
    m_bCountChanged = 1;
}

// The count may reach beyond the stream, so the result is capped: element 45 with a count of 10 in
// a stream of 50 gives 49. The -2 for no range makes GetCurrentRangeSize come out as 0 when the
// current element is -1.
int CBrowseContext::GetLastCurrentElement() const
{
    const int size = FocusSize();
    if (size == 0 || m_nCurrentElement < 0)
        return -2;
    // In 64 bits: a count near the int limit after the current element must not wrap around.
    return static_cast<int>(
        std::min<long long>(static_cast<long long>(m_nCurrentElement) + m_nCurrentCount - 1, size - 1));
}

int CBrowseContext::GetCurrentRangeSize() const
{
    if (FocusSize() == 0)
        return 0;
    return std::max(0, GetLastCurrentElement() - m_nCurrentElement + 1);
}

double CBrowseContext::GetFirstCurrentStart() const
{
    const CStreamElement* e = FocusElement(m_nCurrentElement);
    return e ? e->GetStartTime() : -1.0;
}

double CBrowseContext::GetLastCurrentEnd() const
{
    const int last = GetLastCurrentElement();
    const CStreamElement* e = last >= 0 ? FocusElement(last) : nullptr;
    return e ? DisplayEndTime(*e, *GetFocusNode()) : -1.0;
}

// The count is fixed at the present size, so elements that arrive later fall outside the range
// until this is called again.
void CBrowseContext::ShowAllElements()
{
    if (FocusSize() == 0)
        return;
    SetCurrentElement(0);
    SetCurrentCount(FocusSize());
}

// Makes the elements inside the marked span current, falling back to the nearest one where a
// search finds none. Indexes 4 and 9 give a count of 6. A span that falls between two elements can
// put d before b, and the count is then 0, as SetCurrentCount clamps negatives.
int CBrowseContext::SetCurrentFromSpan()
{
    CV7Substream* focus = GetFocusNode();
    if (!focus)
        return 1;
    int b = focus->FindElementIndex(m_dSpanStart, GET_TIME_AFTER);
    if (b < 0)
        b = focus->FindElementIndex(m_dSpanStart, GET_TIME_NEAREST);
    int d = focus->FindElementIndex(m_dSpanEnd, GET_TIME_BEFORE);
    if (d < 0)
        d = focus->FindElementIndex(m_dSpanEnd, GET_TIME_NEAREST);
    SetCurrentElement(b);
    SetCurrentCount(d - b + 1);
    return 1;
}

void CBrowseContext::SetFocusNode(CV7Substream* node, CStoreLock* lock)
{
    // Compared before the handle is replaced. The sort that follows is needed because the focus
    // stream ranks first.
    m_bFocusChanged |= node != GetFocusNode() ? 1 : 0;
    m_focus = CNodeHandle<CV7Substream>(node);
    SortDisplayed(lock);
}

void CBrowseContext::SetDisplayed(SubstreamList list, CStoreLock* lock)
{
    auto listed = [&list](const CV7Substream* s) { return std::find(list.begin(), list.end(), s) != list.end(); };
    // A handle can be set while its node is gone, so both that and absence from the new list end
    // the focus. This precedes the sort, whose ranks depend on the focus.
    if (m_focus.IsSet() && (!GetFocusNode() || !listed(GetFocusNode())))
    {
        m_focus.Reset();
        m_bFocusChanged = 1;
    }
    if (m_cursor.IsSet() && (!m_cursor.GetSubstream() || !listed(m_cursor.GetSubstream())))
        m_cursor.Reset();
    if (!m_selection.IsEmpty() && (!m_selection.GetSubstream() || !listed(m_selection.GetSubstream())))
        m_selection.Clear(true);
    // Each stream once, in one pass: a folder of 10,000 streams.
    m_displayed.clear();
    std::unordered_set<const CV7Substream*> added;
    for (CV7Substream* s : list)
        if (s && added.insert(s).second)
            m_displayed.emplace_back(s);
    SortDisplayed(lock);
    m_bListChangedStripChart = 1;
    m_bListChangedWaterfall = 1;
    UpdateOverviewRange(lock);
}

// Keeps the displayed streams that are still in the run's tree. The tree's nodes are collected
// first and compared by address, so a stream taken out of the tree is dropped even if its handle
// still resolves.
void CBrowseContext::DropRemovedNodes(CV7RunData& runData, CStoreLock* lock)
{
    // One walk of the tree, not one per stream shown (a folder of 10,000 streams), a piece of nodes per hold.
    std::unordered_set<const CV7TreeNode*> present;
    CTreeWalk walk(runData.GetRootFolder());
    std::size_t read = 0;
    for (CV7TreeNode* node = walk.First(); node; node = walk.Next())
    {
        // Only this thread deletes or moves nodes: a walk that cannot go on keeps the streams shown as they are.
        if (lock && ++read % kNodesPerHold == 0 && CV7Stream::EndPiece(*lock) && !walk.Resume())
            return;
        if (node->IsSubstream())
            present.insert(node);
    }
    SubstreamList kept;
    for (CV7Substream* s : GetDisplayed())
        if (present.count(s))
            kept.push_back(s);
    SetDisplayed(std::move(kept), lock);
}

void CBrowseContext::SortDisplayed(CStoreLock* lock)
{
    // Sorted at once, not inserted one at a time (a folder of 10,000 streams): streams of equal rank keep the
    // order such insertion gave them, the later first. The keys are read a piece of streams per hold of the
    // store's lock and sorted with it let go.
    struct Entry
    {
        CNodeHandle<CV7Substream> handle;
        SortKey key;
    };
    std::vector<Entry> entries;
    entries.reserve(m_displayed.size());
    // Read backwards so that the stable sort leaves streams of equal rank and name with the later
    // one first.
    for (auto it = m_displayed.rbegin(); it != m_displayed.rend(); ++it)
        if (const CV7Substream* s = it->Get()) // a deleted substream leaves the list here
        {
            entries.push_back({*it, KeyOf(*s)});
            if (lock && entries.size() % kNodesPerHold == 0)
                CV7Stream::EndPiece(*lock);
        }
    WithoutStoreLock(lock, [&entries] {
        // KeyPrecedes is true for equal keys, which a sort comparison must not be; swapping the
        // arguments and negating gives a strict order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return !KeyPrecedes(b.key, a.key); });
    });
    m_displayed.clear();
    m_displayedAt.clear();
    for (Entry& entry : entries)
    {
        // The size before the append is this entry's position. The key is read before the handle
        // is moved away.
        m_displayedAt.emplace(entry.handle.GetKey(), m_displayed.size());
        m_displayed.push_back(std::move(entry.handle));
    }
}

CBrowseContext::SortKey CBrowseContext::KeyOf(const CV7Substream& s) const
{
    // The enumerator order is the display order. The focus is tested first, so a latency track in
    // focus leads the list and does not go to its end.
    enum Rank
    {
        Focus,
        Waveform,
        Text,
        LatencyTrack,
    };
    Rank rank = Text;
    if (&s == GetFocusNode())
        rank = Focus;
    else if (s.GetKind() == kWaveformKind)
        rank = Waveform;
    else if (s.GetKind() != kTextKind)
        KVX_INTERNAL_ERROR();
    else if (s.IsLatencyTrack())
        rank = LatencyTrack;
    return SortKey{rank, s.GetName()};
}

// Compares rank first, then name without regard to case. Equal keys give true, so this cannot
// serve directly as a sort comparison.
bool CBrowseContext::KeyPrecedes(const SortKey& a, const SortKey& b)
{
    return a.rank != b.rank ? a.rank < b.rank : strcasecmp(a.name.c_str(), b.name.c_str()) <= 0;
}

bool CBrowseContext::NodePrecedes(const CV7Substream* a, const CV7Substream* b) const
{
    if (!a || !b)
    {
        KVX_INTERNAL_ERROR();
        return true;
    }
    return a == b || KeyPrecedes(KeyOf(*a), KeyOf(*b));
}

// The pointer is used for lookup and comparison and is not dereferenced. The handle must still
// resolve to the same node, so an entry whose substream is gone does not count.
bool CBrowseContext::IsDisplayed(const CV7TreeNode* substream) const
{
    const auto at = m_displayedAt.find(substream);
    return substream && at != m_displayedAt.end() && m_displayed[at->second].Get() == substream;
}

// Without a list this is a yes-or-no test that stops at the first match. With one, matches are
// appended and the whole list's size is returned, so entries the caller left in it count too.
int CBrowseContext::FindSubstreamsWithElement(int elementID, SubstreamList* list) const
{
    if (elementID < 0)
        return 0;
    for (CV7Substream* s : GetDisplayed())
    {
        if (s->IndexOfElementID(static_cast<std::uint32_t>(elementID)) < 0)
            continue;
        if (!list)
            return 1;
        list->push_back(s);
    }
    return list ? static_cast<int>(list->size()) : 0;
}

int CBrowseContext::CountTextSubstreams() const
{
    int n = 0;
    for (CV7Substream* s : GetDisplayed())
        n += s->GetKind() == kTextKind ? 1 : 0;
    return n;
}

// Picks the table colour whose nearest displayed colour is farthest away, measured as RGB
// distance. With just Red shown, Cyan wins at about 355. Ties go to the earlier entry, so an empty
// display gives the first colour. The indexes are not negative, so the shared colour counter does
// not advance.
COLORREF CBrowseContext::PickDistinctColor() const
{
    int best = 0;
    double bestDistance = -1.0;
    const SubstreamList displayed = GetDisplayed();
    for (int i = 0; i < GetNumPlotColors(); ++i)
    {
        const COLORREF c = GetPlotColor(i);
        double d = 1e8;
        for (CV7Substream* s : displayed)
        {
            const COLORREF o = s->GetDisplaySettings().m_crPlotColor;
            const double dr = GetRValue(c) - GetRValue(o);
            const double dg = GetGValue(c) - GetGValue(o);
            const double db = GetBValue(c) - GetBValue(o);
            d = std::min(d, std::sqrt(dr * dr + dg * dg + db * db));
        }
        if (d > bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return GetPlotColor(best);
}

// A new change flag must be added here too, or callers that rely on this test will miss the
// change.
bool CBrowseContext::AnyChanged() const
{
    return m_bSelectionChanged || m_bListChangedWaterfall || m_bListChangedStripChart || m_bFocusChanged ||
           m_nStartMoved || m_nWidthChanged || m_bOverviewChanged || m_bCurrentChanged || m_bCountChanged ||
           m_bCursorChanged || m_bSpanChanged;
}
