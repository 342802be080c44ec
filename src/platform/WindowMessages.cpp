#include "platform/WindowMessages.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace platform
{
namespace
{
struct Posted
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Router
{
    std::mutex mutex;
    std::unordered_map<HWND, IMessageTarget*> targets;
    std::deque<Posted> queue;
    std::function<void()> wakeup;
    std::function<void()> waitHook; // pumping thread only
    int waitDepth = 0;              // pumping thread only
    HWND nextHandle = 1;
};

Router& TheRouter()
{
    static Router router;
    return router;
}

IMessageTarget* FindTarget(Router& router, HWND window)
{
    std::lock_guard lock(router.mutex);
    auto it = router.targets.find(window);
    return it == router.targets.end() ? nullptr : it->second;
}
} // namespace

HWND RegisterWindow(IMessageTarget* target)
{
    Router& router = TheRouter();
    std::lock_guard lock(router.mutex);
    HWND handle = router.nextHandle++;
    if (router.nextHandle == 0)
        router.nextHandle = 1;
    router.targets[handle] = target;
    return handle;
}

void UnregisterWindow(HWND window)
{
    Router& router = TheRouter();
    std::lock_guard lock(router.mutex);
    router.targets.erase(window);
    std::erase_if(router.queue, [window](const Posted& p) { return p.window == window; });
}

bool IsWindow(HWND window) { return FindTarget(TheRouter(), window) != nullptr; }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Router& router = TheRouter();
    std::function<void()> wakeup;
    {
        std::lock_guard lock(router.mutex);
        if (!router.targets.contains(window))
            return false;
        const bool wasEmpty = router.queue.empty();
        router.queue.push_back({window, message, wParam, lParam});
        if (wasEmpty)
            wakeup = router.wakeup;
    }
    if (wakeup)
        wakeup();
    return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    IMessageTarget* target = FindTarget(TheRouter(), window);
    return target ? target->OnWindowMessage(message, wParam, lParam) : 0;
}

int PumpMessages()
{
    Router& router = TheRouter();
    std::size_t count;
    {
        std::lock_guard lock(router.mutex);
        count = router.queue.size();
    }
    int delivered = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        Posted posted;
        IMessageTarget* target = nullptr;
        {
            std::lock_guard lock(router.mutex);
            if (router.queue.empty())
                break;
            posted = router.queue.front();
            router.queue.pop_front();
            auto it = router.targets.find(posted.window);
            if (it != router.targets.end())
                target = it->second;
        }
        if (target)
        {
            target->OnWindowMessage(posted.message, posted.wParam, posted.lParam);
            ++delivered;
        }
    }
    // Messages posted by the handlers found the queue non-empty and did not wake anybody: wake now.
    std::function<void()> wakeup;
    {
        std::lock_guard lock(router.mutex);
        if (!router.queue.empty())
            wakeup = router.wakeup;
    }
    if (wakeup)
        wakeup();
    return delivered;
}

int PumpMessagesWhileWaiting()
{
    const int delivered = PumpMessages();
    Router& router = TheRouter();
    if (router.waitHook)
    {
        ++router.waitDepth;
        router.waitHook();
        --router.waitDepth;
    }
    return delivered;
}

void SetWaitHook(std::function<void()> hook) { TheRouter().waitHook = std::move(hook); }

bool IsInsideWait() { return TheRouter().waitDepth > 0; }

int PendingMessageCount()
{
    Router& router = TheRouter();
    std::lock_guard lock(router.mutex);
    return static_cast<int>(router.queue.size());
}

void SetMessageWakeup(std::function<void()> wakeup)
{
    Router& router = TheRouter();
    std::lock_guard lock(router.mutex);
    router.wakeup = std::move(wakeup);
}

} // namespace platform
