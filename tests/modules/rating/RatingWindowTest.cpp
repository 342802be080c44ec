#include "DeviceTestSupport.h"
#include "JoystickPeer.h"
#include "ModuleDialogSupport.h"
#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/VASDataStore.h"
#include "modules/rating/BlankScreen.h"
#include "modules/rating/RateDlg.h"
#include "modules/rating/RatingWindows.h"
#include "modules/rating/VASSelectDlg.h"
#include "modules/rating/YesNoDlg.h"
#include "platform/MessageBoxResponder.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/SubjectPointer.h"
#include "res/SubjectResource.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>

using namespace kivex_test;

namespace
{
// Counts the messages a runner pane would get.
class Pane : public platform::IMessageTarget
{
public:
    Pane() : handle(platform::RegisterWindow(this)) {}
    ~Pane() override { platform::UnregisterWindow(handle); }
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        received.push_back(message);
        return 0;
    }
    int Count(UINT message) const { return static_cast<int>(std::count(received.begin(), received.end(), message)); }
    HWND handle;
    std::vector<UINT> received;
};

// The program's side of the modules with real rating windows and a real blank screen.
class RatingHost : public IModuleHost
{
public:
    RatingHost() { SetModuleHost(this); }
    ~RatingHost() override { SetModuleHost(nullptr); }
    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path&) override { return nullptr; }
    void ShowBlankScreen(HWND owner) override { blank.Show(owner); }
    void HideBlankScreen() override { blank.Hide(); }
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string&, HWND, std::function<void()>) override
    {
        return nullptr;
    }
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module) override { return ::OpenRatingWindow(module); }
    double RunRatingPreview(CVASBase& module) override { return ::RunRatingPreview(module); }
    CBlankScreen blank;
};

// Shortcuts made for the rating store live for the whole test program, as the program's do.
std::map<std::string, std::unique_ptr<CStorageShortcut>>& ProgramShortcuts()
{
    static std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    return shortcuts;
}

CStorageShortcut* ProgramShortcut(const std::string& folder, const std::string& stream, int type,
                                  const std::string& name)
{
    auto& shortcut = ProgramShortcuts()[name];
    if (!shortcut)
        shortcut = std::make_unique<CStorageShortcut>(folder, stream, type, name);
    return shortcut.get();
}

// The modules' default duration: a timed module, which the runner ends, not the rating.
constexpr double kTimed = 1.0;

class RatingWindowTest : public ::testing::Test
{
protected:
    RatingWindowTest()
    {
        SetSubjectPointer(&pointer);
        pointer.SetMonitors({QRect(0, 0, 800, 600)});
        pointer.SetPosition(QPoint(400, 300));
        CV7RunData::SetLive(&live);
        // A new live document: the shortcuts find their targets in it.
        for (auto& [name, shortcut] : ProgramShortcuts())
            shortcut->Reset();
        VASDataStore().SetShortcutGetter(ProgramShortcut);
    }
    ~RatingWindowTest() override
    {
        DeleteLater();
        CV7RunData::SetLive(nullptr);
        SetSubjectPointer(nullptr);
    }

    static void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static CRateDlg* OpenWindow()
    {
        DeleteLater();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* rate = dynamic_cast<CRateDlg*>(w); rate && rate->isVisible())
                return rate;
        return nullptr;
    }

    // Starts a Button Sample on the scales ("a|b": two), each stored under its stream, for the owner or else the
    // pane, and gives its rating window. Untimed, the module ends when the subject has rated; timed, the runner does.
    CRateDlg* StartButtonSample(CButtonSampleDlg& module, const char* scales, const char* streams,
                                double duration = 0.0, HWND owner = 0)
    {
        module.SetScaleName(scales);
        module.SetStreamName(streams);
        module.SetDuration(duration);
        module.Start(0, owner ? owner : pane.handle);
        return OpenWindow();
    }

    // Puts the pointer at that rating on the first slider and lets the window see the move.
    void PointAt(CRateDlg& window, double rating)
    {
        const QRect slot = window.GetSlotRect(0);
        const QPoint local(slot.center().x(), slot.top() + static_cast<int>(slot.height() * (1.0 - rating / 100.0)));
        pointer.SetPosition(window.mapToGlobal(local));
        QTest::mouseMove(&window, local);
        window.OnPointerMoved();
    }

    // The ratings stored under "VAS/<stream>".
    std::vector<float> Stored(const std::string& stream)
    {
        std::vector<float> values;
        CV7Substream* substream = ProgramShortcut("VAS", stream, 2, "VAS" + stream)->GetSubstream(false);
        for (int i = 0; substream && i < substream->GetElementCount(); ++i)
        {
            const auto& waveform = static_cast<const CWaveformElement&>(*substream->GetElement(i));
            for (int s = 0; s < waveform.GetCount(); ++s)
                values.push_back(waveform.SampleValue(s));
        }
        return values;
    }

    AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestDeviceServices services;
    CRecordingPointer pointer;
    CV7RunData live{"Live Data"};
    RatingHost host;
    Pane pane;
};
} // namespace

TEST_F(RatingWindowTest, ButtonSampleAsksAndStoresOneRatingPerScale)
{
    env.App().WriteSettingInt("VAS", "SecondaryMonitor", 1);
    env.App().WriteSettingInt("VAS", "Width", 50);
    env.App().WriteSettingInt("VAS", "Left or Right", 1);
    pointer.SetMonitors({QRect(0, 0, 1600, 1000), QRect(1600, 0, 800, 600)});
    CButtonSampleDlg module;
    CRateDlg* window = StartButtonSample(module, "a|b", "Pain|Itch");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(2000, 0, 400, 600)); // the right half of the last monitor
    PointAt(*window, 30);
    EXPECT_NEAR(window->GetRating(), 30.0, 0.5);
    const QPoint released = pointer.Position();
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(released));
    ASSERT_NE(window->GetConfirmationPanel(), nullptr);
    EXPECT_EQ(window->GetState(), CRateDlg::kAsking);
    EXPECT_TRUE(pointer.log.last().startsWith("move")); // onto the panel, confined to its buttons
    EXPECT_TRUE(pointer.confinedTo.isValid());

    // No: the rating goes on from where the pointer was released.
    QTest::mouseClick(window->GetConfirmationPanel()->GetNoButton(), Qt::LeftButton);
    EXPECT_EQ(window->GetState(), CRateDlg::kRating);
    EXPECT_EQ(pointer.Position(), released);
    EXPECT_FALSE(pointer.confinedTo.isValid());
    EXPECT_TRUE(Stored("Pain").empty());

    PointAt(*window, 75);
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(pointer.Position()));
    QTest::mouseClick(window->GetConfirmationPanel()->GetYesButton(), Qt::LeftButton);
    ASSERT_EQ(Stored("Pain").size(), 1u);
    EXPECT_NEAR(Stored("Pain")[0], 75.0f, 0.5f);
    EXPECT_TRUE(host.blank.isVisible());

    CRateDlg* second = OpenWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window);
    PointAt(*second, 10);
    QTest::mouseRelease(second, Qt::LeftButton, {}, second->mapFromGlobal(pointer.Position()));
    QTest::mouseClick(second->GetConfirmationPanel()->GetYesButton(), Qt::LeftButton);
    ASSERT_EQ(Stored("Itch").size(), 1u);
    EXPECT_NEAR(Stored("Itch")[0], 10.0f, 0.5f);
    EXPECT_EQ(OpenWindow(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return pane.Count(CVASBase::WM_NEXT_MODULE) == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(pane.Count(CVASBase::WM_NEXT_MODULE), 1);
}

// What the subject reads: the thermometer fills the scale up to the marks at its edges, the question is as large as
// the prompt and in the scale's text colour, and the preview line shows no rating before there is one.
TEST_F(RatingWindowTest, TheScaleTheQuestionAndThePreviewLineAreReadable)
{
    CButtonSampleDlg module;
    CRateDlg* window = StartButtonSample(module, "a", "Pain", kTimed);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->PreviewLine(), "Preview mode");
    PointAt(*window, 50);
    EXPECT_EQ(window->PreviewLine(), "Preview mode: 50.0");

    // Beside the right-hand marks, which start at the slot's edge, the lower half of the scale is filled.
    const QImage shown = window->grab().toImage();
    const QRect slot = window->GetSlotRect(0);
    const QPoint nearMarks(slot.right() - 14, slot.top() + slot.height() * 3 / 4);
    EXPECT_EQ(shown.pixelColor(nearMarks), QColor(255, 0, 0));

    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(pointer.Position()));
    ASSERT_NE(window->GetConfirmationPanel(), nullptr);
    auto* question = window->GetConfirmationPanel()->findChild<QLabel*>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Is this your rating?");
    EXPECT_EQ(question->font().pixelSize(), 32);
    EXPECT_EQ(question->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(question->palette().color(QPalette::Window), QColor(0, 0, 255));
    QTest::keyClick(window, Qt::Key_Escape);
}

// The bar spans the scale as the ratings count it: full at 100, it reaches the upper end mark and the lower one;
// at 0 it is empty up to the lower end mark.
TEST_F(RatingWindowTest, TheBarSpansTheScaleFromEndMarkToEndMark)
{
    CButtonSampleDlg module;
    CRateDlg* window = StartButtonSample(module, "a", "Pain", kTimed);
    ASSERT_NE(window, nullptr);
    const QRect slot = window->GetSlotRect(0);
    const int x = slot.center().x();
    const int upperMark = slot.top();                 // where a rating of 100 lies
    const int lowerMark = slot.top() + slot.height(); // where a rating of 0 lies
    const QColor bar(255, 0, 0);
    PointAt(*window, 100);
    EXPECT_NEAR(window->GetRating(), 100.0, 0.5);
    QImage shown = window->grab().toImage();
    for (const int y : {upperMark + 1, upperMark + 3, lowerMark - 3, lowerMark - 1})
        EXPECT_EQ(shown.pixelColor(x, y), bar) << "row " << y - upperMark << " of " << lowerMark - upperMark;
    EXPECT_NE(shown.pixelColor(x, upperMark - 3), bar);
    EXPECT_NE(shown.pixelColor(x, lowerMark + 3), bar);
    // Half the scale fills half the bar, from the lower end mark.
    PointAt(*window, 50);
    shown = window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(x, (upperMark + lowerMark) / 2 + 2), bar);
    EXPECT_NE(shown.pixelColor(x, (upperMark + lowerMark) / 2 - 2), bar);
    QTest::keyClick(window, Qt::Key_Escape);
}

TEST_F(RatingWindowTest, EscapeStoresNothingAndAStopEndsTheRating)
{
    CButtonSampleDlg escaped;
    CRateDlg* window = StartButtonSample(escaped, "a", "Escaped");
    ASSERT_NE(window, nullptr);
    PointAt(*window, 60);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(OpenWindow(), nullptr);
    EXPECT_TRUE(Stored("Escaped").empty());
    EXPECT_TRUE(WaitFor([&] { return pane.Count(CVASBase::WM_NEXT_MODULE) == 1; }));

    Pane other;
    CButtonSampleDlg stopped;
    window = StartButtonSample(stopped, "a|b", "Stopped", 0.0, other.handle);
    ASSERT_NE(window, nullptr);
    PointAt(*window, 60);
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(pointer.Position()));
    stopped.Stop();
    EXPECT_EQ(OpenWindow(), nullptr);
    EXPECT_FALSE(pointer.confinedTo.isValid());
    QApplication::processEvents();
    platform::PumpMessages();
    EXPECT_TRUE(other.received.empty());
    EXPECT_TRUE(Stored("Stopped").empty());
}

TEST_F(RatingWindowTest, AutoSampleStoresAtOnceAndFiresItsLineOnce)
{
    CAutoSampleDlg module;
    module.SetScaleName("a");
    module.SetStreamName("Auto");
    module.SetSamplePeriod(250);
    module.SetUseTriggering(true);
    module.SetThreshold(50);
    module.SetRising(true);
    module.SetMaxTriggers(1);
    module.SetTriggerLine(4);
    module.Start(0, pane.handle);
    CRateDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // Not rated yet when the window opens.
    ASSERT_EQ(Stored("Auto").size(), 1u);
    EXPECT_EQ(Stored("Auto")[0], -1.0f);

    for (double r : {40.0, 60.0, 40.0, 60.0})
        PointAt(*window, r);
    EXPECT_EQ(window->GetTriggerCount(), 1);
    ASSERT_EQ(services.Fired().size(), 1u);
    EXPECT_EQ(services.Fired()[0].m_nLine, 4);
    // Sampled at its period, never asking.
    EXPECT_TRUE(WaitFor([&] { return Stored("Auto").size() >= 2; }, std::chrono::seconds(60)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(pointer.Position()));
    EXPECT_EQ(window->GetConfirmationPanel(), nullptr);
    module.Stop();
    QApplication::processEvents();
    platform::PumpMessages();
    EXPECT_EQ(pane.Count(CVASBase::WM_NEXT_MODULE), 0);
}

TEST_F(RatingWindowTest, MultiButtonSampleStoresEverySlider)
{
    CMultiButtonSampleDlg module;
    module.SetScaleName("a");
    module.SetPrompt("one|two|three");
    module.SetColor("1|2|3");
    module.SetStreamName("M1|M2|M3");
    module.SetDuration(0);
    module.Start(0, pane.handle);
    CRateDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetShownSlots(), 3);
    // Centred as a group, 30 pixels apart; the other two hidden.
    EXPECT_EQ(window->GetSlotRect(1).left(), window->GetSlotRect(0).right() + 1 + 30);
    EXPECT_FALSE(window->findChild<CCWSlide*>("1136")->isVisible());
    const double values[] = {10, 55, 90};
    for (int i = 0; i < 3; ++i)
        window->findChild<CCWSlide*>(QString::number(1133 + i))->SetValue(values[i]);
    auto* slider = window->findChild<CCWSlide*>("1134");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(5, 5)); // the left button asks nothing here
    EXPECT_EQ(window->GetConfirmationPanel(), nullptr);
    window->OnButtonReleased(Qt::RightButton, 1);
    ASSERT_NE(window->GetConfirmationPanel(), nullptr);
    QTest::mouseClick(window->GetConfirmationPanel()->GetYesButton(), Qt::LeftButton);
    EXPECT_EQ(Stored("M1"), std::vector<float>{10.0f});
    EXPECT_EQ(Stored("M2"), std::vector<float>{55.0f});
    EXPECT_EQ(Stored("M3"), std::vector<float>{90.0f});
    EXPECT_TRUE(WaitFor([&] { return pane.Count(CVASBase::WM_NEXT_MODULE) == 1; }));
}

TEST_F(RatingWindowTest, JoystickRatesHighlightsAndAccepts)
{
    JoystickPeer peer;
    CRateDlg::SetJoystickPath(peer.Path());
    env.App().WriteSettingInt("VAS", "Input Device", 1);
    CButtonSampleDlg module;
    CRateDlg* window = StartButtonSample(module, "a", "Stick");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->UsesJoystick());

    peer.Send(JS_EVENT_AXIS, 1, -32767); // full deflection up: +5 a reading
    // Twenty readings take the rating from 0 to 100 once the stick is seen up.
    ASSERT_TRUE(WaitFor([&] {
        window->OnJoystickTick();
        return window->GetRating() == 100.0;
    }));
    peer.Send(JS_EVENT_AXIS, 1, 0);
    window->OnButtonReleased(Qt::LeftButton, -1);
    ASSERT_NE(window->GetConfirmationPanel(), nullptr);
    EXPECT_FALSE(pointer.confinedTo.isValid()); // the pointer is left alone with a joystick

    peer.Send(JS_EVENT_BUTTON, 0, 1); // no choice highlighted yet: nothing happens
    peer.Send(JS_EVENT_AXIS, 0, -32767);
    CYesNoDlg* panel = window->GetConfirmationPanel();
    ASSERT_TRUE(WaitFor([&] {
        window->OnJoystickTick();
        return panel->GetYesButton()->GetOffColor() == CYesNoDlg::kHighlight;
    }));
    EXPECT_TRUE(Stored("Stick").empty());
    peer.Send(JS_EVENT_BUTTON, 0, 1);
    ASSERT_TRUE(WaitFor([&] {
        if (OpenWindow() == window)
            window->OnJoystickTick();
        return !Stored("Stick").empty();
    }));
    EXPECT_EQ(Stored("Stick"), std::vector<float>{100.0f});
    CRateDlg::SetJoystickPath(CJoystick::kDefaultPath);
}

TEST_F(RatingWindowTest, ZeroVASPutsThePointerOnTheSliderBottomInScreenCoordinates)
{
    env.App().WriteSettingInt("GENERAL", "Zero VAS", 1);
    pointer.SetMonitors({QRect(0, 0, 1600, 1000), QRect(0, 1000, 800, 600)});
    env.App().WriteSettingInt("VAS", "SecondaryMonitor", 1);
    CButtonSampleDlg module;
    CRateDlg* window = StartButtonSample(module, "a", "Zero", kTimed);
    ASSERT_NE(window, nullptr);
    // The second monitor starts 1000 pixels down: the slider's bottom edge is there on the screen.
    EXPECT_EQ(pointer.Position().y(), 1000 + window->GetSlotRect(0).bottom() + 1);
    window->OnPointerMoved();
    EXPECT_EQ(window->GetRating(), 0.0);
    module.Stop();
}

TEST_F(RatingWindowTest, BlankScreenAndItsActionDialog)
{
    CBlankScreen& blank = host.blank;
    blank.Show(pane.handle);
    blank.Show(pane.handle);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown += w->isVisible() && w->objectName() == "160";
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(blank.geometry(), QRect(0, 0, 800, 600));
    EXPECT_FALSE(blank.GetActionDialog()->isVisible());

    QTest::keyClick(&blank, Qt::Key_Escape);
    CSelectProfileActionDlg* action = blank.GetActionDialog();
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(blank.isVisible());
    QTest::mouseClick(action->findChild<QWidget*>("1435"), Qt::LeftButton);
    QTest::mouseClick(action->findChild<QWidget*>("1434"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return pane.received.size() == 2; }));
    EXPECT_EQ(pane.received, (std::vector<UINT>{1050, 1051}));

    // The pane went away: its messages go nowhere.
    {
        Pane gone;
        blank.Show(gone.handle);
    }
    blank.GetActionDialog()->OnNextModule();
    EXPECT_EQ(platform::PendingMessageCount(), 0);
    blank.Hide();
    EXPECT_FALSE(blank.isVisible());
}

// The scale editor's full-screen preview over the editor: it has the keyboard, so Escape closes the preview and
// leaves the editor and its edits alone; the mouse rates and answers the confirmation as in a run. Its prompt sits
// clear of the "Preview mode" line.
TEST_F(RatingWindowTest, PreviewOverTheScaleEditorTakesKeysAndMouseAndClosesAlone)
{
    enum class Close
    {
        Escape,
        MouseYes
    };
    for (const Close close : {Close::Escape, Close::MouseYes})
    {
        SCOPED_TRACE(close == Close::Escape ? "Escape" : "mouse");
        CVASSelectDlg editor("");
        editor.OnAddMark();
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

        bool previewHadFocus = false;
        bool ownedByEditor = false;
        QRect prompt;
        QRect previewLine;
        QTimer::singleShot(0, [&] {
            CRateDlg* preview = OpenWindow();
            ASSERT_NE(preview, nullptr);
            // What a window manager asks before it gives a new window the focus over the one the user works in.
            ownedByEditor = preview->windowHandle()->transientParent() == editor.windowHandle();
            previewHadFocus =
                QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == preview->windowHandle(); }, 2000);
            prompt = preview->GetPromptRect(0);
            previewLine = preview->GetPreviewLineRect();
            QWindow* window = QGuiApplication::focusWindow();
            if (close == Close::Escape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
            {
                const QRect slot = preview->GetSlotRect(0);
                const QPoint at(slot.center().x(), slot.top() + slot.height() / 2);
                pointer.SetPosition(preview->mapToGlobal(at));
                QTest::mouseMove(preview->windowHandle(), at);
                QTest::mouseClick(preview->windowHandle(), Qt::LeftButton, {}, at);
                if (CYesNoDlg* panel = preview->GetConfirmationPanel())
                {
                    const QPoint yes = preview->mapFromGlobal(
                        panel->GetYesButton()->mapToGlobal(panel->GetYesButton()->rect().center()));
                    QTest::mouseClick(preview->windowHandle(), Qt::LeftButton, {}, yes);
                }
            }
            // A preview that ignored the input is closed here, so that the test goes on to report it.
            if (!QTest::qWaitFor([&] { return !preview->isVisible(); }, 500))
                preview->done(QDialog::Rejected);
        });
        QPushButton* previewButton = kivex_test::Control<QPushButton>(editor, IDC_VAS_PREVIEW);
        QTest::mouseClick(previewButton, Qt::LeftButton);
        DeleteLater();

        EXPECT_TRUE(previewHadFocus);
        EXPECT_TRUE(ownedByEditor);
        EXPECT_TRUE(editor.isVisible()) << "the editor behind the preview stays open";
        EXPECT_EQ(editor.GetMarks().size(), 1u);
        EXPECT_EQ(OpenWindow(), nullptr) << "the preview closed";
        EXPECT_FALSE(prompt.intersects(previewLine))
            << "prompt over the preview line" << prompt.y() << "," << prompt.height() << " line " << previewLine.y()
            << "," << previewLine.height();
        EXPECT_FALSE(previewLine.isEmpty());
    }
}
