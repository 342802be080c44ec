// The named nodes of the run-data tree: the common base of folders and substreams, and the name rules.
#pragma once

#include "run_data/V7Stream.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CV7Folder;
class CV7RunData;

constexpr int kMaxNodeNameLength = 150;
// The characters a node name must not hold, in the order messages print them.
constexpr const char* kForbiddenNodeNameChars = "\\/:*?\"'<>|";

// Results of renaming and inserting.
constexpr int NODE_OK = 0;
constexpr int NODE_BAD_CHARACTER = 1;
constexpr int NODE_BAD_LENGTH = 2;
constexpr int NODE_NAME_IN_USE = 3;

bool IsValidNodeName(const std::string& name);
bool IsValidNodeNameLength(const std::string& name);
// Drops leading and trailing blanks (' ' only).
std::string TrimNodeName(const std::string& name);
// Case-insensitive comparison of the trimmed names; 0 means equal.
int CompareNodeNames(const std::string& a, const std::string& b);
// Every forbidden character becomes a blank.
std::string SanitizeNodeName(const std::string& name);
// Splits a tree path at backslashes (or slashes); runs count as one, empty pieces are skipped.
std::list<std::string> SplitNodePath(const std::string& path);

// Nodes live on the UI thread; a shortcut storing from another thread changes the tree only under the element
// store's lock. A node is owned by its folder (the root by its run data) and deleted by it.
class CV7TreeNode
{
public:
    // A null owner is an internal error; such a node gets node ID 0.
    CV7TreeNode(const std::string& name, CV7RunData* owner);
    // Broadcasts Delete Node (unless notifications are off) and unlinks the node from its parent.
    virtual ~CV7TreeNode();
    CV7TreeNode(const CV7TreeNode&) = delete;
    CV7TreeNode& operator=(const CV7TreeNode&) = delete;

    // Appends the IDs the node lists (an ID listed twice comes twice).
    virtual void CollectElementIDs(std::vector<std::uint32_t>& ids) const = 0;
    virtual bool IsDirty() const { return m_bDirty; }
    virtual CV7TreeNode* FindNodeByID(int nodeID) = 0;
    // The node addressed by a backslash path whose first component names this node.
    virtual CV7TreeNode* FindNode(const std::string& path) = 0;
    virtual void ResortElement(std::uint32_t elementID) = 0;
    // A deep copy with new node IDs, linked nowhere. With the store's lock the caller holds (once), a long
    // list is copied in pieces that let storing threads in; what they list meanwhile is copied too.
    virtual std::unique_ptr<CV7TreeNode> Duplicate(int postNow, CStoreLock* lock = nullptr) const = 0;
    virtual int GetMaxNodeID() const { return m_nNodeID; }
    virtual void CollectNodes(std::list<CV7TreeNode*>& nodes) { nodes.push_back(this); }
    virtual bool IsEmpty() const = 0;
    virtual bool IsSubstream() const = 0;
    virtual bool IsFolder() const = 0;
    virtual int GetStorageSize();
    virtual std::string GetDescription() const = 0;

    const std::string& GetName() const { return m_strName; }
    const std::string& GetText() const { return m_strText; }
    void SetText(const std::string& text) { m_strText = text; }
    int GetNodeID() const { return m_nNodeID; }
    // The run data's next new node counts from it.
    void SetNodeID(int id);
    CV7Folder* GetParent() const { return m_pParent; }
    // Called by the folder that links the node.
    void SetParent(CV7Folder* parent) { m_pParent = parent; }
    CV7RunData* GetRunData() const { return m_pRunData; }
    int GetNameStatus() const { return m_nNameStatus; }
    // For nodes a window keeps outside the tree: no change is broadcast for them (there is no way back).
    void DisableNotifications() { m_nNoNotify = 1; }
    bool NotificationsDisabled() const { return m_nNoNotify != 0; }
    // For such a node that outlives its document (a window deleted after the document closed): its destruction
    // then reaches nothing of the freed document.
    void ForgetRunData() { m_pRunData = nullptr; }
    // The parent's path, a backslash and the name; empty for a node without parent.
    std::string GetPath() const;
    // 0 done, 1 forbidden character, 2 bad length, 3 a sibling has the name.
    int Rename(const std::string& newName, int postNow);
    // For loading: the name as stored, without any check.
    void SetLoadedName(const std::string& name) { m_strName = name; }
    // What CNodeHandle watches: it expires as soon as the node's destruction begins.
    std::weak_ptr<void> GetLifeToken() const { return m_pLife; }

protected:
    // Makes every handle on this node read as absent; the destructors of derived nodes call it first.
    void ReleaseHandles() { m_pLife.reset(); }
    void SetDirty() { m_bDirty = true; }
    void ClearDirty() { m_bDirty = false; }
    int GetCachedSize() const { return m_nCachedSize; }
    void SetCachedSize(int size) { m_nCachedSize = size; }

private:
    CV7RunData* m_pRunData;
    std::string m_strName;
    std::string m_strText;
    CV7Folder* m_pParent = nullptr;
    int m_nNameStatus = NODE_OK;
    int m_nCachedSize = 0;
    bool m_bDirty = true;
    int m_nNodeID = 0;
    int m_nNoNotify = 0;
    std::shared_ptr<int> m_pLife = std::make_shared<int>(0);
};
