/*
 * Turns stimulus definitions into timelines, settings entries, range checks and a line of text.
 * VisitFields walks one definition's fields and hands each to a visitor: Writer stores them,
 * Reader loads them, and Checker holds them against their limits. LoadCheckedDefinitions runs
 * Reader and then CheckDefinition on a copy of the array, and hands the copy over only when no
 * problem came up; LoadDefinitionFile does the same for the settings file around it. Stored keys
 * end in the index counted from 0, while messages and descriptions count from 1.
 */
#include "stimulators/StimDef.h"

#include "app_core/KivexApp.h"
#include "app_core/SettingsFile.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

double RoundToTenth(double x) { return std::floor(10.0 * x + 0.5) / 10.0; }

void CStimDef::Reset(int next)
{
    *this = CStimDef();
    // Set after the assignment, which would otherwise overwrite it.
    NextStimDef = next;
}

// Five consecutive spans in ms: the lead-in passed by the caller, the conditioning train, the gap
// after it, the main train and the rest of the repetition. The spans of a train that the
// definition lacks stay 0. A train that is present needs a non-zero frequency even for a single
// pulse, because 0 times an infinite period is not a number.
std::array<double, 5> CStimDef::GetTimeline(double pre) const
{
    std::array<double, 5> out{pre, 0.0, 0.0, 0.0, 0.0};
    if (HasConditioningPulses())
    {
        const double period = RoundToTenth(1000.0 / CPFreq);
        // The train runs from the first onset to the end of the last pulse: 3 pulses of 2 ms at
        // 100 Hz take 2 * 10 + 2 = 22 ms.
        out[1] = RoundToTenth((CPNum - 1) * period + CPWidth);
        out[2] = RoundToTenth(CPStart - CPWidth + 1.0);
    }
    if (HasMainPulses())
    {
        const double period = RoundToTenth(1000.0 / MPFreq);
        out[3] = RoundToTenth((MPNum - 1) * period + MPWidth + 1.0);
    }
    // TotDur is in seconds, the spans in ms. With a lead-in of 10, no conditioning and one 2 ms
    // main pulse, the rest is 3000 - 13 = 2987 for a TotDur of 3. Trains longer than TotDur leave
    // a rest of 0 rather than a negative one, and the spans then add up to more than TotDur.
    out[4] = std::max(0.0, 1000.0 * TotDur - (out[0] + out[1] + out[2] + out[3]));
    return out;
}

double CStimDef::GetMainPulseOffset(double pre) const
{
    const std::array<double, 5> t = GetTimeline(pre);
    return t[0] + t[1] + t[2];
}

namespace
{
// A field as a refusal names it: the definition as the list shows it (counted from 1), not the stored key.
std::string FieldOfDefinition(const char* name, int index) { return platform::FormatC("Def %d: %s", index + 1, name); }

// One definition's fields in the order of the stored keys, with the read defaults. The sweep only matters for the
// four window edges.
template <typename Visitor>
void VisitFields(CStimDef& d, double sweep, Visitor&& visit)
{
    // The name is the stem of the stored key and also what Checker looks up in kRules, so a rename
    // must be made in both places and loses values stored under the old key. The last argument is
    // a default that only Reader uses.
    visit.Int("NextStimDef", d.NextStimDef, 1);
    visit.Int("Repetitions", d.Repetitions, 1);
    visit.Double("TotDur", d.TotDur, 3.0);
    visit.String("Label", d.Label);
    visit.Int("CPType", d.CPType, 0);
    visit.Int("CPChannel", d.CPChannel, 0);
    visit.Double("CPStart", d.CPStart, 2.0);
    visit.Int("CPNum", d.CPNum, 1);
    visit.Double("CPAmp", d.CPAmp, 10.0);
    visit.Double("CPWidth", d.CPWidth, 2.0);
    visit.Double("CPFreq", d.CPFreq, 100.0);
    visit.Int("MPType", d.MPType, 0);
    visit.Int("MPChannel", d.MPChannel, 0);
    visit.Double("MPAmp", d.MPAmp, 10.0);
    visit.Int("MPNum", d.MPNum, 1);
    visit.Double("MPWidth", d.MPWidth, 2.0);
    visit.Double("MPFreq", d.MPFreq, 100.0);
    visit.Int("MPTrig", d.MPTrig, 0);
    visit.Int("DigOut1", d.DigOut1, 0);
    visit.Int("DigOut2", d.DigOut2, 0);
    visit.Int("DigOut3", d.DigOut3, 0);
    visit.String("TTEventSource", d.TTEventSource);
    visit.Int("TTStimDefSource", d.TTStimDefSource, -1);
    visit.Double("TTMaxStim", d.TTMaxStim, 10.0);
    visit.Double("TTPercent", d.TTPercent, 40.0);
    visit.Double("TTStimDelta", d.TTStimDelta, 0.1);
    // Default windows scale with the sweep: 20 ms gives a latency window from 10 to 15 and a zero
    // window from 2 to 4.
    visit.Double("LW", d.LW, sweep * 0.5);
    visit.Double("RW", d.RW, sweep * 0.75);
    visit.Double("LZ", d.LZ, sweep * 0.1);
    visit.Double("RZ", d.RZ, sweep * 0.2);
}

struct Writer
{
    // Refers to the caller's string, so a Writer must not outlive it; the same holds for Reader.
    const std::string& section;
    CSettingsFile* file;
    int index;
    std::string Key(const char* name) const { return name + std::to_string(index); }
    void Int(const char* name, int& v, int) { KivexApp().WriteSettingInt(section, Key(name), v, file); }
    void Double(const char* name, double& v, double) { KivexApp().WriteSettingDouble(section, Key(name), v, file); }
    void String(const char* name, std::string& v) { KivexApp().WriteSettingString(section, Key(name), v, file); }
};

struct Reader
{
    const std::string& section;
    CSettingsFile* file;
    int index;
    // The first stored number that does not read as a finite number ("Def 4: MPAmp = nan"); it takes its default.
    std::string unreadable;
    std::string Key(const char* name) const { return name + std::to_string(index); }
    // Keeps the first unreadable field only; the visit goes on, so the later fields are still
    // filled.
    void Note(const char* name, bool readable)
    {
        if (unreadable.empty() && !readable)
            unreadable = FieldOfDefinition(name, index) + " = " + Text(name);
    }
    // Registry integers are not strings: only a stored text can be unreadable.
    std::string Text(const char* name) const { return KivexApp().GetSettingString(section, Key(name), "", file); }
    void Int(const char* name, int& v, int def)
    {
        // The text is fetched first because the number alone could not tell a default from a
        // stored value. An absent key gives an empty text, which counts as readable.
        const std::string text = Text(name);
        Note(name, text.empty() || platform::ScanInt(text));
        v = KivexApp().GetSettingInt(section, Key(name), def, file);
    }
    void Double(const char* name, double& v, double def)
    {
        const std::string text = Text(name);
        Note(name, text.empty() || platform::ScanDouble(text));
        v = KivexApp().GetSettingDouble(section, Key(name), def, file);
    }
    void String(const char* name, std::string& v) { v = KivexApp().GetSettingString(section, Key(name), "", file); }
};

struct FieldRule
{
    const char* name;
    StimDefRange range;
    bool output; // shapes what the routine puts out
};

// As both limits this refuses infinity, which exceeds it, and NaN, which fails every comparison.
constexpr double kAnyFinite = std::numeric_limits<double>::max();
// Limits that hold for any output range. CPAmp and MPAmp have no row because their limits come
// from the caller, and CPType and MPType have none because their values form a set, not a range.
const FieldRule kRules[] = {
    {"NextStimDef", {-1.0, CStimDef::kCount - 1.0}, true},
    {"Repetitions", stimdef_range::kRepetitions, true},
    {"TotDur", stimdef_range::kTotDur, true},
    {"CPChannel", {0.0, 1.0}, true},
    {"CPStart", stimdef_range::kStart, true},
    {"CPNum", stimdef_range::kNum, true},
    {"CPWidth", stimdef_range::kWidth, true},
    {"CPFreq", stimdef_range::kFreq, true},
    {"MPChannel", {0.0, 1.0}, true},
    {"MPNum", stimdef_range::kNum, true},
    {"MPWidth", stimdef_range::kWidth, true},
    {"MPFreq", stimdef_range::kFreq, true},
    {"MPTrig", {0.0, 1.0}, true},
    {"DigOut1", {0.0, 1.0}, true},
    {"DigOut2", {0.0, 1.0}, true},
    {"DigOut3", {0.0, 1.0}, true},
    {"TTStimDefSource", {-1.0, static_cast<double>(CStimDef::kEventSource)}, false},
    {"TTMaxStim", stimdef_range::kMaxStim, false},
    {"TTPercent", stimdef_range::kPercent, false},
    {"TTStimDelta", stimdef_range::kDelta, false},
    {"LW", {-kAnyFinite, kAnyFinite}, false},
    {"RW", {-kAnyFinite, kAnyFinite}, false},
    {"LZ", {-kAnyFinite, kAnyFinite}, false},
    {"RZ", {-kAnyFinite, kAnyFinite}, false},
};

// The message in Checker::Int spells out the accepted values, so it must change along with this
// list.
bool IsPulseType(int type)
{
    return type == 0 || type == static_cast<int>(PulseShape::Square) || type == static_cast<int>(PulseShape::Ramp) ||
           type == static_cast<int>(PulseShape::Sine);
}

// Visits the fields and keeps the first that the dialog would not accept. The fields of a train that is off
// shape no output: they need only be finite, and outputOnly skips them.
struct Checker
{
    int index;
    double minVolts;
    double maxVolts;
    bool outputOnly;
    bool conditioning; // the definition has conditioning pulses
    bool main;         // and main pulses
    std::string problem;

    void Report(const char* name, const std::string& value, const std::string& allowed)
    {
        // Later problems are ignored, so the message names the first bad field in VisitFields
        // order.
        if (problem.empty())
            problem = FieldOfDefinition(name, index) + " = " + value + " is not " + allowed;
    }
    bool InTrainThatIsOff(std::string_view field) const
    {
        if (field.starts_with("CP"))
            return !conditioning && field != "CPType";
        return field.starts_with("MP") && !main && field != "MPType" && field != "MPChannel";
    }
    void Test(const char* name, double v, const std::string& text)
    {
        const std::string_view field(name);
        const bool off = InTrainThatIsOff(field);
        if (off && outputOnly)
            return;
        std::optional<StimDefRange> range;
        if (field == "CPAmp" || field == "MPAmp")
            range = off ? StimDefRange{-kAnyFinite, kAnyFinite} : StimDefRange{minVolts, maxVolts};
        // With outputOnly the rows not marked as output are passed over, so a field such as
        // TTPercent is left without a range and is accepted.
        for (const FieldRule& rule : kRules)
            if (field == rule.name && (rule.output || !outputOnly))
                range = rule.range;
        // Written as "inside the range" rather than "outside" so that NaN, for which both
        // comparisons are false, gets reported.
        if (!range || (v >= range->minimum && v <= range->maximum))
            return;
        Report(name, text,
               range->maximum == kAnyFinite
                   ? std::string("a finite number")
                   : platform::FormatC("a number from %g to %g", range->minimum, range->maximum));
    }
    void Int(const char* name, int& v, int)
    {
        const std::string_view field(name);
        if ((field == "CPType" || field == "MPType") && !IsPulseType(v))
            Report(name, std::to_string(v), "a pulse type (0, 100, 101 or 501)");
        Test(name, v, std::to_string(v));
    }
    void Double(const char* name, double& v, double) { Test(name, v, platform::FormatC("%g", v)); }
    void String(const char*, std::string&) {}
};
} // namespace

void SaveDefinitions(const StimDefArray& defs, const std::string& section, CSettingsFile* file)
{
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        // The visitors take the fields by non-const reference, hence a copy of the const
        // definition. The sweep of 0 only feeds defaults, which Writer ignores.
        CStimDef copy = defs[i];
        VisitFields(copy, 0.0, Writer{section, file, i});
    }
}

// Fills the array in place without checking it: what Reader notes as unreadable is discarded with
// the temporary visitor. Use LoadCheckedDefinitions where bad values must be refused.
void LoadDefinitions(StimDefArray& defs, const std::string& section, CSettingsFile* file, double sweepMs)
{
    for (int i = 0; i < CStimDef::kCount; ++i)
        VisitFields(defs[i], sweepMs, Reader{section, file, i, {}});
}

// Returns the first problem as text, or an empty string when the definition is acceptable. The
// voltage limits may come in either order.
std::string CheckDefinition(const CStimDef& def, int index, double minVolts, double maxVolts, bool outputOnly)
{
    CStimDef copy = def;
    Checker checker{index,      std::min(minVolts, maxVolts), std::max(minVolts, maxVolts),
                    outputOnly, def.HasConditioningPulses(),  def.HasMainPulses(),
                    {}};
    // The checker is passed as a named object because its problem text is read after the visit.
    VisitFields(copy, 0.0, checker);
    // The rule between two fields comes last, once each field has passed by itself. A width equal
    // to CPStart is accepted; 3 against a CPStart of 2 is refused.
    if (!checker.problem.empty() || !def.HasConditioningPulses() || def.CPWidth <= def.CPStart)
        return checker.problem;
    // CPStart runs from the onset of the last conditioning pulse to the main train: a wider pulse would still be
    // on when the main train starts, and the gap between them would be negative.
    return platform::FormatC("Def %d: CPWidth = %g is more than CPStart = %g: the conditioning \"Pulse Width\" must "
                             "not exceed the time from the \"Final pulse\" to the main train",
                             index + 1, def.CPWidth, def.CPStart);
}

// All or nothing: on the first problem the user gets a message, the result is false and the
// caller's definitions stay as they were.
bool LoadCheckedDefinitions(StimDefArray& defs, const std::string& section, CSettingsFile* file, double sweepMs,
                            double minVolts, double maxVolts)
{
    StimDefArray loaded = defs;
    std::string problem;
    for (int i = 0; i < CStimDef::kCount && problem.empty(); ++i)
    {
        Reader reader{section, file, i, {}};
        VisitFields(loaded[i], sweepMs, reader);
        // An unreadable number goes first, since the value that took its place could pass the
        // range check and hide it.
        problem = reader.unreadable.empty() ? CheckDefinition(loaded[i], i, minVolts, maxVolts)
                                            : reader.unreadable + " is not a number";
    }
    if (!problem.empty())
    {
        const std::string source = file ? platform::PathToText(file->GetFileName()) : "the settings of " + section;
        KivexMessageBox("The stimulus definitions were not loaded from " + source + ": " + problem + ".", MB_OK);
        return false;
    }
    defs = loaded;
    return true;
}

// Gives for example "Def 1: 3 pulses (10 Hz) every 3 sec with 2 cond pulses (100 Hz) 5 ms prior to
// main pulse". Frequencies are left out for single pulses, where they have no effect.
std::string DescribeDefinition(const CStimDef& d, int index)
{
    std::string text = platform::FormatC("Def %d: ", index + 1);
    if (d.Repetitions > 1)
        text += platform::FormatC("%d repetitions of ", d.Repetitions);
    if (d.HasMainPulses())
    {
        text += d.MPNum == 1 ? std::string("1 pulse") : platform::FormatC("%d pulses (%g Hz)", d.MPNum, d.MPFreq);
        text += platform::FormatC(" every %g sec", d.TotDur);
    }
    else
        text += platform::FormatC("No main pulse. Wait %g sec", d.TotDur);
    if (d.HasConditioningPulses())
    {
        text += d.CPNum == 1 ? std::string(" with 1 cond. pulse ")
                             : platform::FormatC(" with %d cond pulses (%g Hz) ", d.CPNum, d.CPFreq);
        text += platform::FormatC("%g ms prior to main pulse", d.CPStart);
    }
    return text;
}

// Both outputs change only on success: the file is read into a local object, which replaces the
// caller's after its definitions have been accepted.
bool LoadDefinitionFile(const std::string& path, CSettingsFile& file, StimDefArray& defs, double sweepMs,
                        double minVolts, double maxVolts)
{
    CSettingsFile loaded;
    if (!loaded.Load(path) || !LoadCheckedDefinitions(defs, "SDF", &loaded, sweepMs, minVolts, maxVolts))
        return false;
    // Cleared before the assignment so that the caller's object starts out unmodified.
    loaded.SetModified(false);
    file = loaded;
    return true;
}
