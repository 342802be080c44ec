#include "browser/V7BrowserDlg.h"

#include "browser/BrowserTool.h"

#include "app_core/KivexApp.h"
#include "browser/StripChartView.h"
#include "browser/V7BrowserDlgInternal.h"
#include "browser/WaterfallView.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "platform/qt/ToolWindow.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"

#include <QCloseEvent>
#include <algorithm>
#include <utility>

namespace
{
constexpr int IDD_BROWSER = 289;

std::function<bool()>& SyncQuery()
{
    static std::function<bool()> query;
    return query;
}
} // namespace

void CV7BrowserDlg::SetSyncViewsQuery(std::function<bool()> query) { SyncQuery() = std::move(query); }

CV7BrowserDlg* CV7BrowserDlg::Open(CV7RunData& runData, CV7TreeNode* node)
{
    auto* dialog = new CV7BrowserDlg(&runData, node, platform::FindMainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

CV7BrowserDlg::CV7BrowserDlg(CV7RunData* runData, CV7TreeNode* node, QWidget* parent)
    : QDialog(parent, platform::kToolWindowFlags), m_pRunData(runData), m_initialNode(node),
      m_root(runData ? &runData->GetRootFolder() : nullptr), m_strInitialName(node ? node->GetName() : std::string()),
      m_hWnd(platform::RegisterWindow(this)), m_changeLog(m_hWnd)
{
    setObjectName(QString::number(IDD_BROWSER));
    setWindowTitle("Stream Browser");
    setModal(false);
    if (!runData || !node)
        KVX_INTERNAL_ERROR();
    m_changeLog.SetTypeMask(kChangeMask);
    if (runData)
        runData->GetChangeLogSet().Register(&m_changeLog);
    OnInitDialog();
}

CV7BrowserDlg::~CV7BrowserDlg()
{
    if (!m_bClosed && RunDataAlive())
        m_pRunData->GetChangeLogSet().Unregister(&m_changeLog);
    platform::UnregisterWindow(m_hWnd);
    CloseWaterfall();
    delete m_pStripChart;
    delete m_pManualClassification;
    delete m_pLatencyTracks;
}

bool CV7BrowserDlg::IsSyncViews() const { return SyncQuery() && SyncQuery()(); }

std::string CV7BrowserDlg::SettingsKey(const char* suffix) const { return m_strInitialName + suffix; }

void CV7BrowserDlg::OnInitDialog()
{
    m_bInitializing = 1;
    if (m_pRunData)
        m_pRunData->RegisterWindow(m_hWnd);
    m_context.SetViewWindow(0, 20, 1);
    m_context.SetAutoScroll(m_pRunData && m_pRunData->IsLive() ? 1 : 0);
    m_context.m_cursor.Reset();
    m_context.m_selection.Clear(true);
    m_context.m_bOverviewChanged = 1;
    m_context.m_nStartMoved = 1;
    m_context.m_nWidthChanged = 1;
    m_context.m_bListChangedStripChart = 1;
    m_context.m_bListChangedWaterfall = 1;
    m_context.m_cursor.SetStateFlag();
    m_context.m_selection.SetStateFlag();
    m_pStripChart = m_pRunData ? CStripChartView::Create(*m_pRunData, m_context, *this) : nullptr;
    QRect rect;
    int waterfallID = 0;
    LoadPlacement(rect, waterfallID);
    // The stored corner is the frame's: moved there, the title bar stands where it stood, not above it. The window
    // takes its final size before it is shown, or the corner would be taken for the inside's after all.
    ApplyMinimumSize();
    move(rect.topLeft());
    resize(rect.size());
    platform::ShowAtStoredPosition(this);
    ReadInitialView(waterfallID);
    m_bInitializing = 0;
    ApplyMinimumSize();
    LayoutChildren();
    RefreshViews(0);
}

void CV7BrowserDlg::ReadInitialView(int waterfallID)
{
    {
        // The streams shown may be the live document's: thousands of them are sorted and measured a piece per hold.
        CStoreLock lock = m_pRunData ? m_pRunData->GetStore().Lock(__LINE__, "V7Browser") : CStoreLock();
        ShowNode(m_initialNode.Get(), lock);
        CV7TreeNode* node = m_initialNode.Get();
        if (KivexApp().GetSettingInt("GENERAL", "OpenText", 0) && node && node->IsSubstream() &&
            static_cast<CV7Substream*>(node)->GetKind() == kWaveformKind)
            OpenTextStreams();
        if (m_pStripChart)
        {
            m_pStripChart->FillWaterfallCombo();
            m_pStripChart->SelectComboNode(waterfallID);
        }
    }
    // The focus takes the lock itself, to let it go while it sorts the streams again (and saves the placement
    // with it let go); no event runs in between.
    OnFocusCombo();
    const CStoreLock lock = m_pRunData ? m_pRunData->GetStore().Lock(__LINE__, "V7Browser") : CStoreLock();
    CV7TreeNode* node = m_initialNode.Get();
    if (node && node->IsSubstream() && !node->IsEmpty() &&
        (!IsSyncViews() || !m_pRunData->IsChangeLogRegistered(&m_changeLog)))
        m_context.ScrollToTime(static_cast<CV7Substream*>(node)->GetFirstStartTime(), 0);
    UpdateCaption();
}

void CV7BrowserDlg::RefreshViews(int fromSync)
{
    // A window closing after its run data went (an edit commits as the focus leaves it) has nothing to show.
    if (m_bClosed || !RunDataAlive())
        return;
    if (m_pRunData->GetStore().IsHeldByThisThread())
    {
        // A refresh asked from without the sync broadcasts once it runs.
        const bool queued = m_nDeferredRefresh >= 0;
        m_nDeferredRefresh = queued ? std::min(m_nDeferredRefresh, fromSync) : fromSync;
        if (!queued)
            QMetaObject::invokeMethod(this, &CV7BrowserDlg::RunDeferredRefresh, Qt::QueuedConnection);
        return;
    }
    // Storage shortcuts may store into the live run data from acquisition threads meanwhile.
    auto storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    CBrowseContext& c = m_context;
    if (c.m_cursor.IsSet() && !c.m_cursor.IsValid())
        c.ValidateCursor(0);
    if (c.GetCursorStateFlag() && c.m_cursor.IsValid())
    {
        c.ScrollToElement(c.m_cursor, 0);
        c.MakeElementCurrent(c.m_cursor);
    }
    c.AutoScroll();
    if (m_pWaterfall)
    {
        if (c.HasFocus())
        {
            c.m_bCursorChanged |= c.GetCursorStateFlag();
            c.m_bSelectionChanged |= c.GetSelectionStateFlag();
            c.FollowLastElements();
            c.ShowSpan(-1, -1);
            // The replot takes the lock in slices itself and lets storing threads in between its traces, which
            // it cannot do under this lock; what is read below is read afresh. It runs in slices between events
            // too: a replot of all the spikes of an hour would otherwise hold the window for seconds.
            WithoutStoreLock(&storeLock, [this] { m_pWaterfall->RequestReplot(1); });
        }
        else
        {
            CloseWaterfall();
            LayoutChildren();
        }
    }
    else if (c.HasFocus())
    {
        OpenWaterfall();
        c.FollowLastElements();
        c.ShowSpan(-1, -1);
        LayoutChildren();
    }
    if (m_pStripChart)
        m_pStripChart->UpdatePlots(storeLock);
    if (IsSyncViews() && !fromSync && m_pRunData)
        m_pRunData->BroadcastMessage1105(reinterpret_cast<LPARAM>(&m_context));
    if (auto* tool = dynamic_cast<IBrowserTool*>(m_pManualClassification))
        tool->RefreshIfChanged(&storeLock);
    c.m_bSelectionChanged = 0;
    c.m_selection.ClearStateFlag();
    c.m_cursor.ClearStateFlag();
}

void CV7BrowserDlg::UpdateCaption()
{
    // Also asked from window messages (a rename after Save As) with no lock held: the cursor's element and
    // the displayed streams may be the live document's.
    if (m_bClosed || !RunDataAlive())
        return;
    const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    if (!lock.owns_lock())
        return;
    std::string caption;
    if (m_context.m_cursor.IsValid())
        caption = m_context.m_cursor.Describe(-1.0, 0.0);
    else if (m_context.GetDisplayed().empty())
        caption = "No streams are open";
    else
        for (CV7Substream* s : m_context.GetDisplayed())
            caption += (caption.empty() ? "" : ", ") + s->GetName();
    // Browsers of same-named streams of different documents are told apart by their document.
    QString title = platform::ToQString(caption);
    if (const CKVXDoc* document = m_pRunData->GetDocument())
        title += " - " + platform::ToQPath(document->GetDocumentName());
    setWindowTitle(title);
}

void CV7BrowserDlg::OpenWaterfall()
{
    if (m_pWaterfall || !m_pRunData)
        return;
    m_pWaterfall = CWaterfallView::Create(*m_pRunData, m_context, *this);
    if (!m_pWaterfall)
        return;
    ApplyMinimumSize();
    RefreshViews(0);
}

void CV7BrowserDlg::CloseWaterfall()
{
    CWaterfallView* waterfall = std::exchange(m_pWaterfall, nullptr);
    // A question in one of its handlers or in its replot runs the event loop, which may get here (its focus
    // deleted, the waterfall closed from the strip chart, this whole window deleted): it goes once that handler
    // has returned. It leaves this window first, which would otherwise delete it with its own children.
    if (waterfall && waterfall->IsHandlingEvent())
    {
        waterfall->StopReplot();
        waterfall->hide();
        waterfall->setParent(nullptr);
        waterfall->deleteLater();
    }
    else
        delete waterfall;
    ApplyMinimumSize();
}

bool CV7BrowserDlg::SetCursor(const CStreamCursor& cursor, int anchor)
{
    const bool differs = !(cursor == m_context.m_cursor);
    m_context.m_cursor = cursor;
    m_context.UpdateCursorFraction();
    if (anchor)
        m_context.m_selection.SetAnchor(cursor);
    return differs;
}

void CV7BrowserDlg::ShowNode(CV7TreeNode* node, CStoreLock& lock)
{
    CBrowseContext::SubstreamList list;
    if (node && node->IsSubstream())
    {
        list.push_back(static_cast<CV7Substream*>(node));
        // A waveform stream opens with the latency tracks made on it, as they were shown when they were made: a
        // file opened again shows its tracks without the user looking for them.
        if (static_cast<CV7Substream*>(node)->GetKind() == kWaveformKind && lock.owns_lock())
        {
            std::vector<CV7Substream*> all;
            m_pRunData->GetRootFolder().CollectSubstreams(kTextKind, all);
            for (CV7Substream* s : all)
                if (s->IsLatencyTrack() && s->GetDisplaySettings().m_nLatencyRefID == node->GetNodeID())
                    list.push_back(s);
        }
    }
    else if (node && node->IsFolder())
    {
        std::list<CV7Substream*> all;
        static_cast<CV7Folder*>(node)->CollectSubstreamList(0xFFFF, all);
        list.assign(all.begin(), all.end());
    }
    else
        KVX_INTERNAL_ERROR();
    m_context.SetDisplayed(std::move(list), &lock);
}

void CV7BrowserDlg::AddToDisplay(CV7Substream* substream)
{
    if (!substream || m_context.IsDisplayed(substream))
        return;
    CBrowseContext::SubstreamList list = m_context.GetDisplayed();
    list.push_back(substream);
    m_context.SetDisplayed(std::move(list));
}

void CV7BrowserDlg::OpenTextStreams()
{
    if (!m_pRunData)
        return;
    for (CV7TreeNode* child : m_pRunData->GetRootFolder().GetChildren())
        if (child->IsSubstream() && static_cast<CV7Substream*>(child)->GetKind() == kTextKind)
            AddToDisplay(static_cast<CV7Substream*>(child));
}

void CV7BrowserDlg::reject() { close(); }

void CV7BrowserDlg::closeEvent(QCloseEvent* event)
{
    if (!m_bClosed && RunDataAlive())
    {
        m_pRunData->GetChangeLogSet().Unregister(&m_changeLog);
        m_changeLog.Clear();
        m_pRunData->UnregisterWindow(m_hWnd);
    }
    m_bClosed = true;
    event->accept();
}
