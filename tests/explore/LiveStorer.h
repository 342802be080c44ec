// A device's storing into the live document while the user works: spikes with their 2 ms snippets (333 samples
// at 20 kHz), events and text marks, through storage shortcuts into the live document's substreams, from a thread
// of its own at a recording's rate, as the acquisition threads store. Every window the exploration reaches then
// reads data that grows under it. The recording has been going on for a while when the exploration starts: its
// streams already hold half a million elements, so that a command whose hold of the store grows with the
// recording keeps the storing thread waiting long enough to be seen. Beside them the live document holds every
// shape of document a lab makes (LabShapes.h), a continuous recording among them that goes on growing.
#pragma once

#include "LabShapes.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <memory>

class CStorageShortcut;
class CStreamElement;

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
    // The longest a store took (waiting for the store's lock included), and the stores that gave up waiting.
    double LongestStoreMs() const { return static_cast<double>(m_longestStoreUs) / 1000.0; }
    std::uint64_t FailedStores() const { return m_failed; }

private:
    void Run();
    void StoreTick(int tick);
    void Prefill();
    void StoreApart(CStorageShortcut& shortcut, std::unique_ptr<CStreamElement> element);

    CStorageShortcut* m_spikes;
    CStorageShortcut* m_events;
    CStorageShortcut* m_marks;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_stored{0};
    std::atomic<std::int64_t> m_longestStoreUs{0};
    std::atomic<std::uint64_t> m_failed{0};
    double m_dTimeOffset = 0.0; // the live stores come after the prefilled ones
    std::unique_ptr<kivex_test::ContinuousRecording> m_continuous;
    std::thread m_thread;
};
