// What "Create Latency Tracks" does with the run data, without a window: its settings, the commands
// Auto-create and "create a track at this point" over the latency-track search, and the track substreams it
// makes ("Tracks for <focus>/Track1", ...). The dialog supplies the browser's view of the data through
// TrackMakerContext. UI thread only; each command reads and changes the run data under the store's lock and
// lets it go while a message box waits for the user.
#pragma once

#include "discrimination/LatencyTrackSearch.h"
#include "platform/WinTypes.h"
#include "run_data/V7Stream.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

class CV7Substream;

// Alignment after creation, as the dialog's radio buttons number them.
enum class TrackAlignment : int
{
    Raw = 0,
    PositiveMaximum = 1,
    NegativeMaximum = 2,
    MaximumPower = 3,
    Template = 4,
};

struct TrackMakerSettings
{
    // The ranges of the dialog's edits; stored values are brought into them when loaded.
    static constexpr double kMaxTracksToCreate = CLatencyTrackSearch::kMaxCandidates;
    static constexpr double kMaxArtifactWindowMs = 1000.0;
    static constexpr double kMaxMatchPercent = 100.0;

    double tracksToCreate = 5.0;
    double artifactWindowMs = 10.0;
    bool excludeArtifacts = true;
    bool excludeMissing = true;
    bool searchInWindow = false;
    int latencyAdjust = static_cast<int>(TrackAlignment::Raw);
    int tcRadius = 3;
    double maxShiftMs = 1.5;
    double matchPercent = 80.0;

    // Section "GENERAL" of the application's settings.
    void Load();
    void Save() const;
};

// The browser's view of the data, asked afresh by every command.
struct TrackMakerContext
{
    std::function<CV7Substream*()> focus;
    std::function<std::vector<CV7Substream*>()> displayed; // in display order
    // The current traces, first and last (-1 when none), and the waterfall's time window (seconds).
    std::function<void(int& first, int& last)> currentRange;
    std::function<void(double& start, double& end)> traceWindow;
    std::function<COLORREF()> distinctColor;
    // A track substream was made (the browser shows it).
    std::function<void(int nodeID)> created;
    // The run data's store lock (the document may be the live one); without it the commands take none.
    std::function<CStoreLock()> lock;
};

class CLatencyTrackMaker
{
public:
    CLatencyTrackMaker(TrackMakerContext context, std::mt19937& random, ITrackSearchProgress* progress = nullptr);

    TrackMakerSettings& Settings() { return m_settings; }
    CLatencyTrackSearch& Search() { return m_search; }
    // A new TC radius or maximum shift: the next command prepares again.
    void SetRadius(int radius);
    void SetMaxShift(double ms);

    // Both prepare first when needed; false when the preparation was refused (its message shown).
    bool AutoCreateTracks();
    // How many tracks the last AutoCreateTracks made.
    int GetTracksMade() const { return m_nTracksMade; }
    bool CreateTrackAt(int trace, double latency);
    // Holding the store's lock (lock), which it lets go only while a message box is up.
    CV7Substream* CreateTrackSubstream(const CLatencyTrack& track, CStoreLock& lock);
    // The shown tracks of the focus; with the store's lock the caller holds, read in pieces that let storing
    // threads in (none when the focus went meanwhile).
    std::vector<CLatencyTrack> CollectExistingTracks(CStoreLock* lock = nullptr) const;
    static std::string GetTrackFolderName(const CV7Substream& focus);
    // The run data's alignment mode of a dialog choice; -1 for none.
    static int AlignmentMode(int choice);

private:
    CStoreLock LockData() const;
    // A message box shown without the store's lock, so that no storing thread waits for the user.
    static int AskUnlocked(CStoreLock& lock, const std::string& text, UINT flags = MB_OK);
    bool EnsurePrepared(CStoreLock& lock);
    bool PassesThroughWindow(const CLatencyTrack& track) const;

    TrackMakerContext m_context;
    TrackMakerSettings m_settings;
    CLatencyTrackSearch m_search;
    int m_nTracksMade = 0;
};
