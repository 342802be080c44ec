// The window-message layer: windows register a target and get a handle; any thread may post to a handle.
// Posted messages are delivered in order, on the thread that pumps the queue (the UI thread in the program,
// the test itself in tests). Posting to a handle whose window is gone fails quietly, as it does for a
// destroyed window.
#pragma once

#include "platform/WinTypes.h"

#include <functional>

namespace platform
{

// Implemented by whatever owns a handle. Called on the pumping thread only.
class IMessageTarget
{
public:
    virtual ~IMessageTarget() = default;
    virtual LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Register and unregister on the pumping thread. Unregistering drops the handle's pending messages.
HWND RegisterWindow(IMessageTarget* target);
void UnregisterWindow(HWND window);
bool IsWindow(HWND window);

// Thread-safe. Returns false (and does nothing) when the handle has no window.
bool PostMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers at once on the calling thread, which must be the pumping thread. Returns 0 for a gone window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers the messages posted before the call (not those posted by the handlers it runs) and returns how
// many were delivered.
int PumpMessages();

// For a wait on the pumping thread that must not freeze the program (a routine's handshake): delivers our
// messages as PumpMessages does, then runs the wait hook once, and returns how many of ours were delivered.
int PumpMessagesWhileWaiting();
// What such a wait runs besides our messages: the program lets its toolkit handle timers, paints and posted
// events there, never user input, so whatever runs from it must be safe to run inside the wait. None: nothing.
void SetWaitHook(std::function<void()> hook);
// True while the wait hook runs: input the user gives meanwhile is held until the wait ends.
bool IsInsideWait();

// Number of messages waiting.
int PendingMessageCount();

// Called, from the posting thread, when a message arrives at an empty queue. The program uses it to schedule a
// pump on the UI thread; nullptr removes it.
void SetMessageWakeup(std::function<void()> wakeup);

} // namespace platform
