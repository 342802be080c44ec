// What a stream browser needs of its waterfall child (the lower child window that shows the focus substream's
// current elements). The waterfall window derives from this; the program installs its factory, and a browser
// without one shows only its strip chart.
#pragma once

#include "browser/BrowserChildFactory.h"
#include "browser/V7BrowserChild.h"

#include <QRect>

class CWaterfallView : public CV7BrowserChild, public CBrowserChildFactory<CWaterfallView>
{
    Q_OBJECT

public:
    using CV7BrowserChild::CV7BrowserChild;

    // Posts the replot request (message 1086); interruptible non-zero lets the replot yield to newer messages.
    virtual void RequestReplot(int interruptible) = 0;
    // Brings the controls in step with the browse context (auto-scroll, count).
    virtual void UpdateControls() = 0;
    // Places the window and its controls in the dialog's client rectangle.
    virtual void Layout(const QRect& rect) = 0;
    // The browser lets the window go while it handles an event or replots (IsHandlingEvent): the replot stops,
    // and a question it shows meanwhile plots nothing more once answered.
    virtual void StopReplot() {}
    int GetChildKind() const override { return 2; }
};
