// CV7BrowserDlg's layout: the strip chart above the waterfall, the splitter between them and the window's
// placement in the settings.
#include "browser/V7BrowserDlg.h"

#include "app_core/KivexApp.h"
#include "browser/StripChartView.h"
#include "browser/WaterfallView.h"
#include "platform/qt/Controls.h"
#include "run_data/V7RunData.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

namespace
{
constexpr const char* kPresets = "PRESETS";
// The part of the browser's height above its divider, as the user may drag it.
constexpr double kMinSplit = 0.1;
constexpr double kMaxSplit = 0.75;

// The owner's client area in screen pixels: for the main window the area below its menu bar and tool bar. A
// browser stays above the main window, so one placed over its menu bar would leave the menu out of the mouse's reach.
QRect ClientArea(QWidget* owner)
{
    if (!owner)
        return QRect(0, 0, 800, 600);
    auto* frame = qobject_cast<QMainWindow*>(owner);
    QWidget* client = frame && frame->centralWidget() ? frame->centralWidget() : owner;
    return QRect(client->mapToGlobal(QPoint(0, 0)), client->size());
}
} // namespace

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
    if (f != m_dSplitFraction && f > kMinSplit && f < kMaxSplit)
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

void CV7BrowserDlg::LoadPlacement(QRect& rect, int& waterfallID)
{
    CKivexApp& app = KivexApp();
    QWidget* owner = parentWidget() ? parentWidget() : platform::FindMainWindow();
    const QRect client = ClientArea(owner);
    const int logs = m_pRunData ? m_pRunData->GetChangeLogCount() : 0;
    waterfallID = app.GetSettingInt(kPresets, SettingsKey("_WaterfallID"), 0);
    m_dSplitFraction = app.GetSettingDouble(kPresets, SettingsKey("_percentage"), 0.5, {kMinSplit, kMaxSplit});
    constexpr CKivexApp::SettingRange kPlace = CKivexApp::kDesktopCoordinate;
    const int left = app.GetSettingInt(kPresets, SettingsKey("_left"), client.left() + 10 * (logs % 5), kPlace);
    const int right = app.GetSettingInt(kPresets, SettingsKey("_right"), left + 600, kPlace);
    const int top = app.GetSettingInt(kPresets, SettingsKey("_top"), client.top(), kPlace);
    const int bottom = app.GetSettingInt(kPresets, SettingsKey("_bottom"), client.top() + 600, kPlace);
    // Left and top are the frame's corner, right and bottom exclusive and the inside's size from there: a window
    // manager's frame, unknown until the window is shown, thus neither shifts the window nor grows it.
    rect = QRect(left, top, right - left, bottom - top);
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        rect = FitIntoWorkArea(rect, screen->availableGeometry());
    rect = StepPastOtherBrowsers(rect, screen ? screen->availableGeometry() : QRect());
}

// A second browser of a stream of the same name (another document's) would open exactly over the first and hide
// it: it steps down and right, about a title bar at a time, past every browser that stands at its corner.
QRect CV7BrowserDlg::StepPastOtherBrowsers(QRect rect, const QRect& work) const
{
    constexpr int kStep = 30;
    constexpr int kMaxSteps = 20;
    const auto taken = [this](QPoint corner) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<CV7BrowserDlg*>(w);
                other && other != this && other->isVisible() && other->frameGeometry().topLeft() == corner)
                return true;
        return false;
    };
    for (int step = 0; step < kMaxSteps && taken(rect.topLeft()); ++step)
    {
        const QRect next = rect.translated(kStep, kStep);
        if (work.isValid() && !work.contains(next))
            break; // no room left on the screen: it stays where it was stored
        rect = next;
    }
    return rect;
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
    const QRect r(frameGeometry().topLeft(), size());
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
