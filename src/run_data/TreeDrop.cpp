#include "run_data/TreeDrop.h"

#include "platform/MessageBox.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <memory>

namespace
{
bool ListsAllOf(const CV7Substream& target, const CV7Substream& source)
{
    const auto& ids = source.GetElementIDs();
    return std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return target.IndexOfElementID(id) >= 0; });
}

CStoreLock LockStoreOf(const CV7Substream& stream)
{
    return stream.GetRunData()->GetStore().Lock(__LINE__, "run_data\\TreeDrop");
}

bool Combine(CV7Substream& dragged, CV7Substream& target, int postNow)
{
    bool combinable = false;
    {
        // Both streams are read under the store's lock: storing threads add to a live document's streams.
        const CStoreLock lock = LockStoreOf(target);
        combinable = target.CanCombineWith(dragged);
    }
    if (!combinable &&
        KivexMessageBox("These two streams appear to have been collected from different\nsignal sources. Combine "
                        "them anyway?",
                        MB_YESNO) == IDNO)
        return false;
    bool listed = false;
    {
        const CStoreLock lock = LockStoreOf(target);
        target.AddAllElementsOf(dragged, 0, postNow);
        // The dragged stream goes only once the target lists every one of its elements.
        listed = ListsAllOf(target, dragged);
    }
    if (!listed)
    {
        KivexMessageBox("Error: Unable to insert the elements into the stream.", MB_OK);
        return false;
    }
    delete &dragged; // broadcasts Delete Node and unlinks itself
    return true;
}

// Puts a refused node back, first in its former folder.
void PutBack(std::unique_ptr<CV7TreeNode>& node, CV7Folder& formerParent, int postNow)
{
    if (formerParent.AppendChild(node, postNow, 0) != NODE_OK)
    {
        KVX_INTERNAL_ERROR();
        formerParent.InsertChild(node, formerParent.ChildEnd(), postNow, 0); // last resort: never leave it unlinked
    }
}

bool Move(CV7TreeNode* dragged, CV7TreeNode* target, int postNow)
{
    CV7Folder* destination = target->IsFolder() ? static_cast<CV7Folder*>(target) : target->GetParent();
    if (!destination)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (dragged->IsFolder())
    {
        if (destination == dragged)
            return true;
        if (static_cast<CV7Folder*>(dragged)->HasDescendant(destination))
            return false;
    }
    CV7Folder* formerParent = dragged->GetParent();
    if (!formerParent || formerParent->ExtractChild(dragged, postNow) != 0)
    {
        KivexMessageBox("Unable to remove the item from its current location.", MB_OK);
        return false;
    }
    std::unique_ptr<CV7TreeNode> node(dragged);
    auto position = destination->ChildBegin();
    if (target != destination)
    {
        position = destination->FindChildNode(target);
        if (position == destination->ChildEnd())
            KVX_INTERNAL_ERROR(); // the target's parent must hold it; the node goes last then
        else
            ++position;
    }
    const int result = destination->InsertChild(node, position, postNow, 0);
    if (result == NODE_OK)
        return true;
    KivexMessageBox(result == NODE_NAME_IN_USE ? "There is already an item with that name in the selected folder."
                                               : "Drag/Drop operation failed.",
                    MB_OK);
    PutBack(node, *formerParent, postNow);
    return false;
}
} // namespace

bool DropOnto(CV7TreeNode* dragged, CV7TreeNode* target, int postNow, const DropActionChooser& chooseAction)
{
    if (!dragged || !target)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (dragged == target || dragged->GetRunData() != target->GetRunData())
        return false;
    if (dragged->IsSubstream() && target->IsSubstream())
    {
        auto* draggedStream = static_cast<CV7Substream*>(dragged);
        auto* targetStream = static_cast<CV7Substream*>(target);
        if (draggedStream->GetKind() != targetStream->GetKind())
            return false;
        const DropAction action = chooseAction ? chooseAction() : DropAction::Cancel;
        if (action == DropAction::Cancel)
            return false;
        if (action == DropAction::Combine)
            return Combine(*draggedStream, *targetStream, postNow);
    }
    return Move(dragged, target, postNow);
}
