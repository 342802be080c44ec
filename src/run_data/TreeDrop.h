// Dragging one node of the run-data tree onto another: moving it into (or next to) the target, or combining two
// substreams of the same kind. The only place where nodes change parents interactively.
#pragma once

#include <functional>

class CV7TreeNode;

// What the user wants after dropping one substream on another of the same kind.
enum class DropAction
{
    Cancel,
    Move,
    Combine,
};

// Asked only for a substream dropped on a substream; the window supplies its move-or-combine dialog.
using DropActionChooser = std::function<DropAction()>;

// True when the drop was carried out, false when it was refused or cancelled (the tree is unchanged then, except
// that a node its new folder refuses returns first into its former folder). A drop onto the dragged node itself
// or onto a node of another run data is refused: combining a substream with itself, or with a store that does
// not hold its elements, would lose the elements instead of moving them.
bool DropOnto(CV7TreeNode* dragged, CV7TreeNode* target, int postNow, const DropActionChooser& chooseAction);
