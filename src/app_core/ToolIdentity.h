// One entry of the Tools menu: a device window that the user can open, and the settings of the configured
// list of them.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

enum class ToolType : int
{
    Discriminator = 1,
    GenericStimulator = 2,
    NullStimulator = 4,
    PulseStimulator = 5,
};

class CToolIdentity
{
public:
    std::string m_strName;
    int m_nToolType = -1;
    int m_nHostDevice = -1;
    int m_nIndex = -1;
    // The DAP routine configuration a discriminator reads from: type, channel, buffered output, differential.
    std::array<int, 4> m_routine{-1, -1, -1, -1};

    // "%d_%d_%s" of index, host device and name: the device window's settings section and storage prefix.
    std::string GetKey() const;
    std::string GetName() const { return m_strName; }
    std::string GetDescription() const;
    void Load(int position);
    void Save(int position) const;
};

// The most tools the settings may list (each answers a menu command of its own).
constexpr int kMaxTools = 1000;

void LoadToolList(std::vector<CToolIdentity>& tools);
void SaveToolList(const std::vector<CToolIdentity>& tools);

// What the Tools menu shows, in menu order; entry k answers the command kFirstToolCommand + k. The list holds
// a discriminator per configured discriminator routine while the DAP board runs, then the configured tools whose
// host device runs, with "NI USB Stimulator" added when the NI box exists and no generic stimulator is
// configured on it.
struct ToolMenuInput
{
    bool dapRunning = false;
    std::vector<std::array<int, 4>> dapRoutines; // the DAP routine configuration, when "UseDap" is set
    std::vector<CToolIdentity> configured;
    bool hasNiDevice = false;
    std::function<bool(int hostDevice)> isRunning;
};
std::vector<CToolIdentity> BuildToolList(const ToolMenuInput& input);

constexpr int kFirstToolCommand = 32892;
