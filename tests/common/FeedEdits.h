// Feeds what users type and paste to every numeric edit of a real window, found by its identifier: what the edit
// shows is the value it holds, that value lies in the edit's stated range, where the caller knows the window's
// reader, the reader gets the same value, and the window paints after every value. Each edit is fed alone: it
// gets its value back afterwards, so that no refusal of one edit's value hides what the next edit's reader gets.
#pragma once

#include "platform/cw/CWNumEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kivex_test
{
// What a user may type or paste: no number, an infinity, below and at the usual limits, beyond every range,
// just past an int and a 64-bit integer, and a fraction where whole numbers are meant.
inline const char* const kInputs[] = {"inf", "nan", "-inf", "-1", "0", "1e308", "2147483648", "9223372036854775808",
                                      "2.7"};

// Ranges wider than this are allowed only where a window stores single-precision values (the stimulator
// calibration); every other reader takes times, counts or levels well inside it.
inline constexpr double kWidestRange = 1e12;

// A reader returns nothing where the window refused the value with a message (the reader checks that it did).
using Readers = std::map<int, std::function<std::optional<double>()>>;

// A paint takes milliseconds; one that has not returned after a second never will (an axis stepping by less than
// the spacing of doubles there loops until memory runs out). A sanitized build is given longer.
#ifdef KIVEX_SANITIZED
inline constexpr int kPaintSeconds = 30;
#else
inline constexpr int kPaintSeconds = 1;
#endif

namespace paint_watch
{
inline char g_what[512];

// Runs on the alarm: the paint is still on the stack, so the test program ends with what was painted.
inline void Hung(int)
{
    constexpr char kText[] = "\nA paint did not return within its time: ";
    (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)!write(STDERR_FILENO, g_what, strlen(g_what));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(1);
}
} // namespace paint_watch

// Paints the window and everything in it as the screen would, after what is queued for it has run; the test
// program ends with a message when the paint does not return within kPaintSeconds.
inline void PaintWithin(QWidget& window, const std::string& what)
{
    const std::size_t length = std::min(what.size(), sizeof paint_watch::g_what - 1);
    std::memcpy(paint_watch::g_what, what.data(), length);
    paint_watch::g_what[length] = '\0';
    std::signal(SIGALRM, paint_watch::Hung);
    itimerval alarm{};
    alarm.it_value.tv_sec = kPaintSeconds;
    setitimer(ITIMER_REAL, &alarm, nullptr);
    QApplication::sendPostedEvents();
    (void)window.grab();
    alarm.it_value.tv_sec = 0;
    setitimer(ITIMER_REAL, &alarm, nullptr);
}

inline void Type(CCWNumEdit& edit, const char* text)
{
    edit.findChild<QLineEdit*>()->setText(text);
    // Leaving the edit commits it (Return would also press the window's default button).
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &leave);
}

inline double Shown(CCWNumEdit& edit)
{
    bool ok = false;
    const double shown = edit.locale().toDouble(edit.findChild<QLineEdit*>()->text(), &ok);
    return ok ? shown : std::nan("");
}

// Feeds every input to every numeric edit of the window; wide lists the edits whose range may pass kWidestRange.
inline void FeedEveryEdit(QWidget& window, const char* name, const Readers& readers = {}, bool wide = false)
{
    const QList<CCWNumEdit*> edits = window.findChildren<CCWNumEdit*>();
    ASSERT_FALSE(edits.empty()) << name;
    for (CCWNumEdit* edit : edits)
    {
        bool numbered = false;
        const int id = edit->objectName().toInt(&numbered);
        SCOPED_TRACE(std::string(name) + " edit " + edit->objectName().toStdString());
        EXPECT_TRUE(numbered);
        if (!wide)
        {
            EXPECT_GE(edit->GetMinimum(), -kWidestRange);
            EXPECT_LE(edit->GetMaximum(), kWidestRange);
        }
        // The window may disable an edit until a box is ticked: the user can tick it.
        edit->setEnabled(true);
        const QString before = edit->findChild<QLineEdit*>()->text();
        for (const char* input : kInputs)
        {
            SCOPED_TRACE(input);
            Type(*edit, input);
            PaintWithin(window, std::string(name) + " edit " + edit->objectName().toStdString() + " given " + input);
            const double value = edit->GetValue();
            ASSERT_TRUE(std::isfinite(value));
            EXPECT_GE(value, edit->GetMinimum());
            EXPECT_LE(value, edit->GetMaximum());
            EXPECT_EQ(Shown(*edit), value);
            if (const auto reader = readers.find(id); reader != readers.end())
            {
                if (const std::optional<double> read = reader->second())
                {
                    EXPECT_EQ(*read, value);
                }
            }
        }
        Type(*edit, before.toUtf8().constData());
    }
}

} // namespace kivex_test
