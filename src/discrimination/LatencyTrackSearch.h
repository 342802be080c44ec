// The latency-track search: over the traces of a waveform substream (one waveform per stimulus), a signal
// matrix S (the RMS envelope, one value per 0.1 ms tick), a track-correlation matrix TC (how strongly S stays
// high along a straight line through a cell over K neighbouring traces on each side) and the latency shift LS
// (the drift per trace of that best line). Tracks are followed outwards from a start point, trace by trace, to
// the strongest nearby point where the track's recent course predicts it, until the signal fades into the
// noise or meets an existing track. TC and LS cells are computed on first use and kept.
//
// Runs on the UI thread inside a command; long steps report through the progress callback, which must repaint
// without running an event loop and is called with the store's lock let go. The random generator is injected
// so that a search can be repeated exactly.
#pragma once

#include "run_data/LatencyDescriptor.h"
#include "run_data/NodeHandle.h"
#include "run_data/V7Stream.h"

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

class CV7Substream;

using CLatencyTrack = std::vector<CLatencyDescriptor>;

// One candidate track found while indexing: its start point, the track followed from it and its quality (the
// sum of TC over its points).
struct CTrackQualityInfo
{
    int m_nTrace = 0;
    int m_nTick = 0;
    CLatencyTrack m_track;
    double m_dQuality = 0.0;
};

// Shows (or hides) the progress, and sets position (0 to 100) and text.
class ITrackSearchProgress
{
public:
    virtual ~ITrackSearchProgress() = default;
    virtual void ShowProgress(bool show) = 0;
    virtual void SetProgress(int percent, const std::string& text) = 0;
};

enum class PrepareResult
{
    Ok,
    NoFocus,
    InconsistentPeriod,
    ShortWaveform,
    TooLarge,
};

class CLatencyTrackSearch
{
public:
    static constexpr double kTick = 1e-4; // seconds
    static constexpr int kMinRadius = 2;
    static constexpr int kMaxRadius = 10;
    static constexpr double kMinShiftMs = 0.05;
    // Each TC cell tries every slope within the shift, over a window as wide: the search's time grows with
    // the shift (and the square of the radius). No fibre drifts further from one stimulus to the next.
    static constexpr double kMaxShiftMs = 3.0;
    static constexpr std::size_t kMaxMatrixBytes = std::size_t(1) << 30;
    static constexpr int kMaxCandidates = 250;
    static constexpr int kNoiseSamples = 1000;
    // The traces a pass reads under the store's lock before storing threads get it.
    static constexpr int kTracesPerPiece = 256;

    CLatencyTrackSearch(std::mt19937& random, ITrackSearchProgress* progress = nullptr);

    // Start points earlier than the artifact window are refused unless forced.
    void SetArtifactWindow(bool exclude, double windowMs);
    // The store's lock the command holds (none: the document is not live). The steps that read the stream go
    // in pieces with storing threads let in between; the long steps that read only the search's own copy of
    // the signal (the noise level, the ranking of candidates), and every progress report, run with it let go.
    void SetStoreLock(CStoreLock* lock) { m_pLock = lock; }
    // Runs work with the store's lock let go (see SetStoreLock).
    template <class Work>
    decltype(auto) RunUnlocked(Work&& work) const
    {
        return WithoutStoreLock(m_pLock, std::forward<Work>(work));
    }

    // Prepares the search over the waveforms of the focus substream with TC radius K and the largest drift
    // per trace in ms (both brought into their ranges). The text of a refusal is PrepareMessage(result).
    PrepareResult Prepare(const CV7Substream* focus, int radius, double maxShiftMs);
    static std::string PrepareMessage(PrepareResult result);
    bool IsPrepared() const { return m_bPrepared; }
    // Prepared on this substream as it is now (the same substream with as many waveforms).
    bool IsPreparedFor(const CV7Substream* focus) const;
    // Forgets the preparation and the candidates (a new radius or shift).
    void Invalidate();

    int GetRows() const { return m_nRows; }
    int GetCols() const { return m_nCols; }
    int GetShiftRange() const { return m_nR; }
    int GetRadius() const { return m_nK; }
    double GetNoiseLevel() const { return m_dNoiseLevel; }

    double GetSignal(int row, int col) const;
    double GetTrackCorrelation(int row, int col);
    double GetLatencyShift(int row, int col);
    double MedianAlongLine(int row, int col, double slope) const;
    double GetPeakness(int row, int col);

    struct BestPoint
    {
        double score = -1.0;
        int column = -1;
        double shift = 0.0;
    };
    // Columns below lowest are not searched.
    BestPoint FindBestInRow(int row, int centre, double expectedShift, bool weighted, int lowest = 0);
    // Least-squares line of latency ticks over trace index through the points first..last (positions).
    bool FitLatencyLine(const CLatencyTrack& track, int first, int last, double& slope, double& intercept) const;
    double GetPointThreshold(double previousScore) const;
    bool IsNearExistingTrack(int trace, int column, const std::vector<CLatencyTrack>& tracks) const;
    void TraceTrack(int startTrace, double startLatency, CLatencyTrack& out, const std::vector<CLatencyTrack>& existing,
                    bool showProgress, bool force);

    // Ranks the tracks that start at every envelope peak of every trace; once per preparation.
    void IndexTrackCandidates();
    const std::vector<CTrackQualityInfo>& GetCandidates() const { return m_candidates; }
    bool HasCandidates() const { return !m_candidates.empty(); }
    double TrackQuality(const CLatencyTrack& track);

    // Every TC and LS cell, computed now. clock gives absolute seconds for the time-remaining text.
    void ComputeAllCells(const std::function<double()>& clock);
    // Full matrices kept beside the experiment file as comma-separated text.
    static void GetMatrixFileNames(const std::filesystem::path& document, const std::string& substream,
                                   std::filesystem::path& tc, std::filesystem::path& ls);
    bool StoreMatrices(const std::filesystem::path& tc, const std::filesystem::path& ls,
                       const std::function<double()>& clock, std::string& error);
    bool LoadMatrices(const std::filesystem::path& tc, const std::filesystem::path& ls, std::string& error);
    static bool MatrixFilesExist(const std::filesystem::path& tc, const std::filesystem::path& ls);

private:
    void ComputeCell(int row, int col);
    bool CellReady(int row, int col);
    bool MeasureSignal();
    void ComputeNoiseLevel();
    void ShowProgress(bool show);
    void SetProgress(int percent, const std::string& text);
    double ExpectedShift(const CLatencyTrack& track, bool upward, double previous) const;
    bool Follow(int trace, int& column, double& score, double& shift, CLatencyTrack& out,
                const std::vector<CLatencyTrack>& existing, bool force);
    // The first column a track's point may take: the artifact window's columns are out unless forced.
    int LowestTrackColumn(bool force) const;
    std::string MatrixText(const std::vector<double>& matrix, const std::string& status);
    bool ReadMatrix(const std::filesystem::path& file, std::vector<double>& matrix, const std::string& status,
                    std::string& error);
    void InsertCandidate(CTrackQualityInfo info);

    // Between pieces of a pass over the traces of the substream prepared on: the progress is reported with the
    // store's lock let go, and storing threads get it meanwhile. False when the substream went.
    bool GoOnAfterPiece(int percent, const std::string& text);

    std::mt19937& m_random;
    ITrackSearchProgress* m_pProgress;
    CStoreLock* m_pLock = nullptr;
    bool m_bExcludeArtifacts = true;
    double m_dArtifactWindowMs = 10.0;

    bool m_bPrepared = false;
    // The substream prepared on: a handle, so that a substream deleted since never matches a new one that
    // happens to take its place in memory.
    CNodeHandle<const CV7Substream> m_prepared;
    int m_nPreparedCount = 0;
    // Its waveforms (the rows) when it was prepared: a recording may add more meanwhile, which are not searched.
    std::vector<std::uint32_t> m_rowIDs;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nR = 0;
    int m_nK = 3;
    double m_dNoiseLevel = 0.0;
    std::vector<double> m_S;
    std::vector<double> m_TC;
    std::vector<double> m_LS;
    std::vector<CTrackQualityInfo> m_candidates;
};
