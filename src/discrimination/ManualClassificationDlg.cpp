/*
 * Shows the sorting model in a list and passes the user's clicks on to it. Each handler runs its
 * model call through UnderStoreLock and, where texts or bins may have changed, redraws with
 * ShowItems after the lock is let go. RefreshIfChanged differs in that it works under its caller's
 * lock. Row i of the list is bin i of the model, and the row's selection stands for the bin's
 * mark, so the two must flip together.
 */
#include "discrimination/ManualClassificationDlg.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/SelectStreams.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7Substream.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace
{
// The callbacks keep the raw context pointer and use it at each call, so it must outlive the
// model.
ClassificationContext ClassificationContextOf(CV7RunData* runData, CBrowseContext* context, HWND parent)
{
    ClassificationContext c;
    c.runData = runData;
    c.selection = [context](CStoreLock* lock) {
        const std::list<CStreamCursor>& list = context->m_selection.GetCursorList();
        std::vector<CStreamCursor> cursors;
        cursors.reserve(list.size());
        // Only this thread changes the selection: storing threads may store between its pieces.
        for (const CStreamCursor& cursor : list)
        {
            cursors.push_back(cursor);
            if (lock && cursors.size() % CSelection::kPiece == 0)
                CV7Stream::LetStorersIn(*lock);
        }
        return cursors;
    };
    c.cursor = [context] { return context->m_cursor; };
    c.displayed = [context] { return context->GetDisplayed(); };
    c.binsChanged = [parent](const std::vector<int>& bins) {
        // The message carries the address of the model's own vector, which later changes in place:
        // a receiver that needs the bins afterwards must copy them.
        platform::SendMessage(parent, WM_BROWSER_TOOL_LIST, 0, reinterpret_cast<LPARAM>(&bins));
    };
    return c;
}
} // namespace

CManualClassificationDlg::CManualClassificationDlg(CV7RunData* runData, CBrowseContext* context, QWidget* parent,
                                                   HWND parentHandle)
    : CClassificationBase(IDD, runData, context, parent, parentHandle),
      m_model(ClassificationContextOf(runData, context, parentHandle))
{
    setWindowTitle("Stream Element Information");
    MakeControls();
    // The controls must exist by now, since ShowItems fills them. If the lock is not obtained, the
    // model is still empty and the list comes up empty and disabled.
    OnInitDialog();
    // A selection of a million elements is read in pieces under the dialog's own hold.
    UnderStoreLock([this](CStoreLock& lock) { m_model.Initialize(&lock); });
    ShowItems();
}

void CManualClassificationDlg::MakeControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pInfo = platform::WithId(new QLabel, IDC_INFO), 0, 0, 1, 2);
    grid->addWidget(m_pList = platform::WithId(new QListWidget, IDC_BIN_LIST), 1, 0, 1, 2);
    grid->addWidget(m_pCorrelation = platform::WithId(new QCheckBox("Show correlation"), IDC_SHOW_CORRELATION), 2, 0);
    auto* select = platform::WithId(new QPushButton("Select Sorting Bins"), IDC_SELECT_BINS);
    auto* create = platform::WithId(new QPushButton("Create Empty Bin"), IDC_CREATE_BIN);
    grid->addWidget(select, 3, 0);
    grid->addWidget(create, 3, 1);
    // In this mode a click flips one row and leaves the others alone, which matches the single
    // mark that the model flips.
    m_pList->setSelectionMode(QAbstractItemView::MultiSelection);
    connect(m_pList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnItemClicked(m_pList->row(item)); });
    connect(m_pCorrelation, &QCheckBox::clicked, this, &CManualClassificationDlg::RefreshElementInfo);
    connect(select, &QPushButton::clicked, this, &CManualClassificationDlg::OnSelectSortingBins);
    connect(create, &QPushButton::clicked, this, &CManualClassificationDlg::OnCreateEmptyBin);
}

void CManualClassificationDlg::ShowItems()
{
    m_bShowing = true;
    m_pList->clear();
    for (const BinItem& item : m_model.GetItems())
    {
        // Constructing the item with the list as parent appends it, which setSelected relies on,
        // and the list owns it until clear deletes it.
        auto* row = new QListWidgetItem(platform::ToQString(item.text), m_pList);
        row->setSelected(item.marked);
    }
    m_pList->setEnabled(m_model.IsListEnabled());
    m_pInfo->setText(platform::ToQString(m_model.GetInfoLine()));
    m_bShowing = false;
}

bool CManualClassificationDlg::UnderStoreLock(const std::function<void(CStoreLock&)>& work)
{
    // The bins and the selection may be the live document's: read and edited under the store's lock, long reads
    // in pieces that let storing threads in.
    CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "ManualClassification");
    // Without the lock the work is not run at all, and false lets the caller tell this from work
    // that ran and failed.
    if (!lock.owns_lock())
        return false;
    work(lock);
    return true;
}

void CManualClassificationDlg::RefreshElementInfo()
{
    // Set before the refresh, because the correlation is written into the item texts while they
    // are built.
    m_model.SetShowCorrelation(m_pCorrelation->isChecked());
    UnderStoreLock([this](CStoreLock& lock) { m_model.RefreshElementInfo(&lock); });
    ShowItems();
}

void CManualClassificationDlg::RefreshIfChanged(CStoreLock* lock)
{
    m_model.SetShowCorrelation(m_pCorrelation->isChecked());
    // A moved cursor or selection changes counts and marks even when no stream was edited, so it
    // forces a rebuild too.
    const bool moved = m_pContext && (m_pContext->GetCursorStateFlag() || m_pContext->GetSelectionStateFlag());
    m_model.RefreshIfChanged(moved, lock);
    ShowItems();
}

void CManualClassificationDlg::OnItemClicked(int row)
{
    if (m_bShowing)
        return;
    // The list toggled the item itself: the model flips its mark the same way and sorts the selection.
    ToggleInBins(row);
}

void CManualClassificationDlg::ToggleInBins(int index)
{
    // Edits the bins but leaves the texts alone: a count such as (2/3) stays until the model's
    // next refresh.
    UnderStoreLock([this, index](CStoreLock& lock) { m_model.ToggleBin(index, &lock); });
}

void CManualClassificationDlg::ToggleBin(int index)
{
    if (index < 0 || index >= m_pList->count())
        return;
    // Selecting a row from code does not emit itemClicked, so the row is flipped here and the
    // model is told separately.
    m_pList->item(index)->setSelected(!m_pList->item(index)->isSelected());
    ToggleInBins(index);
}

void CManualClassificationDlg::OnSelectSortingBins()
{
    CSelectStreams chooser("Select Bins to Use for Sorting", this);
    chooser.m_pRunData = m_pRunData;
    chooser.m_nKindFilter = CSelectStreams::kListWaveforms;
    // The bins are found among the document's folders, which a recording adds to.
    const bool found = UnderStoreLock([this, &chooser](CStoreLock&) {
        for (int i = 0; i < static_cast<int>(m_model.GetBins().size()); ++i)
            if (CV7Substream* bin = m_model.GetBinNode(i))
                chooser.m_Selected.push_back(bin);
    });
    // The chooser runs its own event loop, so it opens with the lock let go; held, the lock would
    // keep storing threads waiting as long as the dialog is open. Cancelling leaves the bins as
    // they were.
    if (!found || chooser.exec() != QDialog::Accepted)
        return;
    std::vector<int> bins;
    for (CV7TreeNode* node : chooser.m_Selected)
        bins.push_back(node->GetNodeID());
    UnderStoreLock([this, &bins](CStoreLock& lock) { m_model.SetBins(bins, &lock); });
    ShowItems();
}

void CManualClassificationDlg::OnCreateEmptyBin()
{
    bool made = false;
    // Failing to get the lock ends quietly; the message is for a folder that refused the new
    // stream, and it appears after the lock is released.
    if (!UnderStoreLock([this, &made](CStoreLock& lock) { made = m_model.CreateEmptyBin(&lock); }))
        return;
    if (!made)
        KivexMessageBox("Error creating new stream");
    ShowItems();
}
