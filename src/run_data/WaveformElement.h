// A run of 32-bit float samples with its timing: a spike snippet, a chunk of a continuous recording, a
// stimulator trace, rating samples, an average; and the per-waveform mathematics the analysis code relies on.
#pragma once

#include "run_data/StreamElement.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class CV7Substream;

// Timing kinds (m_nPeriodType).
constexpr int PT_UNINITIALIZED = -1;
constexpr int PT_FIXED = 2;
constexpr int PT_PER_SAMPLE = 3;

// The stored fields of a waveform, as an experiment file carries them.
struct WaveformRecord
{
    std::vector<float> samples;
    // The start time for regular timing, else one time per sample.
    std::vector<double> times;
    double period = 0.0;
    double sourceValue = -1.0;
    int periodType = PT_UNINITIALIZED;
    double triggerTime = 0.0;
    int sourceCode = -1;
};

// Built on the UI thread (or by a device thread before it hands the element to a store); a stored waveform
// may still grow through continuous recording under the store's lock.
class CWaveformElement : public CStreamElement
{
public:
    explicit CWaveformElement(int newID = 1, CV7RunData* owner = nullptr);
    ~CWaveformElement() override;
    CWaveformElement& operator=(const CWaveformElement&) = delete;

    // Waveforms and their samples live in the element memory pools.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block, std::size_t bytes);

    // Timing: given once (per-sample timing may be restarted).
    void SetTimebase(double start, double period, double sourceValue, double triggerTime, int sourceCode);
    void BeginPoints(float value, double time, double sourceValue, int sourceCode);
    void RestartPoints(float value, double time, double sourceValue, int sourceCode);
    void SetStartTime(double t);
    // The writable start time of a regular waveform: writing it moves the element in time.
    double& StartTimeRef() { return m_dStart; }

    // Samples.
    void AppendSamples(const float* samples, int n, bool notify = true);
    void PrependSamples(const float* samples, int n);
    void AppendPoint(float value, double time);
    void Reserve(int n);
    // Appends the other's samples (contiguous pieces of one recording); notify false leaves the report of the
    // change to the caller.
    void AppendFrom(const CWaveformElement& other, bool notify = true);
    int AddSamples(const CWaveformElement& other, bool subtract);

    // Cutting; new pieces take new IDs.
    void SplitAt(double t, std::unique_ptr<CWaveformElement>& head, std::unique_ptr<CWaveformElement>& tail) const;
    std::unique_ptr<CWaveformElement> SplitOffAfter(double t);
    void TrimBefore(double t);
    void TruncateAfter(double t);
    bool SplitInThree(double t1, double t2, std::unique_ptr<CWaveformElement>& a, std::unique_ptr<CWaveformElement>& b,
                      std::unique_ptr<CWaveformElement>& c) const;

    // Sample lookup.
    int SampleIndexAtTime(double t, bool strict) const;
    int SampleIndexAtOffset(double offset, bool strict) const;
    double SampleTime(int i) const;
    double RelativeSampleTime(int i) const;
    float SampleValue(int i) const;
    float ValueAtTime(double t) const;
    const float* GetSamples() const { return m_pSamples; }
    float* GetSamples() { return m_pSamples; }
    double GetFixedPeriod() const;
    bool IsFixedPeriod() const;
    void InvalidateCache();

    // Statistics (cached).
    float GetMax() const;
    float GetMin() const;
    double GetNorm() const;
    void Normalize();
    double GetMeanOfFirst(int n) const;
    double GetCentredNormOfFirst(int n) const;
    double CorrelationWith(const CWaveformElement& other, int n) const;

    // RMS envelope: one value per kEnvelopeStep (0.1 ms) over a 1 ms window (regular timing of at most
    // kMaxEnvelopeSteps, about 28 minutes; other waveforms have an empty one).
    static constexpr double kEnvelopeStep = 1e-4;
    static constexpr int kMaxEnvelopeSteps = 1 << 24;
    const std::vector<double>& RmsEnvelope() const;
    void FindEnvelopePeaks(std::vector<int>& peaks, double threshold) const;
    // The start of the window of the given width with the most envelope energy between t0 and t1, at the half of
    // that energy: false (energy 0, time untouched) when no window of the envelope lies there.
    bool FindMaxEnergyWindow(double t0, double t1, double width, double& energy, double& time) const;
    double EnvelopeAtFraction(double x) const;

    void FindBestTemplateMatch(double t0, double t1, const float* templ, int n, double& best, double& time) const;
    bool IsMarkedInTrack(const CV7Substream& track) const;
    bool Overlaps(double t0, double t1) const { return GetCoverage(t0, t1) > 0.0; }
    bool Overlaps(const CStreamElement& other) const { return Overlaps(other.GetStartTime(), other.GetEndTime()); }

    // Writes each sample's time (times set) or value from the sample nearest t0 to the last one up to t1, as
    // "%f," and the last one as "%f\n".
    void ExportColumn(std::string& out, bool times, double t0, double t1) const;

    // Stored fields, for the experiment file. Loading allocates exactly the samples read; a trigger time more
    // than 5 s away from the start is dropped. A record whose timing does not fit its samples (an unknown
    // period type, not one start time for regular timing, not one time per sample) is refused: false, and the
    // element is left empty and untimed.
    int GetPeriodType() const { return m_nPeriodType; }
    int GetCapacity() const { return m_nCapacity; }
    // A waveform that no longer grows gives back the room kept for growing.
    void FitCapacity();
    double GetPeriod() const { return m_dPeriod; }
    double GetSourceValue() const { return m_dSourceValue; }
    int GetSourceCode() const { return m_nSourceCode; }
    double GetStoredTriggerTime() const { return m_dTriggerTime; }
    bool IsTimingPending() const { return m_bTimingPending; }
    std::vector<double> GetTimes() const;
    // The same without a copy, valid until the waveform changes.
    std::span<const double> GetStoredTimes() const;
    bool LoadRecord(WaveformRecord record);
    // Marks an element derived from others (an average) rather than recorded.
    void SetDerived(bool derived) { m_bDerived = derived; }
    bool IsDerived() const { return m_bDerived; }

    CStreamElement* Clone(bool keepID) const override;
    double GetDuration() const override;
    int GetStorageSize() const override;
    double GetStartTime() const override;
    double GetTriggerTime() const override;
    double GetEndTime(const int* pointFlag = nullptr) const override;
    int GetCount() const override { return m_nCount; }
    int GetType() const override { return static_cast<int>(ElementType::Waveform); }
    bool IsInWindow(double t0, double t1, double low, double high) const override;
    double GetCoverage(double t0, double t1) const override;

protected:
    // Copies every field but the analysis caches; the copy's ID is the source's.
    CWaveformElement(const CWaveformElement& other);
    // Takes every field of the other but the ID.
    void CopyContentFrom(const CWaveformElement& other);
    void MarkStale();
    // Keeps samples [first, last) and moves the start time to the first kept sample.
    void KeepRange(int first, int last);

private:
    // What only some waveforms need, allocated on first use so that a stored spike stays small: per-sample
    // times, the statistics cache and the envelope.
    struct Extra;

    bool CheckTiming() const;
    Extra& GetExtra() const;
    void Reallocate(int capacity);
    void ReleaseSamples();
    void MakeRoomFor(int needed);
    void UpdateStatistics() const;
    void UpdateMeanAndNorm(int n) const;
    std::unique_ptr<CWaveformElement> MakePiece(int first, int last) const;

    // Owned; m_nCapacity long when allocated.
    float* m_pSamples = nullptr;
    mutable std::unique_ptr<Extra> m_pExtra;
    double m_dStart = 0.0;
    double m_dPeriod = 0.0;
    double m_dSourceValue = -1.0;
    double m_dTriggerTime = 0.0;
    int m_nCount = 0;
    // Room promised before the first samples arrive; afterwards the length of the sample array.
    int m_nCapacity = 100;
    int m_nSourceCode = -1;
    signed char m_nPeriodType = PT_UNINITIALIZED;
    bool m_bTimingPending = true;
    mutable bool m_bStatsStale = true;
    bool m_bDerived = false;
};

// The element as a waveform, or null when it is none (or null).
inline const CWaveformElement* AsWaveform(const CStreamElement* element)
{
    return element && element->GetType() == static_cast<int>(ElementType::Waveform)
               ? static_cast<const CWaveformElement*>(element)
               : nullptr;
}

double PearsonCorrelation(const float* x, const float* y, int n);
double RootMeanSquare(const float* x, int n);
