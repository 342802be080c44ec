// The common base of a stream browser's two child windows, the strip chart and the waterfall: the run data and
// browse context they draw, the element pop-up, the element under the mouse, the gesture state, the pointer
// shapes, the substreams hidden in this window, and the messages through which a child asks its browser
// dialog to change the shared context (a child never changes the cursor or the selection itself).
#pragma once

#include "platform/WinTypes.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <list>
#include <utility>
#include <vector>

class CBrowseContext;
class CDocChange;
class CElementInfo;
class CV7BrowserDlg;
class CV7RunData;
class CV7Substream;
class CV7TreeNode;
class ICWGraph;
class QAction;
class QMenu;

// UI thread only.
class CV7BrowserChild : public QWidget
{
    Q_OBJECT

public:
    // Pointer shapes (SetCursorType).
    enum PointerShape : int
    {
        kDefaultArrow = 0,
        kCross = 1,
        kSizeNS = 2,
        kZoom = 3,
        kIBeam = 4,
        kMoveElements = 5,
        kCopyElements = 6,
        kNoDrop = 7,
    };
    // The four axis limits of a graph: x minimum, x maximum, y minimum, y maximum.
    struct GraphRange
    {
        double xMin = 0.0;
        double xMax = 0.0;
        double yMin = 0.0;
        double yMax = 0.0;
    };

    // Run data and context are required (an internal error otherwise); the parent is the browser dialog.
    CV7BrowserChild(CV7RunData* runData, CBrowseContext* context, QWidget* parent);
    ~CV7BrowserChild() override;

    // 1 when a run-data change concerns the child and it noted what to redraw.
    virtual int OnDocChange(const CDocChange& change);
    // Chooses the pointer shape for the pointer's position and the gesture; non-zero when it set one.
    virtual int OnUpdateCursor() = 0;
    virtual void OnGraphKeyDown(int key, int shift);
    virtual void OnGraphKeyUp(int key, int shift);
    // 0 base, 1 strip chart, 2 waterfall.
    virtual int GetChildKind() const { return 0; }

    void SetCursorType(int kind);
    int GetCursorType() const { return m_nPointerShape; }
    void ShowInfo(const std::string& text, double seconds);
    CElementInfo& GetInfo() const { return *m_pInfo; }
    static void GetGraphRange(const ICWGraph& graph, GraphRange& range);
    static void SetGraphRange(ICWGraph& graph, const GraphRange& range);
    // The stream browser dialog under the mouse pointer, or null.
    static CV7BrowserDlg* GetBrowserChildUnderCursor();
    CV7BrowserDlg* GetBrowserDlg() const;

    void SendSetCursor(const CStreamCursor& cursor, int anchor);
    void SendSelectElements(int add, const std::list<CStreamCursor>& cursors);
    void SendClearSelection();
    void SendElementClick(int shift, const CStreamCursor* cursor);

    // "Set Plot Properties...": the display settings of the displayed substreams and this window's hidden list.
    void OnSetPlotProperties();
    // A context-menu command; false when neither the window nor its browser has it.
    virtual bool OnCommand(int id);
    // A command chosen in a context menu, run once the menu has closed, under the store's lock (Locked).
    void RunCommand(int id);

    // Substreams hidden in this window (that still exist).
    std::vector<CV7Substream*> GetHiddenList() const;
    void SetHiddenList(const std::vector<CV7Substream*>& list);
    bool IsHidden(const CV7Substream* substream) const;

    CV7RunData* GetRunData() const { return m_pRunData; }
    CBrowseContext* GetContext() const { return m_pContext; }
    const CStreamCursor& GetHoverCursor() const { return m_hoverCursor; }
    const std::list<CStreamCursor>& GetDragList() const { return m_dragList; }

    // The run data's store lock: the browsed document may be the live one (see CV7Stream's rule). Not held
    // (and nothing locked) once the document is gone: the window is then about to close.
    CStoreLock LockRunData() const;
    bool RunDataAlive() const { return m_pRunData && m_root; }
    // Whether one of its graph event handlers is running (and may be in a nested event loop): the window must
    // not be deleted before that handler has returned.
    virtual bool IsHandlingEvent() const { return m_pEventLock != nullptr; }
    // The lock of the Locked handler running now, or null outside one: the browser's long selections let
    // storing threads in through it.
    CStoreLock* GetEventLock() const { return m_pEventLock; }

protected:
    // Wraps a graph event handler so that it reads the run data under the store's lock; the handler is skipped
    // when the lock cannot be had. A refresh of the views it asked for runs once the lock is let go.
    template <class Handler>
    auto Locked(Handler handler)
    {
        return [this, handler](auto... args) {
            QPointer<CV7BrowserChild> self(this);
            {
                CStoreLock lock = LockRunData();
                if (!lock.owns_lock())
                    return;
                CStoreLock* outer = std::exchange(m_pEventLock, &lock);
                handler(args...);
                if (!self)
                    return;
                m_pEventLock = outer;
            }
            RunDeferredRefresh();
        };
    }
    // Connects a control of the window (a button, an edit, a box, a scroll bar, a menu item) to its handler
    // through Locked: every control of a browser's children is connected this way, so that none reads the
    // live document without the store's lock. The handler is a lambda taking the signal's first arguments, or
    // none of them.
    template <class Sender, class Signal, class Handler>
    QMetaObject::Connection ConnectLocked(Sender* sender, Signal signal, Handler handler)
    {
        return connect(sender, signal, this, LockedSlot(std::move(handler), &Handler::operator()));
    }
    // Before a nested event loop (a menu, a box, a dialog) in a Locked handler: lets the lock go, so that
    // storing threads do not wait for the user. What the handler found before is found again afterwards.
    void ReleaseForNestedLoop();
    // After a Locked handler: the browser's refresh it asked for (see CV7BrowserDlg::RefreshViews).
    void RunDeferredRefresh();
    // Forwards the graph's key events to OnGraphKeyDown and OnGraphKeyUp, under the store's lock (Locked).
    void HookGraphKeys(ICWGraph& graph);
    // A key the window leaves to its browser dialog. The dialog takes the lock itself and lets it go before the
    // commands that ask the user, so the handler's lock is let go first: nothing of the run data is read after.
    void ForwardKeyToBrowser(int key, int shift);
    // The mouse-cursor request: OnUpdateCursor, else the default arrow.
    void UpdatePointerShape();
    // A context-menu item carrying its command number (for OnCommand once the menu has closed).
    static QAction* AddCommand(QMenu* menu, const char* text, int id, bool enabled = true);
    // The items both children's context menus hold, from "Add\Remove Streams from Plot..." to "Classify/Sort".
    // Undo and Redo are greyed for the live document, which keeps no undo history.
    void AddCommonCommands(QMenu* menu) const;

    CV7RunData* m_pRunData;
    CBrowseContext* m_pContext;
    int m_nHoverState = 0;
    int m_nOverviewMouseState = 0;
    short m_nGraphCursor = 0;
    int m_nPointerAction = 0;
    QPoint m_pressPoint;
    double m_dPointerX = 0.0;
    double m_dPointerY = 0.0;
    GraphRange m_savedRange;
    CElementInfo* m_pInfo;
    CStreamCursor m_hoverCursor;
    std::list<CStreamCursor> m_dragList;
    int m_bLayout = 0;
    int m_nPointerShape = 0;

private:
    // The run data's root: once it is gone the run data is going, and nothing of it may be locked or read.
    CNodeHandle<CV7TreeNode> m_root;
    std::vector<CNodeHandle<CV7Substream>> m_hidden;
    // Locked with the handler's own parameter list, from which Qt learns how many of a signal's arguments
    // it takes.
    template <class Handler, class Result, class Class, class... Args>
    auto LockedSlot(Handler handler, Result (Class::*)(Args...) const)
    {
        return [locked = Locked(std::move(handler))](Args... args) { locked(args...); };
    }

    CStoreLock* m_pEventLock = nullptr;
};
