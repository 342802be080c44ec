/*
 * Edits the tool list in memory and answers each change of position with the entry to select next.
 * Add, Delete and the two moves touch only m_tools; the stored list changes when Save is called.
 */
#include "shell/prefs/ToolMenuConfig.h"

#include "platform/MessageBox.h"
#include "shell/prefs/ToolNames.h"

#include <algorithm>

const std::vector<std::pair<std::string, ToolType>>& CToolMenuConfig::ToolTypes()
{
    static const std::vector<std::pair<std::string, ToolType>> types = {
        {"Generic Stimulator", ToolType::GenericStimulator},
        {"Null Stimulator", ToolType::NullStimulator},
        {"Pulse Stimulator", ToolType::PulseStimulator},
    };
    return types;
}

const std::vector<std::pair<std::string, int>>& CToolMenuConfig::HostDevices()
{
    // The number is a device code and not the list position: the first entry has code 3.
    static const std::vector<std::pair<std::string, int>> devices = {
        {"Windows", 3},
        {"DAP Board", 1},
        {"NI DAQ Box", 2},
        {"PeakTech 1885", 4},
    };
    return devices;
}

bool CToolMenuConfig::Add(const std::string& name, ToolType type, int hostDevice, bool representable)
{
    const std::string trimmed = TrimToolName(name);
    // The check sees the trimmed name, the same text that is stored below, so outer blanks cannot
    // make a taken name look new.
    if (const char* problem = CheckNewToolName(trimmed, m_tools, representable))
    {
        KivexMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    CToolIdentity tool;
    tool.m_strName = trimmed;
    tool.m_nToolType = static_cast<int>(type);
    tool.m_nHostDevice = hostDevice;
    m_tools.push_back(tool);
    return true;
}

int CToolMenuConfig::Delete(int position)
{
    if (position < 0 || position >= static_cast<int>(m_tools.size()))
        return -1;
    m_tools.erase(m_tools.begin() + position);
    // After the erase the same position holds the next tool. With three tools, deleting position 2
    // selects 1; deleting a sole tool gives min(0, -1) = -1, no selection.
    return std::min(position, static_cast<int>(m_tools.size()) - 1);
}

int CToolMenuConfig::MoveUp(int position)
{
    if (position < 1 || position >= static_cast<int>(m_tools.size()))
        return position;
    std::swap(m_tools[position - 1], m_tools[position]);
    return position - 1;
}

int CToolMenuConfig::MoveDown(int position)
{
    if (position < 0 || position + 1 >= static_cast<int>(m_tools.size()))
        return position;
    std::swap(m_tools[position], m_tools[position + 1]);
    return position + 1;
}
