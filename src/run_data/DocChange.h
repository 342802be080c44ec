// Change notification: every change of a document's run data is queued in the change log of each window that
// registered for its kind; the window is woken by one posted message per batch and reads its queue.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CV7TreeNode;
class CV7RunData;

// Change types, one bit each.
enum class DocChangeType : std::uint16_t
{
    RenameNode = 1,
    DeleteNode = 2,
    NewNode = 4,
    ProcessViewUpdates = 8,
    ExtractNode = 16,
    InsertNode = 32,
    SortFolder = 64,
    ElementInserted = 128,
    ElementAppended = 256,
    ElementModified = 512,
    ElementRemoved = 1024,
    DisplayPropertiesChanged = 2048,
    DocumentClosing = 4096,
    NodeMoved = 8192,
};

// Posted to a window whose change log has queued changes (lParam: the run data).
constexpr UINT WM_DOC_CHANGES = WM_USER + 35; // 1059
// Sent by the run data to every change-log window (lParam: the sender's browse context).
constexpr UINT WM_RUN_DATA_1105 = WM_USER + 81; // 1105
// Posted to every change-log window once the document is saved under another name, so that windows naming the
// document name the new file.
constexpr UINT WM_RUN_DATA_RENAMED = WM_USER + 92;

class CDocChange
{
public:
    CDocChange(DocChangeType type, CV7TreeNode* node1, CV7TreeNode* node2, int elementID)
        : m_nType(static_cast<std::uint16_t>(type)), m_pNode1(node1), m_pNode2(node2), m_nElementID(elementID)
    {
    }

    std::uint16_t GetType() const { return m_nType; }
    bool Is(DocChangeType type) const { return m_nType == static_cast<std::uint16_t>(type); }
    // Node 1 of a "Delete Node" change is gone: compare it, never dereference it.
    CV7TreeNode* GetNode1() const { return m_pNode1; }
    CV7TreeNode* GetNode2() const { return m_pNode2; }
    int GetElementID() const { return m_nElementID; }
    std::string Describe() const;

private:
    std::uint16_t m_nType;
    CV7TreeNode* m_pNode1;
    CV7TreeNode* m_pNode2;
    int m_nElementID;
};

// One window's queue of changes. Changes may be queued from any thread; the window reads them on the UI
// thread. Every access takes the log's own lock, the innermost lock of the run data.
class CDocChangeLog
{
public:
    static constexpr std::uint16_t kAllTypes = 0xFFFF;

    explicit CDocChangeLog(HWND window);

    HWND GetWindow() const { return m_hWindow; }
    void SetTypeMask(std::uint16_t mask) { m_nTypeMask = mask; }
    void SetMask(std::uint16_t mask) { SetTypeMask(mask); }
    std::uint16_t GetTypeMask() const { return m_nTypeMask; }

    // Queues a copy when the change's type is in the mask.
    void Add(const CDocChange& change);
    void AddChange(DocChangeType type, CV7TreeNode* node1, CV7TreeNode* node2, int elementID);
    void RemoveType(DocChangeType type);
    // The number of queued changes.
    int HasChanges() const;
    bool IsEmpty() const { return HasChanges() == 0; }
    // The oldest queued change (a null change when empty) and its removal.
    CDocChange Front() const;
    void PopFront();
    // The queued changes in order; the queue is left empty. Taken whole, however many are queued: a storing
    // thread that queues meanwhile waits for no copy.
    std::deque<CDocChange> TakeChanges();
    void Clear();
    // True once per wake-up: when changes are queued and no wake-up is outstanding. The window's next reading
    // of the queue down to empty ends the wake-up.
    bool NeedsWakeUp();

private:
    HWND m_hWindow;
    bool m_bWakeUpPending = false;
    std::uint16_t m_nTypeMask = kAllTypes;
    mutable std::timed_mutex m_mutex;
    std::deque<CDocChange> m_queue;
};

// The change logs registered with one run data (not owned: each window owns its log). Logs register and
// unregister on the UI thread; changes are broadcast from any thread.
class CDocChangeLogSet
{
public:
    explicit CDocChangeLogSet(CV7RunData* runData) : m_pRunData(runData) {}

    void Register(CDocChangeLog* log);
    void Unregister(CDocChangeLog* log);
    int GetCount() const;
    bool IsRegistered(CDocChangeLog* log) const;

    void MarkModified();
    // Marks the document modified and queues the change in every log that takes its type; postNow wakes the
    // windows at once, otherwise the change waits for the batch's NotifyWindows(1).
    void Broadcast(int postNow, const CDocChange& change);
    // Drops the logs of windows that are gone; with postNow posts 1059 to every window with queued changes
    // that has not yet been woken for them, so a window is woken once however many batches arrive before it
    // reads.
    void NotifyWindows(int postNow);
    void SendToAll(UINT message, WPARAM wParam, LPARAM lParam, bool send);

private:
    std::vector<CDocChangeLog*> Snapshot() const;

    CV7RunData* m_pRunData;
    mutable std::mutex m_mutex;
    std::set<CDocChangeLog*> m_logs;
};
