/*
 * Drives the manual event window of a running program through its controls and handlers, and
 * checks what arrives in the live document, in the list of recent texts and in the "Manual"
 * settings. A ManualFixture starts the program before the test body runs; OpenManualEvents then
 * gives the window, and its controls are found by their numeric ids. Tests that read stored events
 * back start with CRunDataContent::Factory(), the others with the fake content. Settings meant for
 * a window are written before it is opened, and what it saves is read after it is closed. One test
 * applies the Escape rule to the DAP console as well.
 */
#include "AppFakes.h"
#include "FeedTexts.h"
#include "FramedWindow.h"

#include "devices/DapInterfaceDlg.h"
#include "platform/MessageBoxResponder.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "shell/KivexDocManager.h"
#include "shell/KivexProgram.h"
#include "shell/ManualEventDlg.h"
#include "shell/RunDataContent.h"
#include "shell/StorageShortcuts.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using kivex_test::ContentOf;

namespace
{
// Members are built from top to bottom and destroyed in reverse, so the environment and the box
// responder are there before the program starts and are still there while it ends.
struct ManualFixture
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CKivexProgram program;
    explicit ManualFixture(CKVXDoc::ContentFactory content = kivex_test::FakeContentFactory())
    {
        // The factory has to be in place before InitInstance, because the start already creates
        // the live document.
        program.SetContentFactory(std::move(content));
        program.InitInstance("");
    }
    const std::vector<kivex_test::FakeContent::Element>& Elements()
    {
        return ContentOf(*program.GetDocuments()->GetLiveDocument()).m_elements;
    }
};

// A control's objectName is its id in decimal. The result is null when no child has that name and
// type T; callers dereference it at once, so a wrong id or type crashes the test instead of
// failing a check.
template <typename T>
T* Control(QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id));
}

// Types the text key by key into the emptied text box, which has the focus, as the user does.
void Type(CManualEventDlg* dialog, const QString& text)
{
    auto* combo = Control<QComboBox>(dialog, CManualEventDlg::IDC_TEXT);
    dialog->show();
    dialog->activateWindow();
    combo->setFocus();
    // Lets the activation and the focus change take effect before the keys are sent.
    QApplication::processEvents();
    // Empties the edit field and leaves the list entries alone. With an empty text no key follows,
    // so the field stays empty.
    combo->clearEditText();
    QTest::keyClicks(combo, text);
}

// The entries in list order, newest first; the text in the edit field is not among them unless it
// was also listed.
QStringList History(CManualEventDlg* dialog)
{
    QStringList items;
    auto* combo = Control<QComboBox>(dialog, CManualEventDlg::IDC_TEXT);
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}
} // namespace

// Events go through the "Manual Events" storage shortcut into the live document's root folder.
TEST(ManualEvents, StoredTextsAndTheHistory)
{
    ManualFixture f(CRunDataContent::Factory());
    CManualEventDlg* dialog = f.program.OpenManualEvents();
    Type(dialog, "");
    // Makes the events take the time from the number field instead of the automatic one.
    dialog->OnChooseTime();
    // The empty text is stored under a placeholder and is not listed. "Pain" begins like the entry
    // "pain at site A" except for case, so a completion while typing would show up as a changed
    // stored text. It is stored as typed, yet has no entry of its own in the final list.
    const std::pair<const char*, double> events[] = {
        {"", 1.0}, {"pain at site A", 2.0}, {"Pain", 3.0}, {"Pain at site B", 4.0}};
    for (const auto& [text, time] : events)
    {
        Type(dialog, text);
        Control<QDoubleSpinBox>(dialog, CManualEventDlg::IDC_TIME)->setValue(time);
        dialog->OnStoreText();
    }
    EXPECT_EQ(kivex_test::TextsIn(*f.program.GetDocuments()->GetLiveDocument(), "", "Manual Events"),
              (std::vector<std::string>{"(no text given)@1", "pain at site A@2", "Pain@3", "Pain at site B@4"}));
    EXPECT_NE(StorageShortcuts().FindStorageShortcut("Manual Events"), nullptr);
    EXPECT_EQ(History(dialog), (QStringList{"Pain at site B", "pain at site A"}));
}

TEST(ManualEvents, ChosenTimesAndTriggerLines)
{
    ManualFixture f(CRunDataContent::Factory());
    // Reads the stream anew at each call, since the test stores a second event in between.
    auto manual = [&] {
        return kivex_test::TextsIn(*f.program.GetDocuments()->GetLiveDocument(), "", "Manual Events");
    };
    CManualEventDlg* dialog = f.program.OpenManualEvents();
    Type(dialog, "touch");
    dialog->OnChooseTime();
    Control<QDoubleSpinBox>(dialog, CManualEventDlg::IDC_TIME)->setValue(12.5);
    dialog->OnStoreText();
    EXPECT_EQ(manual(), std::vector<std::string>{"touch@12.5"});

    // With a trigger line chosen the time options are off and the event takes the automatic time.
    Control<QComboBox>(dialog, CManualEventDlg::IDC_TRIGGER)->setCurrentIndex(3); // line 2: "Trigger 3"
    EXPECT_FALSE(Control<QRadioButton>(dialog, CManualEventDlg::IDC_CHOOSE_TIME)->isEnabled());
    // Taken just before the store and again after the trigger has arrived, so the two readings
    // enclose the automatic time of the event.
    const double before = f.env.App().GetExperimentTime();
    dialog->OnStoreText();
    auto* live = f.program.GetDocuments()->GetLiveDocument();
    ASSERT_TRUE(kivex_test::WaitFor(
        [&] { return kivex_test::TextsIn(*live, "Digital Triggers", "Digital Input 3").size() == 1; }));
    const double after = f.env.App().GetExperimentTime();
    ASSERT_EQ(manual().size(), 2u);
    EXPECT_EQ(manual()[1], "touch@12.5"); // the stream is in time order
    const double time = std::stod(manual()[0].substr(manual()[0].find('@') + 1));
    EXPECT_GE(time, before);
    // Rounding can move the time up: 1.234567 would read back as 1.23457, later than the moment it
    // was taken. The margin covers that.
    EXPECT_LE(time, after + 1e-3); // the text keeps six digits
}

TEST(ManualEvents, SettingsKeepTheTopTwentyAndTheNextWindowShowsThem)
{
    ManualFixture f;
    CKivexApp& app = f.env.App();
    app.WriteSettingInt("Manual", "NumItems", 25);
    // Fills Event1 to Event25 with "e1" to "e25", five more than the window keeps.
    for (int i = 1; i <= 25; ++i)
        app.WriteSettingString("Manual", platform::FormatC("Event%d", i), platform::FormatC("e%d", i));
    app.WriteSettingInt("Manual", "TrigOut", 7);
    CManualEventDlg* first = f.program.OpenManualEvents();
    EXPECT_EQ(Control<QComboBox>(first, CManualEventDlg::IDC_TRIGGER)->currentText(), "Profile synch");
    // Typed but not stored: it is saved as the current text and must not push "e1" from the head
    // of the list.
    Type(first, "kept");
    f.program.CloseManualEventDlg(first);
    EXPECT_EQ(app.GetSettingInt("Manual", "NumItems", 0), 20);
    // The cut takes the tail: the first twenty stay in their order, so "e20" is still the
    // twentieth.
    EXPECT_EQ(app.GetSettingString("Manual", "Event20", ""), "e20");

    CManualEventDlg* second = f.program.OpenManualEvents();
    EXPECT_EQ(History(second).size(), 20);
    EXPECT_EQ(History(second).front(), "e1");
    EXPECT_EQ(Control<QComboBox>(second, CManualEventDlg::IDC_TEXT)->currentText(), "kept");
}

// The window comes back with its frame exactly where it was closed, opening after opening (under a window manager,
// where it has a frame; elsewhere the stored values make the round trip).
TEST(ManualEvents, ReopensWithItsFrameWhereItWasClosed)
{
    ManualFixture f;
    CKivexApp& app = f.env.App();
    app.WriteSettingInt("Manual", "Top", 229);
    app.WriteSettingInt("Manual", "Left", 300);
    // One round could hide a small shift. If the position inside a 30 pixel title bar were saved,
    // the top would go from 229 to 259 and on by 30 at each opening.
    for (int opening = 1; opening <= 3; ++opening)
    {
        SCOPED_TRACE(opening);
        CManualEventDlg* window = f.program.OpenManualEvents();
        ASSERT_TRUE(kivex_test::WaitForFramedWindow(*window));
        // Includes the title bar and borders, which is why the test first waits until the window
        // has its frame.
        const QRect frame = window->frameGeometry();
        EXPECT_EQ(std::make_pair(frame.top(), frame.left()), std::make_pair(229, 300));
        f.program.CloseManualEventDlg(window);
        EXPECT_EQ(std::make_pair(app.GetSettingInt("Manual", "Top", -1), app.GetSettingInt("Manual", "Left", -1)),
                  std::make_pair(229, 300));
    }
}

// Escape is a tool window's close, as the user presses it in the window's focused control.
namespace
{
// The window may be gone when this returns, so callers ask the program about it and don't use
// their pointer again.
void PressEscape(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::processEvents();
    // Null when no control in the window has the focus; the key then goes to the window itself.
    QWidget* focus = window->focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
    QApplication::processEvents();
}
} // namespace

TEST(ManualEvents, EscapeClosesTheWindowAndAHiddenOneWritesNothingAtExit)
{
    ManualFixture f;
    CKivexApp& app = f.env.App();
    CManualEventDlg* first = f.program.OpenManualEvents();
    Type(first, "first");
    PressEscape(first);
    EXPECT_TRUE(f.program.GetManualEventDlgs().empty());
    // Closing saves the typed text even though no event was stored.
    EXPECT_EQ(app.GetSettingString("Manual", "CurrentText", ""), "first");

    CManualEventDlg* second = f.program.OpenManualEvents();
    Type(second, "second");
    // Closed by a direct call this time; its text has to replace "first" and still be there after
    // the closing at exit.
    second->close();
    f.program.CloseAllManualEventDlgs(); // File > Exit
    EXPECT_EQ(app.GetSettingString("Manual", "CurrentText", ""), "second");
}

TEST(ManualEvents, EscapeClosesTheDapConsoleAndItsCommandBringsItBack)
{
    ManualFixture f;
    f.program.OpenDapInterface();
    ASSERT_NE(f.program.GetDapConsole(), nullptr);
    PressEscape(f.program.GetDapConsole());
    EXPECT_EQ(f.program.GetDapConsole(), nullptr);

    f.program.OpenDapInterface();
    QWidget* console = f.program.GetDapConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    // A minimized console still exists, so the command has to restore that same window and not
    // make another.
    console->showMinimized();
    f.program.OpenDapInterface();
    EXPECT_EQ(f.program.GetDapConsole(), console);
    EXPECT_TRUE(console->isVisible());
    EXPECT_FALSE(console->windowState() & Qt::WindowMinimized);
}

// The text of a manual event goes into the live document and, for the next time, into the list of recent texts
// in the settings: it is refused with a message or stored and listed as typed.
TEST(ManualEvents, EveryTextIsRefusedOrStoredAndListedAsTyped)
{
    ManualFixture f(CRunDataContent::Factory());
    CManualEventDlg* dialog = f.program.OpenManualEvents();
    dialog->OnChooseTime();
    // Gives nothing when the text was refused, the text when it was stored and listed alike, and a
    // marked string when the list shows something else, so that a wrong entry can't pass for a
    // refusal.
    const auto stored = [&f, dialog]() -> std::optional<QString> {
        const auto texts = [&f] {
            return kivex_test::TextsIn(*f.program.GetDocuments()->GetLiveDocument(), "", "Manual Events");
        };
        const std::size_t before = texts().size();
        dialog->OnStoreText();
        // A refusal is recognised by the stream not having grown.
        if (texts().size() == before)
            return std::nullopt;
        // The stream is in time order, so the last entry is the new one as long as no earlier
        // event has a later time.
        const std::string last = texts().back(); // "text@time"
        // Searches from the end because the text may hold an "@" itself: "a@b@0" gives "a@b".
        const QString text = platform::ToQString(last.substr(0, last.rfind('@')));
        dialog->SaveSettings();
        // A second window built after the save reads its list from the settings, which shows that
        // the text survived being written and read.
        CManualEventDlg reopened;
        const QString listed = Control<QComboBox>(&reopened, CManualEventDlg::IDC_TEXT)->itemText(0);
        return listed == text ? text : "(listed as \"" + listed + "\")";
    };
    kivex_test::FeedEveryText(*dialog, "Manual Events", {{QString::number(CManualEventDlg::IDC_TEXT), stored}}, {},
                              f.boxes);
}
