/*
 * Checks, trims, compares and splits node names, and carries out what tree nodes share: IDs,
 * paths, renaming and destruction. The constructor trims the name and keeps it even when it breaks
 * a rule, leaving the verdict in the name status, while Rename refuses such a name and changes
 * nothing. A rename or destruction is broadcast through the run data, unless notifications are off
 * or the node has no run data.
 */
#include "run_data/V7TreeNode.h"

#include "run_data/DocChange.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "app_core/KivexApp.h"

#include <strings.h>

bool IsValidNodeName(const std::string& name)
{
    return name.find_first_of(kForbiddenNodeNameChars) == std::string::npos;
}

bool IsValidNodeNameLength(const std::string& name)
{
    return !name.empty() && name.size() <= static_cast<std::size_t>(kMaxNodeNameLength);
}

std::string TrimNodeName(const std::string& name)
{
    const std::size_t first = name.find_first_not_of(' ');
    // A name of blanks only comes back empty; without this test substr would throw on npos.
    if (first == std::string::npos)
        return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

int CompareNodeNames(const std::string& a, const std::string& b)
{
    return strcasecmp(TrimNodeName(a).c_str(), TrimNodeName(b).c_str());
}

std::string SanitizeNodeName(const std::string& name)
{
    std::string clean = name;
    for (char& c : clean)
        if (std::string_view(kForbiddenNodeNameChars).find(c) != std::string_view::npos)
            c = ' ';
    return clean;
}

std::list<std::string> SplitNodePath(const std::string& path)
{
    std::list<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size())
    {
        // Without a further separator the piece runs to the end. "\a\\b" gives "a" and "b": the
        // pieces found at 0 and 3 are empty.
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

namespace
{
int NameStatus(const std::string& name)
{
    if (!IsValidNodeName(name))
        return NODE_BAD_CHARACTER;
    return IsValidNodeNameLength(name) ? NODE_OK : NODE_BAD_LENGTH;
}
} // namespace

CV7TreeNode::CV7TreeNode(const std::string& name, CV7RunData* owner)
    : m_pRunData(owner), m_strName(TrimNodeName(name))
{
    m_nNameStatus = NameStatus(m_strName);
    if (!owner)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_nNodeID = owner->NextNodeID();
}

void CV7TreeNode::SetNodeID(int id)
{
    m_nNodeID = id;
    if (m_pRunData)
        m_pRunData->NoteNodeID(id);
}

CV7TreeNode::~CV7TreeNode()
{
    // Handles must read as absent before the broadcast, or a listener could follow one to a
    // half-destroyed node.
    ReleaseHandles();
    if (!m_nNoNotify && m_pRunData)
        m_pRunData->GetChangeLogSet().Broadcast(1, CDocChange(DocChangeType::DeleteNode, this, nullptr, 0));
    if (m_pParent)
        m_pParent->ExtractChild(this, 1);
}

int CV7TreeNode::GetStorageSize()
{
    return static_cast<int>(m_strText.size() + m_strName.size());
}

std::string CV7TreeNode::GetPath() const
{
    if (!m_pParent)
        return {};
    // The topmost node adds nothing, so a child "A" of the root has the path "\A".
    return m_pParent->GetPath() + "\\" + m_strName;
}

int CV7TreeNode::Rename(const std::string& newName, int postNow)
{
    if (!IsValidNodeName(newName))
        return NODE_BAD_CHARACTER;
    // Blanks alone would leave an empty name once trimmed.
    if (!IsValidNodeNameLength(newName) || TrimNodeName(newName).empty())
        return NODE_BAD_LENGTH;
    if (m_pParent)
    {
        CV7TreeNode* sibling = m_pParent->GetChild(newName);
        // Finding the node itself is no clash, so it can be given its present name again.
        if (sibling && sibling != this)
            return NODE_NAME_IN_USE;
    }
    m_strName = TrimNodeName(newName);
    if (!m_nNoNotify && m_pRunData)
        m_pRunData->GetChangeLogSet().Broadcast(postNow,
                                                CDocChange(DocChangeType::RenameNode, this, nullptr, 0));
    SetDirty();
    return NODE_OK;
}
