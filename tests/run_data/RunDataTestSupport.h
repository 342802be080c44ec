// Fixtures of the run-data tests: a private application environment, a recording host and window, and small
// element builders.
#pragma once

#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "platform/WindowMessages.h"
#include "run_data/DocChange.h"
#include "run_data/RunDataHost.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kivex_test
{

// Records what the model asks of the application; plot colours count up from 1.
class RecordingHost : public IRunDataHost
{
public:
    RecordingHost() : m_previous(SetRunDataHost(this)) {}
    ~RecordingHost() override { SetRunDataHost(m_previous); }

    COLORREF NextPlotColor() override { return ++m_nColors; }
    void ShowElementInfo(const std::string& text, double seconds) override { infos.push_back(text); }
    void PlayCue(const std::string& fileName) override { cues.push_back(fileName); }
    void Beep(UINT type) override { beeps.push_back(type); }
    void ReleaseStorageShortcut(CV7Substream* substream) override { released.push_back(substream); }
    void SendToReaders(UINT message, WPARAM, LPARAM) override { readerMessages.push_back(message); }
    bool CopyTextToClipboard(const std::string& text) override
    {
        clipboard = text;
        return true;
    }

    std::vector<std::string> infos;
    std::vector<std::string> cues;
    std::vector<UINT> beeps;
    std::vector<CV7Substream*> released;
    std::vector<UINT> readerMessages;
    std::string clipboard;

private:
    IRunDataHost* m_previous;
    COLORREF m_nColors = 0;
};

// A window of the message layer with a change log registered at a run data.
class LogWindow : public platform::IMessageTarget
{
public:
    LogWindow(CV7RunData& runData, std::uint16_t mask = CDocChangeLog::kAllTypes)
        : m_runData(runData), m_hWnd(platform::RegisterWindow(this)), log(m_hWnd)
    {
        log.SetTypeMask(mask);
        runData.GetChangeLogSet().Register(&log);
    }
    ~LogWindow() override
    {
        m_runData.GetChangeLogSet().Unregister(&log);
        Close();
    }
    void Close()
    {
        if (m_hWnd)
            platform::UnregisterWindow(m_hWnd);
        m_hWnd = 0;
    }
    // As a window does on 1059: takes its changes.
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_DOC_CHANGES)
        {
            ++wakeUps;
            for (const CDocChange& change : log.TakeChanges())
                received.push_back(change);
        }
        return 0;
    }
    // The types of the changes received and queued so far; both are emptied.
    std::vector<std::uint16_t> TakeTypes()
    {
        std::vector<std::uint16_t> types;
        for (const CDocChange& change : received)
            types.push_back(change.GetType());
        for (const CDocChange& change : log.TakeChanges())
            types.push_back(change.GetType());
        received.clear();
        return types;
    }

    int wakeUps = 0;
    std::vector<CDocChange> received;

private:
    CV7RunData& m_runData;
    HWND m_hWnd;

public:
    CDocChangeLog log;
};

// The environment every run-data test needs: settings, a message-box responder, the recording host.
struct RunDataEnvironment
{
    AppEnvironment app;
    platform::MessageBoxResponder boxes;
    RecordingHost host;
};

// A document set as the live one, into which storage shortcuts store, for the test's length.
struct LiveDocument
{
    LiveDocument() { CV7RunData::SetLive(&runData); }
    ~LiveDocument() { CV7RunData::SetLive(nullptr); }
    RunDataEnvironment env;
    CV7RunData runData{"Live Data"};
};

// Processor time of the calling thread: what a hold of the store's lock costs, whatever the machine's load.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A regular waveform of the given samples.
inline std::unique_ptr<CWaveformElement> MakeWaveform(double start, double period,
                                                      const std::vector<float>& samples)
{
    auto waveform = std::make_unique<CWaveformElement>();
    waveform->SetTimebase(start, period, -1.0, 0.0, -1);
    waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
    return waveform;
}

// Stores the element in the run data and returns its ID.
inline std::uint32_t Store(CV7RunData& runData, std::unique_ptr<CStreamElement> element)
{
    const std::uint32_t id = element->GetID();
    runData.GetStore().AddElement(std::move(element), 0);
    return id;
}

inline std::uint32_t StoreText(CV7RunData& runData, double time, const std::string& text = "")
{
    return Store(runData, std::make_unique<CTextElement>(time, text));
}

inline std::uint32_t StoreWave(CV7RunData& runData, double start, double period,
                               const std::vector<float>& samples)
{
    return Store(runData, MakeWaveform(start, period, samples));
}

// Answers boxes (as MessageBoxResponder) while a recording stores into a live document: record stores once while
// each box is up, which it can only when the box is shown without the store's lock (held, the recording would
// wait for the user and time out); then the box's event loop lets something else happen (meanwhile, once).
class RecordingWhileAsked : public platform::MessageBoxResponder
{
public:
    RecordingWhileAsked(const CV7Stream& store, std::function<void()> record)
        : m_store(store), m_record(std::move(record))
    {
    }
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        const bool held = m_store.IsHeldByThisThread();
        heldWhileAsked = heldWhileAsked || held;
        if (!held)
            m_record();
        if (meanwhile)
            std::exchange(meanwhile, {})();
        return MessageBoxResponder::Show(text, flags, caption);
    }

    std::function<void()> meanwhile;
    bool heldWhileAsked = false;

private:
    const CV7Stream& m_store;
    std::function<void()> m_record;
};

// Stores one waveform into the substream from another thread, under the store's lock, as a recording does. From
// then on every read of the store without the lock is counted (CV7Stream::UnlockedReads).
inline void RecordWave(CV7RunData& runData, CV7Substream& into)
{
    std::thread([&] {
        const CStoreLock lock = runData.GetStore().Lock(__LINE__, "recording");
        into.AddElementID(StoreWave(runData, 9.0 + into.GetElementCount(), 0.01, {1, 2, 3}), 0, 0);
    }).join();
}

} // namespace kivex_test
