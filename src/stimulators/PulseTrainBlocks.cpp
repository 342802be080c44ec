#include "stimulators/PulseTrainBlocks.h"

#include "modules/DRampDlg.h"
#include "modules/PlateauDlg.h"
#include "modules/SinewaveDlg.h"
#include "modules/TTLDlg.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<CModuleBase> CreatePulseModule(int type)
{
    if (type == static_cast<int>(PulseShape::Ramp))
        return std::make_unique<CDRampDlg>();
    if (type == static_cast<int>(PulseShape::Sine))
        return std::make_unique<CSinewaveDlg>();
    return std::make_unique<CPlateauDlg>();
}

void SetPulse(CModuleBase& module, int type, double d, double level)
{
    module.SetDuration(d / 1000.0);
    if (auto* ramp = dynamic_cast<CDRampDlg*>(&module))
        ramp->SetFinalValue(level);
    else if (auto* sine = dynamic_cast<CSinewaveDlg*>(&module))
    {
        sine->SetAmplitude(level);
        sine->SetFrequency(d > 0.0 ? 1.0 / (2.0 * d / 1000.0) : 1.0);
        sine->SetOffset(0.0);
    }
    else if (auto* plateau = dynamic_cast<CPlateauDlg*>(&module))
        plateau->SetLevel(level);
}

namespace
{
void AddPulse(ModuleList& list, int type, int channel, int kind, int trigger, double width, double level)
{
    // The routine is never sent a negative or non-finite time. Definitions whose phases overlap, or that hold
    // such a time, are refused before they are queued; should one get here all the same, the time shrinks to
    // nothing.
    const double ms = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    CModuleAndChannel entry{CreatePulseModule(type), channel, kind, trigger};
    SetPulse(*entry.m_pModule, type, ms, level);
    list.push_back(std::move(entry));
}
} // namespace

void AddPause(ModuleList& list, int channel, double ms)
{
    AddPulse(list, static_cast<int>(PulseShape::Square), channel, 0, 0, ms, 0.0);
}

void AddMainPulseTrain(ModuleList& list, const CStimDef& d)
{
    if (!d.HasMainPulses())
        return;
    const double period = RoundToTenth(1000.0 / d.MPFreq);
    const double gap = RoundToTenth(period - d.MPWidth);
    AddPulse(list, d.MPType, d.MPChannel, kMainPulseKind, d.MPTrig, d.MPWidth, d.MPAmp);
    if (gap <= 0.0)
        return;
    for (int k = 1; k < d.MPNum; ++k)
    {
        AddPause(list, d.MPChannel, gap);
        AddPulse(list, d.MPType, d.MPChannel, 0, 0, d.MPWidth, d.MPAmp);
    }
    AddPause(list, d.MPChannel, 1.0);
}

void AddConditioningTrain(ModuleList& list, const CStimDef& d)
{
    if (!d.HasConditioningPulses())
        return;
    const double period = RoundToTenth(1000.0 / d.CPFreq);
    const double gap = RoundToTenth(period - d.CPWidth);
    AddPulse(list, d.CPType, d.CPChannel, kConditioningPulseKind, 0, d.CPWidth, d.CPAmp);
    if (gap > 0.0)
        for (int k = 1; k < d.CPNum; ++k)
        {
            AddPause(list, d.CPChannel, gap);
            AddPulse(list, d.CPType, d.CPChannel, kConditioningPulseKind, 0, d.CPWidth, d.CPAmp);
        }
    AddPause(list, d.CPChannel, 1.0);
}

void AddDigitalOutputs(ModuleList& list, const CStimDef& d, bool niBox)
{
    auto ttl = std::make_unique<CTTLDlg>();
    const int shift = niBox ? 1 : 0;
    ttl->SetLineMask(niBox ? 14 : 7);
    ttl->SetStateMask(((d.DigOut1 ? 1 : 0) | (d.DigOut2 ? 2 : 0) | (d.DigOut3 ? 4 : 0)) << shift);
    list.push_back(CModuleAndChannel{std::move(ttl), 0, 0, 0});
}

std::vector<TRIAL_TAG> MakeTrialRecords(const ModuleList& list, int blockIndex)
{
    std::vector<TRIAL_TAG> records;
    records.reserve(list.size());
    for (const CModuleAndChannel& entry : list)
    {
        TRIAL_TAG tag{};
        entry.m_pModule->GetTrialInfo(tag);
        const bool first = records.empty();
        tag.moduleIndex = first ? blockIndex : -1;
        tag.generated = 0;
        tag.outputOrder = static_cast<std::int16_t>(entry.m_nChannel);
        tag.channelTag = static_cast<std::int16_t>(entry.m_nPulseKind);
        tag.marker = static_cast<std::int16_t>(entry.m_bOnsetTrigger);
        tag.firstRecord = first ? 1 : 0;
        records.push_back(tag);
    }
    return records;
}

namespace
{
// Keeps the main pulses of the current definition c in rhythm while the requested definition i starts with
// its conditioning train, or lets i's main pulse come one cycle of i after c's last one.
bool BuildTransition(const StimDefArray& defs, int c, int i, double lead, bool niBox, ModuleList& list)
{
    const CStimDef& cur = defs[c];
    const CStimDef& req = defs[i];
    const auto tc = cur.GetTimeline(lead);
    const auto ti = req.GetTimeline(lead);
    const bool cc = cur.HasConditioningPulses();
    const bool ci = req.HasConditioningPulses();
    if (!cc && ci)
    {
        AddDigitalOutputs(list, cur, niBox);
        AddPause(list, cur.MPChannel, tc[0]);
        AddMainPulseTrain(list, cur);
        AddPause(list, cur.MPChannel, std::max(0.0, cur.TotDur * 1000.0 - (ti[0] + ti[1] + ti[2])));
        return true;
    }
    if (cc && !ci)
    {
        AddPause(list, cur.MPChannel, std::max(0.0, req.TotDur * 1000.0 - (tc[3] + tc[4])));
        return true;
    }
    return false;
}

ModuleList BuildDefinitionBlock(const CStimDef& d, double lead, bool niBox)
{
    ModuleList list;
    const auto t = d.GetTimeline(lead);
    AddDigitalOutputs(list, d, niBox);
    if (t[0] != 0.0)
        AddPause(list, d.MPChannel, t[0]);
    if (d.HasConditioningPulses())
    {
        AddConditioningTrain(list, d);
        AddPause(list, d.MPChannel, t[2]);
    }
    AddMainPulseTrain(list, d);
    AddPause(list, d.MPChannel, t[4]);
    return list;
}
} // namespace

std::vector<CTrialBlock> BuildQueuedBlocks(const StimDefArray& defs, const QueueRequest& r)
{
    std::vector<CTrialBlock> blocks;
    bool replace = r.replace;
    if (r.current >= 0 && r.current < CStimDef::kCount)
    {
        ModuleList transition;
        if (BuildTransition(defs, r.current, r.definition, r.leadInMs, r.niBox, transition))
        {
            const int index = r.current + kTransitionBlockOffset;
            blocks.push_back(CTrialBlock{MakeTrialRecords(transition, index), index, false, replace});
            replace = false;
        }
    }
    const ModuleList list = BuildDefinitionBlock(defs[r.definition], r.leadInMs, r.niBox);
    blocks.push_back(CTrialBlock{MakeTrialRecords(list, r.definition), r.definition, r.repeat, replace});
    return blocks;
}
