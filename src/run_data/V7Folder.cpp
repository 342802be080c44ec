/*
 * Keeps a folder's children as an ordered list that the folder owns, and searches, copies and
 * measures the subtree below it by recursion or with a CTreeWalk. Children enter through Link,
 * which takes ownership, sets the parent, marks the folder dirty and broadcasts the change.
 * InsertChild refuses a name in use before it calls Link, while DuplicateInPieces checks names in
 * sets of its own. ExtractChild gives a child up undeleted; those still in the list die with the
 * folder.
 */
#include "run_data/V7Folder.h"

#include "platform/Text.h"
#include "run_data/DocChange.h"
#include "run_data/TreeWalk.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <strings.h>

namespace
{
constexpr int kNameCandidates = 1000;

// Names that CompareNodeNames finds equal have the same key.
std::string NameKey(const std::string& name)
{
    std::string key = TrimNodeName(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
} // namespace

CV7Folder::CV7Folder(const std::string& name, CV7RunData* owner) : CV7TreeNode(name, owner) {}

CV7Folder::~CV7Folder()
{
    ReleaseHandles();
    DeleteAllChildren();
}

void CV7Folder::CheckNameStatus() const
{
    if (GetNameStatus() != NODE_OK)
        KVX_INTERNAL_ERROR();
}

void CV7Folder::CheckReader() const
{
    // A folder that belongs to no run data has no store, so there is nothing to check.
    if (const CV7RunData* runData = GetRunData())
        runData->GetStore().CheckReader();
}

void CV7Folder::Broadcast(int postNow, int type, CV7TreeNode* node1, CV7TreeNode* node2)
{
    if (!NotificationsDisabled() && GetRunData())
        GetRunData()->GetChangeLogSet().Broadcast(
            postNow, CDocChange(static_cast<DocChangeType>(type), node1, node2, 0));
}

// The scan is linear and ends at the list's end when nothing matches. The start must be an
// iterator of this folder; passing the one after a match finds the next child of that name.
CV7Folder::Iterator CV7Folder::FindChildFrom(const std::string& name, Iterator start)
{
    CheckReader();
    CheckNameStatus();
    return std::find_if(start, m_children.end(),
                        [&](const CV7TreeNode* child)
                        { return CompareNodeNames(child->GetName(), name) == 0; });
}

CV7Folder::Iterator CV7Folder::FindChild(const std::string& name)
{
    return FindChildFrom(name, m_children.begin());
}

CV7TreeNode* CV7Folder::GetChild(const std::string& name)
{
    const Iterator it = FindChild(name);
    return it == m_children.end() ? nullptr : *it;
}

// Only addresses are compared and the node itself is not read, so a pointer that is no child
// simply gives the list's end.
CV7Folder::Iterator CV7Folder::FindChildNode(const CV7TreeNode* node)
{
    CheckReader();
    CheckNameStatus();
    return std::find(m_children.begin(), m_children.end(), node);
}

// The folder does not count as containing itself. Without the recursive flag only direct children
// are looked at.
int CV7Folder::ContainsNode(const CV7TreeNode* node, bool recursive) const
{
    CheckReader();
    for (const CV7TreeNode* child : m_children)
    {
        if (child == node)
            return 1;
        if (recursive && child->IsFolder() && static_cast<const CV7Folder*>(child)->ContainsNode(node, true))
            return 1;
    }
    return 0;
}

// One body for the vector and the list versions. Results are appended, so the caller clears the
// container if it needs to. The mask is tested bit by bit and applies to substreams only; folders
// are entered whatever it says.
template <class Container>
void CV7Folder::CollectSubstreamsInto(int kindMask, Container& out)
{
    CheckReader();
    for (CV7TreeNode* child : m_children)
    {
        if (child->IsFolder())
            static_cast<CV7Folder*>(child)->CollectSubstreamsInto(kindMask, out);
        else if (static_cast<CV7Substream*>(child)->GetKind() & kindMask)
            out.push_back(static_cast<CV7Substream*>(child));
    }
}

void CV7Folder::CollectSubstreams(int kindMask, std::vector<CV7Substream*>& out)
{
    CollectSubstreamsInto(kindMask, out);
}

void CV7Folder::CollectSubstreamList(int kindMask, std::list<CV7Substream*>& out)
{
    CollectSubstreamsInto(kindMask, out);
}

void CV7Folder::CollectSubstreamsWithElement(std::uint32_t elementID, std::list<CV7Substream*>& out)
{
    CheckReader();
    for (CV7TreeNode* child : m_children)
    {
        if (child->IsFolder())
            static_cast<CV7Folder*>(child)->CollectSubstreamsWithElement(elementID, out);
        else if (child->IsSubstream())
        {
            if (static_cast<CV7Substream*>(child)->IndexOfElementID(elementID) >= 0)
                out.push_back(static_cast<CV7Substream*>(child));
        }
        else
            KVX_INTERNAL_ERROR();
    }
}

// Unlike CollectSubstreamsWithElement, which appends so that it can recurse, this empties the list
// first.
void CV7Folder::FindSubstreamsWithElement(std::uint32_t elementID, std::list<CV7Substream*>& out)
{
    out.clear();
    CollectSubstreamsWithElement(elementID, out);
}

// On NODE_NAME_IN_USE the caller's pointer still owns the node; on NODE_OK it is null. A caller
// that needs the node afterwards must keep a raw pointer, as AddFolder does.
int CV7Folder::InsertChild(std::unique_ptr<CV7TreeNode>& node, Iterator position, int postNow,
                           int notifyWindows)
{
    CheckNameStatus();
    if (FindChild(node->GetName()) != m_children.end())
        return NODE_NAME_IN_USE;
    Link(node, position, postNow, notifyWindows);
    return NODE_OK;
}

// Does not look at the name: the caller must have made sure that no child has an equal one.
void CV7Folder::Link(std::unique_ptr<CV7TreeNode>& node, Iterator position, int postNow, int notifyWindows)
{
    CV7TreeNode* child = node.release();
    child->SetParent(this);
    // Taken before the insertion, after which the element before the position would be the new
    // child itself. With children A and B, inserting before B gives A; inserting before A gives
    // this folder, meaning first place.
    CV7TreeNode* predecessor = position == m_children.begin() ? this : *std::prev(position);
    m_children.insert(position, child);
    SetDirty();
    if (!NotificationsDisabled() && GetRunData())
    {
        Broadcast(postNow, static_cast<int>(DocChangeType::InsertNode), child, predecessor);
        Broadcast(postNow, static_cast<int>(DocChangeType::NodeMoved), child, nullptr);
        if (notifyWindows)
            GetRunData()->GetChangeLogSet().NotifyWindows(1);
    }
}

// Puts the node at the front, not the end: A and then B added to an empty folder stand as B, A.
int CV7Folder::AppendChild(std::unique_ptr<CV7TreeNode>& node, int postNow, int notifyWindows)
{
    return InsertChild(node, m_children.begin(), postNow, notifyWindows);
}

// Returns 0 when the node was taken out and 1 when it is no child here. The node is not deleted
// and its parent pointer is left as it was, so the caller must take ownership.
int CV7Folder::ExtractChild(CV7TreeNode* node, int postNow)
{
    const Iterator it = FindChildNode(node);
    if (it == m_children.end())
        return 1;
    m_children.erase(it);
    SetDirty();
    Broadcast(postNow, static_cast<int>(DocChangeType::ExtractNode), node, nullptr);
    return 0;
}

void CV7Folder::DeleteAllChildren(CStoreLock* lock)
{
    // The front is read afresh on each pass and no iterator is kept, since the list may change
    // while storers are let in.
    while (!m_children.empty())
    {
        CV7TreeNode* child = m_children.front();
        // A subfolder is emptied here first, because its destructor has no lock to let go and
        // would delete the whole subtree in one hold.
        if (lock && child->IsFolder())
            static_cast<CV7Folder*>(child)->DeleteAllChildren(lock);
        // Unlinked here, so that it does not look for itself among the children left.
        m_children.pop_front();
        child->SetParent(nullptr); // unlinked already: its destructor need not look for itself in the list
        delete child;
        if (lock)
            CV7Stream::LetStorersIn(*lock);
    }
}

// Sorting a std::list relinks its nodes, so iterators to children stay valid but have other
// neighbours afterwards.
void CV7Folder::Sort(int postNow)
{
    // Stable: children whose names compare equal keep their order.
    m_children.sort([](const CV7TreeNode* a, const CV7TreeNode* b)
                    { return strcasecmp(a->GetName().c_str(), b->GetName().c_str()) < 0; });
    Broadcast(postNow, static_cast<int>(DocChangeType::SortFolder), this, nullptr);
}

// With "New Folder" taken, the next tries are "New Folder1" and "New Folder2"; with alwaysNumber
// the first try already ends in 1. If all 1000 candidates are taken, the last one is returned
// although it is in use, and AppendChild then refuses it.
std::string CV7Folder::FreeName(const std::string& baseName, bool alwaysNumber)
{
    std::string candidate;
    for (int i = 0; i < kNameCandidates; ++i)
    {
        if (alwaysNumber)
            candidate = baseName + std::to_string(i + 1);
        else
            candidate = i == 0 ? baseName : baseName + std::to_string(i);
        if (FindChild(candidate) == m_children.end())
            break;
    }
    return candidate;
}

CV7Folder* CV7Folder::AddFolder(int postNow, const std::string& baseName)
{
    auto* folder = new CV7Folder(FreeName(baseName.empty() ? "New Folder" : baseName, false), GetRunData());
    // The unique_ptr deletes the folder if AppendChild refuses it; on success it is empty and the
    // raw pointer is returned.
    std::unique_ptr<CV7TreeNode> node(folder);
    return AppendChild(node, postNow, 0) == NODE_OK ? folder : nullptr;
}

// Gives null when the name belongs to a child that is not a folder, since a second child of that
// name could not be added.
CV7Folder* CV7Folder::GetOrCreateSubfolder(const std::string& name, int postNow)
{
    if (CV7TreeNode* child = GetChild(name))
        return child->IsFolder() ? static_cast<CV7Folder*>(child) : nullptr;
    auto* folder = new CV7Folder(name, GetRunData());
    std::unique_ptr<CV7TreeNode> node(folder);
    return AppendChild(node, postNow, 0) == NODE_OK ? folder : nullptr;
}

CV7Substream* CV7Folder::AddSubstream(int kind, int postNow, const std::string& baseName, bool alwaysNumber)
{
    if (kind != static_cast<int>(ElementType::Waveform) && kind != static_cast<int>(ElementType::Text))
        KVX_INTERNAL_ERROR();
    auto* substream = new CV7Substream(FreeName(baseName.empty() ? "Untitled" : baseName, alwaysNumber), kind,
                                       GetRunData());
    std::unique_ptr<CV7TreeNode> node(substream);
    return AppendChild(node, postNow, 1) == NODE_OK ? substream : nullptr;
}

// Duplicates are not removed: an element shared by two substreams comes twice, so a caller that
// needs distinct IDs must sort and thin them, as the clipboard's Paste does.
void CV7Folder::CollectElementIDs(std::vector<std::uint32_t>& ids) const
{
    CheckReader();
    for (const CV7TreeNode* child : m_children)
        child->CollectElementIDs(ids);
}

// Asks the children each time, so a change deep in the subtree shows here without the parents
// having been marked.
bool CV7Folder::IsDirty() const
{
    return CV7TreeNode::IsDirty() || std::any_of(m_children.begin(), m_children.end(),
                                                 [](const CV7TreeNode* c) { return c->IsDirty(); });
}

CV7TreeNode* CV7Folder::FindNodeByID(int nodeID)
{
    CheckReader();
    if (GetNodeID() == nodeID)
        return this;
    for (CV7TreeNode* child : m_children)
        if (CV7TreeNode* found = child->FindNodeByID(nodeID))
            return found;
    return nullptr;
}

CV7TreeNode* CV7Folder::FindNode(const std::string& path)
{
    std::list<std::string> pieces = SplitNodePath(path);
    return FindPath(pieces);
}

// The first piece must name this folder itself. For Root, A, s: Root matches and is removed, child
// A is found but left in front because the recursive call compares it again, and s is then
// returned as the only piece left. Pieces that go on below a substream give null. The list is used
// up on the way.
CV7TreeNode* CV7Folder::FindPath(std::list<std::string>& pieces)
{
    if (pieces.empty() || CompareNodeNames(pieces.front(), GetName()) != 0)
        return nullptr;
    pieces.pop_front();
    if (pieces.empty())
        return this;
    CV7TreeNode* child = GetChild(pieces.front());
    if (!child)
        return nullptr;
    if (child->IsFolder())
        return static_cast<CV7Folder*>(child)->FindPath(pieces);
    return pieces.size() == 1 ? child : nullptr;
}

void CV7Folder::ResortElement(std::uint32_t elementID)
{
    for (CV7TreeNode* child : m_children)
        child->ResortElement(elementID);
}

std::unique_ptr<CV7TreeNode> CV7Folder::Duplicate(int postNow, CStoreLock* lock) const
{
    // The callback never asks to stop, so null comes back only when the walk cannot resume.
    // Without a lock nothing is let in between pieces.
    return DuplicateInPieces(postNow, [lock] {
        if (lock)
            CV7Stream::LetStorersIn(*lock);
        return true;
    });
}

std::unique_ptr<CV7TreeNode> CV7Folder::DuplicateInPieces(int postNow, const std::function<bool()>& between) const
{
    CheckReader();
    // Each copy goes first in its folder's copy, as AppendChild puts it, once no copy before it has its name:
    // the names are kept in sets rather than looked up in the lists, which a folder of 10,000 streams would walk
    // for every one. A copy refused for its name leaves out what lies below it.
    struct Open
    {
        CV7Folder* copy;
        std::unordered_set<std::string> names;
    };
    std::vector<Open> open;
    std::unique_ptr<CV7TreeNode> top;
    CTreeWalk walk(const_cast<CV7Folder&>(*this));
    int given = 0;
    for (CV7TreeNode* node = walk.First(); node; node = walk.Next())
    {
        // The node was given before the pause and is read after it: Resume() fails if its handle
        // has died, so the pointer is not used then. Returning here also frees the partial copy.
        if (++given % kNodesPerPiece == 0 && !(between() && walk.Resume()))
            return nullptr;
        std::unique_ptr<CV7TreeNode> copy = node->IsFolder() ? static_cast<CV7Folder*>(node)->CopyAlone()
                                                             : node->Duplicate(0);
        auto* folderCopy = node->IsFolder() ? static_cast<CV7Folder*>(copy.get()) : nullptr;
        // Entry d of the stack belongs to the node last copied at depth d. After a node at depth 3
        // there are four entries; a next node at depth 1 cuts them to one, and the last entry is
        // again its parent's.
        open.resize(walk.Depth());
        // A copy that is not linked is freed at the end of this pass. Its null folderCopy makes
        // the nodes below it find no parent copy, so they are dropped in turn.
        if (!top)
            top = std::move(copy);
        else if (Open& parent = open.back(); !parent.copy || !copy || !parent.names.insert(NameKey(copy->GetName())).second)
            folderCopy = nullptr;
        else
            parent.copy->Link(copy, parent.copy->m_children.begin(), postNow, 0);
        // Substreams get an entry too, with a null copy, so that the stack's size keeps matching
        // the depth.
        open.push_back(Open{folderCopy, {}});
    }
    return top;
}

// Copies the name and text but no children; those are linked by the walk in DuplicateInPieces.
std::unique_ptr<CV7Folder> CV7Folder::CopyAlone() const
{
    auto copy = std::make_unique<CV7Folder>(GetName(), GetRunData());
    copy->SetText(GetText());
    return copy;
}

int CV7Folder::GetMaxNodeID() const
{
    CheckReader();
    int maximum = GetNodeID();
    for (const CV7TreeNode* child : m_children)
        maximum = std::max(maximum, child->GetMaxNodeID());
    return maximum;
}

void CV7Folder::CollectNodes(std::list<CV7TreeNode*>& nodes)
{
    CheckReader();
    nodes.push_back(this);
    for (CV7TreeNode* child : m_children)
        child->CollectNodes(nodes);
}

// True for a folder without children, and for one whose subfolders and substreams are all empty
// themselves.
bool CV7Folder::IsEmpty() const
{
    return std::all_of(m_children.begin(), m_children.end(),
                       [](const CV7TreeNode* c) { return c->IsEmpty(); });
}

// The cached size can be used only when nothing in the subtree is dirty, which IsDirty()
// establishes by asking the children. Otherwise the children are summed, each free to answer from
// its own cache, and the flag is cleared once the new size is kept.
int CV7Folder::GetStorageSize()
{
    if (!IsDirty())
        return GetCachedSize();
    int size = CV7TreeNode::GetStorageSize();
    for (CV7TreeNode* child : m_children)
        size += child->GetStorageSize();
    SetCachedSize(size);
    ClearDirty();
    return size;
}

// Counts direct children only; a subfolder is one item whatever it holds.
std::string CV7Folder::GetDescription() const
{
    return platform::FormatC("%d folder items", static_cast<int>(m_children.size()));
}
