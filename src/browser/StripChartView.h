// What a stream browser needs of its strip chart (the upper child window that draws the displayed substreams
// against time). The strip chart window derives from this; the program installs its factory.
#pragma once

#include "browser/BrowserChildFactory.h"
#include "browser/V7BrowserChild.h"
#include "run_data/V7Stream.h"

#include <QRect>

class CStripChartView : public CV7BrowserChild, public CBrowserChildFactory<CStripChartView>
{
    Q_OBJECT

public:
    using CV7BrowserChild::CV7BrowserChild;

    // Places the window and its controls in the dialog's client rectangle.
    virtual void Layout(const QRect& rect) = 0;
    // Draws again what the browse context's flags say has changed; the caller holds the store's lock.
    virtual void UpdatePlots(CStoreLock& lock) = 0;
    // The waterfall choice: the list of substreams it offers, the one chosen (a node ID, 0 for none).
    virtual void FillWaterfallCombo() = 0;
    virtual int GetComboNode() const = 0;
    virtual void SelectComboNode(int nodeID) = 0;
    // "Save to File...": the browser's time window and displayed substreams.
    virtual void OnSaveToFile() = 0;
    int GetChildKind() const override { return 1; }
};
