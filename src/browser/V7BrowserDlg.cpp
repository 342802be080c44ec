#include "browser/V7BrowserDlg.h"

#include "browser/BrowserTool.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PasteTargetDlg.h"
#include "browser/SelectStreams.h"
#include "browser/StripChartView.h"
#include "browser/V7TreeView.h"
#include "browser/WaterfallView.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/VirtualKeys.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/ToolWindow.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/V7UndoManager.h"
#include "shell/KVXDoc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

namespace
{
constexpr int IDD_BROWSER = 289;
constexpr int kWaveformKind = 2;
constexpr int kTextKind = 3;
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr double kInfoSeconds = 4.0;
constexpr const char* kPresets = "PRESETS";

std::function<bool()>& SyncQuery()
{
    static std::function<bool()> query;
    return query;
}

CV7BrowserDlg::ToolOpener& ManualOpener()
{
    static CV7BrowserDlg::ToolOpener opener;
    return opener;
}

CV7BrowserDlg::ToolOpener& LatencyOpener()
{
    static CV7BrowserDlg::ToolOpener opener;
    return opener;
}

const std::list<CStreamCursor>* CursorList(LPARAM lParam)
{
    return reinterpret_cast<const std::list<CStreamCursor>*>(lParam);
}
} // namespace

void CV7BrowserDlg::SetSyncViewsQuery(std::function<bool()> query) { SyncQuery() = std::move(query); }

void CV7BrowserDlg::SetToolOpeners(ToolOpener manualClassification, ToolOpener latencyTracks)
{
    ManualOpener() = std::move(manualClassification);
    LatencyOpener() = std::move(latencyTracks);
}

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
    setGeometry(rect);
    show();
    ShowNode(m_initialNode.Get());
    CV7TreeNode* node = m_initialNode.Get();
    if (KivexApp().GetSettingInt("GENERAL", "OpenText", 0) && node && node->IsSubstream() &&
        static_cast<CV7Substream*>(node)->GetKind() == kWaveformKind)
        OpenTextStreams();
    if (m_pStripChart)
    {
        m_pStripChart->FillWaterfallCombo();
        m_pStripChart->SelectComboNode(waterfallID);
    }
    OnFocusCombo();
    if (node && node->IsSubstream() && !node->IsEmpty() &&
        (!IsSyncViews() || !m_pRunData->IsChangeLogRegistered(&m_changeLog)))
        m_context.ScrollToTime(static_cast<CV7Substream*>(node)->GetFirstStartTime(), 0);
    UpdateCaption();
    m_bInitializing = 0;
    ApplyMinimumSize();
    LayoutChildren();
    RefreshViews(0);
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
            // it cannot do under this lock; what is read below is read afresh.
            const bool held = storeLock.owns_lock();
            if (held)
                storeLock.unlock();
            m_pWaterfall->RequestReplot(0);
            if (held)
                storeLock.lock();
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
        tool->RefreshIfChanged();
    c.m_bSelectionChanged = 0;
    c.m_selection.ClearStateFlag();
    c.m_cursor.ClearStateFlag();
}

void CV7BrowserDlg::UpdateCaption()
{
    std::string caption;
    if (m_context.m_cursor.IsValid())
        caption = m_context.m_cursor.Describe(-1.0, 0.0);
    else if (m_context.GetDisplayed().empty())
        caption = "No streams are open";
    else
        for (CV7Substream* s : m_context.GetDisplayed())
            caption += (caption.empty() ? "" : ", ") + s->GetName();
    setWindowTitle(platform::ToQString(caption));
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
    delete m_pWaterfall;
    m_pWaterfall = nullptr;
    ApplyMinimumSize();
}

void CV7BrowserDlg::ApplyMinimumSize() { setMinimumSize(kMinWidth, m_pWaterfall ? 600 : 400); }

void CV7BrowserDlg::LayoutChildren()
{
    const QRect r = rect();
    const int h = r.height();
    if (m_pWaterfall)
    {
        const int split = static_cast<int>(h * m_dSplitFraction + 0.5) - 5;
        if (m_pStripChart)
            m_pStripChart->Layout(QRect(r.left(), r.top(), r.width(), split - r.top()));
        m_pWaterfall->Layout(QRect(r.left(), split + kSplitterHeight, r.width(), h - split - kSplitterHeight));
    }
    else if (m_pStripChart)
        m_pStripChart->Layout(r);
}

QRect CV7BrowserDlg::SplitterRect() const
{
    if (!m_pWaterfall || !m_pStripChart)
        return {};
    const QRect chart = m_pStripChart->geometry();
    return QRect(chart.left(), chart.bottom() + 1, chart.width(), m_pWaterfall->geometry().top() - chart.bottom() - 1);
}

void CV7BrowserDlg::DragSplitter(int y)
{
    const double f = static_cast<double>(std::max(0, y)) / std::max(1, height());
    if (f != m_dSplitFraction && f > 0.1 && f < 0.75)
    {
        m_dSplitFraction = f;
        SavePlacement();
        LayoutChildren();
    }
}

void CV7BrowserDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && SplitterRect().contains(event->position().toPoint()))
        m_bSplitterDrag = 1;
    QDialog::mousePressEvent(event);
}

void CV7BrowserDlg::mouseMoveEvent(QMouseEvent* event)
{
    const bool over = SplitterRect().contains(event->position().toPoint());
    if (m_bSplitterDrag && !(event->buttons() & Qt::LeftButton))
        m_bSplitterDrag = 0;
    if (m_bSplitterDrag)
        DragSplitter(static_cast<int>(event->position().y()));
    if (m_bSplitterDrag || over)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QDialog::mouseMoveEvent(event);
}

void CV7BrowserDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_bSplitterDrag = 0;
    QDialog::mouseReleaseEvent(event);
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

void CV7BrowserDlg::ShowNode(CV7TreeNode* node)
{
    CBrowseContext::SubstreamList list;
    if (node && node->IsSubstream())
        list.push_back(static_cast<CV7Substream*>(node));
    else if (node && node->IsFolder())
    {
        std::list<CV7Substream*> all;
        static_cast<CV7Folder*>(node)->CollectSubstreamList(0xFFFF, all);
        list.assign(all.begin(), all.end());
    }
    else
        KVX_INTERNAL_ERROR();
    m_context.SetDisplayed(std::move(list));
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

void CV7BrowserDlg::LoadPlacement(QRect& rect, int& waterfallID)
{
    CKivexApp& app = KivexApp();
    QWidget* owner = parentWidget() ? parentWidget() : platform::FindMainWindow();
    const QRect client = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()) : QRect(0, 0, 800, 600);
    const int logs = m_pRunData ? m_pRunData->GetChangeLogCount() : 0;
    waterfallID = app.GetSettingInt(kPresets, SettingsKey("_WaterfallID"), 0);
    m_dSplitFraction = app.GetSettingDouble(kPresets, SettingsKey("_percentage"), 0.5);
    const int left = app.GetSettingInt(kPresets, SettingsKey("_left"), client.left() + 10 * (logs % 5));
    const int right = app.GetSettingInt(kPresets, SettingsKey("_right"), left + 600);
    const int top = app.GetSettingInt(kPresets, SettingsKey("_top"), client.top());
    const int bottom = app.GetSettingInt(kPresets, SettingsKey("_bottom"), client.top() + 600);
    rect = QRect(left, top, right - left, bottom - top); // right and bottom are saved exclusive
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        rect = FitIntoWorkArea(rect, screen->availableGeometry());
}

QRect CV7BrowserDlg::FitIntoWorkArea(const QRect& rect, const QRect& work)
{
    const int left = std::max(work.left(), std::min(work.right() + 1 - rect.width(), rect.left()));
    const int top = std::max(work.top(), std::min(work.bottom() + 1 - rect.height(), rect.top()));
    return QRect(left, top, rect.width(), rect.height());
}

void CV7BrowserDlg::SavePlacement()
{
    if (m_bInitializing || m_bClosed)
        return;
    CKivexApp& app = KivexApp();
    const QRect r = geometry();
    app.WriteSettingInt(kPresets, SettingsKey("_WaterfallID"), m_pStripChart ? m_pStripChart->GetComboNode() : 0);
    app.WriteSettingDouble(kPresets, SettingsKey("_percentage"), m_dSplitFraction);
    app.WriteSettingInt(kPresets, SettingsKey("_left"), r.left());
    app.WriteSettingInt(kPresets, SettingsKey("_right"), r.right() + 1);
    app.WriteSettingInt(kPresets, SettingsKey("_top"), r.top());
    app.WriteSettingInt(kPresets, SettingsKey("_bottom"), r.bottom() + 1);
}

void CV7BrowserDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_bInitializing)
        return;
    SavePlacement();
    LayoutChildren();
}

void CV7BrowserDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    if (!m_bInitializing)
        SavePlacement();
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

LRESULT CV7BrowserDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto refresh = [this] {
        RefreshViews(0);
        UpdateCaption();
    };
    if (!RunDataAlive())
    {
        m_bClosed = true;
        close();
        return 0;
    }
    switch (message)
    {
    case WM_DOC_CHANGES: OnDocChanges(); return 1;
    case WM_BROWSER_FOCUS_COMBO: OnFocusCombo(); return 0;
    case WM_BROWSER_SET_CURSOR:
        if (!lParam)
        {
            KVX_INTERNAL_ERROR();
            return 0;
        }
        SetCursor(*reinterpret_cast<const CStreamCursor*>(lParam), static_cast<int>(wParam));
        refresh();
        return 0;
    case WM_BROWSER_CAPTION: UpdateCaption(); return 0;
    case WM_BROWSER_DIGIT:
        if (auto* tool = dynamic_cast<IBrowserTool*>(m_pManualClassification))
            tool->OnDigit(static_cast<int>(wParam));
        return 0;
    case WM_BROWSER_MOUSE_MODE: wParam ? m_context.SetSelectMode() : m_context.ClearSelectMode(); return 0;
    case WM_BROWSER_SELECT: OnSelectList(static_cast<int>(wParam), CursorList(lParam)); return 0;
    case WM_BROWSER_CLICK:
        OnElementClick(static_cast<int>(wParam), reinterpret_cast<const CStreamCursor*>(lParam));
        return 0;
    case WM_BROWSER_AUTOSCROLL:
        m_context.SetAutoScroll(static_cast<int>(wParam));
        if (m_pWaterfall)
            m_pWaterfall->UpdateControls();
        RefreshViews(0);
        return 0;
    case WM_RUN_DATA_1105: OnSync(reinterpret_cast<const CBrowseContext*>(lParam)); return 0;
    case WM_BROWSER_TOOL_LIST: return 1;
    case WM_BROWSER_SHOW_NODE: OnShowNodeID(static_cast<int>(lParam)); return 1;
    case WM_BROWSER_DROP: return OnDrop(static_cast<int>(wParam), CursorList(lParam));
    case WM_BROWSER_TOOL_CLOSED:
        for (QWidget** tool : {&m_pManualClassification, &m_pLatencyTracks})
            if (*tool && reinterpret_cast<QWidget*>(lParam) == *tool)
            {
                (*tool)->deleteLater();
                *tool = nullptr;
            }
        return 1;
    default: return 0;
    }
}

void CV7BrowserDlg::OnDocChanges()
{
    CStoreLock storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    bool changed = false;
    // The changes queued now: a recording goes on queueing more meanwhile, which the next wake-up brings.
    for (const CDocChange& change : m_changeLog.TakeChanges())
    {
        // Storing threads go first between changes; each change is looked at on its own.
        CV7Stream::LetStorersIn(storeLock);
        // Before a deleted node leaves the display, so that the tool still recognises it.
        if (auto* tool = dynamic_cast<IBrowserTool*>(m_pManualClassification); tool && tool->HandleNotification(change))
            changed = true;
        if (change.Is(DocChangeType::DeleteNode))
        {
            m_context.DropRemovedNodes(*m_pRunData);
            changed = true;
        }
        if (change.Is(DocChangeType::InsertNode))
        {
            OpenTextStreams();
            changed = true;
        }
        if (m_pStripChart && m_pStripChart->OnDocChange(change))
            changed = true;
        if (m_pWaterfall && m_pWaterfall->OnDocChange(change))
            changed = true;
    }
    if (changed)
    {
        // The refresh takes the lock itself, and lets it go for the waterfall's replot.
        const bool held = storeLock.owns_lock();
        if (held)
            storeLock.unlock();
        RefreshViews(0);
        if (held)
            storeLock.lock();
        UpdateCaption();
    }
}

void CV7BrowserDlg::RunDeferredRefresh()
{
    // Still under an outer hold, the refresh waits again.
    if (m_nDeferredRefresh >= 0)
        RefreshViews(std::exchange(m_nDeferredRefresh, -1));
}

void CV7BrowserDlg::OnFocusCombo()
{
    const int id = m_pStripChart ? m_pStripChart->GetComboNode() : 0;
    if (id == 0)
        m_context.SetFocusNode(nullptr);
    else
    {
        CV7TreeNode* node = m_pRunData->GetRootFolder().FindNodeByID(id);
        auto* s = node && node->IsSubstream() ? static_cast<CV7Substream*>(node) : nullptr;
        if (!s || s->GetKind() != kWaveformKind || !m_context.IsDisplayed(s))
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        const bool hadFocus = m_context.HasFocus();
        m_context.SetFocusNode(s);
        if (!hadFocus)
            m_context.ShowSpan(m_context.GetViewStart(), m_context.GetViewEnd());
        m_context.SetCurrentFromSpan();
    }
    SavePlacement();
    if (!m_bInitializing)
        RefreshViews(0);
}

void CV7BrowserDlg::ShowSpanAround(const CStreamCursor& cursor)
{
    const CStreamElement* e = cursor.GetElement();
    if (!m_context.HasFocus() || !e)
        return;
    m_context.MakeElementCurrent(cursor);
    if (e->GetStartTime() < m_context.GetSpanStart() ||
        DisplayEndTime(*e, *cursor.GetSubstream()) > m_context.GetSpanEnd())
        m_context.ShowSpan(-1, -1);
}

void CV7BrowserDlg::OnElementClick(int shift, const CStreamCursor* cursor)
{
    CSelection& selection = m_context.m_selection;
    if (!cursor)
    {
        selection.Clear(false);
        m_context.m_cursor.Reset();
    }
    else
    {
        if (!cursor->IsValid())
            KVX_INTERNAL_ERROR();
        const CStreamCursor c = *cursor;
        const CStreamCursor& anchor = selection.GetAnchor();
        if (anchor.IsValid() && anchor.GetSubstream() == c.GetSubstream())
        {
            if (shift & kShift)
                selection.SelectRange(c);
            else if (shift & kCtrl)
            {
                selection.SetAnchor(c);
                selection.SelectIfValid(c, !selection.IsSelected(c));
            }
            else
            {
                selection.Clear(true);
                selection.SetAnchor(c);
            }
        }
        else
        {
            selection.Clear(true);
            selection.SetAnchor(c);
        }
        m_context.m_cursor = c;
        m_context.UpdateCursorFraction();
        ShowSpanAround(c);
    }
    RefreshViews(0);
    UpdateCaption();
}

void CV7BrowserDlg::OnSelectList(int add, const std::list<CStreamCursor>* list)
{
    CSelection& selection = m_context.m_selection;
    if (!add || !list || list->empty() || list->front().GetSubstream() != selection.GetSubstream())
        selection.Clear(true);
    if (list && !list->empty())
    {
        selection.SetSelectedList(*list, true);
        selection.SetAnchor(list->back());
        m_context.m_cursor = list->back();
        m_context.UpdateCursorFraction();
        const CStreamElement* first = selection.GetFirstElement();
        const CStreamElement* last = selection.GetLastElement();
        if (m_context.HasFocus() && first && last)
        {
            const double a = first->GetStartTime();
            const double b = last->GetStartTime();
            if (a < m_context.GetSpanStart() || b > m_context.GetSpanEnd())
            {
                m_context.ShowSpan(a, b);
                m_context.SetCurrentFromSpan();
            }
        }
    }
    RefreshViews(0);
    UpdateCaption();
}

void CV7BrowserDlg::OnSync(const CBrowseContext* other)
{
    if (!other)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_context.SetViewWindow(other->GetViewStart(), other->GetViewEnd(), 1);
    if (other != &m_context && other->m_cursor.GetSubstream() && m_context.IsDisplayed(other->m_cursor.GetSubstream()))
    {
        m_context.m_cursor = other->m_cursor;
        m_context.m_selection = other->m_selection;
        m_context.UpdateCursorFraction();
    }
    RefreshViews(1);
    UpdateCaption();
}

void CV7BrowserDlg::OnShowNodeID(int nodeID)
{
    CV7TreeNode* node = m_pRunData->GetRootFolder().FindNodeByID(nodeID);
    if (!node || !node->IsSubstream())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    AddToDisplay(static_cast<CV7Substream*>(node));
    RefreshViews(0);
    UpdateCaption();
}

void CV7BrowserDlg::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int shift = (mods & Qt::ShiftModifier ? kShift : 0) | (mods & Qt::ControlModifier ? kCtrl : 0);
    const UINT key = platform::VirtualKeyFromQtKey(event->key(), mods);
    if (key == VK_ESCAPE)
    {
        close();
        return;
    }
    if (key != 0)
        OnBrowserKey(static_cast<int>(key), shift);
}

void CV7BrowserDlg::OnArrowKey(bool next, int shift)
{
    if (!m_context.m_cursor.IsValid())
        return;
    CStreamCursor moved = m_context.m_cursor;
    if (next ? !moved.MoveNext() : !moved.MovePrevious())
        return;
    int anchor = 1;
    if (shift & kShift)
    {
        m_context.m_selection.SelectRange(moved);
        anchor = 0;
    }
    else
        m_context.m_selection.Clear(true);
    SetCursor(moved, anchor);
    m_context.ScrollToElement(m_context.m_cursor, 1);
    ShowSpanAround(m_context.m_cursor);
}

void CV7BrowserDlg::OnSelectAll()
{
    CV7Substream* s = m_context.m_cursor.IsValid() ? m_context.m_cursor.GetSubstream() : nullptr;
    const CBrowseContext::SubstreamList displayed = m_context.GetDisplayed();
    if (!s && displayed.size() == 1)
        s = displayed.front();
    if (!s || s->GetElementCount() == 0)
        return;
    CSelection& selection = m_context.m_selection;
    selection.Clear(true);
    selection.SetAnchor(CStreamCursor(s, s->GetElementID(0)));
    selection.SelectRange(CStreamCursor(s, s->GetElementID(s->GetElementCount() - 1)));
}

void CV7BrowserDlg::OnBrowserKey(int key, int shift)
{
    const UINT k = static_cast<UINT>(key);
    const bool ctrl = shift == kCtrl;
    // Moving the cursor, deleting and selecting read (and change) substreams that may be live; the commands
    // below them may ask the user and lock for themselves.
    CStoreLock storeLock = m_pRunData->GetStore().Lock(__LINE__, "V7Browser");
    if ((k == VK_RIGHT || k == VK_LEFT) && !ctrl)
    {
        if (!m_context.m_cursor.IsValid())
            return;
        OnArrowKey(k == VK_RIGHT, shift);
    }
    else if (k == VK_DELETE && shift == 0)
    {
        const CV7UndoManager& undo = m_pRunData->GetUndoManager();
        const std::size_t records = undo.GetRecords().size();
        const int position = undo.GetPosition();
        const int n = DeleteElements();
        // The undo hint only when the deletion can be undone (the live document keeps no undo records).
        const bool undoable = undo.GetRecords().size() != records || undo.GetPosition() != position;
        RunDataHost().ShowElementInfo(platform::FormatC("%d %s deleted.%s", n, n == 1 ? "element" : "elements",
                                                        undoable ? " Undo with Ctrl-Z." : ""),
                                      kInfoSeconds);
        if (m_context.m_cursor.IsValid())
        {
            m_context.ScrollToElement(m_context.m_cursor, 1);
            m_context.MakeElementCurrent(m_context.m_cursor);
        }
    }
    else if (ctrl && k == 'A')
    {
        const auto displayed = m_context.GetDisplayed();
        const bool cursorValid = m_context.m_cursor.IsValid();
        CV7Substream* s =
            cursorValid ? m_context.m_cursor.GetSubstream() : (displayed.empty() ? nullptr : displayed.front());
        if ((!cursorValid && displayed.size() > 1) || !s || s->GetElementCount() == 0)
            return;
        OnSelectAll();
    }
    else if (ctrl && (k == 'C' || k == 'X' || k == 'V' || k == 'Z' || k == 'Y'))
    {
        if (storeLock.owns_lock())
            storeLock.unlock();
        switch (k)
        {
        case 'C': OnCopy(); break;
        case 'X': OnCut(); break;
        case 'V': OnPaste(); break;
        case 'Z': OnUndo(); break;
        default: OnRedo(); break;
        }
    }
    else if (ctrl && k == 'S')
    {
        if (storeLock.owns_lock())
            storeLock.unlock();
        if (CKVXDoc* document = m_pRunData->GetDocument())
            document->OnFileSave();
    }
    else if (shift == 0 && k >= '1' && k <= '9')
        platform::SendMessage(m_hWnd, WM_BROWSER_DIGIT, k - '0', 0);
    else
        return;
    RefreshViews(0);
    UpdateCaption();
}

bool CV7BrowserDlg::OnCommand(int id)
{
    switch (id)
    {
    case ID_ADD_REMOVE_STREAMS: OnAddRemoveStreams(); return true;
    case ID_BROWSER_MANUAL_CLASSIFICATION: OpenTool(m_pManualClassification, ManualOpener()); return true;
    case ID_CREATE_LATENCY_TRACKS: OpenTool(m_pLatencyTracks, LatencyOpener()); return true;
    case ID_PLAY_SELECTION: m_context.m_selection.OnPlaySelection(); return true;
    case ID_BROWSER_COPY: OnCopy(); return true;
    case ID_BROWSER_CUT: OnCut(); return true;
    case ID_BROWSER_PASTE: OnPaste(); return true;
    case ID_PASTE_INTO_NEW_STREAM: OnPasteIntoNewStream(); return true;
    case ID_BROWSER_UNDO: OnUndo(); return true;
    case ID_BROWSER_REDO: OnRedo(); return true;
    default: return false;
    }
}

void CV7BrowserDlg::OpenTool(QWidget*& tool, const ToolOpener& opener)
{
    if (tool)
    {
        tool->activateWindow();
        tool->setFocus();
        return;
    }
    if (opener)
        tool = opener(*m_pRunData, m_context, *this);
}

void CV7BrowserDlg::OnAddRemoveStreams()
{
    CSelectStreams chooser(std::string(), this);
    chooser.m_pRunData = m_pRunData;
    for (CV7Substream* s : m_context.GetDisplayed())
        chooser.m_Selected.push_back(s);
    if (chooser.exec() != QDialog::Accepted)
        return;
    CBrowseContext::SubstreamList list;
    for (CV7TreeNode* node : chooser.m_Selected)
        if (node->IsSubstream())
            list.push_back(static_cast<CV7Substream*>(node));
    m_context.SetDisplayed(std::move(list));
    RefreshViews(0);
    UpdateCaption();
}

void CV7BrowserDlg::OnCopy() { m_pRunData->GetClipboard().CopyElements(m_context.m_selection.GetCursorList(), false); }

void CV7BrowserDlg::OnCut()
{
    if (!m_context.m_selection.IsEmpty())
        m_pRunData->GetClipboard().CutElements(m_context.m_selection.GetCursorList());
    else if (m_context.m_cursor.IsValid())
        m_pRunData->GetClipboard().CutElements({m_context.m_cursor});
}

void CV7BrowserDlg::OnPaste()
{
    CV7Clipboard& clipboard = m_pRunData->GetClipboard();
    std::list<CV7Substream*> candidates;
    for (CV7Substream* s : m_context.GetDisplayed())
        if (s->GetKind() == clipboard.GetContentType())
            candidates.push_back(s);
    if (candidates.empty())
        return;
    CV7Substream* target = candidates.front();
    if (candidates.size() > 1)
    {
        CPasteTargetDlg chooser(candidates, this);
        if (chooser.exec() != QDialog::Accepted || !chooser.m_pTarget)
            return;
        target = chooser.m_pTarget;
    }
    clipboard.Paste(target);
}

void CV7BrowserDlg::OnPasteIntoNewStream()
{
    CV7Substream* s = m_pRunData->GetClipboard().PasteIntoNewStream();
    if (!s)
        return;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<CV7TreeView*>(w); view && &view->GetRunData() == m_pRunData)
        {
            // The new stream's item comes with its change, which may still wait in the tree's log.
            view->OnDocChanges();
            if (view->SelectNode(s))
            {
                view->OnBrowse();
                view->OnRename();
            }
            return;
        }
    Open(*m_pRunData, s);
}

void CV7BrowserDlg::OnUndo() { m_pRunData->GetUndoManager().Undo(); }

void CV7BrowserDlg::OnRedo() { m_pRunData->GetUndoManager().Redo(); }

int CV7BrowserDlg::DeleteElements()
{
    CSelection& selection = m_context.m_selection;
    CV7Substream* substream = nullptr;
    int removed = 0;
    if (!selection.IsEmpty())
    {
        substream = selection.GetSubstream();
        if (substream)
            removed = substream->RemoveElementIDSet(selection.GetCursorList(), 1, 1);
        selection.Clear(true);
    }
    else if (m_context.m_cursor.IsValid())
    {
        CStreamCursor& cursor = m_context.m_cursor;
        substream = cursor.GetSubstream();
        CStreamCursor after = cursor;
        const bool moved = cursor.IsLast() ? after.MovePrevious() : after.MoveNext();
        if (substream->RemoveElementID(static_cast<std::uint32_t>(cursor.GetElementID()), 1, 1))
        {
            removed = 1;
            if (moved)
                cursor = after;
            else
                cursor.Reset();
        }
    }
    else
        return 0;
    if (substream && substream->IsLatencyTrack() && substream->GetElementCount() <= 1)
    {
        // The track goes: a track of one mark measures nothing. Its undo records go with it, so that a later
        // node given its ID is never edited by them.
        m_pRunData->GetUndoManager().DropRecordsOf(substream->GetNodeID());
        if (CV7Folder* parent = substream->GetParent())
            parent->ExtractChild(substream, 1);
        m_context.DropRemovedNodes(*m_pRunData);
        delete substream;
        m_context.m_cursor.Reset();
        selection.Clear(true);
    }
    return removed;
}

int CV7BrowserDlg::OnDrop(int move, const std::list<CStreamCursor>* cursors)
{
    if (!cursors)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    if (cursors->empty())
        return 0;
    CV7Substream* source = cursors->front().GetSubstream();
    // A drop back onto its own substream, or from another document, is refused: element IDs belong to the
    // run data that holds the elements.
    if (!source || source->GetRunData() != m_pRunData)
        return 0;
    std::vector<CV7Substream*> candidates;
    for (CV7Substream* s : m_context.GetDisplayed())
        if (s->CanCombineWith(*source))
            candidates.push_back(s);
    if (candidates.size() >= 2)
    {
        KivexMessageBox("This browser has more than one possible stream into which to drop these elements.\nNo "
                        "elements were dropped.",
                        MB_OK);
        return 0;
    }
    CV7Substream* target = candidates.empty() ? nullptr : candidates.front();
    if (target == source)
        return 0;
    const bool created = target == nullptr;
    if (created)
    {
        target = m_pRunData->GetRootFolder().AddSubstream(source->GetKind(), 1, "Dropped Elements");
        if (!target)
        {
            KVX_INTERNAL_ERROR();
            return 0;
        }
    }
    if (created || target->GetElementCount() == 0)
        target->SetDisplaySettings(source->GetDisplaySettings(), 1);
    target->AddElementIDSet(*cursors, 1, 1);
    if (created)
    {
        AddToDisplay(target);
        RefreshViews(0);
        UpdateCaption();
        const bool one = cursors->size() == 1;
        KivexMessageBox(platform::FormatC("No compatible stream was found for the drop. The stream \"%s\" was "
                                          "created and the new %s added to it.",
                                          target->GetName().c_str(), one ? "element was" : "elements were"),
                        MB_OK);
    }
    if (move)
    {
        const std::list<CStreamCursor> moved = *cursors; // the list may belong to the source's window
        source->RemoveElementIDSet(moved, 1, 1);
        m_pRunData->GetUndoManager().MergeLastAsDrag();
    }
    return 1;
}
