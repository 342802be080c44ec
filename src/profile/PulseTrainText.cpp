/*
 * Checks pulse train settings, turns them into profile statements and keeps them in the
 * application's settings. Settings hold milliseconds and millivolts while statements take seconds
 * and volts, so both the check and the build divide by 1000. CheckPulseTrain tests ranges first,
 * then the gap, the number of pulses and the output levels; BuildPulseTrainText refuses to write
 * anything if its own call of that check fails. Both walk the steps through StepSequence, so the
 * levels checked are those of the steps written.
 */
#include "profile/PulseTrainText.h"

#include "app_core/KivexApp.h"
#include "modules/ModuleBase.h"
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace
{
const char* const kSection = "PulseTrainBuilder";

// Values computed from the millisecond and millivolt entries, without the binary remainders of the arithmetic
// (1 - 0.999 is written 0.001, not 0.0010000000000000009).
double Tidy(double value)
{
    // Printing with 12 significant digits and reading the text back drops the noise in the last
    // binary digits. The buffer has ample room for 12 digits with sign, point and exponent.
    char buffer[40];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    double tidy = value;
    std::from_chars(buffer, printed.ptr, tidy);
    return tidy;
}

// One pulse at level (volts) from the baseline, lasting width seconds.
std::string FormatPulse(const PulseTrainBuilderSettings& s, double width, double level, double baseline)
{
    // For a slope ramp the level is passed on as a rate in volts per second; for the other shapes
    // it is a voltage. Any type other than ramp and sine gives a plateau.
    switch (s.pulseType)
    {
    case PulseTrainBuilderSettings::Ramp:
        if (s.pulseUnit == PulseTrainBuilderSettings::RampSlope)
            return CModuleBase::FormatSRamp(width, level, "");
        return CModuleBase::FormatDRamp(width, level, "", 0);
    case PulseTrainBuilderSettings::Sine:
        // The frequency makes the width exactly half a cycle: 50 ms gives 1 / (2 * 0.05) = 10 Hz.
        // With the baseline as offset and the level's distance from it as amplitude, the single
        // hump starts and ends at the baseline and peaks at the level.
        return CModuleBase::FormatSine(width, Tidy(1.0 / (2.0 * width)), Tidy(level - baseline), baseline, "");
    default: return CModuleBase::FormatPlateau(width, level, "");
    }
}

// The step numbers of one repetition: 1 .. N, then back down to 1 when reversing. Step 1 is always made.
std::vector<int> StepSequence(int steps, bool reverse)
{
    // Three steps give 1, 2, 3 and, when reversing, 1, 2, 3, 2, 1: the top step is not repeated,
    // so N steps make 2N - 1 entries.
    std::vector<int> sequence;
    int k = 1;
    bool up = true;
    for (;;)
    {
        sequence.push_back(k);
        if (!reverse)
        {
            if (k >= steps)
                break;
            ++k;
            continue;
        }
        if (up && k >= steps)
        {
            // With a single step there is nothing to come back down to.
            if (k <= 1)
                break;
            // The turn happens after the top step has been stored, so the line below already moves
            // down to N - 1.
            up = false;
        }
        else if (!up && k <= 1)
            break;
        k += up ? 1 : -1;
    }
    return sequence;
}

std::string OutOfRange(const PulseTrainBuilderSettings& s)
{
    namespace r = pulse_train_range;
    const std::pair<PulseTrainRange, double> entries[] = {
        {r::kTouchForce, s.touchForce}, {r::kInitialVoltage, s.initialVoltage}, {r::kInterval, s.interval},
        {r::kPulseWidth, s.pulseWidth}, {r::kPulsesPerStep, s.pulsesPerStep},   {r::kVoltageStep, s.voltageStep},
        {r::kNumSteps, s.numSteps},     {r::kRepetitions, s.repetitions}};
    // Written as a negated "inside" test so that a NaN, which fails every comparison, is refused
    // too. The first entry out of range is the one reported.
    for (const auto& [range, value] : entries)
        if (!(value >= range.minimum && value <= range.maximum))
            return platform::FormatC("%s must lie between %g and %g.", range.name, range.minimum, range.maximum);
    return {};
}

// The level a pulse of step k reaches, in volts.
double PeakLevel(const PulseTrainBuilderSettings& s, double level, double baseline)
{
    // A slope ramp's value is its rate: from the baseline it reaches the baseline plus rate times width.
    if (s.pulseType == PulseTrainBuilderSettings::Ramp && s.pulseUnit == PulseTrainBuilderSettings::RampSlope)
        return baseline + level * s.pulseWidth / 1000.0;
    // Other shapes reach the level itself. For a slope ramp from a baseline of 0, a level of 1 V/s
    // over 50 ms reaches only 0.05 V.
    return level;
}
} // namespace

std::string CheckPulseTrain(const PulseTrainBuilderSettings& s, const OutputLimits& limits)
{
    // Must come first: it bounds the number of steps before StepSequence builds a vector of that
    // length, and makes the later arithmetic meaningful.
    if (std::string range = OutOfRange(s); !range.empty())
        return range;
    // At least 1 ms must remain between pulses. Tidy keeps a gap of exactly 1 ms from failing
    // because the subtraction landed just below 0.001.
    if (Tidy(s.interval / 1000.0 - s.pulseWidth / 1000.0) < 0.001)
        return kPulseTooLongMessage;
    const std::vector<int> steps = StepSequence(s.numSteps, s.reverseSteps);
    // Widened before multiplying so that the product cannot overflow an int. Two repetitions of
    // three reversed steps with 4 pulses each count 2 * 5 * 4 = 40.
    const long long pulses = static_cast<long long>(s.repetitions) * static_cast<long long>(steps.size()) *
                             static_cast<long long>(s.pulsesPerStep);
    if (pulses > pulse_train_range::kMaxPulses)
        return platform::FormatC("This train would have %lld pulses: at most %lld can be built at once.", pulses,
                                 pulse_train_range::kMaxPulses);
    const double baseline = s.initialVoltage / 1000.0;
    const auto refusal = [&limits](const char* what, double level) {
        return platform::FormatC("%s would put out %g V, outside the output limits (%g to %g V).", what,
                                 limits.Volts(level), limits.minVolts, limits.maxVolts);
    };
    // Tested by itself because the output rests at the baseline before the first pulse and between
    // pulses.
    if (!limits.Allows(baseline))
        return refusal("The initial voltage", baseline);
    // The first step outside the limits is the one named. When reversing, the way down only
    // repeats levels already tested.
    for (int k : steps)
    {
        const double level = PeakLevel(s, Tidy(k * s.voltageStep / 1000.0 + baseline), baseline);
        if (!limits.Allows(level))
            return refusal(platform::FormatC("Step %d", k).c_str(), level);
    }
    return {};
}

bool BuildPulseTrainText(const PulseTrainBuilderSettings& s, std::string& text)
{
    // The caller's output limits are not known here, so a caller that has them must run
    // CheckPulseTrain with them first, as the dialog does. On refusal text is left untouched.
    if (!CheckPulseTrain(s).empty())
        return false;
    const double width = s.pulseWidth / 1000.0;
    const double baseline = s.initialVoltage / 1000.0;
    const double period = s.interval / 1000.0;
    // The interval counts from onset to onset, so the rest at the baseline is what the pulse
    // leaves over: 1000 ms with a 50 ms pulse gives 0.95 s.
    const double gap = Tidy(period - width);

    std::string out;
    if (s.contact)
        out = CModuleBase::FormatContact(1.5, s.touchForce, "");
    const auto append = [&out](const std::string& statement) { out += "\n" + statement; };
    for (int rep = 0; rep < s.repetitions; ++rep)
    {
        // Each repetition opens with one full interval at the baseline, before its first pulse.
        append(CModuleBase::FormatPlateau(period, baseline, ""));
        for (int k : StepSequence(s.numSteps, s.reverseSteps))
        {
            // The same formula as in the check; both must change together. Step 3 of 10 mV on a
            // baseline of 100 mV gives 3 * 10 / 1000 + 0.1 = 0.13 V.
            const double level = Tidy(k * s.voltageStep / 1000.0 + baseline);
            for (int p = 0; p < s.pulsesPerStep; ++p)
            {
                append(FormatPulse(s, width, level, baseline));
                append(CModuleBase::FormatPlateau(gap, baseline, ""));
            }
        }
        // Closes the repetition, so the text holds one of these statements per repetition, however
        // many pulses it has.
        append(CModuleBase::FormatDTI());
    }
    text = std::move(out);
    return true;
}

namespace
{
// Hands the ranges used by the check to the settings reader as well, so one set of constants
// governs both.
CKivexApp::SettingRange EditRange(const PulseTrainRange& range) { return {range.minimum, range.maximum}; }
} // namespace

void PulseTrainBuilderSettings::Load()
{
    namespace r = pulse_train_range;
    CKivexApp& app = KivexApp();
    // The second argument is the default and the last one the range. With nothing stored, the
    // builder starts with one 50 ms square pulse of 10 mV above a zero baseline, after skin
    // contact.
    pulseType = app.GetSettingInt(kSection, "PulseType", Square, {Square, Sine});
    pulseUnit = app.GetSettingInt(kSection, "PulseUnit", RampDuration, {RampDuration, RampSlope});
    contact = app.GetSettingInt(kSection, "ContactRef", 1) != 0;
    touchForce = app.GetSettingDouble(kSection, "TouchForce", 1.0, EditRange(r::kTouchForce));
    initialVoltage = app.GetSettingDouble(kSection, "InitialVoltage", 0.0, EditRange(r::kInitialVoltage));
    interval = app.GetSettingDouble(kSection, "IPI", 1000.0, EditRange(r::kInterval));
    pulseWidth = app.GetSettingDouble(kSection, "PulseDuration", 50.0, EditRange(r::kPulseWidth));
    pulsesPerStep = app.GetSettingInt(kSection, "PPS", 1, EditRange(r::kPulsesPerStep));
    voltageStep = app.GetSettingDouble(kSection, "VoltageStep", 10.0, EditRange(r::kVoltageStep));
    numSteps = app.GetSettingInt(kSection, "NumSteps", 1, EditRange(r::kNumSteps));
    reverseSteps = app.GetSettingInt(kSection, "ReverseSteps", 0) != 0;
    repetitions = app.GetSettingInt(kSection, "NumReps", 1, EditRange(r::kRepetitions));
}

// The key names must stay the same as in Load, or a value silently falls back to its default.
// Flags are stored as 1 or 0, and Load takes any non-zero number as set.
void PulseTrainBuilderSettings::Save() const
{
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(kSection, "PulseType", pulseType);
    app.WriteSettingInt(kSection, "PulseUnit", pulseUnit);
    app.WriteSettingInt(kSection, "ContactRef", contact ? 1 : 0);
    app.WriteSettingDouble(kSection, "TouchForce", touchForce);
    app.WriteSettingDouble(kSection, "InitialVoltage", initialVoltage);
    app.WriteSettingDouble(kSection, "IPI", interval);
    app.WriteSettingDouble(kSection, "PulseDuration", pulseWidth);
    app.WriteSettingInt(kSection, "PPS", pulsesPerStep);
    app.WriteSettingDouble(kSection, "VoltageStep", voltageStep);
    app.WriteSettingInt(kSection, "NumSteps", numSteps);
    app.WriteSettingInt(kSection, "ReverseSteps", reverseSteps ? 1 : 0);
    app.WriteSettingInt(kSection, "NumReps", repetitions);
}
