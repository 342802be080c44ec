/*
 * Checks the binary record that modules fill in through GetTrialInfo. A table row builds and
 * configures one module and gives the type code, duration and parameters it must write; the test
 * turns the row into an 88-byte image and compares it with the record's own bytes. Both start from
 * the same filler, so a field the module must leave alone is checked as strictly as one it writes.
 * Comparing bytes also pins down offsets, widths and byte order.
 */
#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DTIDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
#include "modules/MessageBoxDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/PlateauDlg.h"
#include "modules/SRampDlg.h"
#include "modules/SetHaakeCompressorDlg.h"
#include "modules/SinewaveDlg.h"
#include "modules/StimoffDlg.h"
#include "modules/TTLDlg.h"
#include "modules/ThreshTrackDlg.h"
#include "modules/WaitDlg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace
{

// IEEE 754 bit patterns of the doubles below, worked out by hand.
constexpr std::uint64_t kZero = 0x0000000000000000;
// A double has a sign bit, eleven exponent bits biased by 1023 and 52 fraction bits. 1.0 is 2^0,
// so its exponent field is 1023 = 0x3FF and its fraction is zero.
constexpr std::uint64_t kOne = 0x3FF0000000000000;
// The sign bit on top of 0x3FF gives 0xBFF. In the TriggerOut rows this value also fills the slots
// that hold no time.
constexpr std::uint64_t kMinusOne = 0xBFF0000000000000;
constexpr std::uint64_t kHalf = 0x3FE0000000000000;
constexpr std::uint64_t kQuarter = 0x3FD0000000000000;
constexpr std::uint64_t kMinusHalf = 0xBFE0000000000000;
constexpr std::uint64_t kTwo = 0x4000000000000000;
constexpr std::uint64_t kThree = 0x4008000000000000;
constexpr std::uint64_t kFour = 0x4010000000000000;
constexpr std::uint64_t kFive = 0x4014000000000000;
constexpr std::uint64_t kSeven = 0x401C000000000000;
constexpr std::uint64_t kTen = 0x4024000000000000;
constexpr std::uint64_t kThirty = 0x403E000000000000;
constexpr std::uint64_t kHundred = 0x4059000000000000;
constexpr std::uint64_t kHundredTwenty = 0x405E000000000000;
// 250 is 1.953125 * 2^7: the exponent field is 1030 = 0x406, and 0.953125 is 0xF4 / 256.
constexpr std::uint64_t kTwoFifty = 0x406F400000000000;
// 0.2 is 1.6 * 2^-3, and 0.6 repeats as the hex digit 9, with the last one rounded up to A. A
// single-precision 0.2 widened to double would not match.
constexpr std::uint64_t kPointTwo = 0x3FC999999999999A;

// Not zero, so that a module clearing a field it should leave alone is noticed.
constexpr unsigned char kUntouched = 0xA5;

struct TrialCase
{
    const char* name;
    // A factory, so that modules are made when their row runs and not while the table is set up
    // before main.
    std::function<std::unique_ptr<CModuleBase>()> make;
    std::uint16_t type;
    std::uint64_t duration;
    std::array<std::optional<std::uint64_t>, 8> params; // empty: left as the caller prepared it
};

// Hides the module's type behind a common factory. The set-up function is captured by value
// because the factory outlives this call; without one, the row checks the values a new module
// starts with.
template <typename T>
std::function<std::unique_ptr<CModuleBase>()> Build(std::function<void(T&)> fill = nullptr)
{
    return [fill] {
        auto module = std::make_unique<T>();
        if (fill)
            fill(*module);
        return std::unique_ptr<CModuleBase>(std::move(module));
    };
}

// A type code does not always tell the module: EnterData and ButtonSample write Idle's 0x0067
// without a duration and Wait's 0x03EF with one, while AutoSample writes 0x03EF even at duration
// 0.
const std::vector<TrialCase> kCases = {
    {"Plateau",
     Build<CPlateauDlg>([](auto& m) {
         m.SetDuration(2);
         m.SetLevel(-0.5);
     }),
     0x0064,
     kTwo,
     {kMinusHalf}},
    {"Dramp",
     Build<CDRampDlg>([](auto& m) {
         m.SetDuration(4);
         m.SetFinalValue(10);
         m.SetMeasureStart(1);
     }),
     0x0065,
     kFour,
     {kTen, kOne}},
    {"SRamp",
     Build<CSRampDlg>([](auto& m) {
         m.SetDuration(0.5);
         m.SetRate(-1);
     }),
     0x0066,
     kHalf,
     {kMinusOne}},
    {"Idle without line", Build<CIdleDlg>([](auto& m) { m.SetTriggerLine(-1); }), 0x0067, kZero, {kMinusOne}},
    {"StimOff", Build<CStimoffDlg>(), 0x0068, kOne, {kMinusOne}},
    {"DTI", Build<CDTIDlg>(), 0x0069, kZero, {kMinusOne}},
    {"TriggerOut keeps its times in order, lasts until the latest",
     Build<CDigitalOutDlg>([](auto& m) {
         m.SetTriggerLine(2);
         // The later time is added first and must stay first in the record. The duration comes
         // from the largest time, 250, divided by 1000: 0.25.
         m.AddPulseTime(250);
         m.AddPulseTime(100);
     }),
     0x00FA,
     kQuarter,
     {kTwo, kTwoFifty, kHundred, kMinusOne, kMinusOne, kMinusOne, kMinusOne, kMinusOne}},
    {"TriggerOut without times",
     Build<CDigitalOutDlg>(),
     0x00FA,
     kZero,
     {kZero, kMinusOne, kMinusOne, kMinusOne, kMinusOne, kMinusOne, kMinusOne, kMinusOne}},
    {"SetCompressor", Build<CSetHaakeCompressorDlg>([](auto& m) { m.SetState(1); }), 0x01F4, kZero, {kOne}},
    {"Sine",
     Build<CSinewaveDlg>([](auto& m) {
         m.SetDuration(2);
         m.SetFrequency(10);
         m.SetAmplitude(0.5);
         m.SetOffset(-1);
     }),
     0x01F5,
     kTwo,
     {kTen, kHalf, kMinusOne}},
    {"ThreshTrack defaults",
     Build<CThreshTrackDlg>(),
     0x01F7,
     kHundredTwenty,
     {kZero, kZero, kPointTwo, kZero, kZero, kHalf, kOne, kMinusOne}},
    {"Contact defaults", Build<CContactDlg>(), 0x01F8, kZero, {kPointTwo, kThree}},
    {"TTL lines 1 and 3 on, 2 off",
     Build<CTTLDlg>([](auto& m) {
         m.SetLineMask(7);
         m.SetStateMask(5);
     }),
     0x01F9,
     kZero,
     {kSeven, kFive}},
    {"Wait", Build<CWaitDlg>([](auto& m) { m.SetDuration(30); }), 0x03EF, kThirty, {kMinusOne}},
    {"MessageBox untimed", Build<CMessageBoxDlg>([](auto& m) { m.SetDuration(0); }), 0x03EB, kZero, {kMinusOne}},
    {"FileStorage", Build<CFileStorageDlg>(), 0x03F2, kZero, {kOne}},
    {"EnterData untimed runs as Idle",
     Build<CEnterDataDlg>([](auto& m) { m.SetDuration(0); }),
     0x0067,
     kZero,
     {kMinusOne}},
    {"EnterData timed runs as Wait",
     Build<CEnterDataDlg>([](auto& m) { m.SetDuration(30); }),
     0x03EF,
     kThirty,
     {kMinusOne}},
    {"ButtonSample untimed runs as Idle",
     Build<CButtonSampleDlg>([](auto& m) { m.SetDuration(0); }),
     0x0067,
     kZero,
     {kMinusOne}},
    {"ButtonSample timed runs as Wait",
     Build<CButtonSampleDlg>([](auto& m) { m.SetDuration(30); }),
     0x03EF,
     kThirty,
     {kMinusOne}},
    {"MultiButtonSample timed",
     Build<CMultiButtonSampleDlg>([](auto& m) { m.SetDuration(5); }),
     0x03EF,
     kFive,
     {kMinusOne}},
    {"AutoSample always runs as Wait",
     Build<CAutoSampleDlg>([](auto& m) { m.SetDuration(0); }),
     0x03EF,
     kZero,
     {kMinusOne}},
};

// Writes the lowest byte first whatever the host's own order, so 0x0064 becomes 64 00. The caller
// keeps offset + width within the 88 bytes.
void PutLE(std::array<unsigned char, 88>& bytes, std::size_t offset, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The module writes its kind, duration and parameters; every other byte stays as the sender prepared it.
TEST(TrialTag, EveryModuleKindWritesItsRecord)
{
    for (const TrialCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::array<unsigned char, 88> expected;
        expected.fill(kUntouched);
        // The type takes two bytes at offset 4, the duration eight at 16, and the eight parameters
        // run from 24 to the end at 88. Bytes 0 to 3 and 6 to 15 must keep the filler.
        PutLE(expected, 4, c.type, 2);
        PutLE(expected, 16, c.duration, 8);
        for (int n = 0; n < 8; ++n)
        {
            // Parameters a row does not list are empty optionals, so their bytes keep the filler
            // too.
            if (c.params[n])
                PutLE(expected, 24 + 8 * n, *c.params[n], 8);
        }
        TRIAL_TAG tag;
        std::memset(&tag, kUntouched, sizeof tag);
        c.make()->GetTrialInfo(tag);
        std::array<unsigned char, 88> actual;
        // This needs a record of exactly 88 bytes: a shorter one would leave the end of the array
        // unset, a longer one would write past it.
        std::memcpy(actual.data(), &tag, sizeof tag);
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
