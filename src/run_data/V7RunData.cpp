#include "run_data/V7RunData.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7Substream.h"

#include <algorithm>
#include <limits>
#include <list>
#include <set>

namespace
{
std::atomic<int> g_instanceCount{0};
std::atomic<CV7RunData*> g_live{nullptr};
constexpr int kMaxStreamNameTries = 1000;
// Node IDs 10000 to 10100 are never handed out.
constexpr int kReservedFirst = 9999;
constexpr int kReservedLast = 10000;
constexpr int kAfterReserved = 10101;
} // namespace

CV7RunData::CV7RunData(const std::string& rootName, CKVXDoc* document)
    : m_changeLogs(this), m_clipboard(this), m_undo(this), m_pDocument(document), m_nInstance(++g_instanceCount)
{
    m_pRoot = std::make_unique<CV7Folder>(rootName, this);
}

CV7RunData::~CV7RunData()
{
    CV7RunData* self = this;
    g_live.compare_exchange_strong(self, nullptr);
    m_pRoot.reset();
}

void CV7RunData::SetLive(CV7RunData* runData) { g_live.store(runData); }

CV7RunData* CV7RunData::GetLive() { return g_live.load(); }

std::int64_t CV7RunData::GetTotalSize()
{
    // The substreams' ID lists grow from storing threads too. The store's own part locks for itself, so that
    // it can let storing threads in between its pieces.
    std::int64_t tree = 0;
    {
        const CStoreLock lock = m_store.Lock(__LINE__, "V7RunData");
        if (!lock.owns_lock())
            return 0;
        tree = m_pRoot->GetStorageSize();
    }
    return tree + m_store.GetTotalSize();
}

int CV7RunData::NextNodeID()
{
    // Every ID a node takes is handed out here or noted: the largest is known without a walk of the tree, which
    // a copy of a folder of 10,000 streams would otherwise take for each new node. Only once the largest ID
    // there is was taken is the tree asked, since that node may have gone.
    int largest = m_nLastNodeID;
    if (largest == std::numeric_limits<int>::max() && m_pRoot)
        largest = m_pRoot->GetMaxNodeID();
    if (largest == std::numeric_limits<int>::max())
        return LowestFreeNodeID();
    m_nLastNodeID = largest == kReservedFirst || largest == kReservedLast ? kAfterReserved : largest + 1;
    return m_nLastNodeID;
}

// A file may legally hold the largest ID there is; new nodes then take the lowest ID that no node has, above
// those handed out this way before.
int CV7RunData::LowestFreeNodeID()
{
    std::list<CV7TreeNode*> nodes;
    if (m_pRoot)
        m_pRoot->CollectNodes(nodes);
    std::set<int> used;
    for (const CV7TreeNode* node : nodes)
        used.insert(node->GetNodeID());
    int id = m_nLastFreeNodeID + 1;
    while (used.count(id) != 0 || (id >= kReservedLast && id < kAfterReserved))
        ++id;
    return m_nLastFreeNodeID = id;
}

CV7Folder* CV7RunData::FindOrCreateFolderPath(const std::string& path, int postNow)
{
    CV7Folder* folder = m_pRoot.get();
    for (const std::string& piece : SplitNodePath(path))
    {
        folder = folder->GetOrCreateSubfolder(piece, postNow);
        if (!folder)
            return nullptr;
    }
    return folder;
}

CTextElement* CV7RunData::AddTextElement(const std::string& streamName, const std::string& text, double time,
                                         int notify)
{
    if (time < 0.0)
        time = KivexApp().GetExperimentTime();
    return AddElementToTextStream(streamName, std::make_unique<CTextElement>(time, text, 1, nullptr), notify);
}

CTextElement* CV7RunData::AddElementToTextStream(const std::string& streamName, std::unique_ptr<CTextElement> element,
                                                 int notify)
{
    auto lock = m_store.Lock(__LINE__, "run_data\\V7RunData");
    if (!lock.owns_lock())
        return nullptr;
    CTextElement* text = element.get();
    const std::uint32_t id = text->GetID();
    if (!m_store.AddElement(std::move(element), 0))
        return nullptr;
    CV7TreeNode* node = m_pRoot->GetChild(streamName);
    for (int i = 1; node && !(node->IsSubstream() && static_cast<CV7Substream*>(node)->GetKind() == kTextKind); ++i)
    {
        if (i > kMaxStreamNameTries)
            return nullptr; // the element stays unlisted until the next save purges it
        node = m_pRoot->GetChild(platform::FormatC("%s %d", streamName.c_str(), i));
        if (!node)
        {
            node = new CV7Substream(platform::FormatC("%s %d", streamName.c_str(), i), kTextKind, this);
            std::unique_ptr<CV7TreeNode> owned(node);
            if (m_pRoot->AppendChild(owned, notify, 1) != NODE_OK)
                return nullptr;
        }
    }
    if (!node)
    {
        node = new CV7Substream(streamName, kTextKind, this);
        std::unique_ptr<CV7TreeNode> owned(node);
        if (m_pRoot->AppendChild(owned, notify, 1) != NODE_OK)
            return nullptr;
    }
    static_cast<CV7Substream*>(node)->AddElementID(id, notify, 0);
    return text;
}

bool CV7RunData::SetTextElementTime(std::uint32_t elementID, double time)
{
    // The element and the substreams it is resorted in may belong to the live document.
    const auto lock = m_store.Lock(__LINE__, "run_data\\V7RunData");
    if (!lock.owns_lock())
        return false;
    CStreamElement* element = m_store.GetElement(elementID);
    if (!element || element->GetType() != kTextKind)
        return false;
    static_cast<CTextElement*>(element)->SetTime(time);
    m_pRoot->ResortElement(elementID);
    return true;
}

int CV7RunData::RegisterWindow(HWND window)
{
    m_windows.insert(window);
    return static_cast<int>(m_windows.size());
}

void CV7RunData::BroadcastMessage1105(LPARAM context) { m_changeLogs.SendToAll(WM_RUN_DATA_1105, 0, context, true); }

void CV7RunData::TellDocumentRenamed() { m_changeLogs.SendToAll(WM_RUN_DATA_RENAMED, 0, 0, false); }

void CV7RunData::KeepElementForWindow(HWND window, std::uint32_t elementID)
{
    m_keptElements[window].insert(elementID);
}

void CV7RunData::CollectReferencedElementIDs(std::vector<std::uint32_t>& ids)
{
    m_pRoot->CollectElementIDs(ids);
    for (auto it = m_keptElements.begin(); it != m_keptElements.end();)
    {
        if (!platform::IsWindow(it->first))
        {
            it = m_keptElements.erase(it);
            continue;
        }
        ids.insert(ids.end(), it->second.begin(), it->second.end());
        ++it;
    }
    // What the clipboard and the undo history refer to must survive a save (an autosave above all), so that a
    // paste or an undo afterwards restores what it promises.
    m_clipboard.CollectElementIDs(ids);
    m_undo.CollectElementIDs(ids);
}

int CV7RunData::RemoveUnreferencedElements()
{
    std::vector<std::uint32_t> keep;
    CollectReferencedElementIDs(keep);
    std::sort(keep.begin(), keep.end());
    return m_store.RemoveElementsNotIn(keep);
}

void CV7RunData::CheckDuplicateIDs()
{
    // The IDs handed to the nodes while they were read were all overwritten by the stored ones: a repair
    // counts from the tree alone.
    m_nLastNodeID = m_pRoot->GetMaxNodeID();
    bool reported = false;
    for (bool repaired = true; repaired;)
    {
        repaired = false;
        std::list<CV7TreeNode*> nodes;
        m_pRoot->CollectNodes(nodes);
        std::set<int> seen;
        for (CV7TreeNode* node : nodes)
        {
            if (seen.insert(node->GetNodeID()).second)
                continue;
            if (!reported)
                KivexMessageBox("Found duplicate IDs in this file. Press OK to repair.");
            reported = true;
            node->SetNodeID(NextNodeID());
            repaired = true;
            break;
        }
    }
}
