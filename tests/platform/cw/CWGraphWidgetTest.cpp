// The graph widget: Qt input reaches the graph's events, keys arrive as Windows key codes, and drawing is
// checked by a picture and by time.
#include "platform/cw/CWGraph.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
class GraphWidgetTest : public ::testing::Test
{
protected:
    GraphWidgetTest()
    {
        m_graph.resize(600, 300);
        m_graph.SetAxisRange(CWAxis::X, 0.0, 10.0);
        m_graph.SetAxisRange(CWAxis::Y, -1.5, 1.5);
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, QPointF(at), m_graph.mapToGlobal(QPointF(at)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
        QApplication::sendEvent(&m_graph, &event);
    }

    kivex_test::AppEnvironment m_env;
    CCWGraph m_graph;
};
} // namespace

TEST_F(GraphWidgetTest, KeysArriveAsWindowsKeyCodes)
{
    struct Case
    {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int key;
        int shift;
    };
    const Case cases[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 187, 2}, // zoom in
        {Qt::Key_Minus, Qt::ControlModifier, 189, 2}, // zoom out
        {Qt::Key_Left, Qt::ShiftModifier, 0x25, 1},     {Qt::Key_PageDown, {}, 0x22, 0},
        {Qt::Key_Delete, Qt::ControlModifier, 0x2E, 2}, {Qt::Key_5, {}, '5', 0},
        {Qt::Key_A, Qt::ShiftModifier, 'A', 1},         {Qt::Key_5, Qt::KeypadModifier, 0x65, 0},
        {Qt::Key_Plus, Qt::KeypadModifier, 0x6B, 0},
    };
    int key = 0, shift = -1, released = 0;
    m_graph.Events().keyDown = [&](int k, int s) {
        key = k;
        shift = s;
    };
    m_graph.Events().keyUp = [&](int k, int) { released = k; };
    for (const Case& c : cases)
    {
        QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers);
        QApplication::sendEvent(&m_graph, &press);
        QKeyEvent release(QEvent::KeyRelease, c.qtKey, c.modifiers);
        QApplication::sendEvent(&m_graph, &release);
        EXPECT_EQ(key, c.key) << c.qtKey;
        EXPECT_EQ(shift, c.shift) << c.qtKey;
        EXPECT_EQ(released, c.key) << c.qtKey;
    }
    // A held key repeats only its key-down.
    released = 0;
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&m_graph, &repeatedRelease);
    EXPECT_EQ(released, 0);
}

TEST_F(GraphWidgetTest, MouseReachesEventsWithButtonsAndShiftState)
{
    std::vector<std::string> log;
    CWGraphEvents& e = m_graph.Events();
    e.mouseDown = [&](int b, int s, int x, int) { log.push_back("down " + std::to_string(b) + std::to_string(s)); };
    e.mouseUp = [&](int b, int, int x, int) { log.push_back("up " + std::to_string(b) + (x < 0 ? " outside" : "")); };
    e.plotAreaMouseDown = [&](int, int, double x, double) { log.push_back(x > 0.0 ? "area down" : "area?"); };
    e.click = [&] { log.push_back("click"); };
    e.dblClick = [&] { log.push_back("dblclick"); };

    const QPoint inside(300, 150);
    Send(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::ControlModifier);
    Send(QEvent::MouseButtonRelease, inside, Qt::RightButton);
    Send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, QPoint(-20, 150), Qt::LeftButton); // released outside: no click
    Send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, inside, Qt::LeftButton);
    Send(QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, inside, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down 22", "area down", "up 2", "down 10", "area down", "up 1 outside",
                                             "down 10", "area down", "up 1", "click", "down 10", "dblclick", "up 1"}));
}

TEST_F(GraphWidgetTest, ScreenshotShowsWaveformCursorAndAnnotation)
{
    std::vector<float> wave(2000);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<float>(std::sin(i * 0.01) * std::exp(-0.0007 * static_cast<double>(i)));
    m_graph.AddPlot();
    m_graph.SetPlotLineColor(1, RGB(0, 255, 0));
    m_graph.PlotY(1, std::make_shared<const std::vector<float>>(std::move(wave)), 0.0, 0.005);
    m_graph.SetCursorCount(1);
    m_graph.SetCursorPosition(1, 2.5, 0.5);
    m_graph.SetCursorColor(1, RGB(255, 255, 0));
    m_graph.SetCursorPointStyle(1, CWPointStyle::EmptyCircle);
    m_graph.AddAnnotation(2.7, 0.9, "Cursor 1: 2.5 s", RGB(255, 255, 255));

    const QImage image = m_graph.grab().toImage();
    ASSERT_TRUE(QDir().mkpath(KIVEX_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QString(KIVEX_SCREENSHOT_DIR) + "/graph.png"));

    const CWMapping m = m_graph.Mapping();
    const auto colorAt = [&](double x, double y) {
        return image.pixelColor(static_cast<int>(m.PixelX(x)), static_cast<int>(m.PixelY(y)));
    };
    EXPECT_EQ(colorAt(2.5, -1.2), QColor(255, 255, 0)); // the cursor's vertical line
    EXPECT_EQ(colorAt(0.0, 0.0).green(), 255);          // the waveform starts at 0
    EXPECT_EQ(colorAt(8.0, 1.2), QColor(0, 0, 0));      // background of the plot area
}

namespace
{
// Pixels of the axes' text colour (white on the default frame) inside a rectangle of the graph.
int TextPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            count += image.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    return count;
}
} // namespace

TEST_F(GraphWidgetTest, CaptionsAndLabelsGetRoomBesideTheirAxesAndAreDrawnThere)
{
    const CWMapping bare = m_graph.Mapping();
    m_graph.SetAxisCaption(CWAxis::X, "Time (ms)");
    m_graph.SetAxisCaption(CWAxis::Y, "Level (V)");
    const CWMapping captioned = m_graph.Mapping();
    EXPECT_GT(captioned.left, bare.left);
    EXPECT_LT(captioned.top + captioned.height, bare.top + bare.height);
    QImage image = m_graph.grab().toImage();
    const int plotBottom = static_cast<int>(captioned.top + captioned.height);
    const int plotMiddle = static_cast<int>(captioned.top + captioned.height / 2);
    // The x caption under the middle of the plot area, below the numbers; the y caption upright at the left edge.
    EXPECT_GT(TextPixels(image, QRect(300 - 40, plotBottom + 20, 80, m_graph.height() - plotBottom - 20)), 20);
    EXPECT_GT(TextPixels(image, QRect(0, plotMiddle - 30, static_cast<int>(captioned.left - bare.left), 60)), 20);

    // Labels stand in for the numbers: each is drawn at its value, nothing where a number would have been, and
    // the axis widens for the longest of them.
    m_graph.SetAxisLabels(CWAxis::Y, {{-1.0, "1205.125 s"}, {1.0, "1207.500 s"}});
    const CWMapping labelled = m_graph.Mapping();
    EXPECT_GT(labelled.left, captioned.left);
    image = m_graph.grab().toImage();
    const auto rowText = [&](double value) {
        const int y = static_cast<int>(labelled.PixelY(value));
        return TextPixels(image, QRect(static_cast<int>(captioned.left - bare.left) + 1, y - 3,
                                       static_cast<int>(labelled.left - captioned.left + bare.left) - 8, 7));
    };
    EXPECT_GT(rowText(-1.0), 10);
    EXPECT_GT(rowText(1.0), 10);
    EXPECT_EQ(rowText(0.0), 0);
    EXPECT_EQ(rowText(-0.5), 0);

    m_graph.SetAxisLabels(CWAxis::Y, {});
    EXPECT_EQ(m_graph.Mapping().left, captioned.left);
    image = m_graph.grab().toImage();
    EXPECT_GT(rowText(0.0), 3); // the numbers are back
}

TEST_F(GraphWidgetTest, TenMillionValuesRepaintQuickly)
{
    m_graph.resize(1060, 400);
    auto values = std::make_shared<std::vector<float>>(10'000'000);
    for (std::size_t i = 0; i < values->size(); ++i)
        (*values)[i] = static_cast<float>((i * 7919) % 1000) * 0.001f;
    m_graph.AddPlot();
    m_graph.PlotY(1, values, 0.0, 1e-6);
    m_graph.SetAxisRange(CWAxis::X, 0.0, 10.0);
    QImage image(m_graph.size(), QImage::Format_RGB32);
    m_graph.render(&image); // the first paint touches every value once more than the others
    // The best of a few repaints in this thread's processor time: other programs on a loaded test machine
    // neither preempt nor slow it much.
    const auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    // Each repaint scrolls by a little, as a user does, so that every one draws the plot anew.
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        const double start = threadMs();
        m_graph.SetAxisRange(CWAxis::X, 0.01 * (i + 1), 10.0 + 0.01 * (i + 1));
        m_graph.render(&image);
        best = std::min(best, threadMs() - start);
    }
    // The target is 50 ms (see the benchmark); the guard leaves room for a slow, shared test machine while still
    // catching a repaint that draws every value instead of one minimum and maximum per pixel column (seconds).
    EXPECT_LT(best, 400.0);
}
