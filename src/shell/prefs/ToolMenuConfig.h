// CToolMenuConfig: the configured tool list (the stimulator windows the Tools menu offers) as the preferences
// edit it. A tool's position is part of its key, so moving a tool or deleting one above it gives its window a new
// settings section.
#pragma once

#include "app_core/ToolIdentity.h"

#include <string>
#include <utility>
#include <vector>

class CToolMenuConfig
{
public:
    // The choices of the page's two lists, in list order.
    static const std::vector<std::pair<std::string, ToolType>>& ToolTypes();
    static const std::vector<std::pair<std::string, int>>& HostDevices();

    void Load() { LoadToolList(m_tools); }
    void Save() const { SaveToolList(m_tools); }

    // The name is trimmed first; a name that breaks a rule shows that rule's message and adds nothing.
    // representable: see CheckToolNameText.
    bool Add(const std::string& name, ToolType type, int hostDevice, bool representable = true);
    // Each returns the position to select afterwards; -1 for none. An invalid position changes nothing.
    int Delete(int position);
    int MoveUp(int position);
    int MoveDown(int position);

    const std::vector<CToolIdentity>& GetTools() const { return m_tools; }

private:
    std::vector<CToolIdentity> m_tools;
};
