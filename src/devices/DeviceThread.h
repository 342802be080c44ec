// CDeviceThread: starts a host device's worker thread and stops it, each with a 10 s limit.
//
// The thread function gets the thread's control block: it calls ReportRunning when its loop begins, loops until
// `stopRequest` is set, and clears `running` as its last action. A thread that reports after Start gave up on it
// is told to end at once: its loop does not start. The control block and the keep-alive given to Start are
// shared with the thread, so a thread that failed to start or stop can still read its flags and use what the
// keep-alive holds after the device is gone. No wait of the UI thread on a device thread is unbounded.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CDeviceThread
{
public:
    struct Control
    {
        std::atomic<bool> running{false};
        std::atomic<bool> stopRequest{false};
        // Set once the thread function has returned.
        std::atomic<bool> ended{false};

        // The thread's loop begins: `running` set and `stopRequest` cleared, unless Start gave up waiting,
        // which leaves `stopRequest` set so that the loop ends at once.
        void ReportRunning();
        // Start's side: gives up on a thread that has not reported; false when it reported after all.
        bool GiveUp();

    private:
        std::mutex m_mutex;
        bool m_bGivenUp = false;
    };
    using ThreadFunction = std::function<void(Control&)>;

    static constexpr double kStartTimeout = 10.0;
    static constexpr double kStopTimeout = 10.0;

    CDeviceThread() = default;
    // Stops the thread; a thread that still runs is left to end on its own.
    ~CDeviceThread();
    CDeviceThread(const CDeviceThread&) = delete;
    CDeviceThread& operator=(const CDeviceThread&) = delete;

    // UI thread. Starts the function on a new thread unless one runs; shows a progress dialog after 1 s and
    // "Warning: Thread for device failed to start" after 10 s. Returns whether the thread runs.
    bool Start(ThreadFunction function, std::shared_ptr<void> keepAlive = nullptr);
    // UI thread. Asks the thread to stop and waits up to 10 s; "Warning: Thread for device failed to exit" and
    // false when it still runs. A thread that is not running (one Start gave up on too) is not waited for.
    bool Stop();
    bool IsRunning() const { return m_control->running; }
    bool IsStopRequested() const { return m_control->stopRequest; }

private:
    void WaitForStart();
    // Joins a thread whose function has returned; one that has not yet returned stays ours until it does (or is
    // let go when a new thread starts or the object goes).
    void ReleaseEndedThread();
    void LetGoOfThread();

    std::shared_ptr<Control> m_control = std::make_shared<Control>();
    std::thread m_thread;
    bool m_bHasFunction = false;
};
