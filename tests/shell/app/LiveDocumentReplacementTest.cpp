// Replacing the live document while the DAP board has stopped answering: the hub's close and open each wait out
// the handshake time, and the windows go on meanwhile; a File New asked for during those waits is refused.
#include "devices/HostDeviceAdapter.h"
#include "devices/VDAP.h"
#include "platform/MessageBoxResponder.h"
#include "shell/KivexDocManager.h"

#include "AppFakes.h"
#include "DeviceTestSupport.h"
#include "FakeDapClient.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
TEST(LiveDocumentReplacement, ASilentBoardNeitherFreezesTheWindowsNorLetsASecondNewDocumentIn)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    TestDeviceServices services;
    auto board = std::make_shared<FakeDapClient>();
    env.App().SetHostDeviceFactory([&](int) -> IKivexHostDevice* {
        auto dap = std::make_unique<CVDAP>(board);
        services.m_pDap = dap.get();
        return new CHostDeviceAdapter(std::move(dap));
    });
    env.App().GetHostDevice(1);
    ASSERT_TRUE(services.m_pDap->Start());
    CKivexDocManager documents(kivex_test::FakeContentFactory(), {});
    int started = 0;
    documents.m_onNewLiveDocument = [&] { ++started; };
    documents.OnFileNew();
    CKVXDoc* first = documents.GetLiveDocument();
    ASSERT_TRUE(first);
    ASSERT_TRUE(services.m_pDap->GetRoutineChannels()[0]->IsInUse());

    board->answerOpenClose = false;
    // A timer stands for every window's timers and repaints: the longest it went without firing is what a user
    // would see frozen.
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0, longestGap = 0;
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastBeat);
        lastBeat = clock.elapsed();
        ++beats;
    });
    beat.start(20);
    // Something that runs during the waits asks for another new document.
    std::vector<CKVXDoc*> liveDuringTheWait;
    QTimer::singleShot(1000, [&] {
        documents.OnFileNew();
        liveDuringTheWait.push_back(documents.GetLiveDocument());
    });
    documents.OnFileNew();
    beat.stop();

    // Two handshakes of 5 s went by.
    EXPECT_GE(clock.elapsed(), 9000);
    EXPECT_GT(beats, 20);
    EXPECT_LT(longestGap, 2000);
    ASSERT_EQ(liveDuringTheWait.size(), 1u);
    EXPECT_EQ(liveDuringTheWait[0], first); // the refused request changed nothing
    EXPECT_EQ(started, 2);
    CKVXDoc* second = documents.GetLiveDocument();
    ASSERT_TRUE(second);
    EXPECT_EQ(documents.GetDocuments().size(), 1u);
    EXPECT_EQ(env.App().GetCurrentExperimentDoc(), second);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to close \"Digitial I/O Routine\"",
                                                       "Unable to open \"Digitial I/O Routine\""}));
    EXPECT_FALSE(env.App().HasErrorLog());

    board->answerOpenClose = true;
    env.App().SetMainFrameClosing(true);
    EXPECT_TRUE(documents.CloseAllDocuments());
    services.m_pDap->Stop();
    env.App().DeleteHostDevices();
}
} // namespace
