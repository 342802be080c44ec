// CDapRoutineParams: the stored configuration of one user routine of the DAP board (settings "RC_*" in
// section "GENERAL"), and the loading and saving of the whole configured list.
#pragma once

#include <string>
#include <vector>

enum class DapRoutineType : int
{
    DigitalIo = 2,
    Discriminator = 3,
    AnalogInput = 4,
    Control = 5,
};

class CDapRoutineParams
{
public:
    // The board's eight analog inputs (0..7) and two outputs (0, 1); -1 for none.
    static constexpr int kMinChannel = -1;
    static constexpr int kMaxChannel = 7;

    // Reads the four keys of routine i, each within its range; a type still negative afterwards is an internal
    // error.
    void Load(int index);
    // Writes the four keys of routine i; a negative type is an internal error (and still written).
    void Save(int index) const;
    // The text the preferences page shows, e.g. "Analog Input Routine on single-ended input 1 (pin S0)".
    std::string GetDescription() const;

    int m_nType = -1;    // 3 discriminator, 4 analog input, 5 control
    int m_nChannel = -1; // analog input (types 3, 4) or output (type 5) from 0; negative for none
    int m_bBufferedOutput = -1;
    int m_bDifferentialInput = -1;

    bool operator==(const CDapRoutineParams&) const = default;
};

// The most routine configurations the settings may list.
constexpr int kMaxDapRoutineConfigs = 256;

void LoadDAPRoutineConfigs(std::vector<CDapRoutineParams>& list);
void SaveDAPRoutineConfigs(const std::vector<CDapRoutineParams>& list);
