/*
 * Checks that message boxes raised on different threads do not wait for each other, and that the
 * scripted responder answers in order. The first test installs a backend that blocks one chosen
 * thread inside Show and then raises a second box from another thread. The second test needs no
 * threads and reads back what the responder recorded.
 */
#include "platform/MessageBox.h"
#include "platform/MessageBoxResponder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// A backend whose boxes from one thread stay open until released, like a box waiting for the UI thread.
class HeldBackend : public platform::IMessageBoxBackend
{
public:
    explicit HeldBackend(std::thread::id heldThread) : m_heldThread(heldThread) {}
    int Show(const std::string& text, UINT flags, const std::string&) override
    {
        std::unique_lock lock(m_mutex);
        // Boxes from other threads are answered at once, with a different button, so the two
        // results can be told apart.
        if (std::this_thread::get_id() != m_heldThread)
            return IDNO;
        m_showing = true;
        m_changed.notify_all();
        // Waiting gives up m_mutex, so another thread can enter Show while this box stays open.
        m_changed.wait(lock, [this] { return m_released; });
        return IDYES;
    }
    void WaitUntilShowing()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_showing; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::thread::id m_heldThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_showing = false;
    bool m_released = false;
};
} // namespace

TEST(MessageBox, ABoxWaitingForItsAnswerDoesNotHoldUpABoxOfAnotherThread)
{
    // Two promises, because the backend needs the worker's id before it exists, and the worker may
    // not raise its box before the backend is installed.
    std::promise<std::thread::id> workerId;
    std::promise<void> backendReady;
    std::future<int> worker = std::async(std::launch::async, [&] {
        workerId.set_value(std::this_thread::get_id());
        backendReady.get_future().wait();
        return KivexMessageBox("From the worker", MB_YESNO);
    });
    HeldBackend backend(workerId.get_future().get());
    platform::IMessageBoxBackend* previous = platform::SetMessageBoxBackend(&backend);
    backendReady.set_value();
    backend.WaitUntilShowing();

    std::future<int> other = std::async(std::launch::async, [] { return KivexMessageBox("Meanwhile", MB_YESNO); });
    // The time limit turns a blocked second box into a failed check instead of a hang; Release
    // then lets both threads finish.
    const bool answered = other.wait_for(60s) == std::future_status::ready;
    backend.Release();
    EXPECT_TRUE(answered);
    EXPECT_EQ(other.get(), IDNO);
    EXPECT_EQ(worker.get(), IDYES);
    // Both boxes are answered by now, so the backend on this stack is no longer in use.
    platform::SetMessageBoxBackend(previous);
}

TEST(MessageBox, TheResponderRecordsBoxesAndAnswersFromItsScriptThenWithTheDefaultButton)
{
    platform::MessageBoxResponder responder;
    responder.Answer(IDNO);
    EXPECT_EQ(KivexMessageBox("Save?", MB_YESNOCANCEL), IDNO);
    // The one scripted answer is used up, so the default button decides: the third of Yes, No,
    // Cancel is Cancel.
    EXPECT_EQ(KivexMessageBox("Again?", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(KivexMessageBox("Retry?", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(KivexMessageBox("Note"), IDOK);
    ASSERT_EQ(responder.Count(), 4u);
    EXPECT_EQ(responder.Boxes()[0].caption, "Kivex");
    EXPECT_EQ(responder.Texts()[3], "Note");
}
