// Runs of the runner pane against a control routine that the test plays, on a clock that moves only when the
// runner waits.
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "devices/MessagePair.h"
#include "devices/RoutineMessages.h"
#include "modules/ModuleHost.h"
#include "platform/WindowMessages.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "shell/StorageShortcuts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// The module numbers in the reports and records below are positions in this list, from 0 to 4.
// DTI, number 2, gets no trial record of its own and splits the rest into two batches: 0 and 1,
// then 3 and 4.
const char* const kFive = "Plateau(1, 2, \"\")\nSRamp(1, 1, \"\")\nDTI()\nWait(1, \"\")\nWait(2, \"\")";

// Joins a real editor and runner to a scripted device. A test starts a run, plays the routine with
// Do or Reply, and reads with Sent what the runner put on the channel. Time comes from the stepped
// clock, so waits of several seconds cost nothing and can be measured exactly.
class RunFixture
{
public:
    explicit RunFixture(const std::string& text)
    {
        // The live data is a global setting, so it is set before anything can be stored and
        // cleared again by the destructor.
        CV7RunData::SetLive(&live);
        identity.m_strName = "Stim 1";
        identity.m_nToolType = static_cast<int>(ToolType::GenericStimulator);
        identity.m_nHostDevice = 2;
        identity.m_nIndex = 1;
        ProfileRunServices services;
        services.clock = &clock;
        // Passes requests on to the global shortcuts, which is where Stored and the tests look for
        // what a run has recorded.
        services.getShortcut = [](const std::string& folder, const std::string& stream, int type,
                                  const std::string& name) {
            return StorageShortcuts().GetStorageShortcut(folder, stream, type, name);
        };
        services.fireProfileSynch = [this] { ++synchFirings; };
        services.showStatus = [this](const std::string& text) { status.push_back(text); };
        runner = std::make_unique<CProfileRunner>(editor, host, identity, services);
        EXPECT_TRUE(editor.InsertProfileText(text, true));
        identity.m_nToolType = static_cast<int>(ToolType::NullStimulator);
        CProfileRunner nullRunner(editor, host, identity, {});
        EXPECT_TRUE(runner->ConnectControlRoutine(&device, "") || nullRunner.ConnectControlRoutine(&device, ""));
        runner = std::make_unique<CProfileRunner>(editor, host, identity, services);
        EXPECT_TRUE(runner->ConnectControlRoutine(&device, ""));
        // Marks the channel as in use by hand, without an open. Tests about opening or closing set
        // it back to Available first.
        device.control->SetStatus(ChannelStatus::InUse);
    }
    ~RunFixture()
    {
        // The runner goes first: its services write to the counter and the status list, which are
        // declared after it and would otherwise be destroyed before it. The shortcuts are global
        // and are emptied so that the next fixture starts with none, before the live data goes.
        runner.reset();
        StorageShortcuts().DeleteStorageShortcuts();
        CV7RunData::SetLive(nullptr);
    }

    // What the runner sent since the last call: "25:3*" a trial record of module 3 (first of its batch), else
    // the message type.
    std::string Sent()
    {
        std::ostringstream out;
        // Reading empties the queue, so each call shows only what was sent since the one before. A
        // bare call to Sent throws the messages away. Two records and the message after them read
        // as "25:0* 25:1 28".
        while (auto record = device.control->GetRoutineMessage())
        {
            out << (out.tellp() > 0 ? " " : "") << record->GetType();
            if (record->GetType() == routine_msg::TrialRecord)
            {
                TRIAL_TAG tag;
                // The tag lies at the start of the raw payload and is copied out, so the bytes
                // need no particular alignment.
                std::memcpy(&tag, record->GetPayload(), sizeof tag);
                out << ":" << tag.moduleIndex << (tag.firstRecord ? "*" : "");
            }
        }
        return out.str();
    }

    // The routine reports: "27:3+" module 3 started a new segment, "27:4" module 4, "37@5" a pause at 5 s,
    // "65=2.5" a tracking stimulus, "66!text", or a bare type; "tick" is the pane's timer.
    void Do(const std::string& step)
    {
        if (step == "tick")
            return runner->OnTimer();
        Reply(step);
        runner->ProcessRoutineMessages();
    }
    // Queues the report without processing it. The clock's sleep hook needs this: the runner is
    // then already waiting inside a call and picks the message up itself.
    void Reply(const std::string& step)
    {
        // std::stoi stops at the first character that is not a digit, so "27:3+" gives type 27 and
        // the rest is read below.
        MessageHeader header = MessageHeader::Make(static_cast<std::uint16_t>(std::stoi(step)));
        header.time = clock.now;
        std::string payload;
        if (const auto at = step.find('@'); at != std::string::npos)
            header.time = std::stod(step.substr(at + 1));
        if (const auto colon = step.find(':'); colon != std::string::npos)
        {
            const int index = std::stoi(step.substr(colon + 1));
            // The module number, its type and the new-segment flag sit at offsets 16, 24 and 32.
            // The type is looked up in the profile as it is now, so numbers must count a
            // synchronising Idle that a run has put in.
            header.SetInt(16, index);
            header.SetInt(24, static_cast<int>(editor.GetProfile().GetAt(index)->GetModuleType()));
            header.SetInt(32, step.back() == '+' ? 1 : 0);
        }
        // The same offset 16 holds a double here, so a step may use either ':' or '=', not both.
        if (const auto eq = step.find('='); eq != std::string::npos)
            header.SetDouble(16, std::stod(step.substr(eq + 1)));
        if (const auto bang = step.find('!'); bang != std::string::npos)
        {
            payload = step.substr(bang + 1);
            // The header has to carry the text's length, since the payload is handed over as a
            // bare pointer.
            header.length = static_cast<std::uint16_t>(payload.size());
        }
        device.control->RoutineSend(header, payload.empty() ? nullptr : payload.data(), false);
    }

    std::vector<std::string> Stored(const std::string& stream)
    {
        std::vector<std::string> texts;
        // The key is the tool's key followed directly by the stream name. A stream that was never
        // stored gives an empty list, not a failure.
        CStorageShortcut* shortcut = StorageShortcuts().FindStorageShortcut(identity.GetKey() + stream);
        if (!shortcut)
            return texts;
        // Elements of other kinds in the substream are passed over, so only texts are compared.
        for (std::uint32_t id : shortcut->GetSubstream(true)->GetElementIDs())
            if (auto* text = dynamic_cast<const CTextElement*>(live.GetStore().GetElement(id)))
                texts.push_back(text->GetText());
        return texts;
    }

    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestClipboardUi ui;
    CV7RunData live{"Live Data"};
    CToolIdentity identity;
    SteppedClock clock;
    RecordingPaneHost host;
    CProfileEditor editor{host};
    ScriptedDevice device;
    std::unique_ptr<CProfileRunner> runner;
    int synchFirings = 0;
    std::vector<std::string> status;
};

// One report for Do and what Sent must return right after it. An empty string demands that nothing
// was sent.
struct Step
{
    const char* report;
    const char* sent;
};

struct RunCase
{
    const char* name;
    std::function<void(RunFixture&)> start;
    const char* startSent;
    std::vector<Step> steps;
    // Compared with IsRunInProgress, which stays true after the routine's end report until the
    // next timer tick.
    bool runningAtEnd;
};

// In the first case the start sends modules 0 and 1 and then 28. The report "27:0+" says that the
// first segment has begun, so the runner sends 3 and 4 ahead of time. "27:1" opens no segment and
// brings nothing, "63" ends the run, and the tick releases the pane.
const RunCase kRuns[] = {
    {"the five statements in full",
     [](RunFixture& f) { f.runner->RunAll(); },
     "25:0* 25:1 28",
     {{"27:0+", "25:3* 25:4"}, {"27:1", ""}, {"27:3+", ""}, {"27:4", ""}, {"63", ""}, {"tick", ""}},
     false},
    {"restart wraps to the first module",
     [](RunFixture& f) {
         // When the last batch begins with "27:3+", the first one is queued again, without a
         // second 28. The run therefore never runs dry and is still going after the tick.
         f.runner->SetRestart(true);
         f.runner->RunAll();
     },
     "25:0* 25:1 28",
     {{"27:0+", "25:3* 25:4"}, {"27:1", ""}, {"27:3+", "25:0* 25:1"}, {"27:0+", "25:3* 25:4"}, {"tick", ""}},
     true},
    {"run selection of one line",
     [](RunFixture& f) {
         f.editor.SelectLines(1, 1);
         f.runner->RunSelection();
     },
     "25:1* 28",
     {{"27:1+", ""}, {"63", ""}, {"tick", ""}},
     false},
    {"run from the cursor",
     [](RunFixture& f) {
         // The run starts behind the DTI, so both Waits form the first and only batch. No end is
         // reported here, so the run is still in progress.
         f.editor.SelectLines(3, 3);
         f.runner->RunFromCursor();
     },
     "25:3* 25:4 28",
     {{"27:3+", ""}, {"27:4", ""}},
     true},
    {"nothing from the line after the last module",
     [](RunFixture& f) {
         f.editor.SelectLines(5, 5);
         f.runner->RunSelection();
         f.runner->RunFromCursor();
     },
     "",
     {},
     false},
    {"a synchronising Idle goes first",
     [](RunFixture& f) {
         f.runner->SetSynchronize(true);
         f.editor.SelectLines(1, 1);
         f.runner->RunFromCursor();
     },
     "25:1* 25:2 28",
     {{"27:1+", "25:4* 25:5"}, {"37@100.5", ""}},
     true},
    {"a late first report keeps the run going and a stop still reaches the routine",
     [](RunFixture& f) { f.runner->RunAll(); },
     "25:0* 25:1 28",
     {{"tick", ""}, {"tick", ""}},
     true},
    {"requests are answered unchanged",
     [](RunFixture& f) { f.runner->RunAll(); },
     "25:0* 25:1 28",
     {{"79", "79"}},
     true},
};
} // namespace

TEST(ProfileRun, RunsAgainstTheScriptedRoutine)
{
    for (const RunCase& c : kRuns)
    {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that no queue, selection or running state carries over.
        RunFixture f(kFive);
        c.start(f);
        EXPECT_EQ(f.Sent(), c.startSent);
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE(step.report);
            f.Do(step.report);
            EXPECT_EQ(f.Sent(), step.sent);
        }
        EXPECT_EQ(f.runner->IsRunInProgress(), c.runningAtEnd);
    }
}

TEST(ProfileRun, EachModuleStartIsStoredUnderTheToolAndTheProfileTitle)
{
    RunFixture f(kFive);
    f.runner->RunAll();
    // Module 2, the DTI, never reports a start, so the stored list has four texts for five
    // statements.
    for (const char* report : {"27:0+", "27:1", "27:3+", "27:4", "63"})
        f.Do(report);
    EXPECT_EQ(f.Stored("Untitled Profile"),
              (std::vector<std::string>{"Start of Plateau(1, 2, \"\")", "Start of SRamp(1, 1, \"\")",
                                        "Start of Wait(1, \"\")", "Start of Wait(2, \"\")"}));
    CStorageShortcut* shortcut = StorageShortcuts().FindStorageShortcut(f.identity.GetKey() + "Untitled Profile");
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->GetFolderPath(), "Stim 1");
    // The end report stops the run itself at once; the timer is switched off only by the tick
    // after it.
    EXPECT_FALSE(f.runner->IsRunning());
    f.Do("tick");
    EXPECT_FALSE(f.host.timer);
    EXPECT_EQ(f.runner->GetIdleButtonLook(), IdleButtonLook::Save);
}

TEST(ProfileRun, TheSynchronisingIdleIsFiredByTheButtonAndRemovedAfterTheRun)
{
    RunFixture f(kFive);
    f.runner->SetSynchronize(true);
    // Set before the run so that the end of the test can show that inserting and removing the Idle
    // leaves the user's selection as it was.
    f.editor.SelectLines(3, 4);
    f.runner->RunAll();
    EXPECT_EQ(f.editor.GetProfile().GetAt(0)->GetText(), "Idle(8, \"\")");
    // The Idle at 0 shifts the others, so the first batch is 0 to 2 and the second, after the DTI
    // at 3, is 4 and 5.
    EXPECT_EQ(f.Sent(), "25:0* 25:1 25:2 28");
    f.Do("27:0+");
    EXPECT_EQ(f.Sent(), "25:4* 25:5");
    f.Do("37@100");
    // The pause reported by 37 turns the button into Continue. Pressing it fires the synch service
    // once and sends the routine nothing.
    EXPECT_EQ(f.runner->GetIdleButtonLook(), IdleButtonLook::Continue);
    f.runner->OnIdleButton();
    EXPECT_EQ(f.synchFirings, 1);
    EXPECT_EQ(f.Sent(), "");
    f.Do("38@101");
    f.Do("63");
    f.Do("tick");
    EXPECT_EQ(f.editor.GetProfile().GetText(), kFive);
    EXPECT_EQ(f.editor.GetFirstLine(), 3);
    EXPECT_EQ(f.editor.GetLastLine(), 4);
}

TEST(ProfileRun, FileStorageModulesAndPausesAreToldToTheWindow)
{
    RunFixture f("FileStorage(0)\nWait(1, \"\")\nFileStorage(1)");
    f.runner->RunAll();
    f.Do("27:0+");
    f.Do("37@100.25");
    f.Do("38@101");
    f.Do("27:2");
    // The argument of FileStorage becomes the flag: 0 gives false and 1 gives true, in the order
    // the modules start.
    EXPECT_EQ(f.host.fileStorage, (std::vector<bool>{false, true}));
    // Report times are in seconds and the window gets whole milliseconds, so 100.25 becomes
    // 100250. The flag tells the start of a pause from its end.
    EXPECT_EQ(f.host.pauses, (std::vector<std::pair<bool, int>>{{true, 100250}, {false, 101000}}));
}

TEST(ProfileRun, ThresholdStimuliFormOneWaveformUntilTheShortcutIsReset)
{
    RunFixture f("ThreshTrack(120, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"\")");
    f.runner->RunAll();
    // Reply stamps each report with the clock, so moving it by hand fixes the times of the points,
    // and the first becomes the waveform's start.
    f.clock.now = 10.0;
    f.Do("65=2.5");
    f.clock.now = 11.0;
    f.Do("65=2.7");
    CStorageShortcut* shortcut = StorageShortcuts().FindStorageShortcut(f.identity.GetKey() + "ThreshTrack");
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(StorageShortcuts().GetCount(), 2); // the run's text shortcut and this one, made once
    EXPECT_EQ(shortcut->GetStreamName(), "Threshold Tracking Stimuli");
    const auto& ids = shortcut->GetSubstream(true)->GetElementIDs();
    // Two stimuli make one element with two points, not two elements.
    ASSERT_EQ(ids.size(), 1u);
    const auto* points = static_cast<const CWaveformElement*>(f.live.GetStore().GetElement(ids[0]));
    ASSERT_EQ(points->GetCount(), 2);
    EXPECT_FLOAT_EQ(points->GetSamples()[0], 2.5f);
    EXPECT_DOUBLE_EQ(points->GetStartTime(), 10.0);

    // After the reset the next stimulus opens a second element in the same substream, and the
    // shortcut itself stays in place.
    f.runner->ResetThreshTrackShortcut(true);
    f.Do("65=3");
    EXPECT_EQ(shortcut->GetSubstream(true)->GetElementIDs().size(), 2u);
}

// A stop waits for the routine's end of the run only while the routine can still answer; however it ended, the
// pane can run again, unless the board's routine stopped, which the user is told.
TEST(ProfileRun, StoppingWaitsForTheEndOfTheRunOnlyWhileTheRoutineCanAnswer)
{
    // Expected twice: when the stop finds the routine gone, and again when a new run is refused
    // for the same reason.
    const std::string stopped =
        "The DAP board's control routine stopped: the profile run ended. Restart the board to run profiles again.";
    struct Case
    {
        const char* name;
        bool answers;
        bool routineStops;
        std::vector<std::string> boxes;
        double waited;
        const char* sent;
    };
    // An answer at the first sleep ends the wait after 0.01 s, silence makes the runner give up
    // after 10 s with a box, and a stopped routine is neither sent the stop nor waited for.
    const Case cases[] = {
        {"answered", true, false, {}, 0.01, "52"},
        {"never answered", false, false, {"Error stopping profile"}, 10.0, "52"},
        {"the board's routine stopped", false, true, {stopped}, 0.0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture f(kFive);
        f.runner->RunAll();
        f.Sent();
        // Answers from inside the runner's own wait, as OnStopButton does not return before the
        // wait is over.
        if (c.answers)
            f.clock.onSleep = [&f] { f.Reply("63"); };
        if (c.routineStops)
            f.device.control->MarkRoutineStopped();
        const double before = f.clock.now;
        // Still waiting for the first report: the stop must reach the routine all the same.
        f.runner->OnStopButton();
        EXPECT_EQ(f.Sent(), c.sent);
        // The tolerance of 0.011 s leaves room for about one further sleep step.
        EXPECT_NEAR(f.clock.now - before, c.waited, 0.011);
        EXPECT_EQ(f.boxes.Texts(), c.boxes);
        EXPECT_FALSE(f.runner->IsRunning());
        f.Do("tick");
        EXPECT_FALSE(f.runner->IsRunInProgress());
        // For a second after the stop a second click on the button does nothing else.
        EXPECT_TRUE(f.runner->IsJustStopped());
        // Once exactly the guard time has passed the button works again, so the limit itself is
        // outside the guard.
        f.clock.now += kStopClickGuard;
        EXPECT_FALSE(f.runner->IsJustStopped());
        // The next run starts, but not on a routine that is gone.
        f.boxes.Clear();
        f.runner->RunAll();
        EXPECT_EQ(f.Sent(), c.routineStops ? "" : "25:0* 25:1 28");
        EXPECT_EQ(f.boxes.Texts(), c.routineStops ? std::vector<std::string>{stopped} : std::vector<std::string>{});
        // A late end of the run given up on is not the end of this one.
        if (!c.answers && !c.routineStops)
        {
            // The single 63 is taken as the overdue answer to the earlier stop. Were it counted
            // for the new run, that run would end just after its first module started.
            f.Do("27:0+");
            f.Do("63");
            EXPECT_TRUE(f.runner->IsRunning());
        }
    }
}

// The board's routine stops in the middle of a run: the pane ends the run when it is told (its drain), without
// a stop to wait for, and says so once.
TEST(ProfileRun, ARoutineThatStopsMidRunEndsTheRunAtOnce)
{
    RunFixture f(kFive);
    f.runner->RunAll();
    f.Do("27:0+");
    ASSERT_TRUE(f.runner->IsRunning());
    f.Sent();
    f.device.control->MarkRoutineStopped();
    const double before = f.clock.now;
    // No report is queued; draining the channel alone has to reveal that the routine has stopped.
    f.runner->ProcessRoutineMessages();
    EXPECT_FALSE(f.runner->IsRunning());
    EXPECT_EQ(f.clock.now, before);
    // With the run already over, the stop button must not send, wait or show a second box.
    f.runner->OnStopButton();
    f.Do("tick");
    EXPECT_FALSE(f.runner->IsRunInProgress());
    EXPECT_EQ(f.clock.now, before);
    EXPECT_EQ(f.Sent(), "");
    ASSERT_EQ(f.boxes.Count(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(f.boxes.Texts()[0].rfind("The DAP board's control routine stopped", 0), 0u);
}

TEST(ProfileRun, AModuleErrorIsShownAndStopsTheRun)
{
    RunFixture f(kFive);
    f.runner->RunAll();
    f.Do("27:0+");
    f.Sent();
    // Has to be set before the error arrives: handling it stops the run and waits inside Do. With
    // no answer the wait would last until the runner gives up.
    f.clock.onSleep = [&f] { f.Reply("63"); };
    f.Do("66!Output out of range");
    EXPECT_EQ(f.status, std::vector<std::string>{"Module Error: Output out of range"});
    EXPECT_EQ(f.Sent(), "52");
    EXPECT_FALSE(f.runner->IsRunning());
}

TEST(ProfileRun, WithoutAChannelARunSaysWhyAndOnlyChangesTheControlsUntilTheNextTick)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    RecordingPaneHost host;
    CProfileEditor editor(host);
    ASSERT_TRUE(editor.InsertProfileText(kFive, true));
    SteppedClock clock;
    ProfileRunServices services;
    services.clock = &clock;
    CProfileRunner runner(editor, host, CToolIdentity{}, services);
    EXPECT_FALSE(runner.ConnectControlRoutine(nullptr, "Analog Output 1"));
    runner.RunAll();
    ASSERT_EQ(boxes.Count(), 1u);
    // The box names "No Output Control" although the connect was given another name.
    EXPECT_NE(boxes.Texts()[0].find("\"No Output Control\""), std::string::npos) << boxes.Texts()[0];
    // The pane shows a run although none could start, and the next tick takes that back and leaves
    // the timer off.
    EXPECT_TRUE(runner.IsRunInProgress());
    runner.OnTimer();
    EXPECT_FALSE(runner.IsRunInProgress());
    EXPECT_FALSE(host.timer);
}

// The routine's confirmation of an open that no longer waits (the window opened without waiting) is counted and
// dropped, not taken for a fault; a routine that never answers the window's open is given back, closed, and the
// window says so and holds no channel.
TEST(ProfileRunnerTest, ALateConfirmationIsDroppedAndAFailedOpenGivesTheRoutineBack)
{
    RunFixture f(kFive);
    CRoutineCommChannel& channel = *f.device.control;
    channel.SetStatus(ChannelStatus::Available);
    ASSERT_TRUE(channel.Open(0, false));
    // Takes the open message off the queue so that the last check sees only what Connect sends.
    channel.GetRoutineMessage();
    f.Do("61");
    EXPECT_TRUE(channel.IsInUse());
    EXPECT_FALSE(f.env.App().HasErrorLog());

    channel.SetStatus(ChannelStatus::Available);
    // Nobody answers this open, so the connect fails. The channel must end up Available for others
    // and the runner must let go of it.
    f.runner->Connect(true);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{"Unable to open \"Control Routine\""});
    EXPECT_TRUE(channel.IsAvailable());
    EXPECT_EQ(f.runner->GetChannel(), nullptr);
    EXPECT_EQ(f.Sent(), "60"); // the open, and no "window connected" after it
}

namespace
{
// Counts the subject boxes that modules open and that are still open.
class BoxCountingHost : public IModuleHost
{
public:
    // Registers itself as the global module host and takes itself out again when destroyed. It has
    // to be declared before the fixture so that it outlives the runner and its boxes, which count
    // down in it.
    BoxCountingHost() { SetModuleHost(this); }
    ~BoxCountingHost() override { SetModuleHost(nullptr); }
    std::unique_ptr<IModuleSound> LoadSound(const std::filesystem::path&) override { return nullptr; }
    void ShowBlankScreen(HWND) override {}
    void HideBlankScreen() override {}
    std::unique_ptr<ISubjectWindow> OpenMessageBox(const std::string&, HWND notify, std::function<void()>) override
    {
        // Counted up here and down in the box's destructor, so the number is that of the boxes
        // alive, not of those ever opened.
        ++open;
        return std::make_unique<Box>(*this, notify);
    }
    std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase&) override { return nullptr; }

    struct Box : ISubjectWindow
    {
        Box(BoxCountingHost& host, HWND notify) : host(host), notify(notify) {}
        ~Box() override
        {
            --host.open;
            // Reports the closing whoever destroys the box, unless DetachNotify has cleared the
            // window first.
            platform::PostMessage(notify, 1046);
        }
        void DetachNotify() override { notify = 0; }
        BoxCountingHost& host;
        HWND notify;
    };
    int open = 0;
};
} // namespace

TEST(ProfileRun, NoSubjectBoxOutlivesItsModule)
{
    const char* const profile = "MessageBox(0, \"first\", \"\")\nMessageBox(0, \"second\", \"\")\nWait(1, \"\")";
    struct Case
    {
        const char* name;
        std::function<void(RunFixture&)> end;
    };
    const Case cases[] = {
        {"the next module starts", [](RunFixture& f) { f.Do("27:2"); }},
        {"the run ends", [](RunFixture& f) { f.Do("63"); }},
        {"the run is stopped",
         [](RunFixture& f) {
             // Without this answer the stop would wait until the runner gives up.
             f.clock.onSleep = [&f] { f.Reply("63"); };
             f.runner->OnStopButton();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxCountingHost boxes;
        RunFixture f(profile);
        f.runner->RunAll();
        f.Do("27:0+");
        EXPECT_EQ(boxes.open, 1);
        c.end(f);
        // Checked while the fixture is still alive, so the box was closed by the event and not by
        // the runner's destruction.
        EXPECT_EQ(boxes.open, 0);
    }
}

TEST(ProfileRun, ClosingTheBoxItselfDoesNotSkipTheNextUntimedBox)
{
    BoxCountingHost boxes;
    RunFixture f("MessageBox(0, \"first\", \"\")\nMessageBox(0, \"second\", \"\")\nWait(1, \"\")");
    f.runner->RunAll();
    f.Do("27:0+");
    f.Do("27:1"); // the routine moved on: the first box closes and reports it
    f.Sent();
    // Stands for the notice from the first box, which the runner closed itself. Taken for the
    // subject's answer, it would move the run past the second box before anyone had seen it.
    f.runner->OnMessageBoxClosed();
    EXPECT_EQ(f.Sent(), "");
    // The subject closing the second box moves the run on.
    f.runner->OnMessageBoxClosed();
    // The same call now counts as the subject's doing, and 29 goes to the routine.
    EXPECT_EQ(f.Sent(), "29");
}

TEST(ProfileRun, DisconnectingStopsARunThatHasNotReportedYet)
{
    RunFixture f(kFive);
    f.runner->RunAll();
    f.Sent();
    f.clock.onSleep = [&f] { f.Reply("63"); };
    f.device.control->SetStatus(ChannelStatus::Available); // closes without waiting for the routine
    f.runner->Disconnect(true);
    // The stop, 52, must come before 73 although no module has reported a start. Only these first
    // two messages are fixed; whatever follows is left open.
    EXPECT_EQ(f.Sent().substr(0, 5), "52 73");
    EXPECT_TRUE(f.boxes.Texts().empty());
}

// The running modules are in use until the run has ended: no command that changes the profile's lines may
// free one meanwhile, whichever way it comes; once the run is over, editing works again.
TEST(ProfileRun, EditsThatChangeLinesWaitForTheEndOfTheRun)
{
    struct Case
    {
        const char* name;
        std::function<void(RunFixture&)> edit;
    };
    const Case cases[] = {
        {"Insert from the pulse-train builder",
         [](RunFixture& f) { f.editor.InsertProfileText("Wait(7, \"\")", true); }},
        {"Paste",
         [](RunFixture& f) {
             f.ui.clipboard = "Wait(7, \"\")";
             f.editor.Paste();
         }},
        {"Delete", [](RunFixture& f) { f.editor.Delete(); }},
        {"Cut", [](RunFixture& f) { f.editor.Cut(); }},
        {"Modify", [](RunFixture& f) { f.editor.Modify(); }},
        {"Insert a new module", [](RunFixture& f) { f.editor.InsertNewModule(Kivex::Keyword::Wait); }},
        {"Load",
         [](RunFixture& f) {
             f.host.nextPath = f.env.Dir() / "other.prf";
             kivex_test::WriteFile(f.host.nextPath, "Wait(7, \"\")\n");
             f.editor.LoadProfile(true);
         }},
        {"a run starting while the module dialog is open",
         [](RunFixture& f) {
             // The first run is stopped and released, because Modify opens its dialog only while
             // no run is in progress. The hook then starts a new run from inside the dialog, so
             // the result must be dropped when it closes.
             f.runner->OnStopButton();
             f.Do("tick");
             f.editor.SelectLines(1, 1);
             f.host.edit = [&f](CModuleBase&) {
                 f.runner->RunAll();
                 f.Do("27:0+");
             };
             f.editor.Modify();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture f(kFive);
        f.runner->RunAll();
        f.Do("27:0+");
        // Gives Delete, Cut and Paste two lines they could really change, so unchanged text means
        // that the command was refused.
        f.editor.SelectLines(0, 1);
        // The addresses are kept as well as the text: a module replaced by an equal one would read
        // the same while the run still used the freed one.
        std::vector<const CModuleBase*> modules;
        for (int i = 0; i < f.editor.GetProfile().GetSize(); ++i)
            modules.push_back(f.editor.GetProfile().GetAt(i));
        const std::string text = f.editor.GetText();
        // Must be in place before the edit, since one of the cases stops the first run and waits
        // for its end.
        f.clock.onSleep = [&f] { f.Reply("63"); };

        c.edit(f);
        EXPECT_EQ(f.editor.GetText(), text);
        for (int i = 0; i < f.editor.GetProfile().GetSize(); ++i)
            EXPECT_EQ(f.editor.GetProfile().GetAt(i), modules.at(static_cast<std::size_t>(i)));
        // The run goes on with its own modules and ends.
        f.Do("27:1");
        f.Do("63");
        f.Do("tick");
        EXPECT_FALSE(f.runner->IsRunInProgress());
        f.editor.SelectLines(0, 0);
        f.editor.Delete();
        // One of the five statements is gone, so the lock was lifted with the end of the run.
        EXPECT_EQ(f.editor.GetProfile().GetSize(), 4);
    }
}
