// The DAP board's host device against the simulated board, through the board's client library.
#include "devices/DapRoutineParams.h"
#include "devices/HostDeviceAdapter.h"
#include "devices/VDAP.h"

#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/dap/SimDapBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
using kivex_test::AppEnvironment;
using kivex_test::WaitFor;

// Runs the host device against a simulated board in the same process and checks what comes out at
// the far end: message boxes, log lines, channel windows and fired trigger lines. The fixture
// installs a board, saves one routine configuration and builds a device, but leaves starting it to
// the test. Tests that need a faulty board or a hand-driven clock install their own board, build
// their own device on it and point the shared services at that device. Because results arrive from
// other threads, checks on them poll through WaitFor instead of reading once.
class VDAPSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The board and the saved routine configuration are in place before the device is
        // constructed, so whatever the device looks up finds this test's setup.
        dapsim::InstallBoard(m_board);
        SaveDAPRoutineConfigs({RoutineParams(3, 0)});
        m_dap = std::make_unique<CVDAP>();
        m_services.m_pDap = m_dap.get();
    }
    void TearDown() override
    {
        // The device stops and is destroyed while its board is still installed; only then is the
        // board withdrawn. Stop also runs here for tests that never started m_dap.
        m_dap->Stop();
        m_dap.reset();
        dapsim::InstallBoard(nullptr);
    }
    CRoutineCommChannel* Discriminator()
    {
        // The result may be null when no routine matches, so callers assert on it before opening
        // the channel.
        return m_dap->FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
    }

    AppEnvironment m_env;
    TestDeviceServices m_services;
    platform::MessageBoxResponder m_boxes;
    std::shared_ptr<dapsim::CSimDapBoard> m_board = std::make_shared<dapsim::CSimDapBoard>();
    // Declared last, so if TearDown has not already released it, it is destroyed before the board,
    // services and environment above it.
    std::unique_ptr<CVDAP> m_dap;
};

TEST_F(VDAPSimTest, BoardStartsListsItsRoutineAndStops)
{
    // The adapter owns a second device of its own; the fixture's m_dap stays unstarted in this
    // test.
    CHostDeviceAdapter adapter(std::make_unique<CVDAP>());
    // The first box's text explains a failed start; the count check keeps the message from
    // indexing an empty list.
    ASSERT_TRUE(adapter.Start()) << (m_boxes.Count() ? m_boxes.Texts()[0] : "");
    // The board's thread takes the console's START in its own time.
    EXPECT_TRUE(WaitFor([&] { return m_board->IsStarted(); }));
    EXPECT_TRUE(m_boxes.Texts().empty());
    auto& dap = dynamic_cast<CVDAP&>(adapter.Device());
    EXPECT_EQ(m_env.App().GetDapBoardStatus(), &dap); // what the About box shows
    // Searching backwards from position 0 can only match at the very beginning, so this is a
    // "starts with" test.
    EXPECT_EQ(dap.GetBoardInfo().rfind("Model: ", 0), 0u);
    EXPECT_EQ(dap.GetBoardInfo().find("Error"), std::string::npos);
    EXPECT_GE(adapter.GetMemoryUsePercent(), 0.0);
    // The live document holds the hub's routine, which Tools > Show Comm Channels names.
    adapter.OpenHubChannel();
    // The texts are read while the hub channel is open, because the "In use by the live document"
    // wording expected below depends on it.
    const auto texts = adapter.GetChannelTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Discriminator Routine(Analog Input 1)  (Available)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Digitial I/O Routine  (In use by the live document)"), texts.end())
        << ::testing::PrintToString(texts);
    adapter.CloseHubChannel();
    adapter.Stop();
    EXPECT_FALSE(adapter.IsRunning());
    // The adapter still holds the device here, so it is Stop, not destruction, that must withdraw
    // the status pointer.
    EXPECT_EQ(m_env.App().GetDapBoardStatus(), nullptr);
}

TEST_F(VDAPSimTest, InjectedBoardFailuresFailTheirStepWithTheBoardsError)
{
    const std::string failed = "The DAP board start up failed at step:\n";
    struct Case
    {
        // Receives the board just installed. The last case ignores it and removes the installed
        // board instead.
        std::function<void(dapsim::CSimDapBoard&)> inject;
        std::string ownMessage; // the start of the step's own message, "" when it has none
        std::string step;
    } cases[] = {
        {[](auto& b) { b.FailModuleLoad("DAPANINM.DLM"); },
         "Unable to load command from file: DAPANINM.DLM\nDAP Message: ", "Loading custom commands..."},
        {[](auto& b) { b.RefuseScript("Syntax error in line 3"); }, "Error loading ",
         "Loading the configuration script..."},
        {[](auto&) { dapsim::RemoveBoard(); }, "", "Opening the DAP board.."},
    };
    for (const Case& c : cases)
    {
        auto board = std::make_shared<dapsim::CSimDapBoard>();
        // A fresh board per case keeps one injected failure from leaking into the next. The
        // injection follows the install, otherwise RemoveBoard would be undone by it.
        dapsim::InstallBoard(board);
        c.inject(*board);
        m_boxes.Clear();
        CVDAP dap;
        EXPECT_FALSE(dap.Start());
        const auto texts = m_boxes.Texts();
        ASSERT_FALSE(texts.empty());
        // The summary naming the failed step is the last box shown, whether or not the step put up
        // a message of its own before it.
        EXPECT_EQ(texts.back(), failed + "\"" + c.step + "\"");
        if (!c.ownMessage.empty())
        {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[0].rfind(c.ownMessage, 0), 0u) << texts[0];
            const auto dapMessage = texts[0].find("\nDAP Message: ");
            ASSERT_NE(dapMessage, std::string::npos);
            // The marker is 14 characters long counting its newline, so a size above its position
            // plus 14 means at least one character of board text comes after it.
            EXPECT_GT(texts[0].size(), dapMessage + 14) << "the board's error text follows";
        }
    }
    // The loop ends with no board installed; the fixture's board goes back before TearDown stops
    // m_dap.
    dapsim::InstallBoard(m_board);
}

TEST_F(VDAPSimTest, DiscriminatorSnippetsReachTheWindowInExperimentTime)
{
    ASSERT_TRUE(m_dap->Start());
    m_dap->InitTimeBase();
    EXPECT_GT(m_dap->GetTimeBase(), 0.0);
    CRoutineCommChannel* channel = Discriminator();
    ASSERT_NE(channel, nullptr);
    ChannelWindow window(*channel);
    ASSERT_TRUE(channel->Open(window.m_hWnd, true));

    // Sweep 2 ms with the detection at 0.5 ms, no threshold trigger: snippets come on manual triggers.
    std::vector<std::uint8_t> config(552, 0);
    const double sweep = 2.0, detection = 0.5;
    const std::int16_t noTrigger = -1;
    // The configuration is laid out by byte offset: doubles at 0 and 8, a 16-bit value at 16.
    // Bytes not written stay zero.
    std::memcpy(config.data(), &sweep, 8);
    std::memcpy(config.data() + 8, &detection, 8);
    std::memcpy(config.data() + 16, &noTrigger, 2);
    channel->Send(routine_msg::DiscrimConfig, config.data(), static_cast<int>(config.size()));
    // The trigger is sent again on each poll, so the test does not depend on the board having
    // taken the configuration before the first one. Seeing a last piece means a whole snippet got
    // through.
    ASSERT_TRUE(WaitFor([&] {
        channel->Send(routine_msg::ManualTrigger);
        return std::find(window.m_types.begin(), window.m_types.end(), routine_msg::SpikeLastPiece) !=
               window.m_types.end();
    }));
    ASSERT_TRUE(channel->Close());
    EXPECT_TRUE(channel->IsAvailable());
}

TEST_F(VDAPSimTest, HubChannelTimeTriggersAndConsole)
{
    ASSERT_TRUE(m_dap->Start());
    ASSERT_TRUE(m_dap->OpenHubChannel());
    ASSERT_TRUE(m_dap->CloseHubChannel());

    // A live document begins: experiment time 0 and the time base are the same instant.
    m_env.App().SetTimeOrigin(m_env.App().GetAbsoluteTime());
    m_dap->InitTimeBase();
    // Read just before firing. The origin was set a moment ago, so this is close to 0 and the
    // trigger's time must fall within one second of it.
    const double now = m_env.App().GetExperimentTime();
    m_services.m_lines[3].Fire(-1.0);
    ASSERT_TRUE(WaitFor([&] { return !m_services.Fired().empty(); }));
    EXPECT_EQ(m_services.Fired()[0].m_nLine, 3);
    EXPECT_NEAR(m_services.Fired()[0].m_dTime, now, 1.0);

    ASSERT_TRUE(m_dap->SendCommand("TIME"));
    // Waiting for a line first also ensures that RemoveHead below has something to remove.
    ASSERT_TRUE(WaitFor([&] { return !m_dap->GetTextLines().IsEmpty(); }));
    EXPECT_EQ(m_dap->GetTextLines().RemoveHead().rfind("DAPTIME = ", 0), 0u);
    EXPECT_TRUE(m_boxes.Texts().empty());
}
} // namespace

namespace
{
// The discriminator routine's configuration: 2 ms sweeps detected on a falling crossing of -0.15 V.
std::vector<std::uint8_t> FallingCrossingConfig()
{
    // The 552 bytes divide as a 40-byte head, four blocks of 104 bytes from 40 to 456, and four of
    // 24 bytes from 456 to 552. The loops below step through the starts of those blocks.
    std::vector<std::uint8_t> config(552, 0);
    const double sweep = 2.0, detection = 0.5, level = -0.15;
    const std::int16_t falling = -101, on = 1, none = -1;
    std::memcpy(config.data(), &sweep, 8);
    std::memcpy(config.data() + 8, &detection, 8);
    std::memcpy(config.data() + 16, &falling, 2);
    std::memcpy(config.data() + 24, &level, 8);
    std::memcpy(config.data() + 40, &on, 2);
    // Writes -1 at 42, 146, 250 and 354, since the zero fill would otherwise leave 0 there. The
    // offset of 2 keeps clear of the value 1 already stored at 40.
    for (int display : {40, 144, 248, 352})
        std::memcpy(config.data() + display + 2, &none, 2);
    for (int latency : {456, 480, 504, 528})
        std::memcpy(config.data() + latency, &none, 2);
    return config;
}

bool Contains(const std::vector<std::string>& log, const std::string& text)
{
    // Matches a whole log entry exactly; a line that merely contains the text does not count.
    return std::find(log.begin(), log.end(), text) != log.end();
}
} // namespace

TEST_F(VDAPSimTest, AfterABurstOfTooMuchDataDetectionResumesAndEveryLaterSpikeArrives)
{
    dapsim::SimBoardOptions options;
    // With a manual clock the board's time moves only when the test advances it, so the amount of
    // data produced between two steps is fixed.
    auto clock = std::make_shared<dapsim::ManualClock>();
    options.clock = clock;
    // Without spontaneous firing the scripted spikes are the ones to count, which the exact total
    // at the end relies on.
    options.nerve.spontaneous = false;
    options.nerve.noiseSd = 0.003;
    options.memoryBytes = 512 * 1024;
    auto board = std::make_shared<dapsim::CSimDapBoard>(options);
    dapsim::InstallBoard(board);
    CVDAP dap;
    m_services.m_pDap = &dap;
    ASSERT_TRUE(dap.Start());
    CRoutineCommChannel* channel =
        dap.FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
    ASSERT_NE(channel, nullptr);
    ChannelWindow window(*channel);
    ASSERT_TRUE(channel->Open(window.m_hWnd, true));
    const std::vector<std::uint8_t> config = FallingCrossingConfig();
    channel->Send(routine_msg::DiscrimConfig, config.data(), static_cast<int>(config.size()));
    ASSERT_TRUE(WaitFor([&] { return channel->IsInUse(); }));
    auto snippets = [&] {
        // A snippet can reach the window in several messages; counting only the last piece gives
        // one per snippet.
        return std::count(window.m_types.begin(), window.m_types.end(), routine_msg::SpikeLastPiece);
    };
    auto drained = [&] {
        std::string error;
        return board->Available("Cp4Out", &error) == 0 && board->Available("Cp2Out", &error) == 0;
    };
    // Moves the board on by the given time and returns once both output pipes are empty. It
    // returns false if either wait gives up, so callers must assert on it.
    auto step = [&](double seconds) {
        // The worker forwards the window's records first, as it would before the board moves on.
        if (!WaitFor([&] { return !channel->HasRoutineMessages(); }))
            return false;
        clock->Advance(seconds);
        board->Sync();
        return WaitFor(drained);
    };
    ASSERT_TRUE(step(0.1));

    // A burst at 5,000 per second for 0.2 s, all at once on the board: its pipe overflows.
    double t = board->Now();
    // The last of the 1000 spikes falls at t + 0.01 + 0.0002 * 999 = t + 0.2098, inside the 0.25 s
    // step that follows.
    for (int i = 0; i < 1000; ++i)
        board->ScriptSpike(0, 1 + i % 2, t + 0.01 + 0.0002 * i);
    ASSERT_TRUE(step(0.25));
    const std::string paused = "Warning: Too much data was received by DAP Routine 2. Sampling paused.";
    const std::string resumed = "DAP Routine 2 resumed sampling after too much data.";
    ASSERT_TRUE(WaitFor([&] { return Contains(m_services.Log(), paused) && Contains(m_services.Log(), resumed); }))
        << (m_services.Log().empty() ? "" : m_services.Log().back());
    ASSERT_TRUE(step(0.05)); // the board takes the resume
    // Leftovers of the burst must leave the host queue before the snapshot, or they would be
    // counted among the later spikes.
    ASSERT_TRUE(WaitFor([&] { return channel->GetHostQueueCount() == 0; }));
    const auto afterBurst = snippets();
    // Fewer than 1000 shows that the burst really lost data, so the recovery checked below has
    // something to recover from.
    EXPECT_LT(afterBurst, 1000);

    // Then 20 s at 200 per second, the board moving on 20 ms at a time: every spike arrives.
    t = board->Now();
    const int tail = 4000;
    for (int i = 0; i < tail; ++i)
        board->ScriptSpike(0, 1 + i % 2, t + 0.01 + 0.005 * i);
    // The last spike is due at t + 0.01 + 0.005 * 3999 = t + 20.005. A thousand steps reach only
    // 20.00 s; the extra one reaches 20.02 s.
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(step(0.02)) << i;
    // How many burst snippets survived is not fixed, so the total is measured from the snapshot
    // taken after the burst.
    ASSERT_TRUE(WaitFor([&] { return snippets() == afterBurst + tail; })) << snippets() - afterBurst;
    const std::vector<std::string> log = m_services.Log();
    // One pause in the whole log means the steady tail did not overflow the board again.
    EXPECT_EQ(std::count(log.begin(), log.end(), paused), 1);
    // Stops the device while the window it reports to still exists; the window, declared later, is
    // destroyed before it.
    dap.Stop();
}

namespace
{
// A live document that began some time ago.
class RunningDocument : public IExperimentDocument
{
public:
    // The origin is on the application's absolute clock. It and the live flag are what matter
    // here; the remaining overrides do nothing or return zero or empty values.
    explicit RunningDocument(double origin) : m_dOrigin(origin) {}
    bool IsLive() const override { return true; }
    std::string GetTitle() const override { return "live"; }
    double GetTimeOrigin() const override { return m_dOrigin; }
    void AddTextElement(const std::string&, const std::string&, const std::string&, double) override {}
    void OnAutosaveTimer() override {}
    long long ComputeStorageSize() const override { return 0; }
    int GetSizeWarningStep() const override { return 0; }
    void CountSizeWarning() override {}
    std::string GetFileSizeText() const override { return std::string(); }

private:
    double m_dOrigin;
};
} // namespace

TEST_F(VDAPSimTest, ABoardStartedDuringAnExperimentCountsOnTheExperimentsClock)
{
    CKivexApp& app = m_env.App();
    // With the origin 480 s in the past, a trigger timed from the board's start would be minutes
    // away from the experiment time and fail the one-second tolerance.
    RunningDocument live(app.GetAbsoluteTime() - 480.0);
    app.SetCurrentExperimentDoc(&live);
    // The document is already current when the device starts. This test never calls InitTimeBase
    // itself, so the device has to find the running experiment's clock on its own.
    ASSERT_TRUE(m_dap->Start());
    ASSERT_TRUE(m_dap->OpenHubChannel());
    const double now = app.GetExperimentTime();
    m_services.m_lines[3].Fire(-1.0);
    ASSERT_TRUE(WaitFor([&] { return !m_services.Fired().empty(); }));
    EXPECT_NEAR(m_services.Fired()[0].m_dTime, now, 1.0);
    // The document lives on this function's stack, so the application must let go of it before
    // returning.
    app.SetCurrentExperimentDoc(nullptr);
}

TEST_F(VDAPSimTest, RoutinesLostOnTheBoardAreReportedOnceWhateverStoppedThem)
{
    struct Case
    {
        const char* name;
        std::function<void(CVDAP&, dapsim::CSimDapBoard&)> stop;
        // The two routines are the configured discriminator and the hub's own. Failing one leaves
        // 1 of 2 running; a console STOP or a halt leaves 0 of 2.
        const char* text;
    } cases[] = {
        {"console STOP", [](CVDAP& dap, auto&) { dap.SendCommand("STOP"); },
         "DAP board routines stopped (0 of 2 run): no data comes from the board"},
        {"a routine fails and says so", [](CVDAP&, auto& board) { board.FailRoutine(1, "sample clock lost"); },
         "DAP board routines stopped (1 of 2 run): no data comes from the board"},
        {"a routine fails silently", [](CVDAP&, auto& board) { board.FailRoutine(1, ""); },
         "DAP board routines stopped (1 of 2 run): no data comes from the board"},
        {"the board's processing fails", [](CVDAP&, auto& board) { board.Halt(); },
         "DAP board routines stopped (0 of 2 run): no data comes from the board"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dapsim::SimBoardOptions options;
        auto clock = std::make_shared<dapsim::ManualClock>();
        options.clock = clock;
        auto board = std::make_shared<dapsim::CSimDapBoard>(options);
        dapsim::InstallBoard(board);
        CHostDeviceAdapter adapter(std::make_unique<CVDAP>());
        auto& dap = dynamic_cast<CVDAP&>(adapter.Device());
        m_services.m_pDap = &dap;
        ASSERT_TRUE(dap.Start());
        CRoutineCommChannel* channel =
            dap.FindRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
        ASSERT_NE(channel, nullptr);
        ChannelWindow window(*channel);
        ASSERT_TRUE(channel->Open(window.m_hWnd, true));

        // A board that speaks while its routines run is not taken for a lost one.
        ASSERT_TRUE(dap.SendCommand("TIME"));
        board->Sync();
        ASSERT_TRUE(WaitFor([&] { return !dap.GetTextLines().IsEmpty(); }));
        // Emptied so that this first reply cannot satisfy the later wait for another line.
        dap.GetTextLines().RemoveAll();
        EXPECT_EQ(adapter.GetRoutinesLostText(), "");
        // Both baselines are taken before the stop, since starting the board may already have
        // logged lines or woken the window.
        const std::size_t logged = m_services.Log().size();
        const int wakeups = window.m_wakeups;

        c.stop(dap, *board);
        board->Sync();
        ASSERT_TRUE(WaitFor([&] { return !adapter.GetRoutinesLostText().empty(); }));
        EXPECT_EQ(adapter.GetRoutinesLostText(), c.text);
        // The loss must also reach the open channel: its window is woken and the channel itself
        // reports the routine as stopped.
        ASSERT_TRUE(WaitFor([&] { return window.m_wakeups > wakeups && channel->IsRoutineStopped(); }));

        // Once: a later line of the board, which makes the worker look again, adds nothing.
        ASSERT_TRUE(dap.SendCommand("TIME"));
        board->Sync();
        ASSERT_TRUE(WaitFor([&] { return !dap.GetTextLines().IsEmpty(); }));
        const std::vector<std::string> log = m_services.Log();
        // Exactly one entry more than the baseline: none would mean the loss went unlogged, two
        // that it was reported again. The assertion also guarantees that back() has an entry to
        // read.
        ASSERT_EQ(log.size(), logged + 1);
        EXPECT_EQ(log.back(), c.text);
        adapter.Stop();
        // The services go back to the fixture's device before this iteration's adapter, and the
        // device it owns, are destroyed.
        m_services.m_pDap = m_dap.get();
    }
    dapsim::InstallBoard(m_board);
}
