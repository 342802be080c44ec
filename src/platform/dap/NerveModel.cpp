#include "platform/dap/NerveModel.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace dapsim
{

namespace
{

// splitmix64: a small, fast generator whose output is the same on every platform, so a seed means the same
// signal everywhere.
std::uint64_t SplitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double Uniform(std::uint64_t& state) { return static_cast<double>(SplitMix(state) >> 11) * 0x1.0p-53; }

double PreSpan(const FibreParams& f) { return 4.0 * f.width; }
double PostSpan(const FibreParams& f) { return f.afterDelay + 8.0 * f.width; }

} // namespace

std::vector<FibreParams> NerveModelOptions::DefaultFibres()
{
    return {
        {0.5, 0.15e-3, 0.3, 0.5e-3, 0.5, 0.20, 0.005, 20.0},
        {0.3, 0.25e-3, 0.5, 0.7e-3, 1.0, 0.35, 0.008, 20.0},
        {-0.4, 0.10e-3, 0.2, 0.35e-3, 0.2, 0.0, 0.0, 20.0},
    };
}

double SpikeWaveform(const FibreParams& f, double dt)
{
    if (dt < -PreSpan(f) || dt > PostSpan(f))
        return 0.0;
    const double main = std::exp(-dt * dt / (2.0 * f.width * f.width));
    const double a = dt - f.afterDelay;
    const double after = std::exp(-a * a / (8.0 * f.width * f.width));
    return f.amplitude * (f.afterRatio * after - main);
}

double SpikeCrossingOffset(const FibreParams& f, double level)
{
    const double step = f.width / 1000.0;
    double previous = SpikeWaveform(f, -PreSpan(f));
    for (double dt = -PreSpan(f) + step; dt <= PostSpan(f); dt += step)
    {
        const double v = SpikeWaveform(f, dt);
        const bool crossed = level < 0 ? (v <= level && previous > level) : (v >= level && previous < level);
        if (crossed)
            return dt - step * (v - level) / (v - previous);
        previous = v;
    }
    return 0.0;
}

CNerveModel::CNerveModel(std::uint64_t seed, double samplePeriod, double startTime, NerveModelOptions options)
    : m_options(std::move(options)), m_period(samplePeriod), m_start(startTime), m_noiseState(seed * 2 + 1),
      m_eventState(seed)
{
    m_noiseDecay = m_options.noiseTimeConstant > 0 ? std::exp(-samplePeriod / m_options.noiseTimeConstant) : 0.0;
    m_noiseInnovation = m_options.noiseSd * std::sqrt(1.0 - m_noiseDecay * m_noiseDecay);
    m_noise = m_options.noiseSd * NextGaussian();
    const std::size_t n = m_options.fibres.size();
    m_nextSpontaneous.assign(n, INFINITY);
    m_slowing.assign(n, 0.0);
    m_lastStimulus.assign(n, -INFINITY);
    for (std::size_t i = 0; i < n; ++i)
        ScheduleSpontaneous(i, startTime);
}

double CNerveModel::NextUniform() { return Uniform(m_eventState); }

// Marsaglia's polar method, keeping the second value of each pair.
double CNerveModel::NextGaussian()
{
    if (m_hasSpare)
    {
        m_hasSpare = false;
        return m_spareGaussian;
    }
    double u, v, s;
    do
    {
        u = 2.0 * Uniform(m_noiseState) - 1.0;
        v = 2.0 * Uniform(m_noiseState) - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double scale = std::sqrt(-2.0 * std::log(s) / s);
    m_spareGaussian = v * scale;
    m_hasSpare = true;
    return u * scale;
}

void CNerveModel::ScheduleSpontaneous(std::size_t fibre, double after)
{
    const double rate = m_options.fibres[fibre].spontaneousRate;
    if (!m_options.spontaneous || rate <= 0)
        return;
    // Each fibre draws from its own stream, so one fibre's firing never shifts another's.
    std::uint64_t state = m_eventState ^ (0x5851f42d4c957f2dull * (fibre + 1)) ^ std::bit_cast<std::uint64_t>(after);
    const double u = 1.0 - Uniform(state);
    m_nextSpontaneous[fibre] = after - std::log(u) / rate;
}

void CNerveModel::AddPending(const TrueSpike& spike)
{
    auto at = std::upper_bound(m_pending.begin(), m_pending.end(), spike.time,
                               [](double t, const TrueSpike& s) { return t < s.time; });
    m_pending.insert(at, spike);
}

void CNerveModel::StartDueSpikes(double t)
{
    for (std::size_t i = 0; i < m_nextSpontaneous.size(); ++i)
    {
        const double due = m_nextSpontaneous[i];
        if (due - PreSpan(m_options.fibres[i]) <= t)
        {
            AddPending({due, static_cast<int>(i) + 1, SpikeCause::Spontaneous});
            ScheduleSpontaneous(i, due);
        }
    }
    while (!m_pending.empty() && m_pending.front().time - PreSpan(m_options.fibres[m_pending.front().fibre - 1]) <= t)
    {
        const TrueSpike spike = m_pending.front();
        m_pending.pop_front();
        m_active.push_back(spike);
        // Spikes begin in the order of their start, which a wider fibre's spike can precede; keep the log in
        // time order.
        auto at = m_log.end();
        while (at != m_log.begin() && std::prev(at)->time > spike.time)
            --at;
        m_log.insert(at, spike);
        if (m_log.size() >= 2 * kTruthKept)
            m_log.erase(m_log.begin(), m_log.begin() + kTruthKept);
    }
}

void CNerveModel::Generate(std::span<float> out)
{
    for (float& sample : out)
    {
        const double t = SampleTime(m_next++);
        StartDueSpikes(t);
        m_noise = m_noiseDecay * m_noise + m_noiseInnovation * NextGaussian();
        double v = m_noise;
        for (const TrueSpike& s : m_active)
            v += SpikeWaveform(m_options.fibres[s.fibre - 1], t - s.time);
        std::erase_if(m_active,
                      [&](const TrueSpike& s) { return t - s.time > PostSpan(m_options.fibres[s.fibre - 1]); });
        sample = static_cast<float>(m_options.gain * v);
    }
}

void CNerveModel::Stimulate(double time)
{
    time = std::max(time, SampleTime(m_next));
    for (std::size_t i = 0; i < m_options.fibres.size(); ++i)
    {
        const FibreParams& f = m_options.fibres[i];
        if (f.baseLatency <= 0)
            continue;
        m_slowing[i] *= std::exp(-(time - m_lastStimulus[i]) / f.recoveryTime);
        AddPending({time + f.baseLatency * (1.0 + m_slowing[i]), static_cast<int>(i) + 1, SpikeCause::Evoked});
        m_slowing[i] += f.slowingPerStimulus;
        m_lastStimulus[i] = time;
    }
}

double CNerveModel::CurrentLatency(int fibre) const
{
    if (fibre < 1 || fibre > static_cast<int>(m_options.fibres.size()))
        return 0.0;
    return m_options.fibres[fibre - 1].baseLatency * (1.0 + m_slowing[fibre - 1]);
}

void CNerveModel::ScriptSpike(int fibre, double time)
{
    if (fibre >= 1 && fibre <= static_cast<int>(m_options.fibres.size()))
        AddPending({time, fibre, SpikeCause::Scripted});
}

int CNerveModel::FibreNear(double time, double tolerance) const
{
    int best = 0;
    double bestDistance = tolerance;
    auto it = std::lower_bound(m_log.begin(), m_log.end(), time - tolerance,
                               [](const TrueSpike& s, double t) { return s.time < t; });
    for (; it != m_log.end() && it->time <= time + tolerance; ++it)
    {
        const double d = std::abs(it->time - time);
        if (d <= bestDistance)
        {
            best = it->fibre;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace dapsim
