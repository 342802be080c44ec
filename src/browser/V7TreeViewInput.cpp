// The tree view's context menus, mouse, keyboard and drag and drop.
#include "app_core/KivexApp.h"
#include "browser/BrowserResource.h"
#include "browser/SelectMoveAction.h"
#include "browser/V7TreeView.h"
#include "run_data/NodeHandle.h"
#include "run_data/RunDataHost.h"
#include "run_data/StreamElement.h"
#include "run_data/TreeDrop.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/V7UndoManager.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace
{
constexpr double kDescriptionSeconds = 1.0;

void AddCommand(QMenu* menu, const CV7TreeView& view, const char* text, int id)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setEnabled(view.IsCommandEnabled(id));
}

void AddNewMenu(QMenu* menu, const CV7TreeView& view)
{
    QMenu* submenu = menu->addMenu("New");
    AddCommand(submenu, view, "Folder", ID_NEW_FOLDER);
    AddCommand(submenu, view, "Text Stream", ID_NEW_TEXT_STREAM);
    AddCommand(submenu, view, "Waveform Stream", ID_NEW_WAVEFORM_STREAM);
}

void FillFolderMenu(QMenu* menu, const CV7TreeView& view, bool root)
{
    AddNewMenu(menu, view);
    AddCommand(menu, view, "Browse", ID_NODE_BROWSE);
    AddCommand(menu, view, "Import Waveforms from CSV file...", ID_IMPORT_WAVEFORMS_CSV);
    if (root)
    {
        AddCommand(menu, view, "Sort", ID_NODE_SORT);
        AddCommand(menu, view, "Properties...", ID_NODE_PROPERTIES);
        return;
    }
    AddCommand(menu, view, "Delete", ID_NODE_DELETE);
    AddCommand(menu, view, "Rename", ID_NODE_RENAME);
    AddCommand(menu, view, "Sort", ID_NODE_SORT);
    AddCommand(menu, view, "Create a Duplicate of this Folder", ID_NODE_DUPLICATE);
    AddCommand(menu->addMenu("Edit"), view, "Paste\tCtrl+V", ID_EDIT_PASTE);
}

void FillSubstreamMenu(QMenu* menu, const CV7TreeView& view, bool waveform)
{
    AddNewMenu(menu, view);
    AddCommand(menu, view, "Browse", ID_NODE_BROWSE);
    QMenu* edit = menu->addMenu("Edit");
    AddCommand(edit, view, "Cut\tCtrl+X", ID_EDIT_CUT);
    AddCommand(edit, view, "Copy\tCtrl+C", ID_EDIT_COPY);
    AddCommand(edit, view, "Paste\tCtrl+V", ID_EDIT_PASTE);
    AddCommand(menu, view, "Copy to Excel...", ID_COPY_TO_EXCEL);
    AddCommand(menu, view, "Create a Duplicate of this Substream", ID_NODE_DUPLICATE);
    if (waveform)
        AddCommand(menu, view, "Create Empty Waveform Stream", ID_NEW_WAVEFORM_STREAM);
    else
        AddCommand(menu, view, "Create Empty Text Stream", ID_NEW_TEXT_STREAM);
    AddCommand(menu, view, "Delete", ID_NODE_DELETE);
    AddCommand(menu, view, "Rename", ID_NODE_RENAME);
    AddCommand(menu, view, "Set Display Properties...", ID_NODE_PROPERTIES);
    if (!waveform)
        return;
    QMenu* classify = menu->addMenu("Classify/Sort");
    AddCommand(classify, view, "Manual Classification...", ID_MANUAL_CLASSIFICATION);
    AddCommand(classify, view, "Cross Correlation...", ID_CROSS_CORRELATION);
    AddCommand(classify, view, "Forster-Handwerker Classification...", ID_FH_CLASSIFICATION);
    AddCommand(classify, view, "Window Discrimination...", ID_WINDOW_DISCRIMINATION);
}
} // namespace

QMenu* CV7TreeView::MakeContextMenu(CV7TreeNode* node, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (node->IsFolder())
    {
        const bool root = node->GetParent() == nullptr;
        menu->setObjectName(QString::number(root ? IDR_ROOT_FOLDER_MENU : IDR_FOLDER_MENU));
        FillFolderMenu(menu, *this, root);
    }
    else
    {
        const bool waveform = static_cast<CV7Substream*>(node)->GetKind() == kWaveformKind;
        menu->setObjectName(QString::number(waveform ? IDR_WAVEFORM_STREAM_MENU : IDR_TEXT_STREAM_MENU));
        FillSubstreamMenu(menu, *this, waveform);
    }
    return menu;
}

void CV7TreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Opens a browser instead of expanding or collapsing the folder.
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint()))
    {
        setCurrentItem(item); // the double-click's first press selects it
        OnBrowse();
    }
    event->accept();
}

void CV7TreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
    {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    CV7TreeNode* node = GetItemNode(item);
    if (!node)
        return;
    setCurrentItem(item);
    // The menu's event loop may outlive the view (its document closed meanwhile), and the chosen action goes
    // with its menu: the command is read from the action while both still exist.
    const QPointer<CV7TreeView> self(this);
    const CNodeHandle<CV7TreeNode> target(node);
    QPointer<QMenu> menu = MakeContextMenu(node, this);
    QAction* chosen = menu->exec(event->globalPosition().toPoint());
    if (!self || !menu)
        return;
    const int command = chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
    delete menu;
    // While the menu was open the tree may have changed (a recording adds streams, a node went): the command acts
    // on the node the menu was made for, or on none.
    QTreeWidgetItem* targetItem = target.Get() ? FindItemOfNode(target.Get()) : nullptr;
    if (command == 0 || !targetItem)
        return;
    setCurrentItem(targetItem);
    OnCommand(command);
}

void CV7TreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (CV7TreeNode* node = GetItemNode(itemAt(event->position().toPoint())); node && !m_hDragItem)
    {
        // A substream of the live document may be growing: its description reads it under the store's lock.
        CV7RunData* runData = node->GetRunData();
        const CStoreLock lock = runData ? runData->GetStore().Lock(__LINE__, "V7TreeView") : CStoreLock();
        if (lock.owns_lock())
            RunDataHost().ShowElementInfo(node->GetDescription(), kDescriptionSeconds);
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CV7TreeView::keyPressEvent(QKeyEvent* event)
{
    // Copy and Paste act on nodes; the control's own copy of the item text must not run.
    if (event->matches(QKeySequence::Copy))
    {
        OnCommand(ID_EDIT_COPY);
        return;
    }
    if (event->matches(QKeySequence::Paste))
    {
        OnCommand(ID_EDIT_PASTE);
        return;
    }
    // Undo and Redo act on the run data's edit history, which the tree shares with the document's browsers.
    const bool redo =
        event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
    if (event->matches(QKeySequence::Undo) || redo)
    {
        CV7UndoManager& undo = m_runData.GetUndoManager();
        redo ? undo.Redo() : undo.Undo();
        return;
    }
    // The Delete key works also in the live document, where the menu's "Delete" is disabled.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
        OnDelete();
    QTreeWidget::keyPressEvent(event);
}

void CV7TreeView::startDrag(Qt::DropActions actions)
{
    QTreeWidgetItem* item = currentItem();
    // The root folder stays where it is.
    if (!item || !item->parent())
        return;
    m_hDragItem = item;
    m_hDropTarget = nullptr;
    QTreeWidget::startDrag(actions);
    m_hDragItem = nullptr;
    m_hDropTarget = nullptr;
}

void CV7TreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeWidget::dragMoveEvent(event);
    QTreeWidgetItem* over = itemAt(event->position().toPoint());
    if (over)
        m_hDropTarget = GetItemNode(over) == GetItemNode(m_hDragItem) ? nullptr : over;
    event->acceptProposedAction();
}

void CV7TreeView::dropEvent(QDropEvent* event)
{
    // The run data moves the node; the tree follows through its change log, never by the control's own move.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    QTreeWidgetItem* over = itemAt(event->position().toPoint());
    QTreeWidgetItem* target = over ? over : m_hDropTarget;
    if (m_hDragItem && target && target != m_hDragItem)
        DropItem(m_hDragItem, target);
}

bool CV7TreeView::DropItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    CV7TreeNode* draggedNode = GetItemNode(dragged);
    CV7TreeNode* targetNode = GetItemNode(target);
    if (!draggedNode || !targetNode || !draggedNode->GetParent())
        return false;
    return DropOnto(draggedNode, targetNode, 1, [this] { return CSelectMoveAction::Ask(this); });
}
