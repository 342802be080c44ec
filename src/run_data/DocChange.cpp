#include "run_data/DocChange.h"

#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "run_data/LockWarning.h"
#include "run_data/V7RunData.h"
#include "run_data/V7TreeNode.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kDocChangeUnit = "DocChange";

constexpr const char* kTypeNames[] = {
    "Rename Node",         "Delete Node",      "New Node",        "Process View Updates",
    "Extract Node",        "Insert Node",      "Sort Folder",     "Element Inserted",
    "Element Appended",    "Element Modified", "Element Removed", "Display Properties Changed",
    "Document is Closing", "Node Moved",
};
} // namespace

std::string CDocChange::Describe() const
{
    const int bit = static_cast<int>(std::lround(std::log(static_cast<double>(m_nType)) / std::log(2.0)));
    const char* typeName = bit >= 0 && bit < static_cast<int>(std::size(kTypeNames)) ? kTypeNames[bit] : "";
    const bool gone = Is(DocChangeType::DeleteNode) || Is(DocChangeType::ExtractNode);
    const std::string name1 = m_pNode1 && !gone ? m_pNode1->GetName() : "NULL";
    const std::string name2 = m_pNode2 && !gone ? m_pNode2->GetName() : "NULL";
    return platform::FormatC("DocChange: %s Node1: \"%s\" Node2: \"%s\"  ID: %d", typeName, name1.c_str(),
                             name2.c_str(), m_nElementID);
}

CDocChangeLog::CDocChangeLog(HWND window) : m_hWindow(window) {}

void CDocChangeLog::Add(const CDocChange& change)
{
    if (!(change.GetType() & m_nTypeMask))
        return;
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    if (lock.owns_lock())
        m_queue.push_back(change);
}

void CDocChangeLog::AddChange(DocChangeType type, CV7TreeNode* node1, CV7TreeNode* node2, int elementID)
{
    Add(CDocChange(type, node1, node2, elementID));
}

void CDocChangeLog::RemoveType(DocChangeType type)
{
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    if (lock.owns_lock())
        std::erase_if(m_queue, [type](const CDocChange& change) { return change.Is(type); });
}

int CDocChangeLog::HasChanges() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

CDocChange CDocChangeLog::Front() const
{
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    if (!lock.owns_lock() || m_queue.empty())
        return CDocChange(static_cast<DocChangeType>(0), nullptr, nullptr, 0);
    return m_queue.front();
}

void CDocChangeLog::PopFront()
{
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    if (lock.owns_lock() && !m_queue.empty())
        m_queue.pop_front();
    if (lock.owns_lock() && m_queue.empty())
        m_bWakeUpPending = false;
}

std::deque<CDocChange> CDocChangeLog::TakeChanges()
{
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    std::deque<CDocChange> changes;
    if (!lock.owns_lock())
        return changes;
    changes.swap(m_queue);
    m_bWakeUpPending = false;
    return changes;
}

void CDocChangeLog::Clear()
{
    auto lock = LockOrWarn(m_mutex, __LINE__, kDocChangeUnit);
    if (lock.owns_lock())
    {
        m_queue.clear();
        m_bWakeUpPending = false;
    }
}

bool CDocChangeLog::NeedsWakeUp()
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty() || m_bWakeUpPending)
        return false;
    m_bWakeUpPending = true;
    return true;
}

void CDocChangeLogSet::Register(CDocChangeLog* log)
{
    std::lock_guard lock(m_mutex);
    m_logs.insert(log);
}

void CDocChangeLogSet::Unregister(CDocChangeLog* log)
{
    std::lock_guard lock(m_mutex);
    m_logs.erase(log);
}

int CDocChangeLogSet::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_logs.size());
}

bool CDocChangeLogSet::IsRegistered(CDocChangeLog* log) const
{
    std::lock_guard lock(m_mutex);
    return m_logs.contains(log);
}

std::vector<CDocChangeLog*> CDocChangeLogSet::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return {m_logs.begin(), m_logs.end()};
}

void CDocChangeLogSet::MarkModified()
{
    if (m_pRunData)
        m_pRunData->SetModified(true);
}

void CDocChangeLogSet::Broadcast(int postNow, const CDocChange& change)
{
    MarkModified();
    {
        std::lock_guard lock(m_mutex);
        if (m_logs.empty())
            return;
        for (CDocChangeLog* log : m_logs)
            log->Add(change);
    }
    NotifyWindows(postNow);
}

void CDocChangeLogSet::NotifyWindows(int postNow)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_logs.begin(); it != m_logs.end();)
    {
        CDocChangeLog* log = *it;
        if (!platform::IsWindow(log->GetWindow()))
        {
            it = m_logs.erase(it);
            continue;
        }
        if (postNow && log->NeedsWakeUp())
            platform::PostMessage(log->GetWindow(), WM_DOC_CHANGES, 0, reinterpret_cast<LPARAM>(m_pRunData));
        ++it;
    }
}

void CDocChangeLogSet::SendToAll(UINT message, WPARAM wParam, LPARAM lParam, bool send)
{
    for (CDocChangeLog* log : Snapshot())
    {
        if (send)
            platform::SendMessage(log->GetWindow(), message, wParam, lParam);
        else
            platform::PostMessage(log->GetWindow(), message, wParam, lParam);
    }
}
