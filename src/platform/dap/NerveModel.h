// A small seeded model of a nerve recording: Gaussian noise, a few fibres with distinct spike shapes that
// fire spontaneously, and responses to stimulation whose latency grows with repeated stimulation
// (activity-dependent slowing) and recovers at rest. Same seed and options, same spikes and same samples,
// whatever the block sizes in which the samples are asked for. Plain C++; used by the simulated acquisition
// hardware, one model per input.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace dapsim
{

// One fibre's spike: a main phase (a Gaussian of the given width, negative for a positive amplitude) followed
// by an after-phase of the opposite sign, ratio times as high and twice as wide, afterDelay seconds later.
struct FibreParams
{
    double amplitude = 0.5; // volts of the main phase
    double width = 0.15e-3; // seconds
    double afterRatio = 0.3;
    double afterDelay = 0.5e-3;        // seconds
    double spontaneousRate = 0.5;      // spikes per second
    double baseLatency = 0.0;          // seconds from a stimulus to the response; 0: the fibre does not respond
    double slowingPerStimulus = 0.005; // relative latency increase per stimulus
    double recoveryTime = 20.0;        // seconds for the slowing to fall to 1/e
};

struct NerveModelOptions
{
    double noiseSd = 0.01; // volts
    // The recording amplifier's band limit: the noise is low-pass filtered with this time constant (seconds),
    // whatever the sample rate.
    double noiseTimeConstant = 0.1e-3;
    bool spontaneous = true;
    std::vector<FibreParams> fibres = DefaultFibres();
    // The recording amplifier between nerve and board: every sample (noise and spikes) is multiplied by it.
    double gain = 1.0;

    static std::vector<FibreParams> DefaultFibres();
};

enum class SpikeCause
{
    Spontaneous,
    Evoked,
    Scripted,
};

struct TrueSpike
{
    double time = 0.0; // seconds, the centre of the main phase
    int fibre = 0;     // from 1
    SpikeCause cause = SpikeCause::Spontaneous;
};

// The noiseless signal of one spike at dt seconds from its time.
double SpikeWaveform(const FibreParams& fibre, double dt);
// When the noiseless spike first crosses the level (downwards for a negative level, upwards otherwise),
// seconds from the spike's time; 0 when it never does.
double SpikeCrossingOffset(const FibreParams& fibre, double level);

class CNerveModel
{
public:
    static constexpr std::size_t kTruthKept = 100000;

    // Samples are taken at startTime + k * samplePeriod, k = 0, 1, ...
    CNerveModel(std::uint64_t seed, double samplePeriod, double startTime, NerveModelOptions options = {});

    // The next out.size() samples.
    void Generate(std::span<float> out);
    std::int64_t SamplesGenerated() const { return m_next; }
    double SampleTime(std::int64_t index) const { return m_start + static_cast<double>(index) * m_period; }
    double SamplePeriod() const { return m_period; }

    // A stimulus at the given time: every responding fibre fires after its current latency. Times before the
    // samples already generated are moved to the next sample.
    void Stimulate(double time);
    // A spike of the fibre (from 1) at the given time, in addition to the model's own.
    void ScriptSpike(int fibre, double time);

    // The spikes whose waveform has begun in the generated samples, in time order: the latest
    // kTruthKept at least, so that a long session does not grow without bound.
    const std::vector<TrueSpike>& TrueSpikes() const { return m_log; }
    // The fibre (from 1) of the logged spike nearest to the time within the tolerance, else 0.
    int FibreNear(double time, double tolerance) const;
    const NerveModelOptions& Options() const { return m_options; }
    // The current latency of a responding fibre (from 1), seconds.
    double CurrentLatency(int fibre) const;

private:
    double NextGaussian();
    double NextUniform();
    void ScheduleSpontaneous(std::size_t fibre, double after);
    void StartDueSpikes(double sampleTime);
    void AddPending(const TrueSpike& spike);

    NerveModelOptions m_options;
    double m_period;
    double m_start;
    std::int64_t m_next = 0;
    std::uint64_t m_noiseState;
    std::uint64_t m_eventState;
    double m_spareGaussian = 0.0;
    double m_noise = 0.0;
    double m_noiseDecay = 0.0; // per sample
    double m_noiseInnovation = 0.0;
    bool m_hasSpare = false;
    std::vector<double> m_nextSpontaneous;
    std::vector<double> m_slowing;
    std::vector<double> m_lastStimulus;
    std::deque<TrueSpike> m_pending; // not begun yet, in time order
    std::vector<TrueSpike> m_active; // waveform in progress
    std::vector<TrueSpike> m_log;
};

} // namespace dapsim
