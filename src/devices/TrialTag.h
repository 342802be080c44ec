// The trial record of one profile module: what the runner and the pulse-train stimulator send to a control
// routine as the payload of routine message 25. It is a wire format (little-endian, 88 bytes), so the struct
// is copied byte for byte into and out of message payloads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Module types as they travel in the record's type field. A few modules send a substitute type (EnterData and
// the rating modules run as Wait or Idle on the control routine).
enum class ModuleType : std::int16_t
{
    Plateau = 100,
    Dramp = 101,
    SRamp = 102,
    Idle = 103,
    StimOff = 104,
    DTI = 105,
    TriggerOut = 250,
    SetCompressor = 500,
    Sine = 501,
    ThreshTrack = 503,
    Contact = 504,
    TTL = 505,
    ButtonSample = 1000,
    AutoSample = 1001,
    EnterData = 1002,
    MessageBox = 1003,
    Wait = 1007,
    FileStorage = 1010,
    MultiButtonSample = 1011,
};

struct TRIAL_TAG
{
    static constexpr int kParamCount = 8;

    // Position of the module in its profile; the pulse-train stimulator numbers the first record of a batch
    // and sends -1 for the rest. Echoed in messages 27 and 66.
    std::int32_t moduleIndex;
    std::int16_t moduleType;
    // 0 when sent; the host-run control routine marks here that it has generated the buffered output.
    std::int16_t generated;
    // Two-channel buffered output: 0 stimulus first, else marker first.
    std::int16_t outputOrder;
    // Echoed at +40 of message 27.
    std::int16_t channelTag;
    // Non-zero asks for a 5 V marker at the start of the record on the second buffered output channel.
    std::int16_t marker;
    // 1 on the first record of a new trial block.
    std::int16_t firstRecord;
    double duration; // seconds
    // Module parameters P0 to P7; their meaning depends on the module type.
    double params[kParamCount];
};

inline constexpr std::size_t kTrialTagSize = 88;

// The longest module a profile statement, a module dialog or a trial record may carry: one day, in seconds. The
// parser and the dialogs refuse longer ones and the control routine refuses a block that holds one, so that no
// time or sample count computed from a duration can overflow.
inline constexpr double kMaxModuleDuration = 86400.0;
// The longest ThreshTrack pulse, and the longest pre-pulse: ten seconds, in milliseconds. A tracking pulse lasts
// a fraction of a millisecond to some tens of them. The parser and the dialog refuse longer; the control routine
// counts pulses in floating-point microseconds, which no such length overflows.
inline constexpr double kMaxPulseDurationMs = 10000.0;
// The longest AutoSample sample period, in seconds: the longest module, which it would then sample once. The
// parser and the dialog refuse longer, so that the period's milliseconds fit an int.
inline constexpr double kMaxSamplePeriod = kMaxModuleDuration;

static_assert(std::endian::native == std::endian::little, "TRIAL_TAG is copied as little-endian bytes");
static_assert(std::is_standard_layout_v<TRIAL_TAG> && std::is_trivially_copyable_v<TRIAL_TAG>);
static_assert(sizeof(TRIAL_TAG) == kTrialTagSize);
static_assert(offsetof(TRIAL_TAG, moduleIndex) == 0);
static_assert(offsetof(TRIAL_TAG, moduleType) == 4);
static_assert(offsetof(TRIAL_TAG, generated) == 6);
static_assert(offsetof(TRIAL_TAG, outputOrder) == 8);
static_assert(offsetof(TRIAL_TAG, channelTag) == 10);
static_assert(offsetof(TRIAL_TAG, marker) == 12);
static_assert(offsetof(TRIAL_TAG, firstRecord) == 14);
static_assert(offsetof(TRIAL_TAG, duration) == 16);
static_assert(offsetof(TRIAL_TAG, params) == 24);
static_assert(sizeof(double) == 8);
