// A depth-first walk of a subtree in the tree's order (each folder before its children) that a long reader can
// pause to let go of the store's lock: once the lock is taken again, Resume() finds its place by node handles.
// UI thread, with the store's lock held for every call but the constructor.
#pragma once

#include "run_data/NodeHandle.h"
#include "run_data/V7Folder.h"

#include <vector>

class CTreeWalk
{
public:
    explicit CTreeWalk(CV7TreeNode& top);

    // The top node.
    CV7TreeNode* First();
    // The node after the last one given, or null past the end.
    CV7TreeNode* Next();
    // The depth of the node last given: 0 for the top, 1 for its children.
    int Depth() const { return m_nDepth; }
    // After the lock was let go and taken again: false when a folder on the way, or a node the walk stands on,
    // went or was moved meanwhile (the walk then ends).
    bool Resume();

private:
    struct Level
    {
        CNodeHandle<CV7Folder> folder;
        CNodeHandle<CV7TreeNode> last; // the child given last
        CV7Folder::Iterator next;
    };

    CV7TreeNode* m_pTop;
    CNodeHandle<CV7TreeNode> m_current;
    std::vector<Level> m_levels;
    int m_nDepth = 0;
};
