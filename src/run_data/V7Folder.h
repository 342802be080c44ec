// The inner node of the run-data tree: owns its children in a user-visible order with unique names.
#pragma once

#include "run_data/V7TreeNode.h"

#include <functional>
#include <list>
#include <memory>
#include <vector>

class CV7Substream;

// Substream kind masks for CollectSubstreams: kinds are 2 (waveform) and 3 (text).
class CV7Folder : public CV7TreeNode
{
public:
    using ChildList = std::list<CV7TreeNode*>;
    using Iterator = ChildList::iterator;

    CV7Folder(const std::string& name, CV7RunData* owner);
    // Deletes every child first.
    ~CV7Folder() override;

    Iterator ChildBegin() { return m_children.begin(); }
    Iterator ChildEnd() { return m_children.end(); }
    const ChildList& GetChildren() const { return m_children; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }

    Iterator FindChildFrom(const std::string& name, Iterator start);
    Iterator FindChild(const std::string& name);
    CV7TreeNode* GetChild(const std::string& name);
    Iterator FindChildNode(const CV7TreeNode* node);
    int ContainsNode(const CV7TreeNode* node, bool recursive) const;
    bool HasDescendant(const CV7TreeNode* node) const { return ContainsNode(node, true) != 0; }

    // Append (without clearing) every substream of the subtree whose kind shares a bit with the mask.
    void CollectSubstreams(int kindMask, std::vector<CV7Substream*>& out);
    void CollectSubstreamList(int kindMask, std::list<CV7Substream*>& out);
    void CollectSubstreamsWithElement(std::uint32_t elementID, std::list<CV7Substream*>& out);
    void FindSubstreamsWithElement(std::uint32_t elementID, std::list<CV7Substream*>& out);

    // Links the node before the position and takes it over (node becomes null): 0. A child of that name
    // exists: 3, and the node stays with the caller.
    int InsertChild(std::unique_ptr<CV7TreeNode>& node, Iterator position, int postNow, int notifyWindows);
    // Inserts at the FIRST position: new nodes stand at the top of their folder.
    int AppendChild(std::unique_ptr<CV7TreeNode>& node, int postNow, int notifyWindows);
    // Unlinks a child without deleting it (the caller owns it then): 0, or 1 when it is not a child.
    int ExtractChild(CV7TreeNode* node, int postNow);
    // With the store's lock the caller holds (once), storing threads are let in after each node: the folder is
    // to be unlinked from the tree first, since a storage shortcut may still store into its substreams meanwhile.
    void DeleteAllChildren(CStoreLock* lock = nullptr);
    // Stable sort of the direct children by name, ignoring case.
    void Sort(int postNow);

    // New children with default names; null when the folder refuses them.
    CV7Folder* AddFolder(int postNow, const std::string& baseName = "");
    CV7Folder* GetOrCreateSubfolder(const std::string& name, int postNow);
    CV7Substream* AddSubstream(int kind, int postNow, const std::string& baseName = "",
                               bool alwaysNumber = false);

    void CollectElementIDs(std::vector<std::uint32_t>& ids) const override;
    bool IsDirty() const override;
    CV7TreeNode* FindNodeByID(int nodeID) override;
    CV7TreeNode* FindNode(const std::string& path) override;
    void ResortElement(std::uint32_t elementID) override;
    std::unique_ptr<CV7TreeNode> Duplicate(int postNow, CStoreLock* lock = nullptr) const override;
    // Nodes Duplicate copies between two calls of DuplicateInPieces's between.
    static constexpr int kNodesPerPiece = 256;
    // Duplicate, for a long copy with the store's lock held: between pieces, between() may let the lock go and
    // take it again; it returns false to give the copy up. Null as well when a node the walk stands on went
    // meanwhile.
    std::unique_ptr<CV7TreeNode> DuplicateInPieces(int postNow, const std::function<bool()>& between) const;
    int GetMaxNodeID() const override;
    void CollectNodes(std::list<CV7TreeNode*>& nodes) override;
    bool IsEmpty() const override;
    bool IsSubstream() const override { return false; }
    bool IsFolder() const override { return true; }
    int GetStorageSize() override;
    std::string GetDescription() const override;

private:
    template <class Container>
    void CollectSubstreamsInto(int kindMask, Container& out);
    CV7TreeNode* FindPath(std::list<std::string>& pieces);
    void CheckNameStatus() const;
    // Links the node before the position without looking at the names; the caller made sure none repeats.
    void Link(std::unique_ptr<CV7TreeNode>& node, Iterator position, int postNow, int notifyWindows);
    // Storing threads add to the live document's folders under the store's lock: a read of them without it is
    // counted as the store counts its own (CV7Stream::UnlockedReads).
    void CheckReader() const;
    // A folder of the same name and text, with no children.
    std::unique_ptr<CV7Folder> CopyAlone() const;
    std::string FreeName(const std::string& baseName, bool alwaysNumber);
    void Broadcast(int postNow, int type, CV7TreeNode* node1, CV7TreeNode* node2);

    ChildList m_children;
};
