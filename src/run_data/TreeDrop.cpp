#include "run_data/TreeDrop.h"

#include "platform/MessageBox.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <memory>

namespace
{
// Storing threads look their streams up in the live document's folders and add to them: the tree and the
// streams change under the store's lock.
CStoreLock LockStoreOf(const CV7TreeNode& node)
{
    return node.GetRunData()->GetStore().Lock(__LINE__, "run_data\\TreeDrop");
}

bool Combine(CV7Substream& dragged, CV7Substream& target, int postNow)
{
    bool combinable = false;
    {
        CStoreLock lock = LockStoreOf(target);
        combinable = lock.owns_lock() && target.CanCombineWith(dragged, &lock);
    }
    if (!combinable &&
        KivexMessageBox("These two streams appear to have been collected from different\nsignal sources. Combine "
                        "them anyway?",
                        MB_YESNO) == IDNO)
        return false;
    {
        CStoreLock lock = LockStoreOf(target);
        if (!lock.owns_lock())
            return false;
        int unlisted = 0;
        target.AddAllElementsOf(dragged, 0, postNow, &lock, &unlisted);
        // The dragged stream goes only once the target lists every one of its elements, in the same hold: what a
        // storing thread adds to it is listed in the target first.
        if (unlisted == 0)
        {
            delete &dragged; // broadcasts Delete Node and unlinks itself
            return true;
        }
    }
    KivexMessageBox("Error: Unable to insert the elements into the stream.", MB_OK);
    return false;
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

struct MoveResult
{
    bool moved;
    const char* refusal; // the box's text, or null
};

// With the store's lock held; shows no box.
MoveResult MoveHeld(CV7TreeNode* dragged, CV7TreeNode* target, int postNow)
{
    CV7Folder* destination = target->IsFolder() ? static_cast<CV7Folder*>(target) : target->GetParent();
    if (!destination)
    {
        KVX_INTERNAL_ERROR();
        return {false, nullptr};
    }
    if (dragged->IsFolder())
    {
        if (destination == dragged)
            return {true, nullptr};
        if (static_cast<CV7Folder*>(dragged)->HasDescendant(destination))
            return {false, nullptr};
    }
    CV7Folder* formerParent = dragged->GetParent();
    if (!formerParent || formerParent->ExtractChild(dragged, postNow) != 0)
        return {false, "Unable to remove the item from its current location."};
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
        return {true, nullptr};
    PutBack(node, *formerParent, postNow);
    return {false, result == NODE_NAME_IN_USE ? "There is already an item with that name in the selected folder."
                                              : "Drag/Drop operation failed."};
}

bool Move(CV7TreeNode* dragged, CV7TreeNode* target, int postNow)
{
    MoveResult result{false, nullptr};
    {
        const CStoreLock lock = LockStoreOf(*dragged);
        if (!lock.owns_lock())
            return false;
        result = MoveHeld(dragged, target, postNow);
    }
    if (result.refusal)
        KivexMessageBox(result.refusal, MB_OK);
    return result.moved;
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
