// CSoftTrigger: one of the application's eight software trigger lines. Firing a line appends the time to every
// listener's pending times (waking a window by message 1037 or setting an event when its list was empty) and
// hands the firing to the main frame. A firing "now" while the DAP board runs goes to the board instead and
// comes back, through the DAP worker, with the board's time.
//
// Threads: Fire may be called from any thread; listeners read on the UI thread; Reset runs on the UI thread.
// Every operation holds the line's mutex while it touches the listeners.
#pragma once

#include "devices/Event.h"
#include "platform/WinTypes.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

// One listener of a line: a window (posted 1037) or an event (set), and its pending firing times, oldest first.
struct CTriggerHashValue
{
    bool m_bWindow = true;
    HWND m_hWnd = 0;
    CEvent* m_pEvent = nullptr;
    std::deque<double> m_pending;
};

class CSoftTrigger
{
public:
    CSoftTrigger() = default;
    virtual ~CSoftTrigger() = default;
    CSoftTrigger(const CSoftTrigger&) = delete;
    CSoftTrigger& operator=(const CSoftTrigger&) = delete;

    void SetLineIndex(int line) { m_nLine = line; }
    int GetLineIndex() const { return m_nLine; }
    void SetName(const std::string& name) { m_strName = name; }
    const std::string& GetName() const { return m_strName; }
    void Init() {}

    // Listener ids start at 1 and are never reused on a line.
    int AddWindowListener(HWND window);
    int AddEventListener(CEvent* event);
    void RemoveListener(int id);
    // Time in seconds of experiment time; negative means now.
    void Fire(double time);
    // The oldest pending time of the listener, -1 when it has none (an unknown id is an internal error).
    double GetNextTime(int id);
    // The first pending time after t (or equal to it when inclusive), -1 when there is none.
    double FindTimeAfter(int id, double t, bool inclusive);
    void ClearPending(int id);
    // Empties every listener's pending times and tells it: message 1057 sent to a window, an event set.
    void Reset();

private:
    // The line's lock; warns every 10 s it waits and waits again, so listeners are never touched unlocked.
    std::unique_lock<std::recursive_timed_mutex> Lock(int line);
    int AddListener(CTriggerHashValue value);
    CTriggerHashValue* FindListener(int id);

    int m_nLine = -1;
    std::recursive_timed_mutex m_mutex;
    std::map<int, CTriggerHashValue> m_listeners;
    std::string m_strName;
    int m_nLastId = 0;
};
