/*
 * Keeps the marks of a list of bins in step with the selected elements, and turns a flipped mark
 * into adding those elements to a bin or removing them. RefreshElementInfo reads the streams and
 * sets both m_items, the marks as shown, and m_marks, the marks as last known. ToggleBin flips one
 * mark in m_items, and ApplyMarks edits the bins where the two differ. A new bin list goes through
 * ResetMarks and then RefreshElementInfo, in that order. HandleNotification merely raises flags,
 * which RefreshIfChanged later works off.
 */
#include "discrimination/ManualClassification.h"

#include "platform/Text.h"
#include "run_data/DocChange.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cstdio>
#include <list>

namespace
{
// Cursors of a selection handled between two chances for storing threads.
constexpr std::size_t kPiece = 2048;

// A run without variance would make a correlation divide by zero. With n of 0 the result is true
// and x is not read.
bool IsConstant(const float* x, int n)
{
    return std::all_of(x, x + n, [&](float v) { return v == x[0]; });
}

// Every waveform substream of the folder and its sub-folders, in tree order.
void CollectOfKind(CV7Folder& folder, int kind, std::vector<int>& out)
{
    // Depth first: children A, a folder holding B, then C give A, B, C. This becomes the order of
    // the list and of its key numbers.
    for (CV7TreeNode* child : folder.GetChildren())
    {
        if (auto* sub = dynamic_cast<CV7Substream*>(child); sub && sub->GetKind() == kind)
            out.push_back(sub->GetNodeID());
        else if (auto* inner = dynamic_cast<CV7Folder*>(child))
            CollectOfKind(*inner, kind, out);
    }
}
} // namespace

CManualClassification::CManualClassification(ClassificationContext context) : m_context(std::move(context)) {}

std::vector<CStreamCursor> CManualClassification::GetWorkingSelection(CStoreLock* lock) const
{
    std::vector<CStreamCursor> selection = m_context.selection ? m_context.selection(lock) : std::vector<CStreamCursor>{};
    if (!selection.empty())
        return selection;
    const CStreamCursor cursor = m_context.cursor ? m_context.cursor() : CStreamCursor();
    if (cursor.IsValid())
        selection.push_back(cursor);
    return selection;
}

CV7Substream* CManualClassification::GetBinNode(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_bins.size()) || !m_context.runData)
        return nullptr;
    // Looked up by ID at each call, so that a stream deleted meanwhile gives null rather than a
    // dangling pointer. Callers must expect null even for an index in range.
    return dynamic_cast<CV7Substream*>(m_context.runData->GetRootFolder().FindNodeByID(m_bins[index]));
}

void CManualClassification::ResetMarks()
{
    // -1 equals neither 1 nor 0, so ApplyMarks would take each item as changed if it ran now.
    // RefreshElementInfo must follow to put the real state in.
    m_marks.assign(m_bins.size(), -1);
    if (m_context.binsChanged)
        m_context.binsChanged(m_bins);
}

void CManualClassification::Initialize(CStoreLock* lock)
{
    const std::vector<CV7Substream*> shown = m_context.displayed ? m_context.displayed() : std::vector<CV7Substream*>{};
    // The stream found here just points to a folder: the bins become the streams of its kind in
    // that folder and below, displayed or not.
    const auto first =
        std::find_if(shown.begin(), shown.end(), [](CV7Substream* s) { return s && s->GetKind() == kWaveformKind; });
    if (first != shown.end())
        InitBinsFrom(*first, lock);
    else
        RefreshElementInfo(lock);
}

void CManualClassification::InitBinsFrom(CV7Substream* substream, CStoreLock* lock)
{
    CV7Folder* parent = substream ? substream->GetParent() : nullptr;
    if (!parent)
        return;
    m_bins.clear();
    CollectOfKind(*parent, substream->GetKind(), m_bins);
    ResetMarks();
    RefreshElementInfo(lock);
}

void CManualClassification::SetBins(const std::vector<int>& nodeIDs, CStoreLock* lock)
{
    m_bins = nodeIDs;
    ResetMarks();
    RefreshElementInfo(lock);
}

bool CManualClassification::CreateEmptyBin(CStoreLock* lock)
{
    // The new bin goes beside the first one, or into the root folder when there is no first bin to
    // be found. It joins the end of the list, so the other bins keep their keys.
    CV7Substream* first = GetBinNode(0);
    CV7Folder* folder = first && first->GetParent()
                            ? first->GetParent()
                            : (m_context.runData ? &m_context.runData->GetRootFolder() : nullptr);
    CV7Substream* bin = folder ? folder->AddSubstream(kWaveformKind, 1, "Bin ", true) : nullptr;
    if (!bin)
        return false;
    m_bins.push_back(bin->GetNodeID());
    ResetMarks();
    RefreshElementInfo(lock);
    return true;
}

std::string CManualClassification::CorrelationSuffix(CV7Substream& bin,
                                                     const std::vector<CStreamCursor>& selection) const
{
    const auto* element = dynamic_cast<const CWaveformElement*>(selection.front().GetElement());
    const CWaveformElement* average = bin.GetAverageWaveform();
    if (!element || !average)
        return {};
    const int m = std::min(element->GetCount(), average->GetCount());
    // A flat run or a single sample has no correlation to show.
    if (m < 2 || IsConstant(element->GetSamples(), m) || IsConstant(average->GetSamples(), m))
        return {};
    // The half added before the cut rounds to whole percent: r = 0.876 gives 88.1, shown as 88.
    const double r = PearsonCorrelation(average->GetSamples(), element->GetSamples(), m);
    return platform::FormatC(" %d%% corr. to this stream", static_cast<int>(r * 100.0 + 0.5));
}

// How many of the selected elements the bin lists; storing threads go first every piece of the selection.
int CManualClassification::CountInBin(const CV7Substream& bin, const std::vector<CStreamCursor>& selection,
                                      CStoreLock* lock)
{
    int count = 0;
    for (std::size_t i = 0; i < selection.size(); ++i)
    {
        // A negative ID is turned away before the cast, which would make it a large unsigned
        // number.
        const int id = selection[i].GetElementID();
        if (id >= 0 && bin.IndexOfElementID(static_cast<std::uint32_t>(id)) >= 0)
            ++count;
        // 5000 cursors let storing threads in after 2048 and after 4096; a selection shorter than
        // a piece does not pause.
        if (lock && (i + 1) % kPiece == 0)
            CV7Stream::LetStorersIn(*lock);
    }
    return count;
}

std::string CManualClassification::ItemText(int index, const CV7Substream& bin,
                                            const std::vector<CStreamCursor>& selection, int inBin) const
{
    // Index 8 reads "Key 9"; index 9 and later show the bare name.
    std::string text = index < kKeyedBins ? platform::FormatC("Key %d  %s", index + 1, bin.GetName().c_str()) : bin.GetName();
    const int n = static_cast<int>(selection.size());
    if (n == 0)
        text += ": (nothing selected)";
    else if (inBin >= 2)
        text += platform::FormatC(": (%d/%d)", inBin, n);
    if (n == 1 && m_bShowCorrelation)
        text += CorrelationSuffix(const_cast<CV7Substream&>(bin), selection);
    return text;
}

std::string CManualClassification::InfoLine(const std::vector<CStreamCursor>& selection) const
{
    const int n = static_cast<int>(selection.size());
    if (n == 0)
        return "No elements selected";
    if (n > 1)
        return platform::FormatC("%d elements selected from %f to %f", n, selection.front().GetTime(), selection.back().GetTime());
    const CStreamElement* element = selection.front().GetElement();
    if (!element)
        return "No elements selected";
    // The duration is in seconds: 0.0016 shows as 1.6 ms, 2.5 as 2.5000 s, and exactly 1.0 still
    // as 1000.0 ms.
    const double duration = element->GetDuration();
    if (duration > 1.0)
        return platform::FormatC("Start Time: %.4f   Element Duration: %.4f s   ID: %u", element->GetStartTime(), duration,
                      element->GetID());
    return platform::FormatC("Start Time: %.4f   Element Duration: %.1f ms   ID: %u", element->GetStartTime(), duration * 1000.0,
                  element->GetID());
}

void CManualClassification::RefreshElementInfo(CStoreLock* lock)
{
    const std::vector<CStreamCursor> selection = GetWorkingSelection(lock);
    m_bListEnabled = !selection.empty();
    m_items.clear();
    if (m_marks.size() != m_bins.size())
        m_marks.assign(m_bins.size(), -1);
    for (int i = 0; i < static_cast<int>(m_bins.size()); ++i)
    {
        // A bin that cannot be found still gets a blank, unmarked item, so that item i, mark i and
        // bin i stay together.
        CV7Substream* bin = GetBinNode(i);
        BinItem item;
        if (bin)
        {
            const int inBin = CountInBin(*bin, selection, lock);
            item.text = ItemText(i, *bin, selection, inBin);
            // One selected element in the bin is enough for the mark. With 2 of 3 in it, the next
            // click therefore asks for removal, and the click after that hands over all three to
            // be added.
            item.marked = inBin > 0;
        }
        m_items.push_back(item);
        m_marks[i] = item.marked ? 1 : 0;
    }
    m_strSelectedNames.clear();
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[i].marked)
            if (CV7Substream* bin = GetBinNode(i))
                m_strSelectedNames += (m_strSelectedNames.empty() ? "" : ", ") + bin->GetName();
    m_strInfo = InfoLine(selection);
}

void CManualClassification::ToggleBin(int index, CStoreLock* lock)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    m_items[index].marked = !m_items[index].marked;
    ApplyMarks(lock);
}

void CManualClassification::ApplyMarks(CStoreLock* lock)
{
    const std::vector<CStreamCursor> selection = GetWorkingSelection(lock);
    std::list<CStreamCursor> cursors;
    for (const CStreamCursor& cursor : selection)
    {
        cursors.push_back(cursor);
        if (lock && cursors.size() % kPiece == 0)
            CV7Stream::LetStorersIn(*lock);
    }
    for (int i = 0; i < static_cast<int>(m_items.size()) && i < static_cast<int>(m_marks.size()); ++i)
    {
        const int marked = m_items[i].marked ? 1 : 0;
        if (marked == m_marks[i])
            continue;
        // Recorded before the checks below, so that a missing bin or an empty selection does not
        // leave the item pending for the next call.
        m_marks[i] = marked;
        CV7Substream* bin = GetBinNode(i);
        if (!bin || cursors.empty())
            continue;
        if (marked)
            bin->AddElementIDSet(cursors, 1, 1, lock);
        else
            bin->RemoveElementIDSet(cursors, 1, 1, lock);
    }
}

int CManualClassification::HandleNotification(const CDocChange& change)
{
    const std::vector<CV7Substream*> shown = m_context.displayed ? m_context.displayed() : std::vector<CV7Substream*>{};
    if (std::find(shown.begin(), shown.end(), change.GetNode1()) == shown.end())
        return 0;
    // The streams are not read here, so a burst of changes costs a single rebuild in
    // RefreshIfChanged. The result is 1 for any change whose first node is displayed, even when
    // its type raises no flag.
    switch (static_cast<DocChangeType>(change.GetType()))
    {
    case DocChangeType::RenameNode:
    case DocChangeType::DeleteNode: m_bBinsChanged = true; break;
    case DocChangeType::ElementInserted:
    case DocChangeType::ElementAppended:
    case DocChangeType::ElementRemoved: m_bElementsChanged = true; break;
    default: break;
    }
    return 1;
}

// Keeps the order of the bins that remain but leaves m_marks at its old length, so ResetMarks must
// come next.
void CManualClassification::PruneBins()
{
    std::vector<int> kept;
    for (int i = 0; i < static_cast<int>(m_bins.size()); ++i)
        if (GetBinNode(i))
            kept.push_back(m_bins[i]);
    m_bins = std::move(kept);
}

void CManualClassification::RefreshIfChanged(bool cursorOrSelectionChanged, CStoreLock* lock)
{
    // Lost bins go before ResetMarks, which sizes the marks by the list and reports that list to
    // the browser.
    if (m_bBinsChanged)
    {
        PruneBins();
        ResetMarks();
    }
    if (m_bBinsChanged || m_bElementsChanged || cursorOrSelectionChanged)
        RefreshElementInfo(lock);
    m_bBinsChanged = m_bElementsChanged = false;
}
