// STIM_CONFIG_TAG: a stimulator's configuration as its routines read it, the payload of routine message 14. It
// is a wire format (little-endian, 320 bytes, fixed offsets), so the struct is copied byte for byte into and
// out of message payloads. The sender leaves the reserved bytes zero and the configured flag 0; a routine sets
// the flag in its own copy while the configuration is valid.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct STIM_CONFIG_TAG
{
    std::int16_t toolType;       // 1 discriminator, 2 generic, 4 null, 5 pulse stimulator
    std::int16_t hostDeviceType; // 1 DAP board, 2 NI box, 3 Windows, 4 PeakTech supply
    std::int16_t controlType;    // 1 set voltage level, 2 pulse width modulation
    std::int16_t pidRefInput;    // analog input number, -1 none
    std::int16_t analogInput;    // analog input number read by the analog-input routine, -1 none
    std::int16_t analogOutput;   // output port when analog, else -1
    std::int16_t digitalOutput;  // output port when digital, else -1
    std::int16_t bufferedOut;
    std::int16_t bufferedIn;
    std::int16_t outputRange; // 0 +-10 V, 1 +-5 V, 2 +-2.5 V
    std::int16_t stimActiveLine;
    std::int16_t stimActiveMode; // 0 active low, 1 active high, 2 toggling
    double derTerm;
    double intTerm;
    double maxVolts;
    double minVolts;
    double propTerm;
    double sampleRate;     // Hz
    double errorTolerance; // seconds, 0 off
    double stimoff;        // stimulus units
    std::int16_t autoStimoff;
    std::uint8_t reserved1[6];
    double outputPoly[4]; // volts = sum of outputPoly[k] * P^k
    double inputPoly[4];  // stimulus units = sum of inputPoly[k] * V^k
    std::uint8_t reserved2[144];
    double controlRate; // Hz
    std::int32_t averagePoints;
    std::int16_t active; // 0 as sent
    std::uint8_t reserved3[2];
};

inline constexpr std::size_t kStimConfigTagSize = 320;

static_assert(std::endian::native == std::endian::little, "STIM_CONFIG_TAG is copied as little-endian bytes");
static_assert(std::is_standard_layout_v<STIM_CONFIG_TAG> && std::is_trivially_copyable_v<STIM_CONFIG_TAG>);
static_assert(sizeof(STIM_CONFIG_TAG) == kStimConfigTagSize);
static_assert(offsetof(STIM_CONFIG_TAG, stimActiveMode) == 22);
static_assert(offsetof(STIM_CONFIG_TAG, derTerm) == 24);
static_assert(offsetof(STIM_CONFIG_TAG, stimoff) == 80);
static_assert(offsetof(STIM_CONFIG_TAG, autoStimoff) == 88);
static_assert(offsetof(STIM_CONFIG_TAG, outputPoly) == 96);
static_assert(offsetof(STIM_CONFIG_TAG, inputPoly) == 128);
static_assert(offsetof(STIM_CONFIG_TAG, controlRate) == 304);
static_assert(offsetof(STIM_CONFIG_TAG, averagePoints) == 312);
static_assert(offsetof(STIM_CONFIG_TAG, active) == 316);

// A record with every field zero.
inline STIM_CONFIG_TAG MakeEmptyStimConfig()
{
    STIM_CONFIG_TAG tag{};
    return tag;
}

// c0 + c1 x + c2 x^2 + c3 x^3.
inline double EvaluateCubic(const double coefficients[4], double x)
{
    return coefficients[0] + x * (coefficients[1] + x * (coefficients[2] + x * coefficients[3]));
}

// Why a configuration cannot drive a routine: the name of the first field out of range, empty when every
// field a routine divides by or compares with is sound (finite values, MinVolts <= MaxVolts, 0 < ControlRate
// <= 10,000, SampleRate > 0, AveragePoints 1 to 1,000).
std::string CheckStimConfig(const STIM_CONFIG_TAG& config);
