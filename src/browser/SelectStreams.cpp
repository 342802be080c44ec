/*
 * Fills a tree with tick boxes from a run data's folders and substreams and gives the caller the
 * substreams left ticked on OK. The first show drives the work: node data is copied into rows
 * under the store's lock, then tree items are built from the rows with the lock released. Each
 * item carries an index into m_nodes instead of a node pointer, so a node deleted while the dialog
 * is open is noticed when the ticks are collected. The caller sets the run data, filter and ticked
 * nodes before the first show; Cancel leaves m_Selected as it came in.
 */
#include "browser/SelectStreams.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamElement.h"
#include "run_data/TreeWalk.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unordered_set>

namespace
{
constexpr int kChooserNodeRole = Qt::UserRole; // the index of the item's node in m_nodes
constexpr int kChooserSubstreamRole = Qt::UserRole + 1;

bool IsSubstreamItem(const QTreeWidgetItem* item) { return item && item->data(0, kChooserSubstreamRole).toBool(); }
} // namespace

// The name and flags are copies, so MakeItems can work without touching the node; the handle goes
// on to m_nodes.
struct CSelectStreams::Row
{
    CNodeHandle<CV7TreeNode> node;
    std::string name;
    QStyle::StandardPixmap icon;
    bool substream;
    bool ticked;
    int depth;
};

CSelectStreams::CSelectStreams(const std::string& prompt, QWidget* parent)
    : QDialog(parent), m_strPrompt(prompt), m_pTree(platform::WithId(new QTreeWidget(this), IDC_STREAM_TREE))
{
    setObjectName(platform::ControlName(IDD_SELECT_STREAMS));
    setWindowTitle("Select Streams to Plot");
    m_pTree->setHeaderHidden(true);
    m_pTree->setDragDropMode(QAbstractItemView::NoDragDrop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(1));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectStreams::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectStreams::reject);
    layout->addWidget(buttons);
    // The box changes with the click itself: the folder's substreams follow once the click is done.
    connect(m_pTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { QTimer::singleShot(0, this, [this, item] { OnItemClicked(item); }); });
}

// Qt sends this event at every show; OnInitDialog ignores the repeats. The tree is filled before
// the base class handles the event.
void CSelectStreams::showEvent(QShowEvent* event)
{
    OnInitDialog();
    QDialog::showEvent(event);
}

void CSelectStreams::OnInitDialog()
{
    if (m_bInitialised)
        return;
    // Set ahead of the checks below: a first show without run data is reported once and not tried
    // again.
    m_bInitialised = true;
    if (!m_strPrompt.empty())
        setWindowTitle(platform::ToQString(m_strPrompt));
    if (!m_pRunData)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    QTreeWidgetItem* top = MakeItems(ReadRows());
    if (!top)
        return;
    m_pTree->addTopLevelItem(top);
    // The ticked streams are shown in their folders.
    std::vector<QTreeWidgetItem*> items{top};
    // Breadth-first: items grows while the loop walks it, so the loop goes by index, as an
    // iterator would be invalidated.
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        QTreeWidgetItem* item = items[i];
        for (int k = 0; k < item->childCount(); ++k)
            items.push_back(item->child(k));
        // The climb ends at the first expanded folder, because the climb that expanded it has
        // dealt with its ancestors too.
        if (item->checkState(0) == Qt::Checked)
            for (QTreeWidgetItem* up = item->parent(); up && !up->isExpanded(); up = up->parent())
                up->setExpanded(true);
    }
    if (top->childCount() > 0)
        m_pTree->scrollToItem(top->child(0));
}

std::vector<CSelectStreams::Row> CSelectStreams::ReadRows() const
{
    std::vector<Row> rows;
    // The caller's pointers are only compared with the nodes met on the walk, not followed. A
    // ticked node that the filter hides gets no row, so it is gone from m_Selected after OK.
    const std::unordered_set<const CV7TreeNode*> ticked(m_Selected.begin(), m_Selected.end());
    CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "SelectStreams");
    // Without the lock there are no rows; MakeItems then returns null and the tree stays empty.
    if (!lock.owns_lock())
        return rows;
    CTreeWalk walk(m_pRunData->GetRootFolder());
    std::size_t read = 0;
    for (CV7TreeNode* node = walk.First(); node; node = walk.Next())
    {
        // Storing threads get their chance at nodes 256, 512 and so on. If the walk can't resume
        // after that, the rows read so far are the result.
        if (++read % kRowsPerHold == 0 && CV7Stream::LetStorersIn(lock) && !walk.Resume())
            break; // a folder on the way went
        QStyle::StandardPixmap icon = QStyle::SP_DirIcon;
        if (node->IsSubstream())
        {
            // A filter of 1 lists text and drops waveforms, 2 does the reverse, and the default
            // 0xFFFF lists both. A substream of neither kind passes whatever the filter.
            const int kind = static_cast<CV7Substream*>(node)->GetKind();
            if ((kind == kWaveformKind && !(m_nKindFilter & kListWaveforms)) ||
                (kind == kTextKind && !(m_nKindFilter & kListText)))
                continue;
            icon = kind == kWaveformKind ? QStyle::SP_FileIcon : QStyle::SP_FileDialogDetailedView;
        }
        else if (!node->IsFolder())
        {
            KVX_INTERNAL_ERROR();
            continue;
        }
        rows.push_back(Row{node, node->GetName(), icon, node->IsSubstream(), ticked.count(node) > 0, walk.Depth()});
    }
    return rows;
}

// Relies on rows in tree order: open holds the path from the root to the item made last, so depth
// alone tells a row's parent.
QTreeWidgetItem* CSelectStreams::MakeItems(const std::vector<Row>& rows)
{
    // Items outside the control cost no notice of the model per text, data and tick set.
    std::vector<QTreeWidgetItem*> open;
    for (const Row& row : rows)
    {
        auto* item = new QTreeWidgetItem;
        item->setText(0, platform::ToQString(row.name));
        item->setIcon(0, Icon(row.icon));
        item->setData(0, kChooserNodeRole, static_cast<int>(m_nodes.size()));
        item->setData(0, kChooserSubstreamRole, row.substream);
        m_nodes.push_back(row.node);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.ticked ? Qt::Checked : Qt::Unchecked);
        // Cuts the path back to the new item's parent. After items at depths 0, 1 and 2 the path
        // holds three; a row of depth 1 shrinks it to the root, which takes the item as its child.
        open.resize(static_cast<std::size_t>(row.depth));
        if (row.depth > 0)
            open.back()->addChild(item);
        open.push_back(item);
    }
    return open.empty() ? nullptr : open.front();
}

const QIcon& CSelectStreams::Icon(QStyle::StandardPixmap icon)
{
    // Each icon is made once: a folder of thousands of streams would make it again for every one.
    auto made = m_icons.find(icon);
    if (made == m_icons.end())
        made = m_icons.emplace(icon, style()->standardIcon(icon)).first;
    // The reference stays valid while more icons are added, as std::map doesn't move its entries.
    return made->second;
}

void CSelectStreams::OnItemClicked(QTreeWidgetItem* item)
{
    // Subfolders and their contents keep their ticks; a click on a substream affects that one
    // alone.
    if (!item || IsSubstreamItem(item))
        return;
    for (int i = 0; i < item->childCount(); ++i)
        if (IsSubstreamItem(item->child(i)))
            item->child(i)->setCheckState(0, item->checkState(0));
}

// Visits an item before its children, which yields tree order. A folder's own tick is not
// collected; a node deleted meanwhile gives a null handle and is left out.
void CSelectStreams::CollectTicked(QTreeWidgetItem* item)
{
    if (IsSubstreamItem(item) && item->checkState(0) == Qt::Checked)
        if (CV7TreeNode* node = m_nodes[item->data(0, kChooserNodeRole).toUInt()].Get())
            m_Selected.push_back(node);
    for (int i = 0; i < item->childCount(); ++i)
        CollectTicked(item->child(i));
}

void CSelectStreams::accept()
{
    // Without this the nodes ticked on entry would stay in the result even if unticked, or appear
    // twice.
    m_Selected.clear();
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        CollectTicked(m_pTree->topLevelItem(i));
    QDialog::accept();
}
