/*
 * Drives the shell's dialogs, message boxes, window messages, event-mark keys and menu search, and
 * compares what a user would see with what the tests expect. Controls are looked up by resource
 * id, so labels are read and buttons clicked on the real widgets. Effects that pass through the
 * message queue do not show at once: those tests run the event loop until the state appears,
 * within a time limit. Tests that need an application create an AppEnvironment first, then a
 * CKivexAppUi on it where requests must become boxes or keys must become marks.
 */
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "res/Resource.h"
#include "shell/AboutDlg.h"
#include "shell/EventMarkFilter.h"
#include "shell/KivexAppUi.h"
#include "shell/MenuSearch.h"
#include "shell/ModelessMessageBox.h"
#include "shell/ProgressDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

namespace
{
// Keeps the messages in order of arrival, so that comparing the whole list finds a duplicate as
// well as a missing one. The window must be unregistered before the recorder goes out of scope.
class Recorder : public platform::IMessageTarget
{
public:
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        received.push_back({message, wParam, lParam});
        return 0;
    }
    struct Message
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> received;
};

QString LabelText(const QWidget* dialog, int id)
{
    // A missing control gives a text with its id instead of a null dereference, so the comparison
    // fails and names the control.
    const QLabel* label = platform::FindControl<QLabel>(dialog, id);
    return label ? label->text() : QString("<no control %1>").arg(id);
}

class FakeDapBoard : public IDapBoardStatus
{
public:
    // The fraction shows the rounding: 12.6 must appear as 13%, where truncation would give 12%.
    double GetMemoryUsedPercent() override { return 12.6; }
    std::string GetBoardInformation() override { return "DAP 5216a, serial 42"; }
};
} // namespace

TEST(ModelessMessageBox, EveryWayOfEndingItClearsTheOwnerSlotAndNotifiesTheWindow)
{
    struct Case
    {
        const char* name;
        std::function<void(CModelessMessageBox*)> end;
    };
    const Case cases[] = {
        {"Escape", [](CModelessMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"OK button", [](CModelessMessageBox* box) { platform::FindControl<QPushButton>(box, IDOK)->click(); }},
        {"close box", [](CModelessMessageBox* box) { box->close(); }},
        {"creator", [](CModelessMessageBox* box) { box->DestroyWindow(); }},
    };
    // Each way of ending the box gets a new box, recorder and window, so a message from one case
    // cannot satisfy the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const HWND window = platform::RegisterWindow(&recorder);
        CModelessMessageBox* box = nullptr;
        // The box receives the address of the very pointer that holds it. The test does not reset
        // that pointer, so a null there later comes from the box.
        box = new CModelessMessageBox("Board error", nullptr, &box, window, -1, -1);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), "Kivex");
        EXPECT_EQ(LabelText(box, IDC_STATUS_TEXT), "Board error");
        c.end(box);
        // Both effects are awaited together, as either may come through the event loop. From here
        // on box may be null and is not used again.
        EXPECT_TRUE(WaitFor([&] { return box == nullptr && !recorder.received.empty(); }));
        EXPECT_EQ(recorder.received, (std::vector<Recorder::Message>{{WM_MODELESS_BOX_CLOSED, 0, 0}}));
        platform::UnregisterWindow(window);
    }
}

TEST(ModelessMessageBox, APositionIsUsedOnlyWhenBothCoordinatesAreSet)
{
    CModelessMessageBox* placed = new CModelessMessageBox("a", nullptr, nullptr, 0, 40, 60);
    EXPECT_EQ(placed->pos(), QPoint(40, 60));
    placed->DestroyWindow();
    // Here -1 stands for a coordinate that is not set. With x unset, the y of 100 must be ignored
    // too, not applied alone.
    CModelessMessageBox* unplaced = new CModelessMessageBox("b", nullptr, nullptr, 0, -1, 100);
    EXPECT_NE(unplaced->pos().y(), 100);
    unplaced->DestroyWindow();
}

TEST(WindowMessages, PostsFromAWorkerAreDeliveredByQtsEventLoopOnTheUiThread)
{
    struct ThreadRecorder : platform::IMessageTarget
    {
        LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override
        {
            threads.push_back(QThread::currentThread());
            values.push_back(wParam);
            return 0;
        }
        std::vector<QThread*> threads;
        std::vector<WPARAM> values;
    } recorder;
    const HWND window = platform::RegisterWindow(&recorder);
    std::thread worker([window] {
        for (WPARAM i = 0; i < 3; ++i)
            platform::PostMessage(window, 1059, i);
    });
    // The join comes before any event is processed, so a post that waited for the UI thread would
    // hang here. It also means that all three messages are already posted when the loop below
    // starts.
    worker.join();
    QElapsedTimer timer;
    timer.start();
    // The limit of 60 seconds turns a lost message into a failed comparison instead of an endless
    // loop.
    while (recorder.values.size() < 3 && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(recorder.values, (std::vector<WPARAM>{0, 1, 2}));
    // The expected list takes its length from the values received, so a lost message fails the
    // check above and this one judges just the thread.
    EXPECT_EQ(recorder.threads, std::vector<QThread*>(recorder.values.size(), QApplication::instance()->thread()));
    platform::UnregisterWindow(window);
}

TEST(MessageBox, ABoxRaisedOnAWorkerIsShownByTheUiThreadAndTheWorkerGetsTheAnswer)
{
    platform::InstallQtPlatform();
    QTimer answerer;
    QString seen;
    // The timer fires in whichever event loop the UI thread is running, including the box's own
    // while it is open. That lets one thread both show the box and answer it.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            {
                seen = box->text();
                box->button(QMessageBox::No)->click();
            }
    });
    answerer.start(10);
    // Zero means no answer yet; this works because IDNO and IDYES are both nonzero. It is atomic
    // because the worker writes it while the UI thread polls it.
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = KivexMessageBox("Continue the recording?", MB_YESNO); });
    // Wait before joining: a join here would block the UI thread, which has to show the box, while
    // the worker waits for its answer.
    EXPECT_TRUE(WaitFor([&] { return answer != 0; }));
    worker.join();
    // The backend is taken away after the join, when the worker can no longer be inside it.
    platform::SetMessageBoxBackend(nullptr);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(seen, "Continue the recording?");
}

TEST(ProgressDlg, ShowsTitleBarAndStatusAndStaysOpenAtTheEnd)
{
    CProgressDlg progress("Importing traces");
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.windowTitle(), "Importing traces");
    QProgressBar* bar = platform::FindControl<QProgressBar>(&progress, IDC_PROGRESS_BAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(LabelText(&progress, IDC_STATUS_TEXT), "");
    progress.SetStatus("Trace 3 of 3");
    progress.SetPos(100);
    EXPECT_EQ(progress.GetStatus(), "Trace 3 of 3");
    EXPECT_EQ(LabelText(&progress, IDC_STATUS_TEXT), "Trace 3 of 3");
    EXPECT_EQ(bar->value(), 100);
    // Gives a close that was put off to the event loop the chance to happen before visibility is
    // checked again.
    QApplication::processEvents();
    EXPECT_TRUE(progress.isVisible());
}

TEST(StatusBox, RequestsFromAWorkerLeaveOneBoxWithTheLaterText)
{
    AppEnvironment env;
    CKivexAppUi ui(env.App());
    std::thread worker([&] {
        env.App().ShowStatusMessage("first", -1, -1);
        env.App().ShowStatusMessage("second", 10, 20);
    });
    worker.join();
    // A box alone is not enough to stop at, since it may still show "first". The empty queue says
    // that the second request has been handled too.
    ASSERT_TRUE(WaitFor([&] { return platform::PendingMessageCount() == 0 && ui.GetStatusBox() != nullptr; }));
    EXPECT_EQ(ui.GetStatusBox()->GetText(), "second");
    EXPECT_EQ(ui.GetStatusBox()->pos(), QPoint(10, 20));
    int boxes = 0;
    // GetStatusBox can return just one box, so the visible top-level widgets are counted to find
    // an earlier one left on the screen. Each match adds 1.
    for (QWidget* widget : QApplication::topLevelWidgets())
        boxes += qobject_cast<CModelessMessageBox*>(widget) && widget->isVisible();
    EXPECT_EQ(boxes, 1);

    env.App().HideStatusMessage();
    EXPECT_TRUE(WaitFor([&] { return ui.GetStatusBox() == nullptr; }));
}

TEST(StatusBox, TheUserClosingTheBoxClearsTheApplicationsPointer)
{
    AppEnvironment env;
    CKivexAppUi ui(env.App());
    env.App().ShowStatusMessage("Board error");
    ASSERT_TRUE(WaitFor([&] { return ui.GetStatusBox() != nullptr; }));
    // The key closes the box from the user's side, without HideStatusMessage, so the interface
    // must learn of it from the box or keep a pointer to a closed one.
    QTest::keyClick(ui.GetStatusBox(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return ui.GetStatusBox() == nullptr; }));
}

TEST(AboutDlg, WithoutARunningBoardTheStatusSaysSoAndDetailsIsDisabled)
{
    AppEnvironment env;
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Kivex");
    EXPECT_EQ(LabelText(&about, IDC_ABOUT_DAP_STATUS), "Not found or failed during reset.");
    EXPECT_FALSE(platform::FindControl<QPushButton>(&about, IDC_ABOUT_DETAILS)->isEnabled());
    EXPECT_EQ(LabelText(&about, IDC_ABOUT_EXE_PATH), QCoreApplication::applicationFilePath());
    // The date depends on the machine, so just its shape is checked: two digits, two digits, four
    // digits. The anchors also rule out "Not found".
    EXPECT_TRUE(LabelText(&about, IDC_ABOUT_INSTALL_DATE).contains(QRegularExpression(R"(^\d\d-\d\d-\d{4}$)")));
    EXPECT_EQ(LabelText(&about, IDC_ABOUT_VERSION), KIVEX_TEST_VERSION);
    EXPECT_EQ(LabelText(&about, IDC_ABOUT_SUPPORT), "Not found");
}

TEST(AboutDlg, ARunningBoardShowsItsMemoryUseAndDetails)
{
    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    FakeDapBoard board;
    // The application is given the address of a local object, which therefore has to stay alive
    // until the pointer is replaced below.
    env.App().SetDapBoardStatus(&board);
    CAboutDlg about;
    EXPECT_EQ(LabelText(&about, IDC_ABOUT_DAP_STATUS), "Ready.  Memory used: 13%");
    QPushButton* details = platform::FindControl<QPushButton>(&about, IDC_ABOUT_DETAILS);
    ASSERT_TRUE(details->isEnabled());
    details->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"DAP 5216a, serial 42"});
    // The board went away while the box was open: an internal error, nothing shown.
    env.App().SetDapBoardStatus(nullptr);
    details->click();
    EXPECT_EQ(boxes.Count(), 1u);
    // The number goes from its default of 0 to 1, which is how the test sees that the internal
    // error was logged although no box appeared.
    EXPECT_EQ(env.App().GetSettingInt("Debug", "Number", 0), 1);
}

TEST(AboutDlg, ViewCopiesTheStoredReportsAndClearEmptiesThem)
{
    AppEnvironment env;
    CKivexAppUi ui(env.App());
    platform::MessageBoxResponder boxes;
    env.App().LogAssertion("about.cpp", 5);
    CAboutDlg about;
    platform::FindControl<QPushButton>(&about, IDC_ABOUT_VIEW_ERRORS)->click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(QApplication::clipboard()->text().indexOf("(about.cpp Line: 5)"), -1);
    // The box must show exactly what went to the clipboard, below one heading line, so the
    // expected text is built from the clipboard.
    EXPECT_EQ(boxes.Texts()[0], "Error Log Copied to Clipboard\n" + QApplication::clipboard()->text().toStdString());
    platform::FindControl<QPushButton>(&about, IDC_ABOUT_CLEAR_ERRORS)->click();
    platform::FindControl<QPushButton>(&about, IDC_ABOUT_VIEW_ERRORS)->click();
    // The last box is taken, so the check does not depend on how many boxes came before it.
    EXPECT_EQ(boxes.Texts().back(), "No errors");
}

TEST(AboutDlg, TheInstallDateTurnsFromYearFirstToMonthFirst)
{
    // The first four digits are the year, the next two the month and the last two the day: 2026,
    // 12, 16 becomes 12-16-2026.
    EXPECT_EQ(CAboutDlg::FormatInstallDate("20261216"), "12-16-2026");
    EXPECT_EQ(CAboutDlg::FormatInstallDate(""), "Not found");
    // This text also has eight characters, so a check of the length alone would let it through.
    EXPECT_EQ(CAboutDlg::FormatInstallDate("2026-1-1"), "Not found");
}

TEST(EventMarks, QtKeysMapToTheMarksOfTheirVirtualKeys)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool press;
        // Separate from the mark: releasing a mark key is consumed but gives no mark, so one
        // keystroke leaves one mark and the window does not see a lone release.
        bool consumed;
        const char* mark;
    };
    // Some marks are the virtual-key code read as a character: F10 is 0x79, which is "y", F2 with
    // Alt is 0x71, "q", and keypad 1 is 0x61, "a". Shift does not change a mark, so "!" counts as
    // the 1 key. Ctrl together with Alt, Alt+F4 and Alt+Space are left to the window.
    const Case cases[] = {
        {Qt::Key_F1, Qt::NoModifier, true, false, ""},
        {Qt::Key_F2, Qt::NoModifier, true, true, "F2"},
        {Qt::Key_F2, Qt::NoModifier, false, true, ""},
        {Qt::Key_F9, Qt::ShiftModifier, true, true, "F9"},
        {Qt::Key_F10, Qt::NoModifier, true, true, "Alt+y"},
        {Qt::Key_A, Qt::AltModifier, true, true, "Alt+A"},
        {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, true, true, "Alt+A"},
        {Qt::Key_A, Qt::AltModifier, false, true, ""},
        {Qt::Key_A, Qt::NoModifier, true, false, ""},
        {Qt::Key_A, Qt::AltModifier | Qt::ControlModifier, true, false, ""},
        {Qt::Key_5, Qt::AltModifier, true, true, "Alt+5"},
        {Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, true, true, "Alt+1"},
        {Qt::Key_Semicolon, Qt::AltModifier, true, false, ""},
        {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, true, true, "Alt+a"},
        {Qt::Key_F4, Qt::AltModifier, true, false, ""},
        {Qt::Key_F2, Qt::AltModifier, true, true, "Alt+q"},
        {Qt::Key_Space, Qt::AltModifier, true, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers.toInt() << " press "
                                        << c.press);
        const EventMarkDecision decision = EventMarkForKey(c.key, c.modifiers, c.press);
        EXPECT_EQ(decision.consumed, c.consumed);
        EXPECT_EQ(decision.markText, c.mark);
    }
}

TEST(EventMarks, AMarkKeyNeverReachesTheWindowAndOtherKeysDo)
{
    AppEnvironment env;
    CKivexAppUi ui(env.App());
    std::vector<std::string> marks;
    env.App().SetEventMarkStore([&](const std::string& text, double) {
        marks.push_back(text);
        return true;
    });
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_F2);
    QTest::keyClick(&edit, Qt::Key_B, Qt::AltModifier);
    // A plain letter is no mark. That it arrives proves that the field takes typed keys, so the
    // missing "b" was stopped on the way.
    QTest::keyClick(&edit, Qt::Key_X);
    EXPECT_EQ(marks, (std::vector<std::string>{"F2", "Alt+B"}));
    EXPECT_EQ(edit.text(), "x");
}

TEST(FindMenuItemByText, FindsTheFirstExactMatchByPosition)
{
    AppEnvironment env;
    QMenu menu;
    menu.addAction("&Discriminator");
    menu.addSeparator();
    menu.addAction("Pulse Stimulator");
    menu.addAction("Pulse Stimulator");
    // Separators count as positions: the items are 0 "&Discriminator", 1 the separator, 2 and 3
    // the two equal texts, of which the first wins. The ampersand and the case must match as well.
    EXPECT_EQ(FindMenuItemByText(&menu, "Pulse Stimulator"), 2);
    EXPECT_EQ(FindMenuItemByText(&menu, "&Discriminator"), 0);
    EXPECT_EQ(FindMenuItemByText(&menu, "pulse stimulator"), -1);
    // A null menu gives -1 like a text that is not found, but it is also logged as an internal
    // error, which the number below shows.
    EXPECT_EQ(FindMenuItemByText(nullptr, "x"), -1);
    EXPECT_EQ(env.App().GetSettingInt("Debug", "Number", 0), 1);
}
