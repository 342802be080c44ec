/*
 * Competitive training of a ring of bins, followed by sorting of their members into result
 * folders. Each pass presents the stream's waveforms one at a time; the best matching bin takes
 * the waveform, and the bins around it learn from it. A history of the average bin quality decides
 * when the neighbourhood narrows, and training ends once radius 0 has settled too. The folder step
 * reads the bins left by training, so it must come second, and renumbering needs the folders. The
 * running flag gates the steps and is polled inside the training loops, which is how a stop from
 * another thread takes effect.
 */
#include "discrimination/SONClassification.h"

#include "app_core/KivexApp.h"
#include "run_data/WaveformElement.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/SONBin.h"
#include "run_data/conversion/Stream.h"
#include "run_data/conversion/WaveformStream.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr const char* kUnclassified = "Unclassified";
// Lies outside the bin indexes, which start at 0, so it can share the key space of the result map.
constexpr int kUnclassifiedBin = -1;

std::string BinName(int number)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Bin %d", number);
    return buffer;
}

} // namespace

// The stream and the random generator are held by pointer and reference, not copied, so both must
// outlive this object. A null stream is reported, but the object still exists; Train and
// GetBaseStream check for it again.
CSONClassification::CSONClassification(CStream* streamToClassify, const std::string& name, int firstSample,
                                       int lastSample, int bins, double deviationThreshold, std::mt19937& random)
    : m_pStream(streamToClassify), m_strName(name), m_random(random), m_nBins(bins), m_nFirstSample(firstSample),
      m_nLastSample(lastSample), m_dDeviationThreshold(deviationThreshold)
{
    if (!m_pStream)
        KVX_INTERNAL_ERROR();
}

// Defined here because the header only forward-declares the bin and folder classes, and their
// unique_ptr members need the complete types to delete them.
CSONClassification::~CSONClassification() = default;

// For a child stream, bins and folders are built on its parent, while the waveforms to train on
// still come from the child.
CStream* CSONClassification::GetBaseStream() const
{
    if (!m_pStream)
        return nullptr;
    return m_pStream->IsChildStream() ? m_pStream->GetParentStream() : m_pStream;
}

void CSONClassification::Run()
{
    m_bRunning = true;
    if (m_bRunning)
        Train();
    if (m_bRunning)
        BuildResultFolders();
    if (m_bRunning)
        RenumberBinFolders();
    m_bRunning = false;
}

// Unlike Run, this does not renumber: folders keep the names from ResultFolder, gaps included,
// until RenumberBinFolders is called.
int CSONClassification::RunThreadProc(CSONClassification* classification)
{
    classification->m_bRunning = true;
    if (classification->m_bRunning)
        classification->Train();
    if (classification->m_bRunning)
        classification->BuildResultFolders();
    classification->m_bRunning = false;
    return 0;
}

void CSONClassification::Describe(std::string& text) const
{
    text = "Neural Network Classification\n=============================\n";
    if (m_bRunning)
    {
        char buffer[256];
        // Training may change these atomics between the loads, so the four figures need not belong
        // to the same pass.
        std::snprintf(buffer, sizeof buffer,
                      "Neighborhood Radius: %d\nTotal Iterations: %d\nLearning Rate: %f\nCorrelation Slope: %f\n",
                      m_nRadius.load(), m_nIterations.load(), m_dLearningRate.load(), m_dSlope.load());
        text += "!!!CLASSIFICATION IN PROGRESS!!!\n\n";
        text += buffer;
    }
    text += "\n";
}

double CSONClassification::GetLatestHistoryValue() const
{
    // The index is -1 after each ResetHistory, so a freshly narrowed radius reads as 0.0 until its
    // first pass is done.
    return m_CorrelationHistoryIndex < 0 ? 0.0 : m_CorrelationHistory[m_CorrelationHistoryIndex];
}

// Reports the training winner as a 0-based index. BuildResultFolders does not update this map, so
// a waveform it moved to the unclassified folder still reports the bin that won it.
int CSONClassification::GetBinOf(std::uint32_t elementID) const
{
    const auto it = m_binOf.find(elementID);
    return it == m_binOf.end() ? -1 : it->second;
}

void CSONClassification::SetPassParameters()
{
    struct Row
    {
        int from;
        double rate, slope;
        int decreases;
    };
    static constexpr Row kRows[] = {
        {20, 0.01, 0.001, 5}, {10, 0.005, 0.0001, 7}, {5, 0.001, 0.00001, 7}, {0, 0.0005, 1e-7, 10}};
    // Rows run from the widest radius down and the first match wins, so their order matters.
    // Radius 12 skips the first row and gets rate 0.005; radius 3 falls through to the last row
    // with 0.0005.
    for (const Row& row : kRows)
        if (m_nRadius >= row.from || row.from == 0)
        {
            m_dLearningRate = row.rate;
            m_dSlopeThreshold = row.slope;
            m_nMaxDecreases = row.decreases;
            return;
        }
}

void CSONClassification::Train()
{
    CStream* base = GetBaseStream();
    if (!m_pStream || !base || m_nBins < 1)
        return;
    // A fixed seed makes runs over the same input repeatable. It also restarts the caller's
    // generator, which is held by reference.
    m_random.seed(0);
    const SONRandomSource random = [this] { return static_cast<int>(m_random() % 32768u); };
    m_bins.clear();
    for (int i = 1; i <= m_nBins; ++i)
        m_bins.push_back(std::make_unique<CSONBin>(base, BinName(i), m_nFirstSample, m_nLastSample, random));
    // A fifth of the ring on either side, but at least 2: 15 bins start at radius 3, 100 bins at
    // 20.
    m_nRadius = std::max(m_nBins / 5, 2);
    ResetHistory();
    m_nIterations = 0;
    m_binOf.clear();
    // Every waveform needs an explicit -1. TrainOne looks up with operator[], which would create a
    // missing entry as 0 and so claim membership of the first bin.
    for (CStreamElement* element : m_pStream->GetElements())
        if (element)
            m_binOf[element->GetID()] = -1;
    // Runs only while the running flag is set, so calling Train directly without it creates the
    // bins but trains nothing.
    while (m_bRunning)
    {
        SetPassParameters();
        for (CStreamElement* element : m_pStream->GetElements())
        {
            if (!m_bRunning)
                break;
            if (const CWaveformElement* waveform = AsWaveform(element))
                TrainOne(*waveform);
        }
        ++m_nIterations;
        UpdateHistory();
        // The history must refill after each narrowing, so every radius gets at least ten passes.
        // With 15 bins the radius goes 3, 2, 1, 0, which makes at least 40 passes unless stopped.
        if (m_bHistoryFull && (std::abs(m_dSlope.load()) < m_dSlopeThreshold || m_nDecreases > m_nMaxDecreases))
            if (!ShrinkRadius())
                break;
    }
}

void CSONClassification::TrainOne(const CWaveformElement& waveform)
{
    double best = -BIG_NUM;
    int winner = -1;
    for (int i = 0; i < m_nBins; ++i)
    {
        const double response = m_bins[i]->Correlate(waveform);
        // The strict comparison gives a tie to the lowest index. A NaN response never wins, so if
        // all are NaN there is no winner and the error branch below runs.
        if (response > best)
        {
            best = response;
            winner = i;
        }
    }
    if (winner < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A reference into the map, so assigning it below records the new membership.
    int& current = m_binOf[waveform.GetID()];
    if (current != winner)
    {
        if (current >= 0)
            m_bins[current]->RemoveElement(waveform.GetID());
        m_bins[winner]->InsertElement(const_cast<CWaveformElement*>(&waveform), true);
        current = winner;
    }
    const int radius = m_nRadius;
    // All bins within the radius learn at the same rate, whatever their distance from the winner.
    // In C++ the remainder of a negative number is negative, hence the added bin count: with 15
    // bins, winner 1 and w = -3, -2 becomes index 13.
    for (int w = -radius; w <= radius; ++w)
        m_bins[((winner + w) % m_nBins + m_nBins) % m_nBins]->Learn(waveform, m_dLearningRate);
}

bool CSONClassification::ShrinkRadius()
{
    const int radius = m_nRadius;
    if (radius == 0)
        return false;
    // Large steps while wide, single steps near the end: 25 goes to 20, 20 to 18, 6 to 4, 4 to 3.
    m_nRadius = radius > 20 ? radius - 5 : radius > 5 ? radius - 2 : radius - 1;
    ResetHistory();
    return true;
}

void CSONClassification::ResetHistory()
{
    m_bHistoryFull = false;
    m_CorrelationHistoryIndex = -1;
    m_nDecreases = 0;
    m_dSlope = 0.0;
}

void CSONClassification::UpdateHistory()
{
    double sum = 0.0;
    for (const auto& bin : m_bins)
        sum += bin->GetAverageMean();
    const double measure = m_bins.empty() ? 0.0 : sum / static_cast<double>(m_bins.size());
    if (sum < 0.0 || measure < 0.0)
        KVX_INTERNAL_ERROR();
    if (m_CorrelationHistoryIndex < -1 || m_CorrelationHistoryIndex >= CORRELATION_HISTORY_LENGTH)
    {
        KVX_INTERNAL_ERROR();
        ResetHistory();
    }
    const int previous = m_CorrelationHistoryIndex;
    m_CorrelationHistoryIndex = (m_CorrelationHistoryIndex + 1) % CORRELATION_HISTORY_LENGTH;
    m_CorrelationHistory[m_CorrelationHistoryIndex] = measure;
    // Counts drops only once the ring was full before this pass, so from the eleventh value on. A
    // later rise does not reset the count; only ResetHistory does.
    if (m_bHistoryFull && previous >= 0 && measure < m_CorrelationHistory[previous])
        ++m_nDecreases;
    if (m_CorrelationHistoryIndex == CORRELATION_HISTORY_LENGTH - 1)
        m_bHistoryFull = true;
    m_dSlope = ComputeSlope();
}

double CSONClassification::ComputeSlope() const
{
    if (!m_bHistoryFull)
        return 0.0;
    const int newest = m_CorrelationHistoryIndex;
    // In a full ring the slot after the newest is the oldest: newest 3 gives oldest 4, newest 9
    // wraps to 0. Ten values span nine steps, so a rise from 0.80 to 0.89 is a slope of 0.01 per
    // pass.
    const int oldest = (newest + 1) % CORRELATION_HISTORY_LENGTH;
    return (m_CorrelationHistory[newest] - m_CorrelationHistory[oldest]) / (CORRELATION_HISTORY_LENGTH - 1);
}

// Creates a folder on first use, so empty bins get none and the children stand in order of first
// use. The classification folder must already exist.
CKVXFolder* CSONClassification::ResultFolder(int bin, std::map<int, CKVXFolder*>& made)
{
    auto& folder = made[bin];
    if (!folder)
    {
        auto* base = dynamic_cast<CWaveformStream*>(GetBaseStream());
        folder = CKVXFolder::NewWaveformFolder(base, bin == kUnclassifiedBin ? kUnclassified : BinName(bin + 1),
                                               base ? base->GetColor() : 0, base ? base->GetUnits() : "");
        if (auto* stream = dynamic_cast<CWaveformStream*>(folder->GetStream()); stream && base)
            stream->SetPointStyle(base->GetPointStyle());
        m_pClassificationFolder->AddChild(folder);
    }
    return folder;
}

void CSONClassification::BuildResultFolders()
{
    // One object builds one result; a second call is reported and leaves the first result in
    // place.
    if (m_pClassificationFolder)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_pClassificationFolder = std::make_unique<CWaveformFolder>(m_strName);
    std::map<int, CKVXFolder*> made;
    for (int b = 0; b < static_cast<int>(m_bins.size()); ++b)
    {
        CSONBin& bin = *m_bins[b];
        std::vector<std::pair<CWaveformElement*, double>> members;
        // Responses are computed afresh against the final weights, since those seen during
        // training came from weights that have changed since.
        for (CStreamElement* element : bin.GetElements())
            if (auto* waveform = dynamic_cast<CWaveformElement*>(element))
                members.emplace_back(waveform, bin.Correlate(*waveform));
        if (members.empty())
            continue;
        // A bin that won a single waveform says nothing about it: the waveform counts as unclassified
        // rather than vanishing from the result.
        if (members.size() == 1)
        {
            ResultFolder(kUnclassifiedBin, made)->GetStream()->InsertElement(members.front().first, true);
            continue;
        }
        double mean = 0.0;
        for (const auto& m : members)
            mean += m.second;
        mean /= static_cast<double>(members.size());
        double squares = 0.0;
        for (const auto& m : members)
            squares += (m.second - mean) * (m.second - mean);
        // Sample deviation; the n - 1 divisor is another reason why single members are handled
        // above.
        const double sd = std::sqrt(squares / static_cast<double>(members.size() - 1));
        for (const auto& [waveform, response] : members)
        {
            // Responses 0.9, 0.9 and 0.6 have mean 0.8 and deviation about 0.173. At threshold 1
            // the last, 0.2 away, is unclassified and the others, 0.1 away, stay. Identical
            // responses give 0 > 0, so all stay.
            const bool deviates = std::abs(response - mean) > sd * m_dDeviationThreshold;
            ResultFolder(deviates ? kUnclassifiedBin : b, made)->GetStream()->InsertElement(waveform, true);
        }
    }
}

void CSONClassification::RenumberBinFolders()
{
    if (!m_pClassificationFolder)
        return;
    // The folders' own names only: the streams inside, "Unclassified" among them, keep theirs.
    for (int i = 0; i < m_pClassificationFolder->GetChildCount(); ++i)
        m_pClassificationFolder->GetChild(i)->CKivexBaseClass::SetName(BinName(i + 1));
}
