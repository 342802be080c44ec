/*
 * Turns latency tracks found by the search into track substreams of the run data. A command takes
 * the store's lock, lends it to the search, has the matrices prepared if they do not fit the
 * focus, and gathers the tracks already shown so that tracing can keep clear of them. A traced
 * list that is long enough goes to CreateTrackSubstream, which sets up its display, fills it and,
 * as the settings ask, aligns it and removes poor matches. The lock is let go in between for
 * message boxes and long steps, so node handles tell afterwards whether the substreams still
 * exist.
 */
#include "discrimination/LatencyTrackMaker.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kSection = "GENERAL";
constexpr int kMinTrackPoints = 5;
// CreateTrackAt makes a track of six or more points without a question. One to five points lead to
// the question whether to create one anyway, and no points at all to a plain false.
constexpr int kSureTrackPoints = 6;
constexpr int kTrackPointStyle = 10;
constexpr int kMarksPerPiece = 2048;

// For as long as a command runs, the search reads the stream in pieces under the command's lock and lets it go
// around its long steps, which read only its own copy of the signal.
class SearchUnderLock
{
public:
    SearchUnderLock(CLatencyTrackSearch& search, CStoreLock& lock) : m_search(search) { m_search.SetStoreLock(&lock); }
    ~SearchUnderLock() { m_search.SetStoreLock(nullptr); }
    SearchUnderLock(const SearchUnderLock&) = delete;
    SearchUnderLock& operator=(const SearchUnderLock&) = delete;

private:
    CLatencyTrackSearch& m_search;
};

// A stored value within minimum..maximum; one that is no number at all gives the default.
double SettingInRange(const char* key, double def, double minimum, double maximum)
{
    const double value = KivexApp().GetSettingDouble(kSection, key, def);
    // std::clamp would pass NaN through, because every comparison with it is false, so the test
    // comes first. Infinity gives the default too, not the nearer limit. A stored 250 for the
    // range 0 to 100 gives 100.
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : def;
}
} // namespace

void TrackMakerSettings::Load()
{
    CKivexApp& app = KivexApp();
    // The count is kept as a double but has to be whole: a stored 7.9 becomes 7, and 0.5 becomes
    // 0, with which AutoCreateTracks makes nothing.
    tracksToCreate = std::trunc(SettingInRange("TracksToCreate", 5.0, 0.0, kMaxTracksToCreate));
    maxShiftMs =
        SettingInRange("MaxLSPerTrace", 1.5, CLatencyTrackSearch::kMinShiftMs, CLatencyTrackSearch::kMaxShiftMs);
    matchPercent = SettingInRange("CCThresh", 80.0, 0.0, kMaxMatchPercent);
    artifactWindowMs = SettingInRange("ArtifactWindow", 10.0, 0.0, kMaxArtifactWindowMs);
    excludeArtifacts = app.GetSettingInt(kSection, "ExcludeArtifacts", 1) != 0;
    excludeMissing = app.GetSettingInt(kSection, "ExcludeMissing", 1) != 0;
    searchInWindow = app.GetSettingInt(kSection, "TCSearchInWindow", 0) != 0;
    // Neither this number nor the radius is brought into range here. AlignmentMode answers -1 for
    // a choice it does not know, and the search clamps the radius when it prepares.
    latencyAdjust = app.GetSettingInt(kSection, "LatencyAdjust", 0);
    tcRadius = app.GetSettingInt(kSection, "TCRadius", 3);
}

void TrackMakerSettings::Save() const
{
    CKivexApp& app = KivexApp();
    app.WriteSettingDouble(kSection, "TracksToCreate", tracksToCreate);
    app.WriteSettingDouble(kSection, "ArtifactWindow", artifactWindowMs);
    app.WriteSettingInt(kSection, "ExcludeArtifacts", excludeArtifacts ? 1 : 0);
    app.WriteSettingInt(kSection, "ExcludeMissing", excludeMissing ? 1 : 0);
    app.WriteSettingInt(kSection, "TCSearchInWindow", searchInWindow ? 1 : 0);
    app.WriteSettingInt(kSection, "LatencyAdjust", latencyAdjust);
    app.WriteSettingInt(kSection, "TCRadius", tcRadius);
    app.WriteSettingDouble(kSection, "MaxLSPerTrace", maxShiftMs);
    app.WriteSettingDouble(kSection, "CCThresh", matchPercent);
}

CLatencyTrackMaker::CLatencyTrackMaker(TrackMakerContext context, std::mt19937& random, ITrackSearchProgress* progress)
    : m_context(std::move(context)), m_search(random, progress)
{
}

void CLatencyTrackMaker::SetRadius(int radius)
{
    m_settings.tcRadius = radius;
    // The correlations and shifts kept in the search's matrices were computed with the old radius,
    // and the candidates were traced through them, so none of them may be used with the new one.
    m_search.Invalidate();
}

void CLatencyTrackMaker::SetMaxShift(double ms)
{
    m_settings.maxShiftMs = ms;
    m_search.Invalidate();
}

// Without a lock function the result is a lock with no mutex. The commands tell the two cases
// apart by that: no mutex means no lock is needed, a mutex that is not owned means the wait timed
// out.
CStoreLock CLatencyTrackMaker::LockData() const { return m_context.lock ? m_context.lock() : CStoreLock(); }

int CLatencyTrackMaker::AskUnlocked(CStoreLock& lock, const std::string& text, UINT flags)
{
    // The run data can change while the box is up, so a caller must not go on with pointers it got
    // before. It either returns at once or looks up the focus again and compares.
    return WithoutStoreLock(&lock, [&] { return KivexMessageBox(text, flags); });
}

bool CLatencyTrackMaker::EnsurePrepared(CStoreLock& lock)
{
    CV7Substream* focus = m_context.focus ? m_context.focus() : nullptr;
    // This stands before the early return because the matrices do not depend on the artifact
    // window: a changed setting has to reach the search even when they still fit the focus.
    m_search.SetArtifactWindow(m_settings.excludeArtifacts, m_settings.artifactWindowMs);
    // The matrices describe the focus as it was: a new focus or a changed element count prepares again.
    if (m_search.IsPreparedFor(focus))
        return true;
    m_search.Invalidate();
    const PrepareResult result = m_search.Prepare(focus, m_settings.tcRadius, m_settings.maxShiftMs);
    if (result == PrepareResult::Ok)
        return true;
    AskUnlocked(lock, CLatencyTrackSearch::PrepareMessage(result));
    return false;
}

// Rebuilds each track from its marks: a mark names its waveform by reference ID, and the
// waveform's place in the focus becomes the trace index. Marks whose waveform is not in the focus
// are skipped, and a track left without points is not returned.
std::vector<CLatencyTrack> CLatencyTrackMaker::CollectExistingTracks(CStoreLock* lock) const
{
    std::vector<CLatencyTrack> tracks;
    CV7Substream* focus = m_context.focus ? m_context.focus() : nullptr;
    if (!focus || !m_context.displayed)
        return tracks;
    const CNodeHandle<const CV7Substream> source(focus);
    for (CV7Substream* s : m_context.displayed())
    {
        if (!s || !s->IsLatencyTrack() || s->GetDisplaySettings().m_nLatencyRefID != focus->GetNodeID())
            continue;
        // A track of a mark per trace is read in pieces; storing threads only append, so the indices found
        // before a piece stay right after it.
        const CNodeHandle<const CV7Substream> shown(s);
        CLatencyTrack track;
        for (int i = 0; i < s->GetElementCount(); ++i)
        {
            // With 5000 marks the lock is offered before marks 2048 and 4096. Should the focus or
            // this track be gone after that, their raw pointers are dead, so the whole collection
            // ends empty.
            if (lock && i > 0 && i % kMarksPerPiece == 0 && CV7Stream::LetStorersIn(*lock) && (!source || !shown))
                return {};
            const CStreamElement* mark = s->GetElement(i);
            const CStreamElement* waveform =
                mark && mark->GetReferenceID() >= 0
                    ? focus->GetElementByID(static_cast<std::uint32_t>(mark->GetReferenceID()))
                    : nullptr;
            const int index = waveform ? focus->IndexOfElementID(waveform->GetID()) : -1;
            // Latency is counted from the start of the mark's own waveform: a mark at 12.034 s on
            // a waveform starting at 12.000 s gives 0.034 s.
            if (index >= 0)
                track.push_back(CLatencyDescriptor{index, mark->GetStartTime() - waveform->GetStartTime(), -1.0});
        }
        SortLatencyList(track);
        if (!track.empty())
            tracks.push_back(std::move(track));
    }
    return tracks;
}

// One point inside both ranges is enough. The quick refusal relies on the points being sorted by
// trace. With no current trace both limits are -1, so any track starts after the last one and is
// refused. Both context functions must be set, which AutoCreateTracks checks before it calls.
bool CLatencyTrackMaker::PassesThroughWindow(const CLatencyTrack& track) const
{
    int first = -1, last = -1;
    double start = 0.0, end = 0.0;
    m_context.currentRange(first, last);
    m_context.traceWindow(start, end);
    if (track.empty() || track.front().m_nIndex > last || track.back().m_nIndex < first)
        return false;
    return std::any_of(track.begin(), track.end(), [&](const CLatencyDescriptor& p) {
        return p.m_nIndex >= first && p.m_nIndex <= last && p.m_dLatency >= start && p.m_dLatency <= end;
    });
}

bool CLatencyTrackMaker::AutoCreateTracks()
{
    m_nTracksMade = 0;
    CStoreLock lock = LockData();
    if (lock.mutex() && !lock.owns_lock())
        return false; // the time-out was reported
    // Declared after the lock and so destroyed before it, on every return path: the search never
    // keeps a pointer to a lock that is gone.
    const SearchUnderLock underLock(m_search, lock);
    if (!EnsurePrepared(lock))
        return false;
    // Indexing traces from every signal peak and is slow, so its candidates are kept for later
    // commands until the search is invalidated.
    if (!m_search.HasCandidates())
        m_search.IndexTrackCandidates();
    std::vector<CLatencyTrack> existing = CollectExistingTracks(&lock);
    const int wanted = static_cast<int>(m_settings.tracksToCreate);
    int made = 0;
    const bool inWindow = m_settings.searchInWindow && m_context.currentRange && m_context.traceWindow;
    for (const CTrackQualityInfo& candidate : m_search.GetCandidates())
    {
        if (made >= wanted)
            break;
        if (inWindow && !PassesThroughWindow(candidate.m_track))
            continue;
        // Tracing reads only the search's matrices.
        CLatencyTrack track;
        // The candidates were traced as if no track existed. Tracing again from the same start
        // with the existing tracks stops where one of them is met, so a fibre that already has its
        // track comes back empty or short and is passed over below.
        m_search.RunUnlocked([&] {
            m_search.TraceTrack(candidate.m_nTrace, candidate.m_nTick * CLatencyTrackSearch::kTick, track, existing,
                                false, false);
        });
        if (static_cast<int>(track.size()) < kMinTrackPoints)
            continue;
        if (CreateTrackSubstream(track, lock))
        {
            // The next candidates must keep clear of this track too. Without this, two candidates
            // running along the same fibre could both become substreams.
            existing.push_back(std::move(track));
            ++made;
        }
        else if (!m_search.IsPreparedFor(m_context.focus ? m_context.focus() : nullptr))
            break; // the focus changed while the failure was shown: the candidates no longer describe it
    }
    m_nTracksMade = made;
    // True means that the command ran, even if it made no track; GetTracksMade gives the number.
    return true;
}

bool CLatencyTrackMaker::CreateTrackAt(int trace, double latency)
{
    CStoreLock lock = LockData();
    if (lock.mutex() && !lock.owns_lock())
        return false; // the time-out was reported
    const SearchUnderLock underLock(m_search, lock);
    if (!EnsurePrepared(lock))
        return false;
    std::vector<CLatencyTrack> existing = CollectExistingTracks(&lock);
    CLatencyTrack track;
    // The first attempt obeys the noise threshold, the artifact window and the existing tracks.
    // Only after the user's yes is the trace repeated with force, which relaxes these rules.
    m_search.RunUnlocked([&] { m_search.TraceTrack(trace, latency, track, existing, true, false); });
    if (static_cast<int>(track.size()) >= kSureTrackPoints)
        return CreateTrackSubstream(track, lock) != nullptr;
    if (track.empty())
        return false;
    const CNodeHandle<CV7Substream> asked(m_context.focus ? m_context.focus() : nullptr);
    if (AskUnlocked(lock, "No track was found. Create one anyway?", MB_YESNO) != IDYES)
        return false;
    // While the box was up the focus may have been deleted or changed, or grown: trace again on what is there.
    if (!asked || !asked.Is(m_context.focus()) || !EnsurePrepared(lock))
        return false;
    // The shown tracks may also have changed while the box was up, so the earlier collection is
    // not reused.
    existing = CollectExistingTracks(&lock);
    m_search.RunUnlocked([&] { m_search.TraceTrack(trace, latency, track, existing, true, true); });
    return CreateTrackSubstream(track, lock) != nullptr;
}

std::string CLatencyTrackMaker::GetTrackFolderName(const CV7Substream& focus)
{
    return "Tracks for " + focus.GetName();
}

int CLatencyTrackMaker::AlignmentMode(int choice)
{
    // The run data numbers the two maxima the other way round.
    switch (static_cast<TrackAlignment>(choice))
    {
    case TrackAlignment::PositiveMaximum: return 2;
    case TrackAlignment::NegativeMaximum: return 1;
    case TrackAlignment::MaximumPower: return 3;
    case TrackAlignment::Template: return 4;
    case TrackAlignment::Raw: break;
    }
    // Reached for Raw and for a number without an enumerator, such as 7. CreateTrackSubstream does
    // not ask for Raw, so there a negative mode means an unknown choice.
    return -1;
}

CV7Substream* CLatencyTrackMaker::CreateTrackSubstream(const CLatencyTrack& track, CStoreLock& lock)
{
    if (track.empty())
        return nullptr;
    CV7Substream* focus = m_context.focus ? m_context.focus() : nullptr;
    if (!focus)
    {
        AskUnlocked(lock, "No source stream is currently selected.");
        return nullptr;
    }
    CV7Folder* parent = focus->GetParent();
    CV7Folder* folder = parent ? parent->GetOrCreateSubfolder(GetTrackFolderName(*focus), 1) : nullptr;
    CV7Substream* substream =
        folder ? folder->AddSubstream(static_cast<int>(ElementType::Text), 1, "Track", true) : nullptr;
    if (!substream)
    {
        AskUnlocked(lock, "Error creating track stream");
        return nullptr;
    }
    CV7DisplaySettings settings = substream->GetDisplaySettings();
    settings.m_crPlotColor = m_context.distinctColor ? m_context.distinctColor() : settings.m_crPlotColor;
    settings.m_nPlotType = PLOT_LATENCY;
    // This link to the focus is what CollectExistingTracks looks for; without it the new track
    // would not count as one of the focus's tracks.
    settings.m_nLatencyRefID = focus->GetNodeID();
    settings.m_nLatencyUnits = LATENCY_UNITS_MS;
    settings.m_nPointStyle = kTrackPointStyle;
    substream->SetDisplaySettings(settings, 1);
    // Taken while both pointers are known to be good, because the next call gets the lock and
    // either node may be gone when it returns.
    const CNodeHandle<CV7Substream> made(substream), source(focus);
    substream->BuildLatencyTrack(track, *focus, &lock);
    if (!made || !source)
        return nullptr;
    if (m_settings.latencyAdjust != static_cast<int>(TrackAlignment::Raw))
    {
        const int mode = AlignmentMode(m_settings.latencyAdjust);
        if (mode < 0)
            KVX_INTERNAL_ERROR();
        else
            substream->AlignTrack(mode, *focus, &lock);
    }
    // The alignment lets storing threads in, and its question any event: the track or its source may be gone.
    if (!made || !source)
        return nullptr;
    // The setting is a percentage, the call takes a fraction: 80 becomes 0.8.
    if (m_settings.excludeMissing)
        substream->RemovePoorMatches(m_settings.matchPercent / 100.0, *focus, &lock);
    if (!made)
        return nullptr;
    // Told last, so that the browser is handed a track that is already filled, aligned and thinned
    // out.
    if (m_context.created)
        m_context.created(substream->GetNodeID());
    return substream;
}
