// Numeric edit, button and slide: the values and events the windows rely on.
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/cw/CWTypes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

namespace
{
struct Change
{
    double value;
    double previous;
    bool outOfRange;
    bool operator==(const Change& o) const
    {
        return std::tie(value, previous, outOfRange) == std::tie(o.value, o.previous, o.outOfRange);
    }
};
void PrintTo(const Change& c, std::ostream* os)
{
    *os << "{" << c.value << ", " << c.previous << ", " << c.outOfRange << "}";
}

class NumEditTest : public ::testing::Test
{
protected:
    NumEditTest()
    {
        QObject::connect(&m_edit, &CCWNumEdit::ValueChanged, [this](double v, double p, bool out) {
            m_changes.push_back({v, p, out});
        });
    }
    void Type(const QString& text)
    {
        m_edit.findChild<QLineEdit*>()->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&m_edit, &enter);
    }
    void Key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&m_edit, &event);
    }
    QString Shown() const { return m_edit.findChild<QLineEdit*>()->text(); }

    CCWNumEdit m_edit;
    std::vector<Change> m_changes;
};

void Press(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, QPointF(at), w.mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}
} // namespace

TEST_F(NumEditTest, ProgramWritesAlwaysSignalAndAreKeptInRange)
{
    m_edit.SetMinMax(0.1, 10000.0);
    m_edit.SetValue(5.0);
    m_edit.SetValue(5.0); // the same value again still tells the window
    m_edit.SetValue(20000.0);
    m_edit.SetValue(0.0);
    EXPECT_EQ(m_changes, (std::vector<Change>{{0.1, 0.0, true}, // the range moved the initial 0 in
                                              {5.0, 0.1, false},
                                              {5.0, 5.0, false},
                                              {10000.0, 5.0, true},
                                              {0.1, 10000.0, true}}));
    EXPECT_EQ(m_edit.GetValue(), 0.1);
}

TEST_F(NumEditTest, UserInputSignalsOnlyNewValues)
{
    m_edit.SetMinMax(-100.0, 100.0);
    m_edit.SetIncrement(0.5);
    m_edit.SetLargeIncrement(5.0);
    m_changes.clear();
    Type("12.25");
    Type("12.25"); // nothing new
    Type("abc");   // not a number: the value stays and shows again
    EXPECT_EQ(Shown(), "12.25");
    Key(Qt::Key_Up);
    Key(Qt::Key_PageDown);
    Type("500");
    EXPECT_EQ(m_changes, (std::vector<Change>{
                             {12.25, 0.0, false}, {12.75, 12.25, false}, {7.75, 12.75, false}, {100.0, 7.75, true}}));
}

TEST_F(NumEditTest, TheValueIsWhatTheFormatShows)
{
    struct Case
    {
        const char* format;
        double value;
        const char* shown;
        double kept;
    };
    for (const Case c : {Case{".#####", 0.1234567, "0.12346", 0.12346}, Case{".#####", 2.5, "2.5", 2.5},
                         Case{".###", -3.0, "-3", -3.0}, Case{"#", 7.6, "8", 8.0}, Case{"#", 2.7, "3", 3.0},
                         Case{".00", 1.5, "1.50", 1.5}})
    {
        m_edit.SetFormat(c.format);
        m_edit.SetValue(c.value);
        EXPECT_EQ(Shown(), QString(c.shown)) << c.format << " " << c.value;
        EXPECT_EQ(m_edit.GetValue(), c.kept) << c.format << " " << c.value;
    }
    // A limit with more decimals than are shown: the value is the nearest shown one inside the range.
    m_edit.SetFormat("#");
    m_edit.SetMinMax(0.5, 10.4);
    Type("0");
    EXPECT_EQ(m_edit.GetValue(), 1.0);
    Type("11");
    EXPECT_EQ(m_edit.GetValue(), 10.0);
    EXPECT_EQ(Shown(), "10");
}

TEST_F(NumEditTest, WhatIsNoFiniteNumberInRangeIsRefusedOrBroughtIn)
{
    struct Case
    {
        const char* typed;
        double kept; // the value before was 5
    };
    m_edit.SetFormat("#");
    m_edit.SetMinMax(1, 100000);
    for (const Case c :
         {Case{"inf", 5}, Case{"nan", 5}, Case{"-inf", 5}, Case{"-1", 1}, Case{"0", 1}, Case{"1e308", 100000},
          Case{"2147483648", 100000}, Case{"9223372036854775808", 100000}, Case{"2.7", 3}})
    {
        m_edit.SetValue(5);
        Type(c.typed);
        EXPECT_EQ(m_edit.GetValue(), c.kept) << c.typed;
        EXPECT_EQ(Shown().toDouble(), m_edit.GetValue()) << c.typed;
    }
    m_edit.SetValue(5);
    m_edit.SetValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(m_edit.GetValue(), 5.0);
    // An edit whose window sets no range still holds only what an int can.
    CCWNumEdit open;
    open.SetValue(1e308);
    EXPECT_LE(open.GetValue(), std::numeric_limits<int>::max());
}

TEST(ButtonTest, ModesDecideWhatAClickDoes)
{
    struct Case
    {
        CCWButton::Mode mode;
        bool valueAfterClick;
    };
    for (const Case c : {Case{CCWButton::Mode::Switch, true}, Case{CCWButton::Mode::Command, false},
                         Case{CCWButton::Mode::Indicator, false}})
    {
        CCWButton button;
        button.resize(60, 24);
        button.SetMode(c.mode);
        int clicks = 0;
        std::vector<bool> values;
        QObject::connect(&button, &CCWButton::Click, [&] { ++clicks; });
        QObject::connect(&button, &CCWButton::ValueChanged, [&](bool on) { values.push_back(on); });
        Press(button, QEvent::MouseButtonPress, QPoint(30, 12));
        Press(button, QEvent::MouseButtonRelease, QPoint(30, 12));
        EXPECT_EQ(button.GetValue(), c.valueAfterClick) << static_cast<int>(c.mode);
        EXPECT_EQ(clicks, 1);
        // Released outside: no click.
        Press(button, QEvent::MouseButtonPress, QPoint(30, 12));
        Press(button, QEvent::MouseButtonRelease, QPoint(300, 12));
        EXPECT_EQ(clicks, 1);
        // The program's write is signalled like the user's.
        button.SetValue(false);
        EXPECT_EQ(values.back(), false);
        EXPECT_EQ(values.size(), c.valueAfterClick ? 2u : 1u);
    }
}

TEST(SlideTest, DraggingSnapsToLabelsAndSignals)
{
    CCWSlide slide(Qt::Vertical);
    slide.resize(80, 220);
    slide.SetRange(-1.0, 1.0);
    slide.SetLabels({{1.0, "On"}, {0.0, "Off"}, {-1.0, "No Change"}});
    std::vector<double> values;
    int ups = 0, doubles = 0;
    QObject::connect(&slide, &CCWSlide::PointerValueChanged,
                     [&](int pointer, double v) { values.push_back(pointer == 0 ? v : 99.0); });
    QObject::connect(&slide, &CCWSlide::MouseUp, [&](int button, int, int, int) { ups += button; });
    QObject::connect(&slide, &CCWSlide::DblClick, [&] { ++doubles; });

    slide.SetValue(5.0);                                    // brought into the range
    Press(slide, QEvent::MouseButtonPress, QPoint(14, 30)); // near the top: "On"
    Press(slide, QEvent::MouseButtonRelease, QPoint(14, 30));
    Press(slide, QEvent::MouseButtonRelease, QPoint(14, 30), Qt::RightButton);
    Press(slide, QEvent::MouseButtonDblClick, QPoint(14, 30));
    Press(slide, QEvent::MouseButtonPress, QPoint(14, 200)); // bottom: "No Change"
    EXPECT_EQ(values, (std::vector<double>{1.0, -1.0}));
    EXPECT_EQ(ups, CWMouse::Left + CWMouse::Right);
    EXPECT_EQ(doubles, 1);

    // A thermometer only shows its value.
    slide.SetPointerStyle(CCWSlide::PointerStyle::Thermometer);
    Press(slide, QEvent::MouseButtonPress, QPoint(14, 30));
    EXPECT_EQ(slide.GetValue(), -1.0);
    slide.SetValue(0.3);
    EXPECT_EQ(values.back(), 0.3);
}
