/*
 * Keeps the selected elements of one substream as a list of cursors ordered by start time, with a
 * hash index from element ID to list position, and plays them back as beeps. Single changes, lists
 * and ranges go through Set, which guards the one-substream rule and keeps list and index in step.
 * Bulk work can take the caller's store lock and lets storing threads in after every 512 steps.
 * Play-back runs on a worker with its own copy of the pauses; the old run is stopped and its
 * worker joined before another starts or the selection is destroyed.
 */
#include "browser/Selection.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <chrono>
#include <cstdlib>

namespace
{
// Guards the two hooks below, which the play-back worker reads on its own thread.
std::mutex g_hooksMutex;
CSelection::SoundFactory g_soundFactory;
CSelection::Waiter g_waiter;

// The sort key of the selection. Where the element can't be had, the cursor's own time stands in,
// so the cursor can still be ordered.
double StartOf(const CStreamCursor& cursor)
{
    const CStreamElement* element = cursor.GetElement();
    return element ? element->GetStartTime() : cursor.GetTime();
}
} // namespace

void CPlaybackRun::Stop()
{
    {
        // Changing the flag under the mutex closes the gap in WaitFor between testing it and going
        // to sleep. A notification falling into that gap would be lost and the pause would run its
        // full length.
        std::lock_guard lock(m_mutex);
        m_bPlaying.store(false);
    }
    m_wake.notify_all();
}

bool CPlaybackRun::WaitFor(double seconds)
{
    std::unique_lock lock(m_mutex);
    // Fractions of a millisecond are dropped, as the pause is counted in whole milliseconds.
    const auto pause = std::chrono::milliseconds(static_cast<unsigned>(seconds * 1000.0));
    // The flag is tested before sleeping, so a run already stopped doesn't wait at all, and a
    // spurious wake-up goes back to waiting.
    m_wake.wait_for(lock, pause, [this] { return !m_bPlaying.load(); });
    return m_bPlaying.load();
}

void CSelection::SetSoundFactory(SoundFactory factory)
{
    std::lock_guard lock(g_hooksMutex);
    g_soundFactory = std::move(factory);
}

void CSelection::SetWaiter(Waiter waiter)
{
    std::lock_guard lock(g_hooksMutex);
    g_waiter = std::move(waiter);
}

CSelection::~CSelection()
{
    // The worker has to be joined here: destroying a std::thread that is still joinable terminates
    // the program.
    StopPlayback();
    Discard();
}

CSelection& CSelection::operator=(const CSelection& other)
{
    if (this == &other)
        return *this;
    m_cursors = other.m_cursors;
    // Copied index entries would point into the other selection's list, so they are made anew.
    // Run, worker and pauses are not copied.
    RebuildIndex();
    m_anchor = other.m_anchor;
    m_nChanged = 1;
    return *this;
}

void CSelection::RebuildIndex()
{
    m_index.clear();
    for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
        m_index[it->GetElementID()] = it;
}

// With a lock the index is emptied before the list, so no entry points at a freed cursor while
// storing threads have their turn. Without one both loops are skipped and the containers are
// cleared in one go.
void CSelection::Clear(bool resetAnchor, CStoreLock* lock)
{
    // Freeing half a million cursors and their index takes tens of milliseconds.
    for (int done = 1; lock && !m_index.empty(); ++done)
    {
        m_index.erase(m_index.begin());
        if (done % kPiece == 0)
            CV7Stream::EndPiece(*lock);
    }
    for (int done = 1; lock && !m_cursors.empty(); ++done)
    {
        m_cursors.pop_back();
        if (done % kPiece == 0)
            CV7Stream::EndPiece(*lock);
    }
    m_cursors.clear();
    m_index.clear();
    if (resetAnchor)
        m_anchor.Reset();
    m_nChanged = 1;
}

void CSelection::Discard(CStoreLock* lock)
{
    // Measured before Clear, which leaves nothing to count.
    const bool large = m_cursors.size() >= CV7Stream::kSettleAfter;
    Clear(true, lock);
    if (large)
        CV7Stream::SettleFreedMemory(lock);
}

// A matching ID is not enough: the stored cursor must also equal the one asked for.
// ContainsElementID goes by the ID alone.
std::list<CStreamCursor>::const_iterator CSelection::Find(const CStreamCursor& cursor) const
{
    const auto found = m_index.find(cursor.GetElementID());
    return found != m_index.end() && *found->second == cursor ? found->second : m_cursors.end();
}

bool CSelection::IsSelected(const CStreamCursor& cursor) const
{
    return cursor.IsValid() && Find(cursor) != m_cursors.end();
}

bool CSelection::ContainsElementID(int elementID) const { return m_index.count(elementID) != 0; }

CSelection::Iterator CSelection::Insert(const CStreamCursor& cursor, Iterator hint)
{
    // After the last element that starts earlier: equal starts go in front.
    const double t = StartOf(cursor);
    // With starts 1, 2, 2, 3 and a new 2 hinted at the end, this steps back over 3 and both 2s and
    // stops behind 1. The second loop serves a hint that lies too early.
    while (hint != m_cursors.begin() && !(StartOf(*std::prev(hint)) < t))
        --hint;
    while (hint != m_cursors.end() && StartOf(*hint) < t)
        ++hint;
    const Iterator added = m_cursors.insert(hint, cursor);
    m_index[cursor.GetElementID()] = added;
    return added;
}

void CSelection::Set(const CStreamCursor& cursor, bool on, Iterator& hint)
{
    // An empty selection accepts a cursor of any substream; from then on the first cursor's
    // substream is binding.
    if (!m_cursors.empty() && !(cursor.GetSubstream() && cursor.GetSubstream() == GetSubstream()))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    const auto found = m_index.find(cursor.GetElementID());
    const bool selected = found != m_index.end() && *found->second == cursor;
    if (on == selected)
        return;
    // The hint moves just past the new cursor, so the next one in time order finds its place
    // without a search.
    if (on)
        hint = std::next(Insert(cursor, hint));
    else
    {
        // Erasing invalidates iterators to that element, so a hint resting on it must move on
        // first.
        if (hint == found->second)
            ++hint;
        m_cursors.erase(found->second);
        m_index.erase(found);
    }
    m_nChanged = 1;
}

void CSelection::SetSelected(const CStreamCursor& cursor, bool on)
{
    Iterator hint = m_cursors.end();
    Set(cursor, on, hint);
}

void CSelection::SelectIfValid(const CStreamCursor& cursor, bool on)
{
    if (cursor.IsValid())
        SetSelected(cursor, on);
}

void CSelection::SetSelectedList(const std::list<CStreamCursor>& cursors, bool on, CStoreLock* lock)
{
    // A list in time order (as every view hands it) is added in one pass along the selection.
    Iterator hint = m_cursors.end();
    int done = 0;
    for (const CStreamCursor& c : cursors)
    {
        Set(c, on, hint);
        // The hint outlasts the let-in: a std::list iterator stays valid until its own element is
        // erased.
        if (++done % kPiece == 0 && lock)
            CV7Stream::EndPiece(*lock);
    }
}

void CSelection::SetAnchor(const CStreamCursor& cursor)
{
    // The anchor needn't be selected, but it can't lie in another substream than the selection.
    if (!m_cursors.empty() && cursor.GetSubstream() != GetSubstream())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_anchor = cursor;
}

void CSelection::SelectRange(const CStreamCursor& cursor, CStoreLock* lock)
{
    if (!m_anchor.IsValid() || !cursor.IsValid() || m_anchor.GetSubstream() != cursor.GetSubstream())
        return;
    const bool anchorFirst = !(StartOf(cursor) < StartOf(m_anchor));
    // Both ends are copied before Clear, which would free the argument if it referred to a cursor
    // in this selection's list.
    CStreamCursor running = anchorFirst ? m_anchor : cursor;
    const CStreamCursor end = anchorFirst ? cursor : m_anchor;
    Clear(false, lock);
    // The index takes its room for the whole range at once, with the store's lock let go (the index is the
    // selection's own): grown by the walk, it would rehash all it holds inside one piece.
    const int count = std::abs(end.GetIndex() - running.GetIndex()) + 1;
    // Both ends count: indexes 10 and 14 make 5. The figure only reserves room; the walk below
    // decides what is selected.
    WithoutStoreLock(lock, [&] { m_index.reserve(static_cast<std::size_t>(count)); });
    const double endTime = StartOf(end);
    // The range is walked in time order, so each element goes at the end. Storing threads let in between
    // pieces only append: the walk goes on by the cursor's ID.
    Iterator hint = m_cursors.end();
    for (int done = 1;; ++done)
    {
        if (running.IsValid())
            Set(running, true, hint);
        if (running == end)
            break;
        if (done % kPiece == 0 && lock)
            CV7Stream::EndPiece(*lock);
        // Ends a walk that has passed the end's start time without meeting the end cursor; it
        // would otherwise select on through the substream.
        if (StartOf(running) > endTime)
        {
            KVX_INTERNAL_ERROR();
            break;
        }
        if (!running.MoveNext())
            break;
    }
}

// Leaves m_nChanged alone; the result tells the caller whether anything was removed.
bool CSelection::RemoveInvalid()
{
    bool removed = false;
    for (auto it = m_cursors.begin(); it != m_cursors.end();)
    {
        if (it->IsValid())
        {
            ++it;
            continue;
        }
        if (m_anchor == *it)
            m_anchor.Reset();
        // The entry goes only if it points at this very cursor, so one belonging to another cursor
        // with the same ID survives.
        if (const auto found = m_index.find(it->GetElementID()); found != m_index.end() && found->second == it)
            m_index.erase(found);
        it = m_cursors.erase(it);
        removed = true;
    }
    return removed;
}

CStreamElement* CSelection::GetFirstElement() const
{
    return m_cursors.empty() ? nullptr : m_cursors.front().GetElement();
}

CStreamElement* CSelection::GetLastElement() const
{
    return m_cursors.empty() ? nullptr : m_cursors.back().GetElement();
}

CV7Substream* CSelection::GetSubstream() const
{
    return m_cursors.empty() ? nullptr : m_cursors.front().GetSubstream();
}

int CSelection::GetKind() const
{
    const CV7Substream* substream = GetSubstream();
    if (!substream)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    return substream->GetKind();
}

// Puts the selected IDs into a temporary waveform substream and lets that compute the value. Fewer
// than two elements give 0.0.
double CSelection::GetMeanSD(CV7RunData& runData) const
{
    CV7Substream* source = GetSubstream();
    if (m_cursors.size() < 2 || !source)
        return 0.0;
    if (source->GetKind() != kWaveformKind)
    {
        KVX_INTERNAL_ERROR();
        return 0.0;
    }
    CV7Substream temp("Temp", kWaveformKind, &runData);
    temp.SetUndoOff();
    // Negative IDs are left out before the cast, which would turn -1 into 4294967295.
    for (const CStreamCursor& c : m_cursors)
        if (c.GetElementID() >= 0)
            temp.AddElementID(static_cast<std::uint32_t>(c.GetElementID()), 0, 0);
    return temp.GetMeanSD();
}

void CSelection::OnPlaySelection()
{
    if (IsPlaying())
    {
        // This only signals the run; the worker is joined by the next StopPlayback.
        m_pRun->Stop();
        KivexMessageBox("\"Play Selection\" stopped", MB_OK);
        return;
    }
    if (m_cursors.empty())
        return;
    // Elements at 1.0, 1.5 and 3.0 s give pauses of 0.5, 1.5 and 0.0. PlayRun beeps before each
    // pause, so the closing zero is what makes the last element sound.
    m_intervals.clear();
    for (auto it = m_cursors.begin(); std::next(it) != m_cursors.end(); ++it)
        m_intervals.push_back(std::next(it)->GetTime() - it->GetTime());
    m_intervals.push_back(0.0);
    // A run that ended by itself still leaves a joinable thread, and assigning to such a
    // std::thread would terminate the program.
    StopPlayback();
    m_pRun = std::make_shared<CPlaybackRun>();
    m_worker = std::thread(&CSelection::PlayRun, m_intervals, m_pRun);
}

void CSelection::StopPlayback()
{
    if (m_pRun)
        m_pRun->Stop();
    if (m_worker.joinable())
        m_worker.join();
}

void CSelection::PlayRun(std::vector<double> intervals, std::shared_ptr<CPlaybackRun> run)
{
    SoundFactory factory;
    Waiter waiter;
    {
        // The hooks are copied so that the mutex is free again before they are called; a waiter
        // may take a whole pause.
        std::lock_guard lock(g_hooksMutex);
        factory = g_soundFactory;
        waiter = g_waiter;
    }
    std::unique_ptr<IPlaybackSound> sound = factory ? factory() : nullptr;
    for (double pause : intervals)
    {
        if (!run->IsPlaying())
            break;
        if (sound)
            sound->Play();
        const bool going = waiter ? waiter(pause, *run) : run->WaitFor(pause);
        if (!going)
            break;
    }
    // Needed after the last beep too: with the flag still set, the next play command would stop
    // this run instead of starting a new one.
    run->Stop();
}
