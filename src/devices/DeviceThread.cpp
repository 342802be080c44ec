#include "devices/DeviceThread.h"

#include "devices/DeviceServices.h"
#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"

#include <chrono>

namespace
{
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
}

void CDeviceThread::Control::ReportRunning()
{
    const std::lock_guard lock(m_mutex);
    if (m_bGivenUp)
        return;
    running = true;
    stopRequest = false;
}

bool CDeviceThread::Control::GiveUp()
{
    const std::lock_guard lock(m_mutex);
    if (running)
        return false;
    m_bGivenUp = true;
    stopRequest = true;
    return true;
}

CDeviceThread::~CDeviceThread()
{
    // A thread that an earlier Stop already gave up on is not waited for a second time.
    if (!m_control->stopRequest)
        Stop();
    LetGoOfThread();
}

void CDeviceThread::ReleaseEndedThread()
{
    if (m_thread.joinable() && m_control->ended)
        m_thread.join();
}

void CDeviceThread::LetGoOfThread()
{
    ReleaseEndedThread();
    if (m_thread.joinable())
        m_thread.detach();
}

bool CDeviceThread::Start(ThreadFunction function, std::shared_ptr<void> keepAlive)
{
    m_bHasFunction = static_cast<bool>(function);
    if (!m_bHasFunction || m_control->running)
        return true;
    // A thread that once failed to start or stop is still ours until it ends; a new one gets a fresh control
    // block.
    LetGoOfThread();
    m_control = std::make_shared<Control>();
    m_thread =
        std::thread([control = m_control, function = std::move(function), keepAlive = std::move(keepAlive)]() mutable {
            function(*control);
            keepAlive.reset();
            control->ended = true;
        });
    WaitForStart();
    if (m_control->GiveUp())
    {
        KivexMessageBox("Warning: Thread for device failed to start", MB_OK);
        return false;
    }
    return true;
}

void CDeviceThread::WaitForStart()
{
    const double start = KivexApp().GetAbsoluteTime();
    std::unique_ptr<IProgressIndicator> progress;
    int shownPercent = -1;
    for (double elapsed = 0.0; !m_control->running && elapsed < kStartTimeout;
         elapsed = KivexApp().GetAbsoluteTime() - start)
    {
        if (elapsed >= 1.0 && !progress && DeviceServices())
        {
            progress = DeviceServices()->CreateProgress("Starting the device...");
            if (progress)
            {
                progress->SetStatus("Starting the device...");
                progress->SetPos(0);
            }
        }
        std::this_thread::sleep_for(kPollPeriod);
        const int percent = static_cast<int>((KivexApp().GetAbsoluteTime() - start) * 100.0 / kStartTimeout);
        if (progress && percent != shownPercent)
        {
            progress->SetPos(percent);
            shownPercent = percent;
        }
    }
}

bool CDeviceThread::Stop()
{
    if (!m_bHasFunction || !m_control->running)
    {
        ReleaseEndedThread();
        return true;
    }
    const double start = KivexApp().GetAbsoluteTime();
    m_control->stopRequest = true;
    while (m_control->running && KivexApp().GetAbsoluteTime() - start < kStopTimeout)
        std::this_thread::sleep_for(kPollPeriod);
    if (m_control->running)
    {
        KivexMessageBox("Warning: Thread for device failed to exit", MB_OK);
        return false;
    }
    // Its loop is over: what remains of the thread function is its last steps.
    m_thread.join();
    return true;
}
