#include "shell/SoundCues.h"

#include "platform/SafeFile.h"
#include "shell/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <system_error>

namespace
{
constexpr std::uint32_t kCueRate = 22050;

struct Tone
{
    double frequency;  // Hz
    double start;      // s
    double duration;   // s
    double decay;      // s, time constant of the exponential fade
    double amplitude;  // 0..1
};

std::vector<std::int16_t> Synthesize(const std::vector<Tone>& tones, double length)
{
    std::vector<double> mix(static_cast<std::size_t>(length * kCueRate), 0.0);
    for (const Tone& tone : tones)
    {
        const std::size_t first = static_cast<std::size_t>(tone.start * kCueRate);
        const std::size_t count = static_cast<std::size_t>(tone.duration * kCueRate);
        for (std::size_t i = 0; i < count && first + i < mix.size(); ++i)
        {
            const double t = static_cast<double>(i) / kCueRate;
            // A 2 ms attack keeps the start free of a click.
            const double attack = std::min(1.0, t / 0.002);
            mix[first + i] += tone.amplitude * attack * std::exp(-t / tone.decay) *
                              std::sin(2.0 * std::numbers::pi * tone.frequency * t);
        }
    }
    std::vector<std::int16_t> samples(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::clamp(mix[i], -1.0, 1.0) * 32000.0);
    return samples;
}

std::vector<std::int16_t> MakeCue(const std::string& name)
{
    if (name == "niceding.wav")
        return Synthesize({{1046.5, 0.0, 0.5, 0.15, 0.45}, {1568.0, 0.08, 0.5, 0.18, 0.35}}, 0.6);
    if (name == "click.wav")
        return Synthesize({{3000.0, 0.0, 0.012, 0.003, 0.8}}, 0.015);
    if (name == "Sound/ding.wav")
        return Synthesize({{1318.5, 0.0, 0.3, 0.08, 0.6}}, 0.3);
    return Synthesize({{2000.0, 0.0, 0.04, 1.0, 0.5}}, 0.045); // Sound/beep.wav
}
} // namespace

std::vector<std::string> GetSoundCueNames()
{
    return {"niceding.wav", "click.wav", "Sound/ding.wav", "Sound/beep.wav"};
}

bool InstallSoundCues(const std::string& folder)
{
    bool ok = true;
    for (const std::string& name : GetSoundCueNames())
    {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            continue;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::vector<std::uint8_t> bytes = MakeWaveBytes(MakeCue(name), kCueRate);
        ok = platform::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                  bytes.size())) &&
             ok;
    }
    return ok;
}
