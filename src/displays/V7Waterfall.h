// The waterfall: the lower child of a stream browser. It shows the current elements of the focus substream as
// traces, one per element, overlapped, stacked or reduced to detected peaks, with latency-track marks,
// reference waveforms and text marks drawn relative to the same traces. The drawing is CWaterfallPlot's; this
// window holds the controls, turns the user's gestures into changes of the browse context and of latency
// tracks, and runs the replot in slices on the UI thread. UI thread only.
#pragma once

#include "browser/WaterfallView.h"
#include "displays/WaterfallPlot.h"
#include "platform/WindowMessages.h"

#include <array>
#include <functional>
#include <memory>
#include <random>

class CCWGraph;
class CCWNumEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;

class CV7WaterfallChild : public CWaterfallView, private IWaterfallContext, private platform::IMessageTarget
{
    Q_OBJECT

public:
    enum Control
    {
        IDD = 295,
        IDC_MAIN_GRAPH = 211,
        IDC_START = 213,
        IDC_WIDTH = 214,
        IDC_PAGE_BACK = 219,
        IDC_PAGE_FORWARD = 220,
        IDC_COUNT = 221,
        IDC_AUTOSCALE = 232,
        IDC_SIDE_GRAPH = 350,
        IDC_CURSORS = 1310,
        IDC_TRACE_BAR = 1477,
        IDC_READOUT = 1500,
        IDC_TYPE = 1504,
        IDC_SHOW_ALL = 1533,
        IDC_TIME_BAR = 1606,
        IDC_SPACING = 1611,
    };
    // Commands of the context menus.
    enum Command
    {
        IDR_MENU = 290,
        IDR_TRACK_MENU = 316,
        ID_CLEAR_ALL_REFERENCES = 32998,
        ID_CLEAR_REFERENCE_1 = 33036, // to 33045
        ID_SET_REFERENCE_1 = 33046,   // to 33055
        ID_RESET_TRACK = 33097,
        ID_ALIGN_POSITIVE = 33098,
        ID_ALIGN_NEGATIVE = 33099,
        ID_ALIGN_POWER = 33100,
        ID_ALIGN_TEMPLATE = 33101,
    };
    static constexpr double kMaxWidthMs = 10000.0;
    static constexpr double kMaxSpacing = 1e6;
    static constexpr double kMinWidthMs = 0.1;
    static constexpr int kModalRetryMs = 100;

    // clock: seconds of a steady clock for the replot's slices and its long-plot question (the steady clock when
    // empty).
    CV7WaterfallChild(CV7RunData* runData, CBrowseContext* context, CV7BrowserDlg* dialog,
                      std::uint32_t seed = std::random_device{}(), std::function<double()> clock = {});
    ~CV7WaterfallChild() override;

    // CWaterfallView
    void RequestReplot(int interruptible) override;
    void UpdateControls() override;
    void Layout(const QRect& rect) override;
    int OnDocChange(const CDocChange& change) override;
    int OnUpdateCursor() override;
    void StopReplot() override;
    // Also while a replot slice runs (it may be asking the user).
    bool IsHandlingEvent() const override { return CWaterfallView::IsHandlingEvent() || m_bInReplot; }
    void OnGraphKeyDown(int key, int shift) override;

    void Relayout() { Layout(m_rcLayout); }
    double GetTraceSpacing() { return m_pPlot->GetTraceSpacing(); }
    int YToTrace(double y) { return m_pPlot->YToTrace(y); }
    CWaterfallPlot& GetPlot() { return *m_pPlot; }
    CCWGraph& GetMainGraph() const { return *m_pGraph; }
    CCWGraph& GetSideGraph() const { return *m_pSide; }
    CV7Substream* GetReference(int j) const { return m_references[j].get(); }
    // A replot asked for and not yet done.
    bool IsReplotRunning() const { return m_bReplotPosted || m_pPlot->IsPending(); }
    HWND GetHandle() const { return m_hWnd; }

    // Controls.
    void OnStartChanged(double value);
    void OnWidthChanged(double value);
    void OnSpacingChanged();
    void OnCountChanged(double value);
    void OnPlotTypeChanged();
    void OnAutoscaleTime();
    void OnPageBack();
    void OnPageForward();
    void OnShowAll();
    void OnTraceBar(int action, int thumb = 0);
    void OnTimeBar(int action, int thumb = 0);
    void UpdateTimeScrollBar(bool setRange) override;

    // Interaction.
    void ZoomTo(double x0, double x1, int first, int last);
    void OnSetReference(int j);
    void OnClearReference(int j);
    void OnClearAllReferences();
    void OnAlignTrack(int method);
    void OnCursorsCheck();
    void OnGraphPlotHover(int button, double x, double y, int plot);
    void OnGraphAreaHover(double x, double y);
    void OnGraphMouseDown(int button, int shift, int x, int y);
    void OnGraphMouseMove(int button, int shift, int x, int y);
    void OnGraphMouseUp(int button, int shift, int x, int y);
    void OnGraphDblClick();
    void OnGraphCursorHover(int cursorIndex, double x, double y);
    void OnGraphCursorChange(int cursor, double x, double y);
    void OnSideGraphPlotHover(double x, double y, int plot);
    void OnSideGraphMouseUp(int shift);
    void OnCopyExport();
    bool OnCommand(int id) override;
    // The context menu for a pointer on a latency track's mark or elsewhere; its items carry their commands.
    QMenu* MakeContextMenu(bool onTrack);
    bool IsReference(const CV7Substream* s) const { return m_pPlot->IsReference(s); }

    // Scroll-bar actions (as the platform's scroll codes).
    enum ScrollAction
    {
        LineUp = 0,
        LineDown = 1,
        PageUp = 2,
        PageDown = 3,
        ThumbTrack = 5,
    };

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    // IWaterfallContext
    CV7Substream* GetFocus() override;
    int GetCurrentElement() override;
    int GetLastCurrentElement() override;
    int GetCurrentRangeSize() override;
    int GetCurrentCount() override;
    std::vector<CV7Substream*> GetDisplayed() override;
    bool FocusChanged() override;
    bool CurrentRangeChanged() override;
    bool CountChanged() override;
    bool DisplayedChanged() override;
    void ClearReplotChanges() override;
    void SetTraceWindow(double start, double end) override;
    void SetCurrentFromSpanIfNone() override;
    bool IsDisplayed(const CV7Substream* substream) override;
    int GetTypeSelection() override;
    bool IsAutoscaleTime() override;
    double GetSpacingValue() override;
    double GetWidthValue() override;
    void WriteWidth(double ms) override;
    void WriteCount(int count) override;
    void SetTraceScrollBar(int maximum, int page, int position) override;
    void ShowSideGraph(bool show) override;
    void DrawSelection() override;
    void ShowSelectedBinNames() override;
    bool AskContinue() override;
    CStoreLock LockData() override { return LockRunData(); }

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void BuildControls();
    void ConnectControls();
    void CreateReferences();
    void OnReplot(bool interruptible);
    void RunReplotSlice();
    void RefreshViews();
    void ShowCurrentFrom(int first);
    bool OnTrackKey(int key);
    void KeyboardZoom(bool in);
    void ShowContextMenu();
    void UpdateCursorReadout();
    void SelectRectangle(int shift, const GraphRange& area);
    CV7Substream* CurrentTrack(int& index) const;

    HWND m_hWnd = 0;
    std::mt19937 m_random;
    std::unique_ptr<CWaterfallPlot> m_pPlot;
    std::array<std::unique_ptr<CV7Substream>, CWaterfallPlot::kReferences> m_references;
    QRect m_rcLayout;
    int m_bUpdatingControls = 0;
    bool m_bReplotPosted = false;
    bool m_bInQuestion = false;
    bool m_bInReplot = false; // a replot slice is on the stack
    bool m_bAgain = false;
    bool m_bStopped = false; // the browser let the window go
    QTimer* m_pSliceTimer = nullptr;
    QTimer* m_pAgainTimer = nullptr;

    CCWGraph* m_pGraph = nullptr;
    CCWGraph* m_pSide = nullptr;
    CCWNumEdit* m_pWidth = nullptr;
    CCWNumEdit* m_pStart = nullptr;
    CCWNumEdit* m_pSpacing = nullptr;
    CCWNumEdit* m_pCount = nullptr;
    QScrollBar* m_pTraceBar = nullptr;
    QScrollBar* m_pTimeBar = nullptr;
    QComboBox* m_pType = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pForward = nullptr;
    QPushButton* m_pShowAll = nullptr;
    QCheckBox* m_pAutoscale = nullptr;
    QCheckBox* m_pCursors = nullptr;
    QLabel* m_pReadout = nullptr;
};

// Installs the waterfall as the browsers' lower child and the classification tools they open.
void InstallWaterfall();
