/*
 * Shows the folders and substreams of a run data tree and keeps the items in step with it.
 * ReadRows copies names and IDs under the store's lock, MakeItems builds items from those rows,
 * and FillTree puts them in place. Later changes arrive through m_ChangeLog as a window message
 * and are applied one by one by HandleChange. m_items maps each node to its item and must change
 * together with the widget. An item keeps its node's address for identification only; GetItemNode
 * checks it against the live tree before handing it out.
 */
#include "browser/V7TreeView.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserResource.h"
#include "platform/qt/QtStrings.h"
#include "run_data/TreeWalk.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXChildFrame.h"
#include "shell/KVXDoc.h"
#include "shell/RunDataContent.h"

#include <QAbstractItemDelegate>
#include <QMdiSubWindow>
#include <QStyle>

namespace
{
constexpr int kNodeRole = Qt::UserRole;
constexpr int kNodeIDRole = Qt::UserRole + 1;
// These colours carry no alpha value; QColor's constructor from QRgb ignores it and makes them
// opaque.
constexpr QRgb kLiveBackground = 0xFFFFFF;
constexpr QRgb kFileBackground = 0xC8C8C8;

// The address may belong to a node deleted since. Compare it or use it as a key, but do not read
// through it.
const CV7TreeNode* StoredNode(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<const CV7TreeNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}
} // namespace

// One table serves every view. An opener that was not installed is an empty function, so test it
// before the call, as AutoOpen does.
CV7TreeView::Openers& CV7TreeView::OpenersTable()
{
    static Openers openers;
    return openers;
}

void CV7TreeView::SetOpeners(Openers openers) { OpenersTable() = std::move(openers); }

void CV7TreeView::InstallAsDocumentView()
{
    CKVXChildFrame::SetViewFactory([](CKVXDoc* document, QWidget* frame) -> QWidget* {
        // A document whose content is not run data gets no view from this factory.
        auto* content = document ? dynamic_cast<CRunDataContent*>(document->GetContent()) : nullptr;
        return content ? new CV7TreeView(content->GetRunData(), document, frame) : nullptr;
    });
}

CV7TreeView::CV7TreeView(CV7RunData& runData, CKVXDoc* document, QWidget* parent)
    : QTreeWidget(parent), m_runData(runData), m_pDocument(document), m_hWnd(platform::RegisterWindow(this)),
      m_ChangeLog(m_hWnd)
{
    setObjectName("V7TreeView");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setMouseTracking(true);
    // Each icon is made once, not once per item.
    m_icons[kWaveformImage] = style()->standardIcon(QStyle::SP_FileIcon);
    m_icons[kTextImage] = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    m_icons[kFolderImage] = style()->standardIcon(QStyle::SP_DirIcon);
    // Qt sends itemChanged for changes made by code as well as by the user. m_bEditing lets only
    // label edits through to OnEndLabelEdit, along with whether the text could be converted
    // without loss.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_bEditing)
        {
            bool representable = true;
            const std::string text = platform::FromQString(item->text(0), &representable);
            OnEndLabelEdit(item, text, representable);
        }
    });
    // A cancelled edit leaves the label as it was and ends label editing.
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // The delegate commits the text before it closes the editor, so the handler above still
        // sees m_bEditing set for a confirmed edit.
        m_bEditing = false;
        if (QTreeWidgetItem* item = currentItem())
        {
            // Changing an item's flags raises itemChanged as well.
            QSignalBlocker block(this);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
    });
    OnInitialUpdate();
}

CV7TreeView::~CV7TreeView()
{
    // The log is a member and goes with the view, so the set must drop its pointer first. The
    // window handle is released after that, once no more changes are gathered for it.
    m_runData.GetChangeLogSet().Unregister(&m_ChangeLog);
    platform::UnregisterWindow(m_hWnd);
}

void CV7TreeView::OnInitialUpdate()
{
    // Listening before the tree is filled: a node a device thread adds meanwhile is then either in the tree or in
    // the log (and added once), and the log takes storing threads' changes only once its mask is set.
    m_ChangeLog.SetMask(kChangeMask);
    m_runData.GetChangeLogSet().Register(&m_ChangeLog);
    OnUpdate();
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(IsLiveDocument() ? kLiveBackground : kFileBackground));
    setPalette(colours);
}

void CV7TreeView::showEvent(QShowEvent* event)
{
    // The live document's window starts in the top-left corner of the main window's work area.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()); frame && !m_bShown && IsLiveDocument())
        frame->move(0, 0);
    // Set after the first showing, so a window the user has moved is not sent back to the corner
    // when it is shown again.
    m_bShown = true;
    QTreeWidget::showEvent(event);
}

bool CV7TreeView::IsLiveDocument() const { return m_pDocument && m_pDocument->IsLive(); }

void CV7TreeView::OnUpdate()
{
    QSignalBlocker block(this);
    clear();
    // clear deletes the items the map points to, so both are emptied together before refilling.
    m_items.clear();
    QTreeWidgetItem* root = FillTree(&m_runData.GetRootFolder(), nullptr, nullptr);
    if (root && root->childCount() > 0)
        scrollToItem(root->child(0));
    if (root)
        root->setExpanded(true);
}

// Builds the subtree of a node and inserts it behind "after". Without "after" it becomes the first
// child of the parent or, with no parent either, the last top-level item. Returns null when no
// rows could be read.
QTreeWidgetItem* CV7TreeView::FillTree(CV7TreeNode* node, QTreeWidgetItem* parent, QTreeWidgetItem* after)
{
    // Other kinds of node are turned away here because ImageOf casts whatever is not a folder to a
    // substream.
    if (!node || (!node->IsFolder() && !node->IsSubstream()))
    {
        KVX_INTERNAL_ERROR();
        return nullptr;
    }
    // Device threads add folders and streams to the live document while the tree is read: its names and IDs are
    // read under the store's lock in pieces, and the items made with the lock let go.
    const std::vector<Row> rows = ReadRows(*node);
    QTreeWidgetItem* top = MakeItems(rows);
    if (!top)
        return nullptr;
    QSignalBlocker block(this);
    // With children A and B and "after" set to A, the index is 0 + 1 and the new item lands
    // between them.
    if (parent)
        parent->insertChild(after ? parent->indexOfChild(after) + 1 : 0, top);
    else
        insertTopLevelItem(after ? indexOfTopLevelItem(after) + 1 : topLevelItemCount(), top);
    return top;
}

// The rows come in tree order, each folder before its contents, with the depth below the starting
// node. If the lock is not obtained the result is empty.
std::vector<CV7TreeView::Row> CV7TreeView::ReadRows(CV7TreeNode& top) const
{
    std::vector<Row> rows;
    CStoreLock lock = LockStore();
    if (!lock.owns_lock())
        return rows;
    CTreeWalk walk(top);
    for (CV7TreeNode* node = walk.First(); node; node = walk.Next())
    {
        rows.push_back(Row{node, node->GetNodeID(), node->GetName(), ImageOf(*node), walk.Depth()});
        // The lock is offered to waiting storers after every kRowsPerHold rows. Only if they were
        // let in can the tree have changed, so only then is the walk asked to resume.
        if (rows.size() % kRowsPerHold == 0 && CV7Stream::LetStorersIn(lock) && !walk.Resume())
            break; // a folder on the way went: its deletion comes as a change
    }
    return rows;
}

// Touches no node, only the copied rows, so it needs no lock. The first row must have depth 0, and
// a later one may be at most one deeper than the row before it.
QTreeWidgetItem* CV7TreeView::MakeItems(const std::vector<Row>& rows)
{
    // Items outside the control cost no notice of the model per text, data and icon set.
    std::vector<QTreeWidgetItem*> open;
    for (const Row& row : rows)
    {
        auto* item = new QTreeWidgetItem;
        item->setText(0, platform::ToQString(row.name));
        item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(row.node)));
        item->setData(0, kNodeIDRole, row.id);
        item->setIcon(0, m_icons[row.image]);
        m_items[row.node] = item;
        // "open" holds the path from the top to the latest item. For depths 0, 1, 2, 1 the fourth
        // row cuts the path from three items to one, so it becomes a child of the top and a
        // sibling of the second row.
        open.resize(row.depth);
        if (row.depth > 0)
            open.back()->addChild(item);
        open.push_back(item);
    }
    return open.empty() ? nullptr : open.front();
}

int CV7TreeView::ImageOf(const CV7TreeNode& node)
{
    if (node.IsFolder())
        return kFolderImage;
    return static_cast<const CV7Substream&>(node).GetKind() == kWaveformKind ? kWaveformImage : kTextImage;
}

// The address serves only as a key, so null or a deleted node may be asked for; one without an
// item gives null.
QTreeWidgetItem* CV7TreeView::FindItemOfNode(const CV7TreeNode* node) const
{
    const auto it = m_items.find(node);
    return it == m_items.end() ? nullptr : it->second;
}

QTreeWidgetItem* CV7TreeView::SelectNode(CV7TreeNode* node)
{
    QTreeWidgetItem* item = FindItemOfNode(node);
    if (item)
    {
        scrollToItem(item);
        setCurrentItem(item);
    }
    return item;
}

// A null item stands for the current one. The node is looked up by its ID and must also have the
// stored address, so an item whose node has gone gives null.
CV7TreeNode* CV7TreeView::GetItemNode(QTreeWidgetItem* item) const
{
    if (!item)
        item = currentItem();
    const CV7TreeNode* stored = StoredNode(item);
    if (!stored)
        return nullptr;
    // Only a node still in the tree is read; storing threads add to the live document's folders meanwhile.
    const CStoreLock lock = LockStore();
    if (!lock.owns_lock())
        return nullptr;
    CV7TreeNode* node = m_runData.GetRootFolder().FindNodeByID(item->data(0, kNodeIDRole).toInt());
    return node == stored ? node : nullptr;
}

// Takes the whole subtree out of the map. An entry left behind would point to a deleted item, and
// a new node at the same address would be taken for the old one.
void CV7TreeView::Forget(QTreeWidgetItem* item)
{
    m_items.erase(StoredNode(item));
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
}

void CV7TreeView::RemoveItem(QTreeWidgetItem* item)
{
    if (item == m_hDragItem)
        m_hDragItem = nullptr;
    if (item == m_hDropTarget)
        m_hDropTarget = nullptr;
    // Forget reads the item and its children, so it must come before the delete, which destroys
    // the children too.
    Forget(item);
    delete item;
}

LRESULT CV7TreeView::OnWindowMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_DOC_CHANGES)
        OnDocChanges();
    else if (message == WM_TREE_SHOW_NODE)
    {
        if (QTreeWidgetItem* item = FindItemOfNode(reinterpret_cast<const CV7TreeNode*>(wParam)))
            scrollToItem(item);
        // Answers 1 whether or not the node has an item.
        return 1;
    }
    return 0;
}

void CV7TreeView::OnDocChanges()
{
    const std::deque<CDocChange> changes = m_ChangeLog.TakeChanges();
    if (changes.empty())
        return;
    // One redraw for the whole batch, however many changes it holds.
    setUpdatesEnabled(false);
    // The order of the log matters: an inserted node may name as its predecessor one that an
    // earlier change of the same batch added.
    for (const CDocChange& change : changes)
        HandleChange(change);
    setUpdatesEnabled(true);
    ++m_nRefreshes;
    if (auto* frame = qobject_cast<CKVXChildFrame*>(parentWidget()))
        frame->UpdateTitle();
}

void CV7TreeView::HandleChange(const CDocChange& change)
{
    switch (static_cast<DocChangeType>(change.GetType()))
    {
    case DocChangeType::RenameNode:
        if (QTreeWidgetItem* item = FindItemOfNode(change.GetNode1()))
        {
            QSignalBlocker block(this);
            item->setText(0, platform::ToQString(change.GetNode1()->GetName()));
        }
        break;
    case DocChangeType::DeleteNode:
    case DocChangeType::ExtractNode:
        // The node may no longer exist, so its address is used only to find the item.
        if (QTreeWidgetItem* item = FindItemOfNode(change.GetNode1()))
            RemoveItem(item);
        break;
    case DocChangeType::InsertNode: OnInsertNode(change.GetNode1(), change.GetNode2()); break;
    case DocChangeType::SortFolder: OnSortFolder(change.GetNode1()); break;
    default: break;
    }
}

void CV7TreeView::OnInsertNode(CV7TreeNode* node, CV7TreeNode* predecessor)
{
    // A node may already have come in with a refill or with its folder's subtree. It is then not
    // added twice, but it is still opened if its settings ask for it.
    if (!FindItemOfNode(node))
    {
        QTreeWidgetItem* before = FindItemOfNode(predecessor);
        // A null predecessor ends here too, before it is read below.
        if (!before)
            return;
        QTreeWidgetItem* item = nullptr;
        // The predecessor is either the folder that holds the node or the sibling before it. As a
        // sibling can itself be a folder, the node's parent decides which.
        if (predecessor->IsFolder() && node->GetParent() == predecessor)
            item = FillTree(node, before, nullptr); // first in its folder
        else
            item = FillTree(node, before->parent(), before);
        if (item)
            setCurrentItem(item);
    }
    AutoOpen(node);
}

// Opens a substream whose settings ask for it and brings its item into view. Folders are left
// alone, and the cast relies on that test.
void CV7TreeView::AutoOpen(CV7TreeNode* node)
{
    if (!node->IsSubstream() || !static_cast<CV7Substream*>(node)->GetDisplaySettings().m_bAutoOpen)
        return;
    if (OpenersTable().browse)
        OpenersTable().browse(m_runData, node);
    if (QTreeWidgetItem* item = FindItemOfNode(node))
        scrollToItem(item);
}

void CV7TreeView::OnSortFolder(CV7TreeNode* folder)
{
    // The root has no parent item to be put back under, so the whole tree is refilled.
    if (folder == &m_runData.GetRootFolder())
    {
        OnUpdate();
        return;
    }
    QTreeWidgetItem* item = FindItemOfNode(folder);
    if (!item || !item->parent())
        return;
    QTreeWidgetItem* parent = item->parent();
    // Position and expansion are read before RemoveItem deletes the item. For index 2, child 1 is
    // still the previous sibling afterwards, and FillTree inserts behind it at 2; for index 0 the
    // null puts it first.
    const int index = parent->indexOfChild(item);
    const bool expanded = item->isExpanded();
    RemoveItem(item);
    QTreeWidgetItem* refilled = FillTree(folder, parent, index > 0 ? parent->child(index - 1) : nullptr);
    // The refilled items are new and start collapsed, so the folder's own state is put back here.
    if (refilled)
        refilled->setExpanded(expanded);
}
