#include "stimulators/StimDef.h"

#include "app_core/KivexApp.h"
#include "app_core/SettingsFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

double RoundToTenth(double x) { return std::floor(10.0 * x + 0.5) / 10.0; }

void CStimDef::Reset(int next)
{
    *this = CStimDef();
    NextStimDef = next;
}

std::array<double, 5> CStimDef::GetTimeline(double pre) const
{
    std::array<double, 5> out{pre, 0.0, 0.0, 0.0, 0.0};
    if (HasConditioningPulses())
    {
        const double period = RoundToTenth(1000.0 / CPFreq);
        out[1] = RoundToTenth((CPNum - 1) * period + CPWidth);
        out[2] = RoundToTenth(CPStart - CPWidth + 1.0);
    }
    if (HasMainPulses())
    {
        const double period = RoundToTenth(1000.0 / MPFreq);
        out[3] = RoundToTenth((MPNum - 1) * period + MPWidth + 1.0);
    }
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
// One definition's fields in the order of the stored keys, with the read defaults. The sweep only matters for the
// four window edges.
template <typename Visitor>
void VisitFields(CStimDef& d, double sweep, Visitor&& visit)
{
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
    visit.Double("LW", d.LW, sweep * 0.5);
    visit.Double("RW", d.RW, sweep * 0.75);
    visit.Double("LZ", d.LZ, sweep * 0.1);
    visit.Double("RZ", d.RZ, sweep * 0.2);
}

struct Writer
{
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
    std::string Key(const char* name) const { return name + std::to_string(index); }
    void Int(const char* name, int& v, int def) { v = KivexApp().GetSettingInt(section, Key(name), def, file); }
    void Double(const char* name, double& v, double def)
    {
        v = KivexApp().GetSettingDouble(section, Key(name), def, file);
    }
    void String(const char* name, std::string& v) { v = KivexApp().GetSettingString(section, Key(name), "", file); }
};
} // namespace

void SaveDefinitions(const StimDefArray& defs, const std::string& section, CSettingsFile* file)
{
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        CStimDef copy = defs[i];
        VisitFields(copy, 0.0, Writer{section, file, i});
    }
}

void LoadDefinitions(StimDefArray& defs, const std::string& section, CSettingsFile* file, double sweepMs)
{
    for (int i = 0; i < CStimDef::kCount; ++i)
        VisitFields(defs[i], sweepMs, Reader{section, file, i});
}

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

bool LoadDefinitionFile(const std::string& path, CSettingsFile& file, StimDefArray& defs, double sweepMs)
{
    CSettingsFile loaded;
    if (!loaded.Load(path))
        return false;
    LoadDefinitions(defs, "SDF", &loaded, sweepMs);
    loaded.SetModified(false);
    file = loaded;
    return true;
}
