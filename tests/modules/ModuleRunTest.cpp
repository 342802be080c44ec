#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/MessageBoxDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/WaitDlg.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace
{

// Records what the modules ask of the program's windows and sound output.
class FakeHost : public IModuleHost
{
public:
    FakeHost() { SetModuleHost(this); }
    // Takes the host away again, so no later module calls an object that is gone.
    ~FakeHost() override { SetModuleHost(nullptr); }

    struct Sound : IModuleSound
    {
        Sound(FakeHost& host, std::string name) : m_host(host), m_name(std::move(name)) {}
        void SetVolume(int volume) override { m_host.log.push_back("volume " + m_name + " " + std::to_string(volume)); }
        bool Play() override
        {
            m_host.log.push_back("play " + m_name);
            return true;
        }
        FakeHost& m_host;
        std::string m_name;
    };

    // Posts 1046 to its notify window as it goes, like the program's subject windows.
    struct Window : ISubjectWindow
    {
        Window(FakeHost& host, std::string name, HWND notify = 0)
            : m_host(host), m_name(std::move(name)), m_notify(notify)
        {
        }
        ~Window() override
        {
            m_host.log.push_back("close " + m_name);
            // The message is posted only when the window is destroyed, and not at all once the
            // handle is 0, as it is after DetachNotify or for a rating window.
            if (m_notify)
                platform::PostMessage(m_notify, WM_USER + 22);
        }
        void DetachNotify() override { m_notify = 0; }
        FakeHost& m_host;
        std::string m_name;
        HWND m_notify;
    };

    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path& path) override
    {
        // Kept out of the log because it depends on the test's home folder; the log holds bare
        // file names.
        soundFolder = path.parent_path().string();
        const std::string name = path.filename().string();
        log.push_back("load " + name);
        // The null result plays a sound that could not be loaded.
        return name == "missing.wav" ? nullptr : std::make_unique<Sound>(*this, name);
    }
    void ShowBlankScreen(HWND) override { log.push_back("show blank"); }
    void HideBlankScreen() override { log.push_back("hide blank"); }
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string& text, HWND notify,
                                                   std::function<void()> closed) override
    {
        log.push_back("box " + text);
        // Kept so that a test can call it and act as the subject pressing the box's button.
        closeBox = std::move(closed);
        return std::make_unique<Window>(*this, "box", notify);
    }
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module) override
    {
        // Asks the module for its scale at the moment of opening, so the log proves that the index
        // was moved before the window came up.
        log.push_back("rating " + module.GetScaleName(module.GetScaleIndex()));
        return std::make_unique<Window>(*this, "rating");
    }

    std::vector<std::string> log;
    std::string soundFolder;
    std::function<void()> closeBox;
};

// A window that counts the messages it receives.
class Owner : public platform::IMessageTarget
{
public:
    // The handle is valid for exactly as long as this object, so no message can reach it after its
    // destruction.
    Owner() : handle(platform::RegisterWindow(this)) {}
    ~Owner() override { platform::UnregisterWindow(handle); }
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        received.push_back(message);
        return 0;
    }
    const HWND handle;
    std::vector<UINT> received;
};

using Log = std::vector<std::string>;

TEST(ModuleRun, SoundsComeFromTheSoundFolderAtTheSetVolume)
{
    kivex_test::AppEnvironment env;
    // Written before the sound is set, because the module applies this volume on loading. The
    // volume given to PlaySound then replaces it for the play.
    env.App().WriteSettingInt("GENERAL", "Module Sound", -500);
    FakeHost host;
    CWaitDlg module;
    module.SetSoundList("beep.wav");
    EXPECT_EQ(host.soundFolder, (std::filesystem::path(env.Home()) / "Sound").string());
    module.PlaySound(-200);
    EXPECT_EQ(host.log, (Log{"load beep.wav", "volume beep.wav -500", "volume beep.wav -200", "play beep.wav"}));

    host.log.clear();
    module.SetSoundList("missing.wav");
    // With no sound loaded this does nothing, so the log below holds only the failed load.
    module.PlaySound(0);
    module.SetSoundList("");
    EXPECT_EQ(host.log, (Log{"load missing.wav"}));
    EXPECT_FALSE(module.HasLoadedSound());

    // A name that leads out of the folder, or to a file there that is no regular file, is never loaded.
    host.log.clear();
    std::filesystem::create_directories(env.Home() + "/Sound");
    ASSERT_EQ(mkfifo((env.Home() + "/Sound/pipe.wav").c_str(), 0600), 0);
    for (const char* name : {"/dev/zero", "../Sound/beep.wav", "..", "pipe.wav"})
    {
        module.SetSoundList(name);
        EXPECT_FALSE(module.HasLoadedSound()) << name;
    }
    // The names are turned down before the host is asked, so not even a "load" entry appears.
    EXPECT_EQ(host.log, Log{});

    host.log.clear();
    module.Start(10, 0);
    EXPECT_EQ(host.log, (Log{"hide blank"}));
}

TEST(ModuleRun, MessageBoxOpensAndClosesTheSubjectsBox)
{
    kivex_test::AppEnvironment env;
    FakeHost host;
    Owner runner;
    CMessageBoxDlg module;
    module.SetPrompt("Rate now");
    module.Start(1, runner.handle);
    module.Start(2, runner.handle); // a box still open from the first start is closed first, quietly
    EXPECT_TRUE(module.HasOpenBox());
    platform::PumpMessages();
    // The pump comes first, since a message still waiting in the queue would make this check pass
    // wrongly.
    EXPECT_TRUE(runner.received.empty());
    module.Stop(); // the runner hears of a box that the module closes at its stop
    EXPECT_FALSE(module.HasOpenBox());
    EXPECT_TRUE(kivex_test::WaitFor([&] { return runner.received == std::vector<UINT>{WM_USER + 22}; }));
    // On the second start the old box closes before the new one opens, so two are never open
    // together.
    EXPECT_EQ(host.log, (Log{"hide blank", "box Rate now", "hide blank", "close box", "box Rate now", "close box"}));

    // Closed by its own button: the module lets go of it.
    module.Start(3, 0);
    // The module drops its window inside this callback, with no Stop needed.
    host.closeBox();
    EXPECT_FALSE(module.HasOpenBox());
}

struct RatingCase
{
    const char* name;
    std::function<std::unique_ptr<CVASBase>()> make;
    double duration;
    // After these calls the test makes one more, with no window open.
    int ratings; // OnRatingDone calls while a window is open
    Log log;     // after Start
    // How often the module asks the runner to move on: once when the duration is 0 and the last
    // rating is done, but not for a timed module or AutoSample.
    int nextModuleMessages;
};

template <typename T>
std::function<std::unique_ptr<CVASBase>()> Make()
{
    return [] { return std::make_unique<T>(); };
}

// Each row rates the scales a and b. The blank screen is shown before the old window closes, and
// ButtonSample plays the second sound before it opens the second scale. MultiButtonSample is
// finished after a single rating.
TEST(ModuleRun, RatingModulesWalkTheirScalesAndTellTheRunnerWhenDone)
{
    const std::vector<RatingCase> cases = {
        {"untimed ButtonSample rates every scale",
         Make<CButtonSampleDlg>(),
         0,
         2,
         {"rating a", "show blank", "close rating", "load s2.wav", "volume s2.wav -1000", "play s2.wav", "rating b",
          "show blank", "close rating", "show blank"},
         1},
        {"timed ButtonSample ends with the runner",
         Make<CButtonSampleDlg>(),
         5,
         2,
         {"rating a", "show blank", "close rating", "load s2.wav", "volume s2.wav -1000", "play s2.wav", "rating b",
          "show blank", "close rating", "show blank"},
         0},
        {"untimed MultiButtonSample has one window",
         Make<CMultiButtonSampleDlg>(),
         0,
         1,
         {"rating a", "show blank", "close rating", "show blank"},
         1},
        {"AutoSample never asks to move on",
         Make<CAutoSampleDlg>(),
         0,
         1,
         {"rating a", "show blank", "close rating", "show blank"},
         0},
    };
    for (const RatingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        kivex_test::AppEnvironment env;
        FakeHost host;
        Owner owner;
        auto module = c.make();
        module->SetScaleName("a|b");
        module->SetSoundList("s1.wav|s2.wav");
        module->SetDuration(c.duration);
        // Setting the sound list already loaded s1.wav; clearing the log here leaves only what
        // happens from the start on.
        host.log.clear();
        module->Start(0, owner.handle);
        for (int i = 0; i < c.ratings; ++i)
            module->OnRatingDone(true);
        module->OnRatingDone(true); // without a window only the blank screen is shown
        EXPECT_EQ(host.log, c.log);
        // The index moves on after the last scale too, so two ratings of two scales leave it at 2,
        // one past the end.
        EXPECT_EQ(module->GetScaleIndex(), c.ratings);
        platform::PumpMessages();
        // The extra call without a window must not post a second request, which is why the
        // messages are counted and not just looked for.
        EXPECT_EQ(std::count(owner.received.begin(), owner.received.end(), CVASBase::WM_NEXT_MODULE),
                  c.nextModuleMessages);
    }
}

TEST(ModuleRun, AMissingScaleIsNamedInTheStatusLine)
{
    // Only the status line is recorded; the other calls are there because the interface requires
    // them.
    struct StatusLine : IKivexAppUi
    {
        void ShowStatusBox(const std::string&, int, int) override {}
        void HideStatusBox() override {}
        bool CopyTextToClipboard(const std::string&) override { return true; }
        bool GetClipboardText(std::string&) override { return false; }
        void OpenFolder(const std::string&) override {}
        void ShowStatusLineText(const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    } ui;
    kivex_test::AppEnvironment env;
    env.App().SetUi(&ui);
    FakeHost host;
    CButtonSampleDlg module;
    module.SetScaleName("nowhere");
    module.Start(0, 0);
    EXPECT_TRUE(module.HasRatingWindow()); // the subject still rates, on a scale without marks
    ASSERT_EQ(ui.texts.size(), 1u);
    // The scale's name is given with its file extension, so the reader of the line knows which
    // file to look for.
    EXPECT_NE(ui.texts[0].find("nowhere.vas"), std::string::npos);
    module.Stop();
    // The application holds a plain pointer to the local ui, so it is taken back before the test
    // ends.
    env.App().SetUi(nullptr);
}

TEST(ModuleRun, StoppingARatingModuleEndsIt)
{
    // The runner stops the module when the next one starts: no further scale, no request to move on.
    kivex_test::AppEnvironment env;
    FakeHost host;
    Owner owner;
    CButtonSampleDlg module;
    module.SetScaleName("a|b");
    module.SetDuration(0);
    module.Start(0, owner.handle);
    module.Stop();
    // Stopping closes the window without showing the blank screen, which a finished rating would
    // do first. The index stays at 0 because nothing was rated.
    EXPECT_EQ(host.log, (Log{"rating a", "close rating"}));
    EXPECT_FALSE(module.HasRatingWindow());
    EXPECT_EQ(module.GetScaleIndex(), 0);
    platform::PumpMessages();
    // Even an untimed module, which asks to move on after its last rating, posts nothing when it
    // is stopped.
    EXPECT_TRUE(owner.received.empty());
}

TEST(ModuleRun, RatingWithoutBlankScreen)
{
    kivex_test::AppEnvironment env;
    // Has to be set before the start, where the module decides about the blank screen.
    env.App().WriteSettingInt("VAS", "Use Blank Screen", 0);
    FakeHost host;
    CButtonSampleDlg module;
    module.SetScaleName("a");
    module.Start(0, 0);
    module.Stop();
    // With the setting off, the start hides the blank screen once the rating window is open; with
    // it on, as in the test above, the start logs only the rating.
    EXPECT_EQ(host.log, (Log{"rating a", "hide blank", "close rating"}));
    EXPECT_FALSE(module.HasRatingWindow());
}

} // namespace
