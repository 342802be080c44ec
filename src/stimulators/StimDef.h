// CStimDef: one of the fourteen stimulus definitions of a pulse-train stimulator window: an optional train of
// conditioning pulses, an optional train of main pulses, the digital outputs to raise, how often to repeat and
// what follows, a threshold-tracking rule, and the latency and zero windows in which responses are measured.
// Plain data; the window and its dialog read and write the fields directly.
#pragma once

#include <array>
#include <string>

class CSettingsFile;

// Rounds to tenths of a millisecond as every block time is rounded: floor(10 x + 0.5) / 10.
double RoundToTenth(double x);

// Pulse shapes as profile module types.
enum class PulseShape : int
{
    None = 0,
    Square = 100,
    Ramp = 101,
    Sine = 501,
};

class CStimDef
{
public:
    static constexpr int kCount = 14;
    // TTStimDefSource of a definition that tracks an event stream.
    static constexpr int kEventSource = 14;

    double TotDur = 1.0;
    int CPType = 0;
    int CPChannel = 0;
    int CPNum = 1;
    double CPStart = 100.0;
    double CPAmp = 5.0;
    double CPWidth = 1.0;
    double CPFreq = 50.0;
    int MPType = 0;
    int MPChannel = 0;
    int MPNum = 1;
    double MPAmp = 5.0;
    double MPWidth = 1.0;
    double MPFreq = 100.0;
    int MPTrig = 0;
    std::string Label;
    int NextStimDef = 0;
    int Repetitions = 1;
    std::string TTEventSource;
    int TTStimDefSource = -1;
    double TTPercent = 40.0;
    double TTStimDelta = 0.1;
    double TTMaxStim = 10.0;
    int DigOut1 = 0;
    int DigOut2 = 0;
    int DigOut3 = 0;
    double LW = 10.0;
    double RW = 15.0;
    double LZ = -10.0;
    double RZ = -5.0;

    void Reset(int next);
    // Phase lengths in ms: the pre-time, the conditioning train, the gap to the main train, the main train and
    // the rest of the cycle (never negative).
    std::array<double, 5> GetTimeline(double pre) const;
    double GetMainPulseOffset(double pre) const;

    bool HasConditioningPulses() const { return CPType != 0 && CPNum > 0; }
    bool HasMainPulses() const { return MPType != 0 && MPNum > 0; }
    // 0 none, 1 track a definition's response to TTPercent, 2 step by TTStimDelta on events.
    int GetTrackingMode() const { return TTStimDefSource < 0 ? 0 : (TTStimDefSource < kEventSource ? 1 : 2); }
};

using StimDefArray = std::array<CStimDef, CStimDef::kCount>;

// The ranges the definitions dialog accepts; amplitudes besides lie within the output range.
struct StimDefRange
{
    double minimum;
    double maximum;
};
namespace stimdef_range
{
inline constexpr StimDefRange kTotDur{0.001, 3600.0};
inline constexpr StimDefRange kRepetitions{1.0, 100000.0};
inline constexpr StimDefRange kStart{0.0, 100000.0};
inline constexpr StimDefRange kNum{0.0, 10000.0};
inline constexpr StimDefRange kWidth{0.01, 10000.0};
inline constexpr StimDefRange kFreq{0.001, 100000.0};
inline constexpr StimDefRange kMaxStim{0.0, 1000.0};
inline constexpr StimDefRange kPercent{0.0, 1000.0};
inline constexpr StimDefRange kDelta{0.0, 100.0};
} // namespace stimdef_range

// Empty when every value of definition `index` is one the dialog accepts, with its amplitudes within
// minVolts..maxVolts; else "MPAmp3 = nan is not a number from -10 to 10" for the first value that is not.
// With outputOnly, only the values that shape the output are checked (not the tracking rule nor the windows).
// A conditioning pulse must also end by the main train: CPWidth at most CPStart.
std::string CheckDefinition(const CStimDef& def, int index, double minVolts, double maxVolts, bool outputOnly = false);

// The 420 keys (name + index) written to the section: the registry without a file, else the settings file.
void SaveDefinitions(const StimDefArray& defs, const std::string& section, CSettingsFile* file);
// Reads them back; a missing or unparsable key takes its read default, the window windows relative to the sweep
// length in ms.
void LoadDefinitions(StimDefArray& defs, const std::string& section, CSettingsFile* file, double sweepMs);
// "Def 3: 5 repetitions of 2 pulses (100 Hz) every 1 sec ...": the one-line description of definition i.
std::string DescribeDefinition(const CStimDef& def, int index);
// Reads the definitions as LoadDefinitions does and checks every value as the dialog would; on a value that is not
// a number or out of its range, shows one message naming it and changes nothing.
bool LoadCheckedDefinitions(StimDefArray& defs, const std::string& section, CSettingsFile* file, double sweepMs,
                            double minVolts, double maxVolts);
// Loads a ".sdf" file into the file object and the definitions. A file that cannot be read (the settings file
// said why) or that holds a value the dialog would not accept (one message names it) changes neither: a running
// stimulus must never jump to defaults or to a value nobody set because of a bad file.
bool LoadDefinitionFile(const std::string& path, CSettingsFile& file, StimDefArray& defs, double sweepMs,
                        double minVolts, double maxVolts);
