// The "Stream Browser": a modeless window on the run data of one experiment document. It embeds the browse
// context, owns the strip chart and (while the context has a focus substream) the waterfall below it, turns
// the children's requests into changes of the context, follows the run data's changes through its own change
// log, edits substreams through the run data's clipboard and undo, takes drops of dragged elements, keeps its
// placement in the settings and follows the other browsers of the document while "Synchronize Views" is on.
#pragma once

#include "browser/BrowseContext.h"
#include "platform/WindowMessages.h"
#include "run_data/DocChange.h"
#include "run_data/NodeHandle.h"

#include <QDialog>
#include <QRect>
#include <functional>
#include <list>
#include <string>

class CV7RunData;
class CV7Substream;
class CV7TreeNode;
class CStripChartView;
class CWaterfallView;

// UI thread only.
class CV7BrowserDlg : public QDialog, public platform::IMessageTarget
{
    Q_OBJECT

public:
    static constexpr std::uint16_t kChangeMask = 16291;
    static constexpr int kSplitterHeight = 10;
    static constexpr int kMinWidth = 800;

    // Whether the main window's "Synchronize Views" is on (installed by the program; off without it).
    static void SetSyncViewsQuery(std::function<bool()> query);
    // Opens the tool windows of another part on a browser's context (manual classification, latency tracks).
    // An opener is called without the store's lock and takes it for what its tool reads.
    using ToolOpener = std::function<QWidget*(CV7RunData&, CBrowseContext&, CV7BrowserDlg&)>;
    static void SetToolOpeners(ToolOpener manualClassification, ToolOpener latencyTracks);
    // Opens a browser on the node; the window deletes itself when closed.
    static CV7BrowserDlg* Open(CV7RunData& runData, CV7TreeNode* node);

    CV7BrowserDlg(CV7RunData* runData, CV7TreeNode* node, QWidget* parent = nullptr);
    ~CV7BrowserDlg() override;

    HWND GetHandle() const { return m_hWnd; }
    CBrowseContext& GetContext() { return m_context; }
    CV7RunData* GetRunData() const { return m_pRunData; }
    CStripChartView* GetStripChart() const { return m_pStripChart; }
    CWaterfallView* GetWaterfall() const { return m_pWaterfall; }
    // The open tool windows, null when closed.
    QWidget* GetManualClassification() const { return m_pManualClassification; }
    QWidget* GetLatencyTracks() const { return m_pLatencyTracks; }
    CDocChangeLog& GetChangeLog() { return m_changeLog; }
    double GetSplitFraction() const { return m_dSplitFraction; }

    // Brings every view up to date. Asked while this thread holds the store's lock further up its stack (a
    // graph event, a key command), it waits until that hold ends: the replot and the plotting let storing
    // threads in between their pieces, which an outer hold does not allow. Such a holder calls
    // RunDeferredRefresh once it let the lock go; a queued call does it for any other.
    void RefreshViews(int fromSync);
    void RunDeferredRefresh();
    void UpdateCaption();
    void OpenWaterfall();
    void CloseWaterfall();
    void LayoutChildren();
    bool SetCursor(const CStreamCursor& cursor, int anchor);
    // lock: the store's lock the caller holds (let go between pieces of a folder of thousands of streams).
    void ShowNode(CV7TreeNode* node, CStoreLock& lock);
    void AddToDisplay(CV7Substream* substream);
    void OpenTextStreams();
    // With the store's lock held once: the removal lets storing threads in between its pieces.
    int DeleteElements(CStoreLock& lock);
    void LoadPlacement(QRect& rect, int& waterfallID);
    void SavePlacement();
    // The placement rectangle brought into the work area without changing its size.
    static QRect FitIntoWorkArea(const QRect& rect, const QRect& workArea);
    QRect StepPastOtherBrowsers(QRect rect, const QRect& work) const;
    // The splitter drag: a mouse at y (dialog pixels) with the button held.
    void DragSplitter(int y);

    // Keyboard commands (Windows virtual-key codes; shift 1 Shift, 2 Ctrl), also forwarded by the children.
    virtual void OnBrowserKey(int key, int shift);
    // Commands of the children's context menus; false when not the dialog's.
    bool OnCommand(int id);
    void OnCopy();
    void OnCut();
    void OnPaste();
    void OnPasteIntoNewStream();
    void OnUndo();
    void OnRedo();
    // A drop of dragged elements (move or copy); returns 1 when elements were placed.
    int OnDrop(int move, const std::list<CStreamCursor>* cursors);
    void OnAddRemoveStreams();

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Reads the change log and redraws what the changes concern.
    void OnDocChanges();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void reject() override;
    void accept() override {}

private:
    void OnInitDialog();
    // The first view of the initial node (the waterfall on the stream of that node ID), read under the store's
    // lock.
    void ReadInitialView(int waterfallID);
    void OnFocusCombo();
    void OnElementClick(int shift, const CStreamCursor* cursor);
    void OnSelectList(int add, const std::list<CStreamCursor>* list);
    void OnSync(const CBrowseContext* other);
    void OnShowNodeID(int nodeID);
    void OnArrowKey(bool next, int shift, CStoreLock& lock);
    void OnSelectAll(CStoreLock& lock);
    // The store's lock a child's event handler holds while it asks this window to select (null for none).
    CStoreLock* ChildEventLock() const;
    // The drop's work, holding the store's lock: told is set to what the user is to be told once it is let go.
    int DropElements(bool move, const std::list<CStreamCursor>& cursors, std::string& told, CStoreLock& lock);
    void ShowSpanAround(const CStreamCursor& cursor);
    void OpenTool(QWidget*& tool, const ToolOpener& opener);
    void ApplyMinimumSize();
    QRect SplitterRect() const;
    std::string SettingsKey(const char* suffix) const;
    bool IsSyncViews() const;
    bool RunDataAlive() const { return m_root.Get() != nullptr; }

    int m_bInitializing = 1;
    double m_dSplitFraction = 0.5;
    int m_bSplitterDrag = 0;
    CStripChartView* m_pStripChart = nullptr;
    CWaterfallView* m_pWaterfall = nullptr;
    CV7RunData* m_pRunData;
    CNodeHandle<CV7TreeNode> m_initialNode;
    // The run data's root: once it is gone the run data is going, and the window closes without touching it.
    CNodeHandle<CV7TreeNode> m_root;
    std::string m_strInitialName;
    QWidget* m_pManualClassification = nullptr;
    QWidget* m_pLatencyTracks = nullptr;
    CBrowseContext m_context;
    HWND m_hWnd;
    CDocChangeLog m_changeLog;
    bool m_bClosed = false;
    // The fromSync of a refresh waiting for an outer hold of the store's lock to end; -1 when none waits.
    int m_nDeferredRefresh = -1;
};
