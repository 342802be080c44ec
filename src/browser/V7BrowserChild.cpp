/*
 * Gives both child windows their pointer shapes, menu items, hidden-substream list and requests to
 * the browser dialog. Graph keys and chosen menu commands run through Locked, which holds the
 * store's lock, publishes it in m_pEventLock and runs the dialog's deferred refresh after letting
 * it go. Code that opens a dialog or hands a command to the browser first calls
 * ReleaseForNestedLoop, which does not take the lock back. Cursor, selection and click requests go
 * to the dialog as messages.
 */
#include "browser/V7BrowserChild.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/ElementInfo.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7DisplaySettingsDlg.h"
#include "platform/WindowMessages.h"
#include "platform/cw/ICWGraph.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace
{
constexpr int kInfoTimer = 2;

// Zoom and cross share one shape, so only GetCursorType tells them apart; kinds outside the enum
// fall back to the arrow.
Qt::CursorShape ShapeOf(int kind)
{
    switch (kind)
    {
    case CV7BrowserChild::kCross: return Qt::CrossCursor;
    case CV7BrowserChild::kSizeNS: return Qt::SizeVerCursor;
    case CV7BrowserChild::kZoom: return Qt::CrossCursor;
    case CV7BrowserChild::kIBeam: return Qt::IBeamCursor;
    case CV7BrowserChild::kMoveElements: return Qt::DragMoveCursor;
    case CV7BrowserChild::kCopyElements: return Qt::DragCopyCursor;
    case CV7BrowserChild::kNoDrop: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
    }
}
} // namespace

CV7BrowserChild::CV7BrowserChild(CV7RunData* runData, CBrowseContext* context, QWidget* parent)
    : QWidget(parent), m_pRunData(runData), m_pContext(context), m_pInfo(new CElementInfo(kInfoTimer, 0, nullptr)),
      m_root(runData ? &runData->GetRootFolder() : nullptr)
{
    // The initialisers accept a null run data and leave m_root empty, so RunDataAlive is false by
    // the time the error is raised.
    if (!runData || !context)
        KVX_INTERNAL_ERROR();
}

CV7BrowserChild::~CV7BrowserChild() { delete m_pInfo; }

int CV7BrowserChild::OnDocChange(const CDocChange&) { return 0; }

// The pointer shape is chosen first, while the lock is still held: forwarding the key lets the
// lock go.
void CV7BrowserChild::OnGraphKeyDown(int key, int shift)
{
    OnUpdateCursor();
    ForwardKeyToBrowser(key, shift);
}

void CV7BrowserChild::ForwardKeyToBrowser(int key, int shift)
{
    ReleaseForNestedLoop();
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        dialog->OnBrowserKey(key, shift);
}

void CV7BrowserChild::OnGraphKeyUp(int, int) { OnUpdateCursor(); }

// RunDataAlive is tested first so that a run data already going is not dereferenced. The default
// lock returned instead owns nothing, which makes Locked skip its handler.
CStoreLock CV7BrowserChild::LockRunData() const
{
    return RunDataAlive() ? m_pRunData->GetStore().Lock(__LINE__, "V7BrowserChild") : CStoreLock();
}

// Unlocks the lock object that lives in Locked's own frame. The ownership test makes a repeated
// call harmless, and outside a Locked handler the pointer is null and nothing happens.
void CV7BrowserChild::ReleaseForNestedLoop()
{
    if (m_pEventLock && m_pEventLock->owns_lock())
        m_pEventLock->unlock();
}

void CV7BrowserChild::RunCommand(int id)
{
    // Locked only builds the callable; the trailing parentheses run it at once. OnCommand's result
    // is dropped.
    Locked([this, id] { OnCommand(id); })();
}

// Locked calls this after its lock has gone out of scope, because RefreshViews merely queues
// itself while this thread holds the store.
void CV7BrowserChild::RunDeferredRefresh()
{
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        dialog->RunDeferredRefresh();
}

void CV7BrowserChild::HookGraphKeys(ICWGraph& graph)
{
    // The lambdas call the virtual handlers, so an override in a derived window receives the keys.
    graph.Events().keyDown = Locked([this](int key, int shift) { OnGraphKeyDown(key, shift); });
    graph.Events().keyUp = Locked([this](int key, int shift) { OnGraphKeyUp(key, shift); });
}

void CV7BrowserChild::SetCursorType(int kind)
{
    m_nPointerShape = kind;
    // Kind 0 only records the choice: the shape shows until the next pointer-shape request.
    if (kind >= kCross && kind <= kNoDrop)
        setCursor(ShapeOf(kind));
}

void CV7BrowserChild::UpdatePointerShape()
{
    if (OnUpdateCursor())
        return;
    // The recorded kind is reset together with the shape, so GetCursorType does not report a stale
    // gesture; unsetCursor then lets the parent's cursor show.
    m_nPointerShape = kDefaultArrow;
    unsetCursor();
}

QAction* CV7BrowserChild::AddCommand(QMenu* menu, const char* text, int id, bool enabled)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

void CV7BrowserChild::AddCommonCommands(QMenu* menu) const
{
    // Also false without run data, which greys Undo and Redo as well.
    const bool keepsUndo = m_pRunData && !m_pRunData->IsLive();
    AddCommand(menu, "Add\\Remove Streams from Plot...", ID_ADD_REMOVE_STREAMS);
    AddCommand(menu, "Set Plot Properties...", ID_SET_PLOT_PROPERTIES);
    menu->addSeparator();
    QMenu* edit = menu->addMenu("Edit");
    // Qt shows the text after the tab as a shortcut hint and binds no key to it; key presses reach
    // the browser through OnGraphKeyDown.
    AddCommand(edit, "Cut\tCtrl+X", ID_BROWSER_CUT);
    AddCommand(edit, "Copy\tCtrl+C", ID_BROWSER_COPY);
    AddCommand(edit, "Paste\tCtrl+V", ID_BROWSER_PASTE);
    AddCommand(edit, "Paste into New Stream\tCtrl+N", ID_PASTE_INTO_NEW_STREAM);
    edit->addSeparator();
    AddCommand(edit, "Undo\tCtrl+Z", ID_BROWSER_UNDO, keepsUndo);
    AddCommand(edit, "Redo\tCtrl+Y", ID_BROWSER_REDO, keepsUndo);
    AddCommand(menu, "Copy/Export...", ID_COPY_EXPORT);
    // No window of the program handles shortcut copying: the entry is shown greyed rather than doing nothing.
    AddCommand(menu, "Copy/Move Shortcuts...", ID_COPY_MOVE_SHORTCUTS, false);
    AddCommand(menu, "Save to a File...", ID_SAVE_TO_FILE);
    menu->addSeparator();
    QMenu* classify = menu->addMenu("Classify/Sort");
    AddCommand(classify, "Manual Classification...", ID_BROWSER_MANUAL_CLASSIFICATION);
    AddCommand(classify, "Cross Correlation...", 32968, false);
    AddCommand(classify, "Forster-Handwerker Classification...", 32974, false);
    AddCommand(classify, "Window Discrimination...", 32967, false);
}

void CV7BrowserChild::ShowInfo(const std::string& text, double seconds)
{
    m_pInfo->ShowText(platform::ToQString(text), seconds);
}

void CV7BrowserChild::GetGraphRange(const ICWGraph& graph, GraphRange& range)
{
    range.xMin = graph.GetAxisMinimum(CWAxis::X);
    range.xMax = graph.GetAxisMaximum(CWAxis::X);
    range.yMin = graph.GetAxisMinimum(CWAxis::Y);
    range.yMax = graph.GetAxisMaximum(CWAxis::Y);
}

// The limits are applied one by one: going from 0..10 to 20..30, the x minimum is set to 20 while
// the maximum is still 10.
void CV7BrowserChild::SetGraphRange(ICWGraph& graph, const GraphRange& range)
{
    graph.SetAxisMinimum(CWAxis::X, range.xMin);
    graph.SetAxisMaximum(CWAxis::X, range.xMax);
    graph.SetAxisMinimum(CWAxis::Y, range.yMin);
    graph.SetAxisMaximum(CWAxis::Y, range.yMax);
}

CV7BrowserDlg* CV7BrowserChild::GetBrowserChildUnderCursor()
{
    // Climbs from the innermost widget, so a plot or button inside a browser finds that browser.
    // Outside the program's windows widgetAt gives null and the loop does not run.
    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget())
        if (auto* dialog = qobject_cast<CV7BrowserDlg*>(w))
            return dialog;
    return nullptr;
}

// Null once CloseWaterfall has detached a waterfall whose handler is still running, so callers
// must test the result.
CV7BrowserDlg* CV7BrowserChild::GetBrowserDlg() const { return qobject_cast<CV7BrowserDlg*>(parentWidget()); }

namespace
{
// The message carries only the object's address, so the object must outlive its handling. Without
// a dialog the request is dropped and 0 returned.
LRESULT SendToDialog(const CV7BrowserChild& child, UINT message, WPARAM wParam, const void* lParam)
{
    CV7BrowserDlg* dialog = child.GetBrowserDlg();
    if (!dialog)
        return 0;
    return platform::SendMessage(dialog->GetHandle(), message, wParam,
                                 reinterpret_cast<LPARAM>(const_cast<void*>(lParam)));
}
} // namespace

void CV7BrowserChild::SendSetCursor(const CStreamCursor& cursor, int anchor)
{
    SendToDialog(*this, WM_BROWSER_SET_CURSOR, static_cast<WPARAM>(anchor), &cursor);
}

void CV7BrowserChild::SendSelectElements(int add, const std::list<CStreamCursor>& cursors)
{
    SendToDialog(*this, WM_BROWSER_SELECT, static_cast<WPARAM>(add), &cursors);
}

// Shares the message of SendSelectElements, with a null list pointer in place of a list.
void CV7BrowserChild::SendClearSelection() { SendToDialog(*this, WM_BROWSER_SELECT, 0, nullptr); }

void CV7BrowserChild::SendElementClick(int shift, const CStreamCursor* cursor)
{
    SendToDialog(*this, WM_BROWSER_CLICK, static_cast<WPARAM>(shift), cursor);
}

void CV7BrowserChild::OnSetPlotProperties()
{
    CV7DisplaySettingsDlg dialog(m_pRunData, GetHiddenList(), true, nullptr);
    for (CV7Substream* s : m_pContext->GetDisplayed())
        dialog.m_Streams.push_back(s);
    // The dialog starts on the substream under the mouse, or on none when the hover cursor is not
    // valid.
    dialog.m_pCurrent = m_hoverCursor.IsValid() ? m_hoverCursor.GetSubstream() : nullptr;
    // Taken before the dialog runs, as the state to compare with afterwards.
    const std::vector<CV7Substream*> before = GetHiddenList();
    ReleaseForNestedLoop();
    const QPointer<CV7BrowserChild> self(this);
    dialog.exec();
    // The dialog's loop may have closed the browser, and this window with it.
    if (!self)
        return;
    SetHiddenList(dialog.GetHiddenList());
    // The comparison is by order as well as content: {A, B} against {B, A} counts as a change and
    // redraws.
    if (GetHiddenList() == before)
        return;
    // A stream hidden or shown again: this window draws its streams anew.
    (GetChildKind() == 2 ? m_pContext->m_bListChangedWaterfall : m_pContext->m_bListChangedStripChart) = 1;
    // The 0 marks a refresh that did not come from another browser, so with synchronized views the
    // others are told too.
    if (CV7BrowserDlg* browser = GetBrowserDlg())
        browser->RefreshViews(0);
}

bool CV7BrowserChild::OnCommand(int id)
{
    if (id == ID_SET_PLOT_PROPERTIES)
    {
        OnSetPlotProperties();
        return true;
    }
    // The browser's commands take the lock themselves and let it go before they ask the user.
    ReleaseForNestedLoop();
    CV7BrowserDlg* dialog = GetBrowserDlg();
    // False both when the dialog does not know the command and when there is no dialog.
    return dialog && dialog->OnCommand(id);
}

// Handles whose substream is gone are skipped but stay in m_hidden until the next SetHiddenList.
std::vector<CV7Substream*> CV7BrowserChild::GetHiddenList() const
{
    std::vector<CV7Substream*> list;
    for (const auto& h : m_hidden)
        if (CV7Substream* s = h.Get())
            list.push_back(s);
    return list;
}

void CV7BrowserChild::SetHiddenList(const std::vector<CV7Substream*>& list)
{
    // Replaces the whole list, storing handles rather than pointers so that a substream deleted
    // later is noticed.
    m_hidden.assign(list.begin(), list.end());
}

bool CV7BrowserChild::IsHidden(const CV7Substream* substream) const
{
    return std::any_of(m_hidden.begin(), m_hidden.end(), [&](const auto& h) { return h.Is(substream); });
}
