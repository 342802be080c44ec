#include "devices/DeviceThread.h"

#include "devices/DeviceServices.h"
#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"

#include <chrono>

namespace
{
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
}

CDeviceThread::~CDeviceThread()
{
    // A thread that an earlier Stop already gave up on is not waited for a second time.
    if (!m_control->stopRequest)
        Stop();
    if (m_thread.joinable())
    {
        if (m_control->running)
            m_thread.detach();
        else
            m_thread.join();
    }
}

void CDeviceThread::ReleaseEndedThread()
{
    if (m_thread.joinable() && !m_control->running)
        m_thread.join();
}

bool CDeviceThread::Start(ThreadFunction function, std::shared_ptr<void> keepAlive)
{
    m_bHasFunction = static_cast<bool>(function);
    if (!m_bHasFunction || m_control->running)
        return true;
    if (m_thread.joinable())
    {
        // A thread that once failed to stop is still ours until it ends; a new one gets a fresh control block.
        if (m_control->running)
            m_thread.detach();
        else
            m_thread.join();
    }
    m_control = std::make_shared<Control>();
    m_thread =
        std::thread([control = m_control, function = std::move(function), keepAlive = std::move(keepAlive)]() mutable {
            function(*control);
            keepAlive.reset();
        });
    WaitForStart();
    if (!m_control->running)
        KivexMessageBox("Warning: Thread for device failed to start", MB_OK);
    return m_control->running;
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
    ReleaseEndedThread();
    return true;
}
