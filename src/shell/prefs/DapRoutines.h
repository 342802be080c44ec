// CDapRoutines: the DAP board's routine list as the preferences edit it. Routines are kept sorted by type,
// channel, buffered output and differential input; a new routine may not use an input pin or an analog output
// that another routine uses. A changed list takes effect only after a restart.
#pragma once

#include "devices/DapRoutineParams.h"

#include <string>
#include <vector>

// A choice of the page's channel list: its text and the channel it stands for.
struct ChannelChoice
{
    std::string text;
    int channel;
};

class CDapRoutines
{
public:
    enum class AddResult
    {
        Added,
        InputInUse,
        OutputInUse,
        UnknownType,
    };

    // The routine types the page offers, in list order.
    static const std::vector<std::pair<std::string, DapRoutineType>>& RoutineTypes();
    // The channels of a type; empty (with an internal-error report) for a type the page does not offer.
    static std::vector<ChannelChoice> ChannelChoices(DapRoutineType type);
    // "differential" for input routines, "buffered" for control routines.
    static std::string OptionText(DapRoutineType type);

    void Load();
    // Writes the list and "UseDigExp"; true when the list was changed (a restart is needed).
    bool Save() const;

    // option: differential input for input routines, buffered output for control routines. A refused
    // routine shows its message and changes nothing.
    AddResult Add(DapRoutineType type, int channel, bool option);
    // Removes the routine at the position; returns the position to select afterwards, -1 for none.
    int Delete(int position);
    const std::vector<CDapRoutineParams>& GetRoutines() const { return m_routines; }
    bool IsModified() const { return m_bModified; }

    bool m_bUseDigitalExpansion = true;

private:
    void Sort();
    bool IsInputInUse(const CDapRoutineParams& routine) const;
    bool IsOutputInUse(const CDapRoutineParams& routine) const;

    bool m_bModified = false;
    std::vector<CDapRoutineParams> m_routines;
};
