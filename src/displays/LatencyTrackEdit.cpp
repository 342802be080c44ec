/*
 * Carries out the edits on marks that refer to waveforms of a focus substream by element ID. A
 * mark holds an absolute time in seconds, so its latency is that time less the start of its
 * waveform. Dropping a mark first looks for a track to join and otherwise moves the mark, while
 * the other edits work on a single track by index. Wherever a question is shown, the store lock is
 * let go and the event loop runs, so pointers and indices taken before it are checked or found
 * again afterwards.
 */
#include "displays/LatencyTrackEdit.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// The index in the focus of the waveform the mark refers to; -1 when none.
int ReferencedTrace(const CV7Substream& focus, const CStreamElement& mark)
{
    // The sign is tested before the cast, which would turn -1 into the ID 4294967295.
    return mark.GetReferenceID() < 0 ? -1 : focus.IndexOfElementID(static_cast<std::uint32_t>(mark.GetReferenceID()));
}

// Moves the mark of the track to the place; outside the live document the move is one undo step.
void MoveMark(CV7RunData& runData, CV7Substream& track, CStreamElement& mark, const CMarkPlace& to)
{
    // The record is filled before the mark changes, because m_markFrom needs the old time and
    // reference.
    CEditInfo record;
    record.m_nKind = CEditInfo::kMoveMark;
    record.m_ids = {mark.GetID()};
    record.m_nSubstreamID = track.GetNodeID();
    record.m_markFrom = {mark.GetStartTime(), mark.GetReferenceID()};
    record.m_markTo = to;
    mark.SetReferenceID(to.m_nReferenceID);
    if (runData.SetTextElementTime(mark.GetID(), to.m_dTime) && !runData.IsLive())
        runData.GetUndoManager().Push(record);
}

std::string WithoutTrailingDigits(std::string name)
{
    // "Track12" becomes "Track", and a name of digits alone becomes empty. The cast matters
    // because isdigit is undefined for negative char values.
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name;
}
} // namespace

CV7Substream* FindTrackToJoin(CV7Substream& g, std::uint32_t markID, double t, double widthMs,
                              const std::vector<CV7Substream*>& displayed)
{
    const int index = g.IndexOfElementID(markID);
    const bool first = index == 0;
    const bool last = index == g.GetElementCount() - 1;
    // Only an end mark can join tracks. The test for a negative index also covers an empty g,
    // where -1 equals count - 1 and last would be true.
    if (index < 0 || (!first && !last))
        return nullptr;
    CV7Substream* best = nullptr;
    double bestDistance = 0.0;
    for (CV7Substream* l : displayed)
    {
        if (!l || l == &g || !l->IsLatencyTrack() || l->GetElementCount() == 0)
            continue;
        const int k = l->FindElementIndex(t, FindMode::Nearest);
        if (k < 0)
            continue;
        // The tracks must meet end to end, so the nearest mark has to be the facing end of the
        // other track. When g has one mark both conditions apply, and only a track that also has
        // one mark passes.
        if ((first && k != l->GetElementCount() - 1) || (last && k != 0))
            continue;
        const double distance = std::abs(l->GetElement(k)->GetStartTime() - t) * 1000.0;
        // Both sides are in ms: at a width of 50 the limit is 0.5, so a mark 0.4 ms away
        // qualifies.
        if (distance > 0.01 * widthMs)
            continue;
        if (!best || distance < bestDistance)
        {
            best = l;
            bestDistance = distance;
        }
    }
    return best;
}

void JoinTracks(CV7RunData& runData, CV7Substream& g, CV7Substream& h, bool markIsFirstOfG)
{
    CV7Substream& earlier = markIsFirstOfG ? h : g;
    CV7Substream& later = markIsFirstOfG ? g : h;
    const CStreamElement* tail = earlier.GetLastElement();
    const CStreamElement* head = later.GetFirstElement();
    if (tail && head && tail->GetReferenceID() == head->GetReferenceID())
    {
        // The duplicate is taken out of g, whose junction mark is its last when g is the earlier
        // track and its first otherwise; h's mark for that waveform comes in with the rest.
        const int junction = &earlier == &g ? g.GetElementCount() - 1 : 0;
        g.RemoveElementRange(junction, junction, 1, 1);
    }
    g.AddAllElementsOf(h, 0, 1);
    CV7Folder* parent = h.GetParent();
    // h may be deleted only once its parent has let it go; if that fails it stays in the tree.
    // After a successful join the caller must not touch h again.
    if (!parent || parent->ExtractChild(&h, 1) != 0)
        return;
    runData.GetUndoManager().DropRecordsOf(h.GetNodeID());
    delete &h;
}

MarkDropResult DropLatencyMark(CV7RunData& runData, CV7Substream& focus, CV7Substream& g, std::uint32_t markID, int d,
                               double xMs, double widthMs, const std::vector<CV7Substream*>& displayed,
                               CStoreLock* held)
{
    CStreamElement* mark = g.GetElementByID(markID);
    if (!mark)
        return MarkDropResult::Unchanged;
    // Both traces are checked before the target waveform is used: a drop beyond the traces changes nothing.
    const int r = ReferencedTrace(focus, *mark);
    const int count = focus.GetElementCount();
    if (r < 0 || r >= count || d < 0 || d >= count)
        return MarkDropResult::Unchanged;
    const auto* w = dynamic_cast<const CWaveformElement*>(focus.GetElement(d));
    // A drop on the mark's own trace (d == r) is allowed although g marks it, as that just changes
    // the latency.
    if (!w || (d != r && w->IsMarkedInTrack(g)))
        return MarkDropResult::Unchanged;
    // x is in ms and the times are in seconds: 12.5 ms on a trace starting at 3.0 gives 3.0125.
    const double t = xMs / 1000.0 + w->GetStartTime();
    // Kept because w may be gone after the question; from there on the trace is known by its ID
    // alone.
    const std::uint32_t traceID = w->GetID();
    if (CV7Substream* h = FindTrackToJoin(g, markID, t, widthMs, displayed))
    {
        char question[512];
        std::snprintf(question, sizeof question, "Do you wish to join %s and\n%s into a single track?",
                      g.GetName().c_str(), h->GetName().c_str());
        // The question's event loop may delete either track, the mark or its trace, and a recording may store
        // meanwhile: each is found again by handle and ID.
        const CNodeHandle<CV7Substream> tracks[] = {&g, h, &focus};
        const bool join = WithoutStoreLock(held, [&question] { return KivexMessageBox(question, MB_YESNO) == IDYES; });
        const bool found = tracks[0] && tracks[1] && tracks[2] && g.IndexOfElementID(markID) >= 0;
        mark = found ? g.GetElementByID(markID) : nullptr;
        if (!mark || focus.IndexOfElementID(traceID) < 0)
            return MarkDropResult::Unchanged;
        if (join)
        {
            // Whether the mark is g's first is asked anew, since its index may have changed during
            // the question. Any answer but yes falls through to the plain move.
            JoinTracks(runData, g, *h, g.IndexOfElementID(markID) == 0);
            return MarkDropResult::Joined;
        }
    }
    MoveMark(runData, g, *mark, {t, static_cast<int>(traceID)});
    return MarkDropResult::Moved;
}

// A negative value moves the mark earlier. Its reference is left alone, so it stays with its trace
// while the latency changes.
bool NudgeMark(CV7RunData& runData, CV7Substream& track, int index, double seconds)
{
    const CStreamElement* mark = track.GetElement(index);
    return mark && runData.SetTextElementTime(mark->GetID(), mark->GetStartTime() + seconds);
}

std::uint32_t CopyMarkToNeighbour(CV7RunData& runData, CV7Substream& focus, CV7Substream& track, int index,
                                  int direction)
{
    const CStreamElement* mark = track.GetElement(index);
    const int r = mark ? ReferencedTrace(focus, *mark) : -1;
    const int target = r + direction;
    // r needs its own test: with no referenced trace it is -1, and a direction of +1 would make
    // the target a valid-looking 0.
    if (r < 0 || target < 0 || target >= focus.GetElementCount())
        return 0;
    const CStreamElement* w = focus.GetElement(target);
    const CStreamElement* neighbour = track.GetElement(index + direction);
    // When the adjoining mark of the track already refers to the target waveform, a copy would
    // mark it twice.
    if (!w || (neighbour && neighbour->GetReferenceID() == static_cast<int>(w->GetID())))
        return 0;
    // The latency is carried over, not the time: a mark at 3.0125 on a trace starting at 3.0 is
    // copied to 4.0125 on one starting at 4.0.
    const double latency = mark->GetStartTime() - focus.GetElement(r)->GetStartTime();
    auto copy = std::make_unique<CTextElement>(w->GetStartTime() + latency, "", 1, nullptr);
    copy->SetReferenceID(static_cast<int>(w->GetID()));
    // The ID is read now because the store takes the copy over in the next step.
    const std::uint32_t id = copy->GetID();
    if (!runData.GetStore().AddElement(std::move(copy), 0))
        return 0;
    track.AddElementID(id, 1, 1);
    return id;
}

CV7Substream* SplitTrack(CV7Substream& track, int index, COLORREF colour, CStoreLock* held)
{
    const int count = track.GetElementCount();
    // Both parts must get a mark: of 5 marks, those at 1 to 3 can be split at, the first and last
    // cannot.
    if (index <= 0 || index >= count - 1)
        return nullptr;
    const CNodeHandle<CV7Substream> asked(&track);
    const int answer =
        WithoutStoreLock(held, [] { return KivexMessageBox("Split this latency track into two tracks?", MB_YESNO); });
    if (answer != IDYES)
        return nullptr;
    // The question's event loop may have deleted the track or some of its marks.
    if (!asked || track.GetElementCount() != count)
        return nullptr;
    CV7Folder* folder = track.GetParent();
    CV7Substream* part =
        folder ? folder->AddSubstream(kTextKind, 1, WithoutTrailingDigits(track.GetName()), true) : nullptr;
    if (!part)
    {
        WithoutStoreLock(held, [] { return KivexMessageBox("Error creating track stream"); });
        return nullptr;
    }
    CV7DisplaySettings settings = track.GetDisplaySettings();
    settings.m_crPlotColor = colour;
    part->SetDisplaySettings(settings, 1);
    // This refers to the track's own list, so the IDs are copied to the new part before the range
    // is removed. With 6 marks and index 2, marks 3 to 5 move and the track keeps 0 to 2.
    const std::vector<std::uint32_t>& ids = track.GetElementIDs();
    part->AddElementIDs({ids.begin() + index + 1, ids.end()}, 1, 1);
    track.RemoveElementRange(index + 1, count - 1, 1, 1);
    return part;
}
