// A rating in a real profile run: a Generic Stimulator on the simulated NI box runs ButtonSample and Wait; the
// subject rates in the real rating window, the blank screen follows, the run moves on and ends, and the rating
// is in the live document under "VAS".
#include "NiStimulatorRig.h"
#include "modules/rating/BlankScreen.h"
#include "modules/rating/RateDlg.h"
#include "modules/rating/RatingWindows.h"
#include "modules/rating/SubjectWindows.h"
#include "modules/rating/YesNoDlg.h"
#include "platform/cw/CWButton.h"
#include "platform/nidaq/SimNiBox.h"
#include "platform/qt/SubjectPointer.h"
#include "profile/ProfileChild.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "shell/StorageShortcuts.h"
#include "stimulators/DAPStimulator.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The program's module host as far as ratings go.
class SubjectHost : public IModuleHost
{
public:
    SubjectHost() : windows(kivex_test::NiStimulatorRig::ProgramShortcut) { SetModuleHost(this); }
    ~SubjectHost() override { SetModuleHost(nullptr); }
    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path&) override { return nullptr; }
    void ShowBlankScreen(HWND owner) override { windows.GetBlankScreen().Show(owner); }
    void HideBlankScreen() override { windows.GetBlankScreen().Hide(); }
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string&, HWND, std::function<void()>) override
    {
        return nullptr;
    }
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module) override { return ::OpenRatingWindow(module); }
    CSubjectWindows windows;
};

CRateDlg* OpenRatingWindowOnScreen()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* rate = dynamic_cast<CRateDlg*>(w); rate && rate->isVisible())
            return rate;
    return nullptr;
}
// A Generic Stimulator on the simulated NI box, its profile pane holding the profile the test pastes; the live
// document and the subject's windows are the program's.
class RatingRunRig : public kivex_test::NiStimulatorRig
{
public:
    explicit RatingRunRig(ISubjectPointer* pointer)
    {
        SetSubjectPointer(pointer);
        const CToolIdentity identity{"Stim 1", 2, 2, 1};
        env.App().WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
        Open(identity);
    }
    ~RatingRunRig()
    {
        Close();
        SetSubjectPointer(nullptr);
    }
    // The ratings stored under "VAS\\Pain", oldest first.
    std::vector<float> StoredPain()
    {
        std::vector<float> values;
        CStorageShortcut* pain = StorageShortcuts().FindStorageShortcut("VASPain");
        CV7Substream* stream = pain ? pain->GetSubstream(true) : nullptr;
        for (int i = 0; stream && i < stream->GetElementCount(); ++i)
            values.push_back(static_cast<const CWaveformElement&>(*stream->GetElement(i)).SampleValue(0));
        return values;
    }

    SubjectHost host;
};

constexpr const char* kRateThenWait =
    "ButtonSample(0, \"pain\", \"Rate the pain\", \"255\", \"Pain\", \"\")\nWait(0.2, \"\")";
} // namespace

TEST(RatingRun, TheSubjectRatesDuringAProfileRunAndTheRatingIsStored)
{
    CRecordingPointer pointer;
    RatingRunRig rig(&pointer);
    ASSERT_TRUE(rig.started);
    rig.Run(kRateThenWait);

    CRateDlg* rating = nullptr;
    ASSERT_TRUE(kivex_test::WaitFor([&] { return (rating = OpenRatingWindowOnScreen()) != nullptr; }));
    const QRect slot = rating->GetSlotRect(0);
    const QPoint local(slot.center().x(), slot.top() + slot.height() / 4); // a rating of 75
    pointer.SetPosition(rating->mapToGlobal(local));
    rating->OnPointerMoved();
    rating->OnButtonReleased(Qt::LeftButton, -1);
    ASSERT_NE(rating->GetConfirmationPanel(), nullptr);
    QTest::mouseClick(rating->GetConfirmationPanel()->GetYesButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.host.windows.GetBlankScreen().isVisible());

    // The rating moved the run on to the Wait, which ends it.
    ASSERT_TRUE(rig.RunEnds());
    CStorageShortcut* pain = StorageShortcuts().FindStorageShortcut("VASPain");
    ASSERT_NE(pain, nullptr);
    EXPECT_EQ(pain->GetSubstream(true)->GetPath(), "\\VAS\\Pain");
    const std::vector<float> stored = rig.StoredPain();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0], 75.0f, 0.5f);
}

// With the real pointer, held on the confirmation panel by a grab, the subject rates with the mouse alone: a
// click on No goes back to rating, a click on Yes stores the rating; no rating, answered or escaped, is an
// internal error.
TEST(RatingRun, TheConfirmationAnswersMouseClicksWhileThePointerIsHeld)
{
    RatingRunRig rig(nullptr);
    ASSERT_TRUE(rig.started);
    rig.Run(kRateThenWait);

    CRateDlg* rating = nullptr;
    ASSERT_TRUE(kivex_test::WaitFor([&] { return (rating = OpenRatingWindowOnScreen()) != nullptr; }));
    const QRect slot = rating->GetSlotRect(0);
    const QPoint at75(slot.center().x(), slot.top() + slot.height() / 4);
    // Events enter through the window as the system delivers them, so that a grab decides who gets them.
    const auto moveTo = [&](QPoint global) {
        QCursor::setPos(global);
        QTest::mouseMove(rating->windowHandle(), rating->mapFromGlobal(global));
    };
    const auto clickAt = [&](QPoint global) {
        moveTo(global);
        QTest::mouseClick(rating->windowHandle(), Qt::LeftButton, {}, rating->mapFromGlobal(global));
    };
    const auto rateAt = [&](QPoint local) {
        clickAt(rating->mapToGlobal(local));
        return rating->GetConfirmationPanel();
    };
    const auto clickOn = [&](QWidget* button) { clickAt(button->mapToGlobal(button->rect().center())); };

    CYesNoDlg* panel = rateAt(at75);
    ASSERT_NE(panel, nullptr);
    clickOn(panel->GetNoButton());
    EXPECT_EQ(rating->GetConfirmationPanel(), nullptr) << "No goes back to rating";

    panel = rateAt(at75);
    ASSERT_NE(panel, nullptr);
    clickOn(panel->GetYesButton());
    ASSERT_TRUE(rig.RunEnds());
    const std::vector<float> stored = rig.StoredPain();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0], 75.0f, 1.0f);
    EXPECT_FALSE(rig.env.App().HasErrorLog()) << kivex_test::ReadFile(rig.env.App().GetErrorLogPath());
}
