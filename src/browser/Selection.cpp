#include "browser/Selection.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <chrono>

namespace
{
std::mutex g_hooksMutex;
CSelection::SoundFactory g_soundFactory;
CSelection::Waiter g_waiter;

double StartOf(const CStreamCursor& cursor)
{
    const CStreamElement* element = cursor.GetElement();
    return element ? element->GetStartTime() : cursor.GetTime();
}
} // namespace

void CPlaybackRun::Stop()
{
    {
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

CSelection::~CSelection() { StopPlayback(); }

CSelection& CSelection::operator=(const CSelection& other)
{
    if (this == &other)
        return *this;
    m_cursors = other.m_cursors;
    m_anchor = other.m_anchor;
    m_nChanged = 1;
    return *this;
}

void CSelection::Clear(bool resetAnchor)
{
    m_cursors.clear();
    if (resetAnchor)
        m_anchor.Reset();
    m_nChanged = 1;
}

std::list<CStreamCursor>::const_iterator CSelection::Find(const CStreamCursor& cursor) const
{
    for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
        if (*it == cursor)
            return it;
    return m_cursors.end();
}

bool CSelection::IsSelected(const CStreamCursor& cursor) const
{
    return cursor.IsValid() && Find(cursor) != m_cursors.end();
}

bool CSelection::ContainsElementID(int elementID) const
{
    for (const CStreamCursor& c : m_cursors)
        if (c.GetElementID() == elementID)
            return true;
    return false;
}

void CSelection::SetSelected(const CStreamCursor& cursor, bool on)
{
    if (!m_cursors.empty() && !(cursor.GetSubstream() && cursor.GetSubstream() == GetSubstream()))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    auto found = Find(cursor);
    if (on == (found != m_cursors.end()))
        return;
    if (!on)
        m_cursors.erase(found);
    else
    {
        // From the end backwards to the first element that starts earlier: equal starts go in front.
        const double t = StartOf(cursor);
        auto it = m_cursors.end();
        while (it != m_cursors.begin() && !(StartOf(*std::prev(it)) < t))
            --it;
        m_cursors.insert(it, cursor);
    }
    m_nChanged = 1;
}

void CSelection::SelectIfValid(const CStreamCursor& cursor, bool on)
{
    if (cursor.IsValid())
        SetSelected(cursor, on);
}

void CSelection::SetSelectedList(const std::list<CStreamCursor>& cursors, bool on)
{
    for (const CStreamCursor& c : cursors)
        SetSelected(c, on);
}

void CSelection::SetAnchor(const CStreamCursor& cursor)
{
    if (!m_cursors.empty() && cursor.GetSubstream() != GetSubstream())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_anchor = cursor;
}

void CSelection::SelectRange(const CStreamCursor& cursor)
{
    if (!m_anchor.IsValid() || !cursor.IsValid() || m_anchor.GetSubstream() != cursor.GetSubstream())
        return;
    const bool anchorFirst = !(StartOf(cursor) < StartOf(m_anchor));
    CStreamCursor running = anchorFirst ? m_anchor : cursor;
    const CStreamCursor end = anchorFirst ? cursor : m_anchor;
    Clear(false);
    const double endTime = StartOf(end);
    for (;;)
    {
        SelectIfValid(running, true);
        if (running == end)
            break;
        if (StartOf(running) > endTime)
        {
            KVX_INTERNAL_ERROR();
            break;
        }
        if (!running.MoveNext())
            break;
    }
}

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
    for (const CStreamCursor& c : m_cursors)
        if (c.GetElementID() >= 0)
            temp.AddElementID(static_cast<std::uint32_t>(c.GetElementID()), 0, 0);
    return temp.GetMeanSD();
}

void CSelection::OnPlaySelection()
{
    if (IsPlaying())
    {
        m_pRun->Stop();
        KivexMessageBox("\"Play Selection\" stopped", MB_OK);
        return;
    }
    if (m_cursors.empty())
        return;
    m_intervals.clear();
    for (auto it = m_cursors.begin(); std::next(it) != m_cursors.end(); ++it)
        m_intervals.push_back(std::next(it)->GetTime() - it->GetTime());
    m_intervals.push_back(0.0);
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
    run->Stop();
}
