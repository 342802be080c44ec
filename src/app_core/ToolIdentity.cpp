/*
 * Keeps the configured device tools in the application settings and works out which entries the
 * Tools menu shows. The settings hold a count under MI_Num and one group of numbered values per
 * tool, so a tool's place in the vector is its place in the settings. BuildToolList puts
 * discriminators for the running DAP board first, then the configured tools whose host device
 * runs.
 */
#include "app_core/ToolIdentity.h"

#include "platform/Text.h"
#include "app_core/KivexApp.h"

#include <algorithm>

namespace
{
constexpr const char* kSection = "GENERAL";
constexpr int kDiscriminatorRoutine = 3;
} // namespace

std::string CToolIdentity::GetKey() const { return platform::FormatC("%d_%d_", m_nIndex, m_nHostDevice) + m_strName; }

std::string CToolIdentity::GetDescription() const
{
    std::string text = m_strName;
    switch (static_cast<ToolType>(m_nToolType))
    {
    case ToolType::Discriminator: text += " (Discriminator "; break;
    case ToolType::GenericStimulator: text += " (Generic Stimulator "; break;
    case ToolType::PulseStimulator: text += " (Pulse Stimulator "; break;
    case ToolType::NullStimulator: text += " (Null Stimulator "; break;
    default: KVX_INTERNAL_ERROR();
    }
    switch (m_nHostDevice)
    {
    case 3: text += " on Windows)"; break;
    case 1: text += " on DAP board)"; break;
    case 2: text += " on NI DAQ box)"; break;
    case 4: text += " on PeakTech 1885)"; break;
    default: KVX_INTERNAL_ERROR();
    }
    return text;
}

// Fills the tool from the settings numbered by position, such as MI_Name0 for the first. The
// position also becomes m_nIndex, which goes into GetKey, so a tool loaded from another position
// gets another key. A negative position leaves the fields as they were.
void CToolIdentity::Load(int position)
{
    if (position < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CKivexApp& app = KivexApp();
    m_strName = app.GetSettingString(kSection, platform::FormatC("MI_Name%d", position), "");
    // A device or type outside these (-1) leaves the tool off the menu.
    constexpr CKivexApp::SettingRange kHostDevices{1, 4}; // DAP board, NI box, this computer, PeakTech supply
    constexpr CKivexApp::SettingRange kToolTypes{static_cast<int>(ToolType::Discriminator),
                                                 static_cast<int>(ToolType::PulseStimulator)};
    m_nHostDevice = app.GetSettingInt(kSection, platform::FormatC("MI_HostDevice%d", position), -1, kHostDevices);
    m_nToolType = app.GetSettingInt(kSection, platform::FormatC("MI_ToolType%d", position), -1, kToolTypes);
    m_nIndex = position;
}

void CToolIdentity::Save(int position) const
{
    if (position < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CKivexApp& app = KivexApp();
    app.WriteSettingString(kSection, platform::FormatC("MI_Name%d", position), m_strName);
    app.WriteSettingInt(kSection, platform::FormatC("MI_HostDevice%d", position), m_nHostDevice);
    app.WriteSettingInt(kSection, platform::FormatC("MI_ToolType%d", position), m_nToolType);
}

void LoadToolList(std::vector<CToolIdentity>& tools)
{
    // Cleared before the count is read, so a count below one leaves an empty list and not the
    // caller's old entries.
    tools.clear();
    const int count = KivexApp().GetSettingCount(kSection, "MI_Num", kMaxTools);
    if (count < 1)
        return;
    tools.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        tools[static_cast<std::size_t>(i)].Load(i);
}

// Numbers the tools by their place in the vector, not by m_nIndex: a tool at place 2 is written as
// MI_Name2 even if it was loaded from 5. Settings past a shortened list are not removed here, but
// LoadToolList stops at MI_Num.
void SaveToolList(const std::vector<CToolIdentity>& tools)
{
    KivexApp().WriteSettingInt(kSection, "MI_Num", static_cast<int>(tools.size()));
    for (std::size_t i = 0; i < tools.size(); ++i)
        tools[i].Save(static_cast<int>(i));
}

std::vector<CToolIdentity> BuildToolList(const ToolMenuInput& input)
{
    std::vector<CToolIdentity> menu;
    if (input.dapRunning)
    {
        for (const std::array<int, 4>& routine : input.dapRoutines)
        {
            if (routine[0] != kDiscriminatorRoutine)
                continue;
            CToolIdentity tool;
            // The size of the menu numbers the discriminators, so routines of another type leave
            // no gap: types 3, 1, 3 give Discriminator 1 and 2, with indexes 0 and 1.
            tool.m_strName = platform::FormatC("Discriminator %d", static_cast<int>(menu.size()) + 1);
            tool.m_nToolType = static_cast<int>(ToolType::Discriminator);
            tool.m_nHostDevice = 1;
            tool.m_nIndex = static_cast<int>(menu.size());
            tool.m_routine = routine;
            menu.push_back(tool);
        }
    }
    // A copy, because the input is const and an NI entry may be appended below.
    std::vector<CToolIdentity> tools = input.configured;
    const bool niConfigured = std::any_of(tools.begin(), tools.end(), [](const CToolIdentity& t) {
        return t.m_nHostDevice == 2 && t.m_nToolType == static_cast<int>(ToolType::GenericStimulator);
    });
    if (input.hasNiDevice && !niConfigured)
    {
        CToolIdentity ni;
        ni.m_strName = "NI USB Stimulator";
        ni.m_nToolType = static_cast<int>(ToolType::GenericStimulator);
        ni.m_nHostDevice = 2;
        ni.m_nIndex = static_cast<int>(menu.size());
        tools.push_back(ni);
    }
    // The added NI entry passes the same running test as the configured tools. Without an
    // isRunning function none of them is listed, and the menu holds just the discriminators.
    for (const CToolIdentity& tool : tools)
        if (input.isRunning && input.isRunning(tool.m_nHostDevice))
            menu.push_back(tool);
    return menu;
}
