/*
 * Holds the list of DAP routines between loading it from the settings and saving it. Add builds a
 * routine from the page's choices, checks it against the list for shared input pins and outputs,
 * and only then inserts it and sorts. Positions given to Delete refer to that sorted order, so a
 * position taken before an Add may name another routine afterwards. Successful changes set a flag,
 * which Save returns.
 */
#include "shell/prefs/DapRoutines.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "res/PreferencesResource.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace
{
bool IsInputType(int type)
{
    return type == static_cast<int>(DapRoutineType::Discriminator) ||
           type == static_cast<int>(DapRoutineType::AnalogInput);
}

// The input pins a routine occupies: its channel when single-ended, the pair 2c and 2c + 1 when differential.
std::vector<int> InputPins(const CDapRoutineParams& routine)
{
    // Differential channel 3 takes pins 6 and 7, so it clashes with single-ended channels 6 and 7
    // but not with single-ended channel 3.
    if (routine.m_bDifferentialInput > 0)
        return {2 * routine.m_nChannel, 2 * routine.m_nChannel + 1};
    return {routine.m_nChannel};
}
} // namespace

const std::vector<std::pair<std::string, DapRoutineType>>& CDapRoutines::RoutineTypes()
{
    static const std::vector<std::pair<std::string, DapRoutineType>> types = {
        {"Analog Input", DapRoutineType::AnalogInput},
        {"Control Routine", DapRoutineType::Control},
        {"Discriminator", DapRoutineType::Discriminator},
    };
    return types;
}

std::vector<ChannelChoice> CDapRoutines::ChannelChoices(DapRoutineType type)
{
    if (IsInputType(static_cast<int>(type)))
    {
        std::vector<ChannelChoice> inputs;
        // Texts count from 1 and stored channels from 0: "Input 1" stands for channel 0.
        for (int channel = 0; channel <= CDapRoutineParams::kMaxChannel; ++channel)
            inputs.push_back({platform::FormatC("Input %d", channel + 1), channel});
        return inputs;
    }
    if (type == DapRoutineType::Control)
        return {{"No output", -1}, {"Analog output 1", 0}, {"Analog output 2", 1}};
    KVX_INTERNAL_ERROR();
    return {};
}

std::string CDapRoutines::OptionText(DapRoutineType type)
{
    return type == DapRoutineType::Control ? "buffered" : "differential";
}

void CDapRoutines::Load()
{
    LoadDAPRoutineConfigs(m_routines);
    // A routine of an unknown type is reported here but stays in the list.
    for (const CDapRoutineParams& routine : m_routines)
        if (!IsInputType(routine.m_nType) && routine.m_nType != static_cast<int>(DapRoutineType::Control))
            KVX_INTERNAL_ERROR();
    Sort();
    m_bUseDigitalExpansion = KivexApp().GetSettingInt("GENERAL", "UseDigExp", 1) != 0;
}

bool CDapRoutines::Save() const
{
    SaveDAPRoutineConfigs(m_routines);
    KivexApp().WriteSettingInt("GENERAL", "UseDigExp", m_bUseDigitalExpansion ? 1 : 0);
    // Saving does not clear the flag, so once the list was changed, later saves of this object
    // return true as well.
    return m_bModified;
}

CDapRoutines::AddResult CDapRoutines::Add(DapRoutineType type, int channel, bool option)
{
    CDapRoutineParams routine;
    routine.m_nType = static_cast<int>(type);
    routine.m_nChannel = channel;
    if (IsInputType(routine.m_nType))
        routine.m_bDifferentialInput = option ? 1 : 0;
    else if (type == DapRoutineType::Control)
        routine.m_bBufferedOutput = option ? 1 : 0;
    else
    {
        KVX_INTERNAL_ERROR();
        return AddResult::UnknownType;
    }
    // Both checks run before the list is touched, so a refusal leaves the list and the modified
    // flag as they were.
    if (IsInputInUse(routine))
    {
        KivexMessageBox(IDS_INPUT_IN_USE, MB_OK | MB_ICONEXCLAMATION);
        return AddResult::InputInUse;
    }
    if (IsOutputInUse(routine))
    {
        KivexMessageBox(IDS_OUTPUT_IN_USE, MB_OK | MB_ICONEXCLAMATION);
        return AddResult::OutputInUse;
    }
    m_bModified = true;
    m_routines.push_back(routine);
    Sort();
    return AddResult::Added;
}

int CDapRoutines::Delete(int position)
{
    if (position < 0 || position >= static_cast<int>(m_routines.size()))
        return -1;
    m_routines.erase(m_routines.begin() + position);
    m_bModified = true;
    // Selects the routine that moved up into the gap, or else the new last one: deleting position
    // 2 of three gives min(2, 1) = 1, and deleting the only one gives -1.
    return std::min(position, static_cast<int>(m_routines.size()) - 1);
}

// Types are ordered by their numeric value, not by their texts. Routines equal in all four fields
// keep their relative order.
void CDapRoutines::Sort()
{
    std::stable_sort(m_routines.begin(), m_routines.end(), [](const CDapRoutineParams& a, const CDapRoutineParams& b) {
        return std::tie(a.m_nType, a.m_nChannel, a.m_bBufferedOutput, a.m_bDifferentialInput) <
               std::tie(b.m_nType, b.m_nChannel, b.m_bBufferedOutput, b.m_bDifferentialInput);
    });
}

bool CDapRoutines::IsInputInUse(const CDapRoutineParams& routine) const
{
    if (!IsInputType(routine.m_nType))
        return false;
    // Pins rather than channels are collected, because single-ended and differential routines
    // number their channels differently.
    std::set<int> used;
    for (const CDapRoutineParams& existing : m_routines)
    {
        if (IsInputType(existing.m_nType))
            for (int pin : InputPins(existing))
                used.insert(pin);
        else if (existing.m_nType != static_cast<int>(DapRoutineType::Control))
            KVX_INTERNAL_ERROR();
    }
    const std::vector<int> pins = InputPins(routine);
    return std::any_of(pins.begin(), pins.end(), [&used](int pin) { return used.count(pin) != 0; });
}

bool CDapRoutines::IsOutputInUse(const CDapRoutineParams& routine) const
{
    // Control routines without an output never conflict: there may be several.
    if (routine.m_nType != static_cast<int>(DapRoutineType::Control) || routine.m_nChannel < 0)
        return false;
    // Buffering plays no part: a buffered and an unbuffered routine on the same output still
    // conflict.
    return std::any_of(m_routines.begin(), m_routines.end(), [&routine](const CDapRoutineParams& existing) {
        return existing.m_nType == routine.m_nType && existing.m_nChannel == routine.m_nChannel;
    });
}
