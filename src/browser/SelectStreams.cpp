#include "browser/SelectStreams.h"

#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
constexpr int kChooserNodeRole = Qt::UserRole;

CV7TreeNode* NodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<CV7TreeNode*>(item->data(0, kChooserNodeRole).value<quintptr>()) : nullptr;
}
} // namespace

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

void CSelectStreams::showEvent(QShowEvent* event)
{
    OnInitDialog();
    QDialog::showEvent(event);
}

void CSelectStreams::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    if (!m_strPrompt.empty())
        setWindowTitle(platform::ToQString(m_strPrompt));
    if (!m_pRunData)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // A recording may add streams to the live document's folders meanwhile.
    const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "SelectStreams");
    if (!lock.owns_lock())
        return;
    QTreeWidgetItem* top = Fill(&m_pRunData->GetRootFolder(), nullptr);
    if (top && top->childCount() > 0)
        m_pTree->scrollToItem(top->child(0));
}

QTreeWidgetItem* CSelectStreams::Fill(CV7TreeNode* node, QTreeWidgetItem* parent)
{
    const bool folder = node->IsFolder();
    QStyle::StandardPixmap icon = QStyle::SP_DirIcon;
    if (!folder)
    {
        if (!node->IsSubstream())
        {
            KVX_INTERNAL_ERROR();
            return nullptr;
        }
        const int kind = static_cast<CV7Substream*>(node)->GetKind();
        if ((kind == kWaveformKind && !(m_nKindFilter & kListWaveforms)) ||
            (kind == kTextKind && !(m_nKindFilter & kListText)))
            return nullptr;
        icon = kind == kWaveformKind ? QStyle::SP_FileIcon : QStyle::SP_FileDialogDetailedView;
    }
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
    item->setText(0, platform::ToQString(node->GetName()));
    // Each icon is made once: a folder of thousands of streams would make it again for every one.
    auto made = m_icons.find(icon);
    if (made == m_icons.end())
        made = m_icons.emplace(icon, style()->standardIcon(icon)).first;
    item->setIcon(0, made->second);
    item->setData(0, kChooserNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool ticked = std::find(m_Selected.begin(), m_Selected.end(), node) != m_Selected.end();
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    if (ticked)
        m_pTree->scrollToItem(item);
    if (folder)
        for (CV7TreeNode* child : static_cast<CV7Folder*>(node)->GetChildren())
            Fill(child, item);
    return item;
}

void CSelectStreams::OnItemClicked(QTreeWidgetItem* item)
{
    CV7TreeNode* node = NodeOf(item);
    if (!node || !node->IsFolder())
        return;
    for (int i = 0; i < item->childCount(); ++i)
        if (CV7TreeNode* child = NodeOf(item->child(i)); child && child->IsSubstream())
            item->child(i)->setCheckState(0, item->checkState(0));
}

void CSelectStreams::CollectTicked(QTreeWidgetItem* item)
{
    CV7TreeNode* node = NodeOf(item);
    if (node && node->IsSubstream() && item->checkState(0) == Qt::Checked)
        m_Selected.push_back(node);
    for (int i = 0; i < item->childCount(); ++i)
        CollectTicked(item->child(i));
}

void CSelectStreams::accept()
{
    m_Selected.clear();
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        CollectTicked(m_pTree->topLevelItem(i));
    QDialog::accept();
}
