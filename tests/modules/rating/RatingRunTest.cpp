// A rating in a real profile run: a Generic Stimulator on the simulated NI box runs ButtonSample and Wait; the
// subject rates in the real rating window, the blank screen follows, the run moves on and ends, and the rating
// is in the live document under "VAS".
#include "ProfileTestSupport.h"
#include "SimulatedNiBox.h"
#include "TestSupport.h"
#include "devices/DAPStimulator.h"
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

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
CStorageShortcut* ProgramShortcut(const std::string& folder, const std::string& stream, int type,
                                  const std::string& name)
{
    return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
}

// The program's module host as far as ratings go.
class SubjectHost : public IModuleHost
{
public:
    SubjectHost() : windows(ProgramShortcut) { SetModuleHost(this); }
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
} // namespace

TEST(RatingRun, TheSubjectRatesDuringAProfileRunAndTheRatingIsStored)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    CRecordingPointer pointer;
    SetSubjectPointer(&pointer);
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    SubjectHost host;
    ASSERT_TRUE(kivex_test::StartSimulatedNiBox(env.App()));

    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    env.App().WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    CDAPStimulator* window = OpenStimulatorWindow(identity, ProgramShortcut, nullptr);
    CProfileChild& pane = *window->GetPane();
    ui.clipboard = "ButtonSample(0, \"pain\", \"Rate the pain\", \"255\", \"Pain\", \"\")\nWait(0.2, \"\")";
    pane.OnCommand(profile_cmd::Paste);
    pane.GetRunner().RunAll();

    CRateDlg* rating = nullptr;
    ASSERT_TRUE(kivex_test::WaitFor([&] { return (rating = OpenRatingWindowOnScreen()) != nullptr; }));
    const QRect slot = rating->GetSlotRect(0);
    const QPoint local(slot.center().x(), slot.top() + slot.height() / 4); // a rating of 75
    pointer.SetPosition(rating->mapToGlobal(local));
    rating->OnPointerMoved();
    rating->OnButtonReleased(Qt::LeftButton, -1);
    ASSERT_NE(rating->GetConfirmationPanel(), nullptr);
    QTest::mouseClick(rating->GetConfirmationPanel()->GetYesButton(), Qt::LeftButton);
    EXPECT_TRUE(host.windows.GetBlankScreen().isVisible());

    // The rating moved the run on to the Wait, which ends it.
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !pane.GetRunner().IsRunInProgress(); }, std::chrono::seconds(20)));
    CStorageShortcut* pain = StorageShortcuts().FindStorageShortcut("VASPain");
    ASSERT_NE(pain, nullptr);
    CV7Substream* stream = pain->GetSubstream(true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetPath(), "\\VAS\\Pain");
    ASSERT_EQ(stream->GetElementCount(), 1);
    const auto& stored = static_cast<const CWaveformElement&>(*stream->GetElement(0));
    ASSERT_EQ(stored.GetCount(), 1);
    EXPECT_NEAR(stored.SampleValue(0), 75.0f, 0.5f);

    boxes.Answer(IDNO);
    EXPECT_TRUE(window->Shutdown(1));
    delete window;
    StorageShortcuts().DeleteStorageShortcuts();
    env.App().DeleteHostDevices();
    nisim::InstallBox(nullptr);
    CV7RunData::SetLive(nullptr);
    SetSubjectPointer(nullptr);
}
