// The strip chart: the upper child of a stream browser. It draws the displayed substreams against time in its
// main graph and over the whole recording in a thin overview graph, and carries the controls of the time
// window, the value range, the view history, the mouse mode and the waterfall choice. What is drawn is
// CStripChartPlotter's; this window holds the controls and turns the user's gestures into requests to the
// browser dialog.
#pragma once

#include "browser/StripChartView.h"
#include "displays/StripChartPlotter.h"

#include <QRect>
#include <memory>

class CCWButton;
class CCWGraph;
class CCWNumEdit;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;

// UI thread only.
class CV7StripChartChild : public CStripChartView, public IStripChartControls
{
    Q_OBJECT

public:
    CV7StripChartChild(CV7RunData* runData, CBrowseContext* context, QWidget* parent);
    ~CV7StripChartChild() override;

    int OnDocChange(const CDocChange& change) override;
    int OnUpdateCursor() override;
    virtual void DrawSelection() { m_pPlotter->DrawSelection(); }

    void Layout(const QRect& rect) override;
    void UpdatePlots(CStoreLock& lock) override { m_pPlotter->UpdatePlots(&lock); }
    void FillWaterfallCombo() override;
    int GetComboNode() const override;
    void SelectComboNode(int nodeID) override;

    void ShowTimeWindow(double start, double end, int record);
    void OnPageBack();
    void OnPageForward();
    void OnHistoryBack();
    void OnHistoryForward();
    void OnSelectMode();
    void OnZoomMode();
    void SetModeButtons(int mode);
    void OnCopyExport();
    void OnSaveToFile() override;
    // The context menu (menu 315) at the pointer; also what tests inspect.
    QMenu* MakeContextMenu();
    bool OnCommand(int id) override;

    // Gestures on the main graph (pixels for the mouse, axis units for the hover events).
    void OnGraphPlotHover(double x, double y, int plotIndex);
    void OnGraphAreaHover(double x, double y);
    void OnGraphCursorHover(int cursorIndex);
    void OnGraphMouseDown(int button, int shift, int x, int y);
    void OnGraphMouseMove(int button, int shift, int x, int y);
    void OnGraphMouseUp(int button, int shift, int x, int y);
    // Gestures on the overview.
    void OnOverviewCursorHover(double x, int cursorIndex);
    void OnOverviewPlotHover(double x, double y);
    void OnOverviewAreaHover(double x);
    void OnOverviewMouseDown(int button);
    void OnOverviewMouseMove(int button);
    void OnOverviewMouseUp(int button);
    void OnOverviewDblClick();

    CCWGraph& GetMainGraph() const { return *m_pGraph; }
    CCWGraph& GetOverviewGraph() const { return *m_pOverview; }
    CStripChartPlotter& GetPlotter() const { return *m_pPlotter; }
    CCWNumEdit& GetStartEdit() const { return *m_pStart; }
    CCWNumEdit& GetWidthEdit() const { return *m_pWidth; }
    CCWNumEdit& GetYMaxEdit() const { return *m_pYMax; }
    CCWNumEdit& GetYMinEdit() const { return *m_pYMin; }
    QCheckBox& GetAutoCheck() const { return *m_pAuto; }
    QComboBox& GetWaterfallCombo() const { return *m_pCombo; }

private:
    // IStripChartControls
    void ShowTimeEdits(double start, double width, double smallStep, double largeStep) override;
    void ShowYEdits(double lo, double hi, double step) override;
    bool IsAutoRange() const override;
    void Beep() override;

    void BuildControls();
    void ConnectGraphs();
    void OnYMaxChanged();
    void OnYMinChanged();
    void OnWidthChanged();
    void OnStartChanged();
    void ShowEditedTimeWindow();
    void ShowElementInfoAt(const CStreamCursor& cursor, double x, double y);
    void ShowContextMenu();
    void RefreshDialog();
    bool MouseOverGraph(const QWidget& graph) const;

    CCWNumEdit* m_pStart;
    CCWNumEdit* m_pWidth;
    CCWGraph* m_pGraph;
    QCheckBox* m_pAuto;
    CCWNumEdit* m_pYMax;
    CCWNumEdit* m_pYMin;
    CCWGraph* m_pOverview;
    QComboBox* m_pCombo;
    QPushButton* m_pHistoryForward;
    QPushButton* m_pHistoryBack;
    QPushButton* m_pPageBack;
    QPushButton* m_pPageForward;
    CCWButton* m_pSelectMode;
    CCWButton* m_pZoomMode;
    QCheckBox* m_pAutoScroll;
    std::unique_ptr<CStripChartPlotter> m_pPlotter;
    double m_dMouseTime = 0.0;
    int m_bUpdatingControls = 0;
    int m_bOverviewCursorMoved = 1;
    int m_bCursorMoved = 1;
    double m_dOverviewMouseTime = 0.0;
};

// Installs the strip chart as the browsers' upper child.
void InstallStripChart();
