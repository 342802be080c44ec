/*
 * Steps through a subtree without recursion: a stack of levels, one for each open folder, holds
 * the iterator to that folder's next child, so the walk can stop after any node. First() starts
 * it, and Resume() rebuilds the iterators from the handles after a pause.
 */
#include "run_data/TreeWalk.h"

CTreeWalk::CTreeWalk(CV7TreeNode& top) : m_pTop(&top) {}

CV7TreeNode* CTreeWalk::First()
{
    m_levels.clear();
    m_nDepth = 0;
    m_current = CNodeHandle<CV7TreeNode>(m_pTop);
    return m_pTop;
}

CV7TreeNode* CTreeWalk::Next()
{
    CV7TreeNode* node = m_current.Get();
    if (!node)
        return nullptr;
    // A folder is opened only on the call after it was given, so children linked into it in
    // between are walked too.
    if (node->IsFolder())
    {
        auto* folder = static_cast<CV7Folder*>(node);
        m_levels.push_back(Level{folder, {}, folder->ChildBegin()});
    }
    while (!m_levels.empty())
    {
        Level& level = m_levels.back();
        if (level.next != level.folder->ChildEnd())
        {
            CV7TreeNode* child = *level.next++;
            level.last = CNodeHandle<CV7TreeNode>(child);
            m_current = level.last;
            m_nDepth = static_cast<int>(m_levels.size());
            return child;
        }
        m_levels.pop_back();
    }
    m_current.Reset();
    return nullptr;
}

bool CTreeWalk::Resume()
{
    // Between calls each level stands on the child it gave last.
    bool whole = static_cast<bool>(m_current);
    for (Level& level : m_levels)
    {
        CV7Folder* folder = level.folder.Get();
        CV7TreeNode* last = level.last.Get();
        const CV7Folder::Iterator at = folder && last ? folder->FindChildNode(last) : CV7Folder::Iterator();
        if (!folder || !last || at == folder->ChildEnd())
        {
            whole = false;
            break;
        }
        // The old iterator may point at an erased child, so it is made anew from the child given
        // last.
        level.next = std::next(at);
    }
    if (!whole)
    {
        m_levels.clear();
        m_current.Reset();
    }
    return whole;
}
