#include "shell/RecentFileList.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"

#include <algorithm>

namespace
{
const char kRecentSection[] = "Recent File List";

std::string Key(int i) { return platform::FormatC("File%d", i + 1); }
} // namespace

void CRecentFileList::Load()
{
    m_paths.clear();
    for (int i = 0; i < kSize; ++i)
    {
        const std::string path = KivexApp().GetSettingString(kRecentSection, Key(i), "");
        if (!path.empty())
            m_paths.push_back(path);
    }
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    m_paths.insert(m_paths.begin(), path);
    if (m_paths.size() > kSize)
        m_paths.resize(kSize);
    Store();
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= static_cast<int>(m_paths.size()))
        return;
    m_paths.erase(m_paths.begin() + index);
    Store();
}

void CRecentFileList::Store() const
{
    for (int i = 0; i < kSize; ++i)
        KivexApp().WriteSettingString(kRecentSection, Key(i), i < static_cast<int>(m_paths.size()) ? m_paths[i] : "");
}
