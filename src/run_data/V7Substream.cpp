// Reading, searching and editing the element-ID list of a substream.
#include "run_data/V7Substream.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "run_data/DocChange.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kNoTime = 1e100;

bool Contains(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }
} // namespace

CV7Substream::CV7Substream(const std::string& name, int kind, CV7RunData* runData)
    : CV7TreeNode(name, runData), m_nKind(kind)
{
    if (runData)
        m_pStore = &runData->GetStore();
    CV7DisplaySettings settings;
    settings.m_nLatencyRefID = GetNodeID();
    settings.m_crPlotColor = RunDataHost().NextPlotColor();
    if (kind == kTextKind)
    {
        settings.m_nPointStyle = -1;
        settings.m_strUnits.clear();
    }
    settings.m_bAutoOpen = Contains(GetName(), "Continuous Recording") || Contains(GetName(), "All Responses");
    if (Contains(GetName(), "Discriminator") || Contains(GetName(), "Filter"))
        settings.m_nPlotType = PLOT_FREQUENCY;
    SetDisplaySettings(settings, 0);
}

CV7Substream::~CV7Substream()
{
    ReleaseHandles();
    RunDataHost().ReleaseStorageShortcut(this);
}

// ---- reading

void CV7Substream::CheckReader() const
{
    if (m_pStore)
        m_pStore->CheckReader();
}

int CV7Substream::GetElementID(int index) const
{
    return index < 0 || index >= GetElementCount() ? -1 : static_cast<int>(m_ids[index]);
}

CStreamElement* CV7Substream::GetElement(int index) const
{
    return index < 0 || index >= GetElementCount() ? nullptr : GetElementByID(m_ids[index]);
}

CStreamElement* CV7Substream::GetElementByID(std::uint32_t id) const
{
    return m_pStore ? m_pStore->GetElement(id) : nullptr;
}

CStreamElement* CV7Substream::GetFirstElement() const
{
    if (m_ids.empty())
        KVX_INTERNAL_ERROR();
    return GetElement(0);
}

CStreamElement* CV7Substream::GetLastElement() const
{
    if (m_ids.empty())
        KVX_INTERNAL_ERROR();
    return GetElement(GetElementCount() - 1);
}

double CV7Substream::GetFirstStartTime() const
{
    const CStreamElement* first = m_ids.empty() ? nullptr : GetElement(0);
    return first ? first->GetStartTime() : 0.0;
}

double CV7Substream::GetLastEndTime(const int* pointFlag) const
{
    const CStreamElement* last = m_ids.empty() ? nullptr : GetElement(GetElementCount() - 1);
    return last ? last->GetEndTime(pointFlag) : 0.0;
}

void CV7Substream::SetDisplaySettings(const CV7DisplaySettings& settings, int notify)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    if (notify)
        BroadcastChange(notify, static_cast<int>(DocChangeType::DisplayPropertiesChanged), 0);
}

bool CV7Substream::IsLatencyTrack() const
{
    return m_nKind == kTextKind && m_settings.m_nPlotType == PLOT_LATENCY && m_settings.m_nLatencyRefID != 0 &&
           m_settings.m_nLatencyUnits == LATENCY_UNITS_MS;
}

// ---- searching

int CV7Substream::IndexOfElementID(std::uint32_t id) const
{
    // IDs are handed out in increasing order as elements are recorded, so the list is nearly sorted by ID and
    // a halving search usually hits. Where it misses (a paste into interleaving times, a combine), the list's
    // own order finds the element: by its start time, then its ID. Only an element gone from the store is
    // looked for along the whole list.
    int lo = 0, hi = GetElementCount() - 1;
    while (lo <= hi)
    {
        const int middle = lo + (hi - lo) / 2;
        if (id < m_ids[middle])
            hi = middle - 1;
        else if (id > m_ids[middle])
            lo = middle + 1;
        else
            return middle;
    }
    const CStreamElement* element = GetElementByID(id);
    if (element && element->GetType() != m_nKind)
        return -1;
    if (!element)
        return ScanForID(id);
    const int j = InsertPosition(*element);
    return j >= 0 && m_ids[j] == id ? j : -1;
}

int CV7Substream::ScanForID(std::uint32_t id) const
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : static_cast<int>(it - m_ids.begin());
}

double CV7Substream::StartOf(int index, bool& ok) const
{
    const CStreamElement* element = GetElementByID(m_ids[index]);
    ok = element != nullptr;
    return ok ? element->GetStartTime() : 0.0;
}

// The last index in [lo - 1, hi] whose element starts at or before t, found by halving on start times.
int CV7Substream::HalvingSearch(double t, int lo, int hi, bool& ok) const
{
    int middle = lo;
    double middleStart = 0.0;
    ok = true;
    while (lo <= hi)
    {
        middle = lo + (hi - lo) / 2;
        middleStart = StartOf(middle, ok);
        if (!ok)
            return -1;
        if (t < middleStart)
            hi = middle - 1;
        else if (t > middleStart)
            lo = middle + 1;
        else
            break;
    }
    return middleStart > t ? middle - 1 : middle;
}

// The first index of the hint block that t falls into; false when the hints cannot say.
bool CV7Substream::NarrowByHints(double t, int& first) const
{
    const int count = GetElementCount();
    if (count < 4 * kHintStride)
        return false;
    if (!m_bHintsValid)
    {
        // Built a piece at each search, so that no search under the store's lock grows with the stream's length;
        // until they are whole, the list itself is halved.
        bool ok = true;
        const int from = static_cast<int>(m_timeHints.size()) * kHintStride;
        const int to = std::min(count, from + kHintsPerSearch * kHintStride);
        for (int i = from; i < to && ok; i += kHintStride)
            m_timeHints.push_back(StartOf(i, ok));
        if (!ok)
            m_timeHints.clear();
        m_bHintsValid = ok && to == count;
        if (!m_bHintsValid)
            return false;
    }
    const int block = FindHintBlock(t);
    first = block * kHintStride;
    return block >= 0;
}

// The last hint at or before t (-1 when none). Recordings are spread fairly evenly in time, so the search
// starts where t would lie if they were exactly even and widens from there: a few probes instead of a full
// halving.
int CV7Substream::FindHintBlock(double t) const
{
    const int n = static_cast<int>(m_timeHints.size());
    const double span = m_timeHints.back() - m_timeHints.front();
    const double position = span > 0.0 ? (t - m_timeHints.front()) / span * (n - 1) : 0.0;
    const int guess = position > 0.0 ? (position < n - 1 ? static_cast<int>(position) : n - 1) : 0;
    int lo = guess, hi = guess + 1; // the answer lies in [lo, hi) once the bracket holds
    for (int step = 1; lo > 0 && m_timeHints[lo] > t; step *= 2)
        lo = std::max(0, lo - step);
    for (int step = 1; hi < n && m_timeHints[hi] <= t; step *= 2)
        hi = std::min(n, hi + step);
    const auto begin = m_timeHints.begin();
    return static_cast<int>(std::upper_bound(begin + lo, begin + hi, t) - begin) - 1;
}

int CV7Substream::PreviousIndex(double t, bool& ok) const
{
    const int count = GetElementCount();
    int first = 0;
    if (NarrowByHints(t, first))
    {
        // The block and the next block's first element decide; an answer outside the block means a hint went
        // stale (an element moved in time), and the whole list is searched instead.
        const int hi = std::min(first + kHintStride, count - 1);
        const int previous = HalvingSearch(t, first, hi, ok);
        if (!ok || (previous >= first && previous < first + kHintStride) || previous == count - 1)
            return previous;
    }
    return HalvingSearch(t, 0, count - 1, ok);
}

int CV7Substream::FindElementIndex(double t, FindMode mode) const
{
    if (mode != FindMode::Before && mode != FindMode::After && mode != FindMode::Nearest)
    {
        KVX_INTERNAL_ERROR();
        mode = FindMode::Nearest;
    }
    if (m_ids.empty())
        return -1;
    bool ok = true;
    const int previous = PreviousIndex(t, ok);
    if (!ok)
    {
        KVX_INTERNAL_ERROR();
        return -1;
    }
    const int next = previous + 1;
    if (mode == FindMode::Before)
        return previous;
    // The next element is read only when the answer depends on it.
    const CStreamElement* p = GetElement(previous);
    const bool hasNext = next < GetElementCount();
    const double ps = p ? p->GetStartTime() : -kNoTime;
    const double pe = p ? p->GetEndTime() : -kNoTime;
    if (mode == FindMode::After)
        return t <= pe ? previous : (hasNext ? next : -1);
    if (ps <= t && t <= pe)
        return previous;
    const CStreamElement* n = hasNext ? GetElement(next) : nullptr;
    const double ns = n ? n->GetStartTime() : kNoTime;
    const double ne = n ? n->GetEndTime() : kNoTime;
    if (ns <= t && t <= ne)
        return next;
    return ns - t > t - ps ? previous : next;
}

int CV7Substream::CountFrom(double t) const
{
    const int first = FindElementIndex(t, FindMode::After);
    return first < 0 ? 0 : GetElementCount() - first;
}

int CV7Substream::GetElementIDsInWindow(std::vector<std::uint32_t>& out, double t0, double t1, double low, double high,
                                        CStoreLock* lock) const
{
    // The elements looked at between two let-ins of storing threads.
    constexpr int kPiece = 2048;
    out.clear();
    if (m_settings.m_nPlotType == PLOT_HISTOGRAM)
        return 0;
    int last = FindElementIndex(t1, FindMode::Before);
    for (int i = FindElementIndex(t0, FindMode::After), done = 1; i >= 0 && i <= last; ++i, ++done)
    {
        const std::uint32_t id = m_ids[i];
        if (const CStreamElement* element = GetElement(i); element && IsInRectangle(*element, t0, t1, low, high))
            out.push_back(id);
        // Storing threads may list elements meanwhile: the look-up goes on after this one, found again.
        if (done % kPiece == 0 && lock && CV7Stream::LetStorersIn(*lock))
        {
            i = IndexOfElementID(id);
            if (i < 0)
                break;
            last = FindElementIndex(t1, FindMode::Before);
        }
    }
    return static_cast<int>(out.size());
}

bool CV7Substream::IsInRectangle(const CStreamElement& element, double t0, double t1, double low, double high) const
{
    if (m_settings.m_nPlotType == PLOT_FREQUENCY)
    {
        const double f = element.GetFrequency(*this);
        return low <= f && f <= high;
    }
    if (m_settings.m_nPlotType == PLOT_LATENCY)
    {
        int reference = -1;
        const double latency = element.GetLatency(*this, &reference);
        return reference >= 0 && low <= latency && latency <= high;
    }
    return m_settings.m_nPlotType == PLOT_NORMAL && element.IsInWindow(t0, t1, low, high);
}

void CV7Substream::CountPerBin(double start, double end, double width, std::vector<int>& out) const
{
    out.clear();
    // Bins that do not advance would be counted for ever.
    if (!(width > 0.0))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    int i = FindElementIndex(start, FindMode::Nearest);
    if (i < 0)
        return;
    if (GetElement(i) && GetElement(i)->GetStartTime() < start)
        ++i;
    const int count = GetElementCount();
    int inBin = 0;
    for (int k = 0; i < count;)
    {
        const double binStart = start + k * width;
        if (binStart > end)
            break;
        const CStreamElement* element = GetElement(i);
        const double s = element ? element->GetStartTime() : kNoTime;
        if (s >= binStart && s < binStart + width)
        {
            ++inBin;
            ++i;
            if (i < count)
                continue;
        }
        out.push_back(inBin);
        inBin = 0;
        ++k;
    }
}

int CV7Substream::CountInRange(double t0, double t1) const
{
    const int last = FindElementIndex(t1, FindMode::Before);
    const int first = FindElementIndex(t0, FindMode::After);
    return first < 0 || last < 0 ? 0 : last - first + 1;
}

double CV7Substream::GetCoverageNear(double t0, double t1) const
{
    const CStreamElement* element = GetElement(FindElementIndex((t0 + t1) / 2.0, FindMode::Nearest));
    return element ? element->GetCoverage(t0, t1) : 0.0;
}

int CV7Substream::FindNearestID(std::uint32_t id, int mode) const
{
    double below = 1e10, above = 1e10;
    int belowIndex = -1, aboveIndex = -1;
    for (int i = 0; i < GetElementCount(); ++i)
    {
        const double d = static_cast<double>(m_ids[i]) - static_cast<double>(id);
        if (d == 0.0)
            return i;
        if (d < 0.0 && -d < below)
        {
            below = -d;
            belowIndex = i;
        }
        else if (d > 0.0 && d < above)
        {
            above = d;
            aboveIndex = i;
        }
    }
    switch (mode)
    {
    case 1: return belowIndex;
    case 2: return aboveIndex;
    case 3: return aboveIndex >= 0 && above < below ? aboveIndex : belowIndex;
    default: KVX_INTERNAL_ERROR(); return -1;
    }
}

// ---- editing

void CV7Substream::BroadcastChange(int postNow, int type, int elementID)
{
    if (!NotificationsDisabled() && GetRunData())
        GetRunData()->GetChangeLogSet().Broadcast(
            postNow, CDocChange(static_cast<DocChangeType>(type), this, nullptr, elementID));
}

bool CV7Substream::RecordsUndo(int recordUndo) const
{
    return recordUndo && !NotificationsDisabled() && GetRunData() && !GetRunData()->IsLive();
}

void CV7Substream::PushUndo(int kind, const std::vector<std::uint32_t>& ids)
{
    CEditInfo record;
    record.m_nKind = kind;
    record.m_ids = ids;
    record.m_nSubstreamID = GetNodeID();
    GetRunData()->GetUndoManager().Push(record);
}

int CV7Substream::InsertPosition(const CStreamElement& element) const
{
    // The last listed element that comes before the element (earlier, or as early with a lower or the same ID);
    // entries whose element is gone from the store are passed over. Appending in time order, the acquisition case,
    // is one comparison; an insertion elsewhere (a paste of many elements) searches by halves, so that a paste
    // does not take time in proportion to the stream's length for each element it inserts.
    const double start = element.GetStartTime();
    auto comesBefore = [&](int j) {
        const CStreamElement* listed = GetElementByID(m_ids[j]);
        const double s = listed->GetStartTime();
        return s < start || (s == start && m_ids[j] <= element.GetID());
    };
    // The nearest entry at or below j, down to low, whose element exists; low - 1 for none.
    auto existingAtOrBelow = [&](int j, int low) {
        while (j >= low && !GetElementByID(m_ids[j]))
            --j;
        return j;
    };
    int low = 0;
    int high = GetElementCount() - 1;
    const int last = existingAtOrBelow(high, low);
    if (last < low || comesBefore(last))
        return last;
    high = last - 1;
    int found = -1;
    while (low <= high)
    {
        const int middle = low + (high - low) / 2;
        const int probe = existingAtOrBelow(middle, low);
        if (probe < low)
            low = middle + 1;
        else if (comesBefore(probe))
        {
            found = probe;
            low = middle + 1;
        }
        else
            high = probe - 1;
    }
    return found;
}

int CV7Substream::AddElementID(std::uint32_t id, int postNow, int recordUndo)
{
    const CStreamElement* element = GetElementByID(id);
    if (!element)
        return 0;
    if (element->GetType() != m_nKind)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    const int j = InsertPosition(*element);
    const bool duplicate = j >= 0 && m_ids[j] == id;
    if (!duplicate)
    {
        const bool append = j + 1 == GetElementCount();
        m_ids.insert(m_ids.begin() + (j + 1), id);
        if (m_pStore)
            m_pStore->NoteListed(id);
        if (m_pListedMeanwhile)
            m_pListedMeanwhile->push_back(id);
        SetDirty();
        if (!append)
            ListChanged();
        else if (m_bHintsValid && (GetElementCount() - 1) % kHintStride == 0)
            m_timeHints.push_back(element->GetStartTime());
    }
    if (m_nKind == kWaveformKind)
        m_bStatsStale = true;
    DocChangeType type = DocChangeType::ElementModified;
    if (!duplicate)
        type = j + 2 == GetElementCount() ? DocChangeType::ElementAppended : DocChangeType::ElementInserted;
    BroadcastChange(postNow, static_cast<int>(type), static_cast<int>(id));
    if (!duplicate && RecordsUndo(recordUndo))
        PushUndo(CEditInfo::kAdd, {id});
    return duplicate ? 0 : 1;
}

int CV7Substream::RemoveElementID(std::uint32_t id, int postNow, int recordUndo)
{
    return RemoveElementIDs({id}, postNow, recordUndo);
}

int CV7Substream::RemoveAllElements(int postNow, int recordUndo)
{
    return RemoveElementIDs({m_ids.begin(), m_ids.end()}, postNow, recordUndo);
}

int CV7Substream::RemoveElementRange(int first, int last, int postNow, int recordUndo)
{
    if (first < 0 || first > last || last >= GetElementCount())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    return RemoveElementIDs({m_ids.begin() + first, m_ids.begin() + last + 1}, postNow, recordUndo);
}

bool CV7Substream::ListsInTimeOrder(int index) const
{
    const CStreamElement* element = GetElement(index);
    const double s = element->GetStartTime();
    const std::uint32_t id = m_ids[index];
    if (const CStreamElement* previous = GetElement(index - 1))
        if (previous->GetStartTime() > s || (previous->GetStartTime() == s && m_ids[index - 1] > id))
            return false;
    if (const CStreamElement* next = GetElement(index + 1))
        if (next->GetStartTime() < s || (next->GetStartTime() == s && m_ids[index + 1] < id))
            return false;
    return true;
}

void CV7Substream::ResortElement(std::uint32_t elementID)
{
    // The element's time has moved: its entry may lie where its new time does not find it.
    int index = IndexOfElementID(elementID);
    if (index < 0)
        index = ScanForID(elementID);
    if (index < 0)
        return;
    const CStreamElement* element = GetElement(index);
    if (element && !ListsInTimeOrder(index))
    {
        m_ids.erase(m_ids.begin() + index);
        m_ids.insert(m_ids.begin() + (InsertPosition(*element) + 1), elementID);
    }
    ListChanged(); // the element's start time changed, and with it perhaps a hint
    BroadcastChange(1, static_cast<int>(DocChangeType::ElementModified), static_cast<int>(elementID));
}

// ---- tree node

void CV7Substream::CollectElementIDs(std::vector<std::uint32_t>& ids) const
{
    CheckReader();
    ids.insert(ids.end(), m_ids.begin(), m_ids.end());
}

CV7TreeNode* CV7Substream::FindNode(const std::string& path)
{
    const std::list<std::string> pieces = SplitNodePath(path);
    return pieces.size() == 1 && CompareNodeNames(pieces.front(), GetName()) == 0 ? this : nullptr;
}

int CV7Substream::GetStorageSize()
{
    if (!IsDirty())
        return GetCachedSize();
    ClearDirty();
    const int size = CV7TreeNode::GetStorageSize() + CV7DisplaySettings::kStorageSize + 4 * GetElementCount() +
                     static_cast<int>(GetText().size()) + 4;
    SetCachedSize(size);
    return size;
}

std::string CV7Substream::GetDescription() const
{
    if (m_ids.empty())
        return "(empty)";
    const CStreamElement* first = GetElement(0);
    const CStreamElement* last = GetElement(GetElementCount() - 1);
    if (!first || !last)
    {
        KVX_INTERNAL_ERROR();
        return "(error)";
    }
    return platform::FormatC("(%u items) First %.4f  Last: %.4f", static_cast<unsigned>(m_ids.size()),
                             first->GetStartTime(), last->GetStartTime());
}
