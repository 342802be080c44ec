/*
 * Finds responses whose latency shifts gradually from trace to trace. Prepare copies the RMS
 * envelopes into a matrix of traces by time ticks. Two more matrices, filled cell by cell on
 * demand, hold the best median signal along a sloped line through the neighbouring traces, and
 * that line's slope. TraceTrack starts at a peak of this score and follows it up and then down the
 * traces until it sinks towards the background or meets an existing track. IndexTrackCandidates
 * does this from the envelope peaks of all traces and ranks the results. Both need a successful
 * Prepare first, and Invalidate discards it.
 */
#include "discrimination/LatencyTrackSearch.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace
{
// The longest line has the largest radius on either side of its middle trace; MedianAlongLine's
// fixed array depends on this bound.
constexpr int kMaxLineValues = 2 * CLatencyTrackSearch::kMaxRadius + 1;
constexpr int kMinCandidatePoints = 5;

// Seconds in whole ticks; a time longer than an int of ticks counts as the most, which no matrix has room for.
int Ticks(double seconds)
{
    return StepsIn(seconds, CLatencyTrackSearch::kTick, 0, std::numeric_limits<int>::max())
        .value_or(seconds > 0.0 ? std::numeric_limits<int>::max() : 0);
}

// Mean and SD of the signal matrix (rows x cols, row-major) at n random cells from column `first` on.
void SampleSignalStatistics(const std::vector<double>& signal, int rows, int cols, int first, int n,
                            std::mt19937& random, double& mean, double& sd)
{
    double sum = 0.0, sumSq = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
        // The caller has to keep first below cols, as the remainder would otherwise be taken by
        // zero.
        const int col = first + static_cast<int>(random() % static_cast<unsigned>(cols - first));
        const double v = signal[static_cast<std::size_t>(row) * cols + col];
        sum += v;
        sumSq += v * v;
    }
    mean = sum / n;
    // Sample SD from the running sums: 1, 2 and 3 give sums 6 and 14, so (3 * 14 - 36) / (3 * 2) =
    // 1 and an SD of 1. With nearly equal values rounding can push the difference below zero,
    // which the max keeps out of the root.
    sd = n > 1 ? std::sqrt(std::max(0.0, (n * sumSq - sum * sum) / (n * (n - 1.0)))) : 0.0;
}

const CWaveformElement* WaveformByID(const CV7Substream& substream, std::uint32_t id)
{
    return dynamic_cast<const CWaveformElement*>(substream.GetElementByID(id));
}
} // namespace

CLatencyTrackSearch::CLatencyTrackSearch(std::mt19937& random, ITrackSearchProgress* progress)
    : m_random(random), m_pProgress(progress)
{
}

void CLatencyTrackSearch::SetArtifactWindow(bool exclude, double windowMs)
{
    m_bExcludeArtifacts = exclude;
    m_dArtifactWindowMs = windowMs;
}

// A repaint takes milliseconds: no storing thread waits for it.
void CLatencyTrackSearch::ShowProgress(bool show)
{
    if (m_pProgress)
        RunUnlocked([&] { m_pProgress->ShowProgress(show); });
}

void CLatencyTrackSearch::SetProgress(int percent, const std::string& text)
{
    if (m_pProgress)
        RunUnlocked([&] { m_pProgress->SetProgress(percent, text); });
}

// Shows progress and lets storing threads in, and only then asks whether the prepared substream
// still exists. On false the caller must stop. On true it still has to fetch its waveforms anew,
// not keep pointers from before the call.
bool CLatencyTrackSearch::GoOnAfterPiece(int percent, const std::string& text)
{
    SetProgress(percent, text);
    if (m_pLock)
        CV7Stream::EndPiece(*m_pLock);
    return m_prepared.Get() != nullptr;
}

void CLatencyTrackSearch::Invalidate()
{
    m_bPrepared = false;
    m_candidates.clear();
}

bool CLatencyTrackSearch::IsPreparedFor(const CV7Substream* focus) const
{
    return m_bPrepared && m_prepared.Is(focus) && focus->GetElementCount() == m_nPreparedCount;
}

std::string CLatencyTrackSearch::PrepareMessage(PrepareResult result)
{
    switch (result)
    {
    case PrepareResult::Ok: return {};
    case PrepareResult::NoFocus: return "No source stream is currently selected.";
    case PrepareResult::InconsistentPeriod: return "These stream elements do not have a consistent sample period.";
    case PrepareResult::ShortWaveform:
        return "The shortest waveform of this stream is shorter than 0.1 ms: no latency tracks can be searched.";
    case PrepareResult::TooLarge:
        return "This stream is too large to search for latency tracks: select fewer or shorter waveforms.";
    }
    return {};
}

PrepareResult CLatencyTrackSearch::Prepare(const CV7Substream* focus, int radius, double maxShiftMs)
{
    if (!focus)
        return PrepareResult::NoFocus;
    if (m_bPrepared && IsPreparedFor(focus))
        KVX_INTERNAL_ERROR();
    Invalidate();
    if (focus->GetElementCount() == 0 || !(focus->GetCommonSamplePeriod(m_pLock) > 0.0))
        return PrepareResult::InconsistentPeriod;
    // The waveforms as they are now: those a recording adds while the search reads are not searched.
    m_prepared = focus;
    // Rows are tied to element IDs, not positions, so each later piece can look its waveform up
    // again after the lock was let go.
    m_rowIDs = focus->GetElementIDs();
    int cols = 0;
    for (std::size_t i = 0; i < m_rowIDs.size(); ++i)
    {
        if (i > 0 && i % kTracesPerPiece == 0 && m_pLock && CV7Stream::EndPiece(*m_pLock) && !m_prepared)
            return PrepareResult::NoFocus;
        const CWaveformElement* waveform = WaveformByID(*focus, m_rowIDs[i]);
        if (!waveform)
            return PrepareResult::InconsistentPeriod;
        const int ticks = Ticks(waveform->GetDuration());
        // The shortest waveform sets the width, so every row has signal time for every column:
        // durations of 500, 480 and 510 ticks give 480 columns.
        cols = i == 0 ? ticks : std::min(cols, ticks);
    }
    // A column count of zero would make every random column a division by zero.
    if (cols < 1)
        return PrepareResult::ShortWaveform;
    const std::size_t cells = m_rowIDs.size() * static_cast<std::size_t>(cols);
    // Three matrices of doubles are needed: 1000 traces of 1000 ticks take 3 * 8 * 1000000 bytes,
    // or 24 MB. The check comes before any of them is allocated.
    if (cells * 3 * sizeof(double) > kMaxMatrixBytes)
        return PrepareResult::TooLarge;

    ShowProgress(true);
    // The number of copied IDs, not the present element count: if a recording appends waveforms
    // during the preparation, IsPreparedFor answers false and the next command prepares again.
    m_nPreparedCount = static_cast<int>(m_rowIDs.size());
    m_nRows = static_cast<int>(m_rowIDs.size());
    m_nCols = cols;
    const double shiftMs = std::isfinite(maxShiftMs) ? std::clamp(maxShiftMs, kMinShiftMs, kMaxShiftMs) : kMinShiftMs;
    // The shift in whole ticks, rounded to the nearest. It is both the steepest slope tried, in
    // ticks per trace, and the reach of the search to either side within a trace.
    m_nR = static_cast<int>(shiftMs / 1000.0 / kTick + 0.5);
    m_nK = std::clamp(radius, kMinRadius, kMaxRadius);
    // Up to a gigabyte: filled without the lock.
    RunUnlocked([&] {
        m_S.assign(cells, 0.0);
        // A negative correlation marks a cell that has not been computed yet. CellReady fills such
        // a cell when it is first read, so only the cells a search touches cost time.
        m_TC.assign(cells, -1.0);
        m_LS.assign(cells, 0.0);
    });
    if (!MeasureSignal())
    {
        ShowProgress(false);
        return PrepareResult::NoFocus;
    }
    // Has to be set before the noise level is measured, because CellReady refuses every cell while
    // the search is not prepared.
    m_bPrepared = true;
    RunUnlocked([this] { ComputeNoiseLevel(); });
    ShowProgress(false);
    return PrepareResult::Ok;
}

// Copies the envelopes so that tracing can later run without the lock, on the matrix alone. False
// means the substream went away between two pieces, and Prepare then leaves the search unprepared.
bool CLatencyTrackSearch::MeasureSignal()
{
    for (int i = 0; i < m_nRows; ++i)
    {
        if (i % kTracesPerPiece == 0 && !GoOnAfterPiece(i * 50 / m_nRows, "Measuring signal (first time only)"))
            return false;
        const CWaveformElement* waveform = WaveformByID(*m_prepared.Get(), m_rowIDs[i]);
        if (!waveform)
            continue;
        const std::vector<double>& envelope = waveform->RmsEnvelope();
        // An envelope shorter than the matrix leaves the rest of its row at the zeros filled in
        // before, and a longer one is cut.
        const int n = std::min(m_nCols, static_cast<int>(envelope.size()));
        std::copy_n(envelope.begin(), n, m_S.begin() + static_cast<std::ptrdiff_t>(i) * m_nCols);
    }
    return true;
}

// The background is the median of the best scores found around random cells, using the same search
// as a track's start. Being a median, it is hardly moved by the few samples that happen to land on
// a real response.
void CLatencyTrackSearch::ComputeNoiseLevel()
{
    std::vector<double> scores;
    scores.reserve(kNoiseSamples);
    for (int n = 0; n < kNoiseSamples; ++n)
    {
        SetProgress(n * 100 / kNoiseSamples, "Computing background noise level (first time only)");
        const int row = static_cast<int>(m_random() % static_cast<unsigned>(m_nRows));
        const int col = static_cast<int>(m_random() % static_cast<unsigned>(m_nCols));
        scores.push_back(FindBestInRow(row, col, 0.0, false).score);
    }
    std::sort(scores.begin(), scores.end());
    m_dNoiseLevel = scores[kNoiseSamples / 2];
}

double CLatencyTrackSearch::GetSignal(int row, int col) const
{
    return m_S[static_cast<std::size_t>(row) * m_nCols + col];
}

bool CLatencyTrackSearch::CellReady(int row, int col)
{
    if (!m_bPrepared || row < 0 || row >= m_nRows || col < 0 || col >= m_nCols)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (m_TC[static_cast<std::size_t>(row) * m_nCols + col] < 0.0)
        ComputeCell(row, col);
    return true;
}

double CLatencyTrackSearch::GetTrackCorrelation(int row, int col)
{
    return CellReady(row, col) ? m_TC[static_cast<std::size_t>(row) * m_nCols + col] : -1.0;
}

double CLatencyTrackSearch::GetLatencyShift(int row, int col)
{
    return CellReady(row, col) ? m_LS[static_cast<std::size_t>(row) * m_nCols + col] : 0.0;
}

double CLatencyTrackSearch::MedianAlongLine(int row, int col, double slope) const
{
    // Near the first and last trace the line is shortened equally on both sides: with radius 3,
    // row 1 of 10 gets one neighbour each way. The number of values is thus always odd and the
    // middle one is the true median.
    const int k = std::min({m_nK, row, m_nRows - 1 - row});
    double values[kMaxLineValues];
    int n = 0;
    for (int j = -k; j <= k; ++j)
    {
        // The slope is in ticks per trace: from column 10 with slope 1.5, the trace above is read
        // at column 9 and the trace below at 12. Lines leaving the matrix are held at its edge.
        const int c = std::clamp(static_cast<int>(col + j * slope + 0.5), 0, m_nCols - 1);
        values[n++] = GetSignal(row + j, c);
    }
    std::sort(values, values + n);
    // A median asks for signal on most traces of the line: 0, 9 and 1 give 1, so one strong burst
    // on a single trace does not look like a track.
    return values[n / 2];
}

void CLatencyTrackSearch::ComputeCell(int row, int col)
{
    double best = -1.0;
    double bestSlope = 0.0;
    // With this step the far end of a full line moves about one tick from one slope to the next,
    // so a finer step would mostly read the same cells again.
    const double step = 1.0 / m_nK;
    // Slopes are reached by repeated addition, as the search has always stepped them.
    for (double s = -m_nR; s <= m_nR; s += step)
    {
        const double median = MedianAlongLine(row, col, s);
        // Only a greater median replaces the best, so equal ones keep the lowest slope. In the
        // first and last row, where all slopes are equal, that is always -m_nR.
        if (median > best)
        {
            best = median;
            bestSlope = s;
        }
    }
    const std::size_t cell = static_cast<std::size_t>(row) * m_nCols + col;
    m_TC[cell] = best;
    m_LS[cell] = bestSlope;
}

// Positive only if the cell scores higher than both cells half a maximum shift away. At the first
// and the last column one of these is the cell itself, the difference is zero, and the column
// never counts as a peak.
double CLatencyTrackSearch::GetPeakness(int row, int col)
{
    const int a = std::max(m_nR / 2, 1);
    const int left = std::max(col - a, 0);
    const int right = std::min(col + a, m_nCols - 1);
    const double centre = GetTrackCorrelation(row, col);
    return std::min(centre - GetTrackCorrelation(row, left), centre - GetTrackCorrelation(row, right));
}

CLatencyTrackSearch::BestPoint CLatencyTrackSearch::FindBestInRow(int row, int centre, double expectedShift,
                                                                  bool weighted, int lowest)
{
    BestPoint best;
    const int first = std::max(centre - m_nR, lowest);
    const int last = std::min(centre + m_nR, m_nCols - 1);
    // The first and the last trace have no neighbour to draw a line through: every slope is as good there, and
    // the shift their cells hold says nothing about the fibre. The track's own shift stands in for it.
    const bool lined = std::min({m_nK, row, m_nRows - 1 - row}) > 0;
    for (int c = first; c <= last; ++c)
    {
        if (GetPeakness(row, c) <= 0.0)
            continue;
        double d = GetTrackCorrelation(row, c);
        const double shift = lined ? GetLatencyShift(row, c) : expectedShift;
        // Favours columns whose line runs the way the track does. With m_nR 15, a shift equal to
        // the expected one keeps the full score, one 5 ticks off keeps half, and one 7.5 ticks off
        // keeps nothing.
        if (weighted)
            d *= std::max(0.0, std::cos(std::numbers::pi / m_nR * (shift - expectedShift)));
        if (d > best.score)
            best = BestPoint{d, c, shift};
    }
    // The weight only chooses the column. The score handed back is the plain correlation, since it
    // is compared with a noise level that was measured without weights.
    if (weighted && best.column >= 0)
        best.score = GetTrackCorrelation(row, best.column);
    return best;
}

bool CLatencyTrackSearch::FitLatencyLine(const CLatencyTrack& track, int first, int last, double& slope,
                                         double& intercept) const
{
    const int n = last - first + 1;
    if (n < 2 || first < 0 || last >= static_cast<int>(track.size()))
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = first; i <= last; ++i)
    {
        const double x = track[i].m_nIndex;
        const double y = track[i].GetLatencyTicks().value_or(0); // the search's own points fit
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Least squares over trace index and latency in ticks: points (0, 10), (1, 12), (2, 14) give d
    // = 6, slope 2 and intercept 10. The trace indices must not all be equal, or d would be zero;
    // a traced track has one point per trace.
    const double d = n * sxx - sx * sx;
    slope = (n * sxy - sx * sy) / d;
    intercept = (sxx * sy - sx * sxy) / d;
    return true;
}

// A negative score stands for no previous point and asks for the noise level alone. Otherwise the
// limit lies halfway: with noise 2 and a previous score of 6 the next point must exceed 4, so a
// track may fade slowly but not collapse at once.
double CLatencyTrackSearch::GetPointThreshold(double previousScore) const
{
    return previousScore < 0.0 ? m_dNoiseLevel : (previousScore + m_dNoiseLevel) / 2.0;
}

bool CLatencyTrackSearch::IsNearExistingTrack(int trace, int column, const std::vector<CLatencyTrack>& tracks) const
{
    for (const CLatencyTrack& track : tracks)
        if (const CLatencyDescriptor* point = FindLatency(track, trace))
        {
            const std::optional<int> ticks = point->GetLatencyTicks();
            // The division is a whole-number one: with m_nR 15, points up to 3 ticks apart count
            // as the same track.
            if (ticks && std::fabs(static_cast<double>(*ticks) - column) <= m_nR / 4)
                return true;
        }
    return false;
}

// Fits a line to the m_nK points at the end that is growing: the list is sorted by trace, so
// upward that is its front and downward its back. Until there are enough points the shift of the
// last point serves, and it also stands if the fit is refused.
double CLatencyTrackSearch::ExpectedShift(const CLatencyTrack& track, bool upward, double previous) const
{
    const int n = static_cast<int>(track.size());
    if (n < m_nK)
        return previous;
    double slope = previous, intercept = 0.0;
    if (upward)
        FitLatencyLine(track, 0, m_nK - 1, slope, intercept);
    else
        FitLatencyLine(track, n - m_nK, n - 1, slope, intercept);
    return slope;
}

// The window refuses more than start latencies: a start just after it, or a track drifting towards it, would
// otherwise reach the pulse within the search's reach and follow it, on every trace, instead of the fibre.
int CLatencyTrackSearch::LowestTrackColumn(bool force) const
{
    if (force || !m_bExcludeArtifacts)
        return 0;
    // A window of whole ticks allows its own end: no rounding error of the division pushes that a tick later.
    return static_cast<int>(std::ceil(m_dArtifactWindowMs / 1000.0 / kTick - 1e-6));
}

// One step outwards: the best weighted point of the trace; false ends the direction.
bool CLatencyTrackSearch::Follow(int trace, int& column, double& score, double& shift, CLatencyTrack& out,
                                 const std::vector<CLatencyTrack>& existing, bool force)
{
    const BestPoint point = FindBestInRow(trace, column, shift, true, LowestTrackColumn(force));
    if (point.column < 0 || point.score < 0.0)
        return false;
    // With force, points are taken without a test until the track has three; from then on the
    // threshold and the existing tracks apply as usual.
    if (!force || out.size() >= 3)
        if (GetPointThreshold(score) >= point.score || IsNearExistingTrack(trace, point.column, existing))
            return false;
    InsertSortedLatency(out, CLatencyDescriptor{trace, point.column * kTick, -1.0});
    column = point.column;
    score = point.score;
    shift = point.shift;
    return true;
}

// An empty result means the start was refused: it lay outside the traces, in the artifact window,
// on an existing track, or had no peak above the noise. Force lifts all of these except the bounds
// and the need for a peak.
void CLatencyTrackSearch::TraceTrack(int startTrace, double startLatency, CLatencyTrack& out,
                                     const std::vector<CLatencyTrack>& existing, bool showProgress, bool force)
{
    out.clear();
    if (!m_bPrepared || startTrace < 0 || startTrace >= m_nRows)
        return;
    if (!force && m_bExcludeArtifacts && startLatency < m_dArtifactWindowMs / 1000.0)
        return;
    if (showProgress)
        ShowProgress(true);
    const int startColumn = std::clamp(static_cast<int>(startLatency / kTick), 0, m_nCols - 1);
    const BestPoint start = FindBestInRow(startTrace, startColumn, 0.0, false, LowestTrackColumn(force));
    const bool refused =
        start.column < 0 ||
        (!force && (GetPointThreshold(-1.0) >= start.score || IsNearExistingTrack(startTrace, start.column, existing)));
    if (!refused)
    {
        out.push_back(CLatencyDescriptor{startTrace, start.column * kTick, -1.0});
        int column = start.column;
        double score = start.score, shift = start.shift;
        for (int t = startTrace - 1; t >= 0; --t)
        {
            if (showProgress)
                SetProgress((startTrace - t) * 100 / startTrace, platform::FormatC("Tracking upward %d", t));
            shift = ExpectedShift(out, true, shift);
            // The shift counts ticks per trace downwards, so it is subtracted on the way up: from
            // column 50 with shift 2.5 the search centres on 48, while the downward loop would
            // centre on 53.
            column = std::max(static_cast<int>(column - shift + 0.5), 0);
            if (!Follow(t, column, score, shift, out, existing, force))
                break;
        }
        // The second direction begins at the start point again, not where the first one ended. The
        // points found upward stay in the list and help to fit the first downward steps.
        column = start.column;
        score = start.score;
        shift = start.shift;
        for (int t = startTrace + 1; t < m_nRows; ++t)
        {
            if (showProgress)
                SetProgress((t - startTrace) * 100 / (m_nRows - startTrace), platform::FormatC("Tracking downward %d", t));
            shift = ExpectedShift(out, false, shift);
            column = std::min(static_cast<int>(column + shift + 0.5), m_nCols - 1);
            if (!Follow(t, column, score, shift, out, existing, force))
                break;
        }
    }
    if (showProgress)
        ShowProgress(false);
}

// A sum, not a mean, so that length counts as well as strength: ten points of 3 rank above five
// points of 5.
double CLatencyTrackSearch::TrackQuality(const CLatencyTrack& track)
{
    double quality = 0.0;
    for (const CLatencyDescriptor& point : track)
        quality += GetTrackCorrelation(point.m_nIndex, std::min(point.GetLatencyTicks().value_or(0), m_nCols - 1));
    return quality;
}

// Keeps the list sorted from best to worst and without doubles. Since a fibre shows a peak on many
// traces, it is traced many times over, and only its best tracing should remain.
void CLatencyTrackSearch::InsertCandidate(CTrackQualityInfo info)
{
    const auto lower = std::find_if(m_candidates.begin(), m_candidates.end(),
                                    [&](const CTrackQualityInfo& c) { return c.m_dQuality < info.m_dQuality; });
    const auto position = lower - m_candidates.begin();
    if (position >= kMaxCandidates - 1)
        return;
    // Everything before this place is at least as good as the new track, so a match there makes
    // the new one superfluous.
    for (auto it = m_candidates.begin(); it != lower; ++it)
        if (LatencyListsMatch(it->m_track, info.m_track, m_nR))
            return;
    // Candidates ranked below the new one that it covers are the same fibre, traced worse.
    for (auto it = m_candidates.begin() + position; it != m_candidates.end();)
        it = LatencyListsMatch(info.m_track, it->m_track, m_nR) ? m_candidates.erase(it) : it + 1;
    // The place is counted from the start again because the erasing above may have made the
    // iterator found earlier invalid. Only entries from this place on were removed, so the number
    // still holds.
    m_candidates.insert(m_candidates.begin() + position, std::move(info));
    if (static_cast<int>(m_candidates.size()) > kMaxCandidates)
        m_candidates.pop_back();
}

void CLatencyTrackSearch::IndexTrackCandidates()
{
    if (!m_bPrepared || !m_prepared)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (!m_candidates.empty())
        KVX_INTERNAL_ERROR();
    ShowProgress(true);
    // The store's lock was let go for the progress: the substream may be gone.
    if (!m_prepared)
    {
        ShowProgress(false);
        return;
    }
    // The peak threshold stands above the background. A stimulus artifact can be a hundred times the nerve's
    // signal: left in, a few samples of it raise the threshold above every response. Start points inside the
    // artifact window are refused anyway, so the background is measured after it.
    const int first = m_bExcludeArtifacts ? std::clamp(Ticks(m_dArtifactWindowMs / 1000.0), 0, m_nCols - 1) : 0;
    double mean = 0.0, sd = 0.0;
    SampleSignalStatistics(m_S, m_nRows, m_nCols, first, kNoiseSamples, m_random, mean, sd);
    // With a mean of 1.0 and an SD of 0.5 only envelope peaks above 2.0 become start points, which
    // keeps the number of traces to follow small.
    const double threshold = mean + 2.0 * sd;
    // A list per trace: made and freed without the lock.
    std::vector<std::vector<int>> peaks;
    RunUnlocked([&] { peaks.resize(m_nRows); });
    for (int i = 0; i < m_nRows; ++i)
    {
        if (i % kTracesPerPiece == 0 &&
            !GoOnAfterPiece(i * 100 / m_nRows,
                            platform::FormatC("Finding signal peaks on trace: %d (first time only)", i + 1)))
        {
            ShowProgress(false);
            return;
        }
        // The peaks come from the waveforms themselves, so they are all gathered here under the
        // lock, before the long tracing that does without it.
        if (const CWaveformElement* waveform = WaveformByID(*m_prepared.Get(), m_rowIDs[i]))
            waveform->FindEnvelopePeaks(peaks[i], threshold);
    }
    RunUnlocked([this, &peaks] {
        // Candidates are traced without regard to the tracks on show, so they stay usable when
        // tracks are added or deleted; AutoCreateTracks brings the existing ones in when it traces
        // again.
        const std::vector<CLatencyTrack> none;
        for (int i = 0; i < m_nRows; ++i)
        {
            SetProgress(i * 100 / m_nRows, platform::FormatC("Indexing track quality: %d (first time only)", i + 1));
            for (int p : peaks[i])
            {
                CTrackQualityInfo info{i, p, {}, 0.0};
                TraceTrack(i, p * kTick, info.m_track, none, false, false);
                // Short runs are dropped before they are ranked, as noise can line up over a few
                // traces by chance.
                if (static_cast<int>(info.m_track.size()) < kMinCandidatePoints)
                    continue;
                info.m_dQuality = TrackQuality(info.m_track);
                InsertCandidate(std::move(info));
            }
        }
        std::vector<std::vector<int>>().swap(peaks);
    });
    ShowProgress(false);
}
