// How a stimulus definition becomes a stimulus block for the control routine: profile modules (pulses, pauses,
// digital outputs) in order, each turned into a trial record that carries the output, the pulse kind and the
// onset trigger. A block switching between a definition without and one with conditioning pulses needs a
// transition block first so that the main pulses keep their rhythm.
#pragma once

#include "devices/TrialTag.h"
#include "modules/ModuleBase.h"
#include "stimulators/StimDef.h"

#include <memory>
#include <vector>

struct CModuleAndChannel
{
    std::unique_ptr<CModuleBase> m_pModule;
    int m_nChannel = 0;      // 0 output 1, 1 output 2
    int m_nPulseKind = 0;    // 1 first main pulse, 2 conditioning pulse, 0 anything else
    int m_bOnsetTrigger = 0; // the definition's MPTrig on the first main pulse
};
using ModuleList = std::vector<CModuleAndChannel>;

// Pulse kinds as the control routine echoes them in message 27.
inline constexpr int kMainPulseKind = 1;
inline constexpr int kConditioningPulseKind = 2;
// Block indices 14 and up mark a transition block of the definition index - 14.
inline constexpr int kTransitionBlockOffset = CStimDef::kCount;

// One block ready to send: the records in order, the block's slot index and the flags of message 25.
struct CTrialBlock
{
    std::vector<TRIAL_TAG> records;
    int index = 0;
    bool repeat = false;
    bool replace = false;
};

std::unique_ptr<CModuleBase> CreatePulseModule(int type);
// Duration d ms and level of a pulse; a sine pulse is half a sine wave over its width.
void SetPulse(CModuleBase& module, int type, double d, double level);
// A silent square pulse of ms. Every time a block holds is finite and at least 0, whatever the definition.
void AddPause(ModuleList& list, int channel, double ms);
void AddMainPulseTrain(ModuleList& list, const CStimDef& def);
void AddConditioningTrain(ModuleList& list, const CStimDef& def);
// Lines 1-3 on the NI box (mask 14), lines 0-2 on the DAP board (mask 7).
void AddDigitalOutputs(ModuleList& list, const CStimDef& def, bool niBox);
// The records of a list: the first carries the block index and the first-record flag.
std::vector<TRIAL_TAG> MakeTrialRecords(const ModuleList& list, int blockIndex);

struct QueueRequest
{
    int definition = 0;
    bool replace = false;
    int current = -1;     // definition of the block in progress, -1 idle
    double leadInMs = 50; // pre-time of every block
    bool repeat = false;  // progression mode
    bool niBox = false;
};
// The blocks that make the requested definition follow the current one: a transition block when needed,
// then the definition's block.
std::vector<CTrialBlock> BuildQueuedBlocks(const StimDefArray& defs, const QueueRequest& request);
