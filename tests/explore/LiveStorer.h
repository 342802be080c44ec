// A device's storing into the live document while the user works: spikes with their 2 ms snippets (333 samples
// at 20 kHz), events and text marks, through storage shortcuts into the live document's substreams, from a thread
// of its own at a recording's rate, as the acquisition threads store. Every window the exploration reaches then
// reads data that grows under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class CStorageShortcut;

class CLiveStorer
{
public:
    // The folder of the live document the streams go into.
    static constexpr const char* kFolder = "Explored";
    // The stream of events, which the pulse window may track.
    static constexpr const char* kEventStream = "Events";

    // Makes the shortcuts (on the UI thread) and starts storing.
    CLiveStorer();
    ~CLiveStorer();
    CLiveStorer(const CLiveStorer&) = delete;
    CLiveStorer& operator=(const CLiveStorer&) = delete;

    // Ends the thread; before the program deletes its storage shortcuts.
    void Stop();
    std::uint64_t Stored() const { return m_stored; }

private:
    void Run();
    void StoreTick(int tick);

    CStorageShortcut* m_spikes;
    CStorageShortcut* m_events;
    CStorageShortcut* m_marks;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_stored{0};
    std::thread m_thread;
};
