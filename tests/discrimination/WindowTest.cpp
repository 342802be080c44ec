// The routine records and run-data headers name members that Qt's keyword macros would rewrite: they come
// before any Qt header.
#include "../devices/DeviceTestSupport.h"
#include "../run_data/RunDataTestSupport.h"
#include "FeedEdits.h"
#include "FramedWindow.h"
#include "TestSupport.h"
#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/DiscrimFilterDlg.h"
#include "discrimination/DiscrimResource.h"
#include "discrimination/DiscriminatorDlg.h"
#include "platform/MessageBoxResponder.h"
#include "platform/Text.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/cw/CWTypes.h"
#include "platform/qt/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace
{
class TestDevice : public CKivexHostDevice
{
public:
    HostDeviceType GetDeviceType() const override { return HostDeviceType{}; }
    std::string GetDeviceName() const override { return "DAP"; }
    bool Stop() override { return true; }
};

// The routine's side of the channel on a thread of its own: answers the handshake and keeps what it is sent.
class Routine
{
public:
    explicit Routine(CRoutineCommChannel& channel) : m_channel(channel), m_thread([this] { Run(); }) {}
    ~Routine()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::vector<std::uint8_t>> Configs()
    {
        std::lock_guard lock(m_mutex);
        return m_configs;
    }
    int ManualTriggers() const { return m_manual; }
    // A routine that never confirms a close, or an open.
    void IgnoreCloses() { m_ignoreCloses = true; }
    void IgnoreOpens() { m_ignoreOpens = true; }

private:
    void Run()
    {
        while (!m_stop)
        {
            std::unique_ptr<CMessagePair> m = m_channel.GetRoutineMessage();
            if (!m)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const bool ignored = m->Header().GetInt(16) == 0 ? m_ignoreCloses.load() : m_ignoreOpens.load();
            if (m->GetType() == routine_msg::OpenClose && !ignored)
            {
                MessageHeader reply = m->Header();
                reply.type = m->Header().GetInt(16) ? routine_msg::OpenConfirmed : routine_msg::CloseConfirmed;
                m_channel.RoutineSend(reply, nullptr, true);
            }
            else if (m->GetType() == routine_msg::DiscrimConfig)
            {
                std::lock_guard lock(m_mutex);
                m_configs.emplace_back(m->GetPayload(), m->GetPayload() + m->GetLength());
            }
            else if (m->GetType() == routine_msg::ManualTrigger)
                ++m_manual;
        }
    }

    CRoutineCommChannel& m_channel;
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_configs;
    std::atomic<int> m_manual{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ignoreCloses{false};
    std::atomic<bool> m_ignoreOpens{false};
    std::thread m_thread;
};

template <typename V>
V At(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    V v{};
    std::memcpy(&v, b.data() + offset, sizeof(V));
    return v;
}

class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        channel = device.AddRoutineChannel(RoutineKind::Discriminator, CHostDeviceIOChannelInfo(0, true, true, false));
        routine = std::make_unique<Routine>(*channel);
        tool.m_strName = "Discriminator 1";
        tool.m_nToolType = 1;
        tool.m_nHostDevice = 1;
        tool.m_nIndex = 0;
        tool.m_routine = {3, 0, 0, 0};
    }
    void TearDown() override
    {
        if (window)
            window->Shutdown(1);
        delete window;
    }
    CDiscriminatorDlg* Open()
    {
        DiscriminatorContext context;
        context.hostDevice = &device;
        context.getShortcut = [this](const std::string& folder, const std::string& stream, int type,
                                     const std::string& name) {
            auto& s = shortcuts[name];
            if (!s)
                s = std::make_unique<CStorageShortcut>(folder, stream, type, name);
            return s.get();
        };
        window = static_cast<CDiscriminatorDlg*>(OpenDiscriminatorWindow(tool, context, nullptr));
        return window;
    }
    std::vector<std::uint8_t> LastConfig()
    {
        auto configs = routine->Configs();
        return configs.empty() ? std::vector<std::uint8_t>{} : configs.back();
    }
    bool ConfigCountReaches(std::size_t n)
    {
        return kivex_test::WaitFor([&] { return routine->Configs().size() >= n; });
    }
    // One snippet of n samples in one last piece.
    void Deliver(double start, int n = 16, int mask = 0)
    {
        MessageHeader h = MessageHeader::Make(routine_msg::SpikeLastPiece, 1);
        h.time = start;
        h.SetDouble(16, 1e-4);
        h.SetInt16(48, static_cast<std::int16_t>(mask));
        std::vector<float> samples(static_cast<std::size_t>(n), 0.5f);
        h.length = static_cast<std::uint16_t>(n * 4);
        channel->DeliverToHost(std::make_unique<CMessagePair>(h, samples.data()), false);
    }

    kivex_test::AppEnvironment env;
    TestDeviceServices services;
    TestDevice device;
    CRoutineCommChannel* channel = nullptr;
    std::unique_ptr<Routine> routine;
    CToolIdentity tool;
    std::map<std::string, std::unique_ptr<CStorageShortcut>> shortcuts;
    CDiscriminatorDlg* window = nullptr;
};
} // namespace

TEST_F(Window, OpensTheRoutineAndSendsItsConfigurationOnEveryChange)
{
    Open();
    EXPECT_TRUE(channel->IsInUse());
    // Tools > Show Comm Channels names the window that holds the routine.
    EXPECT_EQ(channel->GetHolder(), "Discriminator 1");
    ASSERT_TRUE(ConfigCountReaches(1));
    auto* trigger = platform::FindControl<QComboBox>(window, IDC_DISCRIM_TRIGGER);
    ASSERT_NE(trigger, nullptr);
    ASSERT_EQ(trigger->count(), 11);
    EXPECT_EQ(trigger->itemText(1), "Negative Crossing");
    EXPECT_EQ(trigger->itemText(2), "Positive Crossing");
    EXPECT_EQ(trigger->itemText(3), "Trigger 1");
    EXPECT_EQ(trigger->itemText(10), "Profile synch"); // the eighth line's name everywhere in the program

    trigger->setCurrentIndex(1);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return At<std::int16_t>(LastConfig(), 16) == -101; }));
    const auto config = LastConfig();
    ASSERT_EQ(config.size(), 552u);
    EXPECT_EQ(At<double>(config, 0), 4.0); // the default sweep
    EXPECT_EQ(At<double>(config, 8), window->GetPrimaryDisplay()->Cursors().GetCursorX(1));
    EXPECT_EQ(At<std::int16_t>(config, 40), 1);
    EXPECT_EQ(At<double>(config, 456 + 8), 50.0); // the default latency window
    EXPECT_EQ(At<double>(config, 456 + 16), 100.0);

    platform::FindControl<CCWButton>(window, IDC_FILTER_SWITCH_1 + 1)->SetValue(true);
    ASSERT_NE(window->GetFilter(1), nullptr);
    EXPECT_EQ(window->GetFilter(1)->windowTitle(), "Discriminator 1: Filter 2");
    ASSERT_TRUE(kivex_test::WaitFor([&] { return At<std::int16_t>(LastConfig(), 248) == 1; }));
    EXPECT_EQ(At<std::int16_t>(LastConfig(), 144), 0);
    window->GetFilter(1)->close(); // its close box switches it off
    EXPECT_EQ(window->GetFilter(1), nullptr);
    EXPECT_FALSE(platform::FindControl<CCWButton>(window, IDC_FILTER_SWITCH_1 + 1)->GetValue());
    ASSERT_TRUE(kivex_test::WaitFor([&] { return At<std::int16_t>(LastConfig(), 248) == 0; }));

    window->OnManualTrigger();
    EXPECT_TRUE(kivex_test::WaitFor([&] { return routine->ManualTriggers() == 1; }));
}

// A routine that does not answer the opening is not the window's: it is given back, closed, for another window,
// the user is told, and the window sends it nothing.
TEST_F(Window, ARoutineThatDoesNotAnswerTheOpeningIsGivenBack)
{
    platform::MessageBoxResponder boxes;
    routine->IgnoreOpens();
    Open();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to open \"Discriminator Routine(Analog Input 1)\""});
    EXPECT_TRUE(channel->IsAvailable());
    EXPECT_EQ(window->GetChannel(), nullptr);
    window->OnManualTrigger();
    EXPECT_EQ(routine->ManualTriggers(), 0);
    // (The message box's sound may log that there is no audio device.)
    const std::string log = env.App().HasErrorLog() ? kivex_test::ReadFile(env.App().GetErrorLogPath()) : "";
    EXPECT_EQ(log.find("src/d"), std::string::npos) << log;
}

// Every numeric edit of the discriminator's display and of each filter window's, fed what users type and paste
// (FeedEdits.h): the graph's axes, the spike history and the latency window hold what the edits show.
TEST_F(Window, EveryNumericEditHoldsWhatItShows)
{
    Open();
    std::vector<std::pair<std::string, CDiscrimChildDlg*>> displays{{"discriminator", window->GetPrimaryDisplay()}};
    for (int k = 0; k < 3; ++k)
    {
        window->OpenFilter(k);
        ASSERT_NE(window->GetFilter(k), nullptr);
        displays.emplace_back("filter " + std::to_string(k + 1), window->GetFilter(k)->GetDisplay());
    }
    for (const auto& [name, display] : displays)
    {
        CCWGraph& graph = display->Graph();
        // The latency window holds both limits as typed, in either order.
        const auto latency = [display](int id) {
            return [display, id] {
                const DISCRIM_LATENCY_TAG record = display->GetLatencyRecord();
                const double shown = platform::FindControl<CCWNumEdit>(display, id)->GetValue();
                return record.minimum == shown || record.maximum == shown ? shown : std::nan("");
            };
        };
        kivex_test::FeedEveryEdit(
            *display, name.c_str(),
            {{IDC_YMAX, [&graph] { return graph.GetAxisMaximum(CWAxis::Y); }},
             {IDC_YMIN, [&graph] { return graph.GetAxisMinimum(CWAxis::Y); }},
             {IDC_OFFSET, [&graph] { return graph.GetAxisMinimum(CWAxis::X); }},
             {IDC_SWEEP, [&graph] { return graph.GetAxisMaximum(CWAxis::X) - graph.GetAxisMinimum(CWAxis::X); }},
             {IDC_HISTORY, [display] { return static_cast<double>(display->Display().GetHistoryLength()); }},
             {IDC_LATENCY_MIN, latency(IDC_LATENCY_MIN)},
             {IDC_LATENCY_MAX, latency(IDC_LATENCY_MAX)}});
    }
}

TEST_F(Window, SettingsComeBackAtTheNextOpening)
{
    Open();
    window->SelectTrigger(-100);
    window->OpenFilter(2);
    window->move(0, 40); // the offscreen screen is narrower than the window
    window->Shutdown(0);
    delete std::exchange(window, nullptr);
    EXPECT_TRUE(channel->IsAvailable());

    Open();
    EXPECT_EQ(window->pos(), QPoint(0, 40));
    EXPECT_EQ(window->windowTitle(), "Discriminator 1");
    EXPECT_EQ(window->GetTrigger(), -100);
    ASSERT_NE(window->GetFilter(2), nullptr);
    EXPECT_EQ(window->GetFilter(0), nullptr);
    EXPECT_EQ(window->GetPrimaryDisplay()->GetSoundFile(), env.App().GetInstallFolder() + "/Sound/beep.wav");
}

// A stored sound that is a pipe would hold the window's opening until some writer came: it gets the default sound.
TEST_F(Window, AStoredSoundThatIsNoRegularFileGivesTheDefaultSound)
{
    const std::string pipe = env.Dir() / "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    env.App().WriteSettingString(tool.GetKey(), "Sound", pipe);
    Open();
    EXPECT_EQ(window->GetPrimaryDisplay()->GetSoundFile(), window->GetDefaultSoundPath());
}

// The discriminator comes back with its frame where the user left it, start after start, with the filter window it
// had open: it came back a title bar away each time. Under a window manager (KIVEX_TEST_FRAMED set) the frame is real
// and the test waits for it.
TEST_F(Window, ReopensWithItsFrameWhereItWasLeft)
{
    const QPoint corner(120, 229);
    for (int opening = 1; opening <= 3; ++opening)
    {
        SCOPED_TRACE(opening);
        Open();
        ASSERT_TRUE(kivex_test::WaitForFramedWindow(*window));
        if (!QRect(QPoint(0, 0), window->screen()->availableGeometry().size())
                 .contains(QRect(corner, window->frameGeometry().size())))
            GTEST_SKIP() << "The screen is too small for the window (ctest runs this on a larger one)";
        if (opening == 1)
        {
            window->OpenFilter(0); // opened again with it from then on
            // As a user drags it there: a manager still placing the window on a busy machine may put it back once.
            ASSERT_TRUE(kivex_test::WaitFor([&] {
                if (window->frameGeometry().topLeft() == corner)
                    return true;
                window->move(corner);
                return false;
            }));
        }
        EXPECT_EQ(window->frameGeometry().topLeft(), corner);
        window->Shutdown(0);
        delete std::exchange(window, nullptr);
    }
}

// The window answers the messages every device window answers: 1094 retitles it, and the live
// document's closing and the next one's start disconnect and reconnect its routine.
TEST_F(Window, AnswersTheDeviceWindowMessages)
{
    Open();
    window->setWindowTitle("stale");
    EXPECT_EQ(platform::SendMessage(window->GetHandle(), WM_UPDATE_TITLE), 1);
    EXPECT_EQ(window->windowTitle(), "Discriminator 1");
    EXPECT_EQ(platform::SendMessage(window->GetHandle(), WM_LIVE_DOC_CLOSING), 1);
    EXPECT_TRUE(channel->IsAvailable());
    EXPECT_EQ(platform::SendMessage(window->GetHandle(), WM_LIVE_DOC_NEW), 1);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return channel->IsInUse(); }));
    EXPECT_EQ(window->GetTypeName(), "Discriminator");
}

TEST_F(Window, AnEventPostedDuringALargeBacklogIsDeliveredBeforeItEnds)
{
    Open();
    constexpr int kSpikes = 100000;
    for (int i = 0; i < kSpikes; ++i)
        Deliver(i * 1e-3);
    int waitingWhenDelivered = -1;
    platform::PostMessage(window->GetHandle(), WM_ROUTINE_DATA);
    // Posted again and again until the drain has begun; the one posted while it runs must come through.
    std::function<void()> probe = [&] {
        if (window->GetPrimaryDisplay()->Display().GetCount() == 0)
            QTimer::singleShot(0, probe);
        else
            waitingWhenDelivered = channel->GetHostQueueCount();
    };
    QTimer::singleShot(0, probe);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return !window->IsDraining() && waitingWhenDelivered >= 0; },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(window->GetPrimaryDisplay()->Display().GetCount(), kSpikes);
    EXPECT_GT(waitingWhenDelivered, 0);
    EXPECT_LT(waitingWhenDelivered, kSpikes);
}

TEST_F(Window, StoredSpikesFillTheLiveDocumentAndTheFilterSubstreams)
{
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    Open();
    window->OpenFilter(0);
    window->GetPrimaryDisplay()->SetStorage(true); // also switches it on in the open filter
    EXPECT_TRUE(window->GetFilter(0)->GetDisplay()->IsStorageOn());
    Deliver(1.0, 16, 1);
    Deliver(2.0, 16, 0);
    platform::PostMessage(window->GetHandle(), WM_ROUTINE_DATA);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return window->GetPrimaryDisplay()->Display().GetCount() == 2; }));
    EXPECT_EQ(window->GetFilter(0)->GetDisplay()->Display().GetCount(), 1);
    EXPECT_EQ(window->GetMainShortcut()->GetSubstream(true)->GetElementIDs().size(), 2u);
    EXPECT_EQ(window->GetFilter(0)->GetShortcut()->GetSubstream(true)->GetElementIDs().size(), 1u);
    EXPECT_EQ(window->GetFilter(0)->GetShortcut()->GetFolderPath(), "Discriminator 1\\Secondary Filters");
    window->Shutdown(1);
    delete std::exchange(window, nullptr);
    CV7RunData::SetLive(nullptr);
}

// A routine that keeps sending and never confirms the close: the window drains in slices, keeping the program
// responsive, and after 5 s asks whether to keep waiting; No ends the waiting.
TEST_F(Window, DisconnectDrainsInSlicesAndAsksWhetherToKeepWaiting)
{
    Open();
    routine->IgnoreCloses();
    platform::MessageBoxResponder boxes;
    boxes.Answer(IDOK);
    boxes.Answer(IDNO);
    // More than the window drains in 5 s on a fast machine, kept topped up however slowly this thread runs.
    constexpr int kBacklog = 300000;
    for (int i = 0; i < kBacklog; ++i)
        Deliver(i * 1e-3, 4);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (int i = kBacklog; flooding; ++i)
            if (channel->GetHostQueueCount() < kBacklog)
                Deliver(i * 1e-3, 4);
            else
                std::this_thread::yield();
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    window->Disconnect(false);
    flooding = false;
    flood.join();
    const std::vector<std::string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Unable to close \"" + channel->GetName() + "\"");
    EXPECT_EQ(texts[1], "Device messages are still being processed. Continue waiting?");
    EXPECT_GT(ticks, 300); // the event loop ran between the slices for the 5 s
}

// The close box clicked while the live document's closing drains a large backlog: the window goes, but only
// once the drain, which runs the event loop between its slices, has returned.
TEST_F(Window, ClosedWhileItDrainsTheWindowGoesOnlyAfterTheDrain)
{
    Open();
    env.App().RegisterDeviceWindow(kFirstToolCommand, window);
    constexpr int kBacklog = 200000;
    for (int i = 0; i < kBacklog; ++i)
        Deliver(i * 1e-3, 4);
    QPointer<CDiscriminatorDlg> alive(window);
    bool draining = false;
    bool deletedWhileDraining = false;
    QObject::connect(window, &QObject::destroyed, [&] { deletedWhileDraining = draining; });
    QTimer::singleShot(0, window, [this] { window->close(); });

    draining = true;
    EXPECT_EQ(platform::SendMessage(window->GetHandle(), WM_LIVE_DOC_CLOSING), 1);
    draining = false;
    EXPECT_FALSE(deletedWhileDraining);
    EXPECT_TRUE(kivex_test::WaitFor([&] { return alive.isNull(); }));
    window = nullptr;
    EXPECT_EQ(env.App().GetDeviceWindowCount(), 0);
    EXPECT_TRUE(channel->IsAvailable());
}

// The primary display's pop-up texts, the sound chosen by double-clicking its volume slide, and the progress
// window of its copy commands, whose Cancel leaves the clipboard alone.
TEST_F(Window, PopUpsSoundChooserAndCopyProgress)
{
    kivex_test::RecordingHost host;
    Open();
    CDiscrimChildDlg* display = window->GetPrimaryDisplay();
    window->OpenFilter(0);
    const auto hover = [](QWidget* widget) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    };
    auto* volume = platform::FindControl<CCWSlide>(display, IDC_VOLUME);
    hover(volume);
    ASSERT_FALSE(host.infos.empty());
    EXPECT_EQ(host.infos.back(), "Double-click to select a new sound");

    Deliver(1.0);
    platform::PostMessage(window->GetHandle(), WM_ROUTINE_DATA);
    ASSERT_TRUE(kivex_test::WaitFor([&] { return display->Display().GetCount() == 1; }));
    auto* reference = platform::FindControl<CCWButton>(display, IDC_REF_SPIKE_1 + 1);
    reference->SetValue(true);
    ASSERT_NE(display->Display().GetReferenceSpike(2), nullptr);
    hover(reference);
    EXPECT_EQ(host.infos.back(),
              platform::FormatC("Ref Spike 2 has ID: %d   ", int(display->Display().GetReferenceSpike(2)->GetID())));

    const std::string chosen = env.Dir() / "spike.wav";
    kivex_test::WriteFile(chosen, "RIFF");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(volume, &twice);
    EXPECT_EQ(display->GetSoundFile(), chosen);
    EXPECT_EQ(window->GetFilter(0)->GetDisplay()->GetSoundFile(), chosen);

    QApplication::clipboard()->setText("before");
    const auto copy = [&](bool cancel) {
        QTimer::singleShot(0, [&, cancel] {
            QWidget* progress = platform::FindControl<QWidget>(display, IDD_DISCRIM_COPY_PROGRESS);
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(progress->windowTitle(), "Copying waveforms to clipboard...");
            if (cancel)
                platform::FindControl<QPushButton>(progress, 2)->click();
        });
        display->CopySpikes(false);
    };
    copy(true);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    copy(false);
    EXPECT_NE(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(display->isEnabled());
}

// A display's nested loops (its copy's progress pump, the right-click menu that runs that copy, the colour and
// sound dialogs) with the display's window closed during them: the display goes with it, and nothing of it is
// touched afterwards.
TEST_F(Window, DisplayLoopsOutliveTheirWindowClosingDuringThem)
{
    enum class Loop
    {
        CopyPump,
        MenuCopy,
        ColourDialog,
        SoundDialog
    };
    struct Case
    {
        const char* name;
        Loop loop;
        bool filter; // the display of filter window 1, closed by its switch; else the primary display
    };
    const Case cases[] = {
        {"copy, discriminator closed", Loop::CopyPump, false},
        {"copy, filter window closed", Loop::CopyPump, true},
        {"menu's copy, discriminator closed", Loop::MenuCopy, false},
        {"colour dialog, discriminator closed", Loop::ColourDialog, false},
        {"sound dialog, discriminator closed", Loop::SoundDialog, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open();
        env.App().RegisterDeviceWindow(kFirstToolCommand, window);
        if (c.filter)
            window->OpenFilter(0);
        CDiscrimChildDlg* display = c.filter ? window->GetFilter(0)->GetDisplay() : window->GetPrimaryDisplay();
        const QPointer<CDiscrimChildDlg> alive(display);
        const QPointer<CDiscriminatorDlg> discriminator(window);
        const auto closeWindow = [&] {
            if (c.filter)
                window->CloseFilter(0);
            else
                env.App().CloseReader(window, 1);
        };
        QApplication::clipboard()->setText("before");
        switch (c.loop)
        {
        case Loop::CopyPump:
            QTimer::singleShot(0, closeWindow);
            display->CopySpikes(false);
            break;
        case Loop::MenuCopy:
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                QTimer::singleShot(0, closeWindow);
                menu->actions().front()->trigger();
            });
            display->Graph().Events().mouseUp(CWMouse::Right, 0, 0, 0);
            break;
        case Loop::ColourDialog:
            QTimer::singleShot(0, closeWindow);
            emit platform::FindControl<CCWButton>(display, IDC_COLOR)->Click();
            break;
        case Loop::SoundDialog:
        {
            QTimer::singleShot(0, closeWindow);
            QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(platform::FindControl<CCWSlide>(display, IDC_VOLUME), &twice);
            break;
        }
        }
        EXPECT_TRUE(kivex_test::WaitFor([&] { return alive.isNull(); }));
        EXPECT_EQ(QApplication::clipboard()->text(), "before");
        if (discriminator)
            env.App().CloseReader(discriminator, 1);
        EXPECT_TRUE(kivex_test::WaitFor([&] { return discriminator.isNull(); }));
        window = nullptr;
        EXPECT_TRUE(channel->IsAvailable());
    }
}
