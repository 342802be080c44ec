// The selected elements of one stream browser: cursors into one substream in time order, an anchor for range
// selection and a changed flag that tells the views to redraw; and the play-back of the selection as beeps at
// the elements' own intervals.
#pragma once

#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CStreamElement;
class CV7RunData;
class CV7Substream;

// One play-back run: its own stop flag and an interruptible wait, shared by the UI thread (which stops it)
// and the run's worker.
class CPlaybackRun
{
public:
    bool IsPlaying() const { return m_bPlaying.load(); }
    // Any thread: clears the flag and ends a wait at once.
    void Stop();
    // Waits the given seconds or until stopped; true when still playing afterwards.
    bool WaitFor(double seconds);

private:
    std::atomic<bool> m_bPlaying{true};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// The beep the worker plays. Made and used on the worker thread.
class IPlaybackSound
{
public:
    virtual ~IPlaybackSound() = default;
    // Starts the sound from its beginning (stopping it first if it still sounds).
    virtual void Play() = 0;
};

// UI thread only, except the play-back worker, which shares only its run with the UI thread. The selection is
// indexed by element ID, so looking an element up and adding elements in time order cost the same for any size.
// Selecting many elements of a live document (a range, a list) takes the store's lock as an argument and lets
// storing threads in between pieces of fixed work; the cursors it keeps are handles and IDs, found again after.
class CSelection
{
public:
    using SoundFactory = std::function<std::unique_ptr<IPlaybackSound>()>;
    using Waiter = std::function<bool(double seconds, CPlaybackRun& run)>;
    // The program's beep (installed at start-up); without one the play-back is silent.
    static void SetSoundFactory(SoundFactory factory);
    // Tests replace the wait between beeps; null restores the real one.
    static void SetWaiter(Waiter waiter);

    CSelection() = default;
    // Stops a running play-back and waits for its worker.
    ~CSelection();
    CSelection(const CSelection& other) { *this = other; }
    CSelection& operator=(const CSelection& other);

    int GetCount() const { return static_cast<int>(m_cursors.size()); }
    bool IsEmpty() const { return m_cursors.empty(); }
    std::list<CStreamCursor>::const_iterator Begin() const { return m_cursors.begin(); }
    std::list<CStreamCursor>::const_iterator End() const { return m_cursors.end(); }
    const std::list<CStreamCursor>& GetCursorList() const { return m_cursors; }
    // With the store's lock, a large selection is freed in pieces that let storing threads in.
    void Clear(bool resetAnchor, CStoreLock* lock = nullptr);
    // Clears a selection that no new one replaces at once (a cut, a deletion, the window's end): the allocator
    // then merges the freed blocks of one of CV7Stream::kSettleAfter cursors or more (CV7Stream::SettleFreedMemory).
    // A selection replaced at once (Select All) goes by Clear: the new one takes the freed blocks as they are.
    void Discard(CStoreLock* lock = nullptr);
    std::list<CStreamCursor>::const_iterator Find(const CStreamCursor& cursor) const;
    bool IsSelected(const CStreamCursor& cursor) const;
    bool ContainsElementID(int elementID) const;
    void SetSelected(const CStreamCursor& cursor, bool on);
    void SelectIfValid(const CStreamCursor& cursor, bool on);
    // lock: the store's lock the caller holds (null for a document no thread stores into).
    void SetSelectedList(const std::list<CStreamCursor>& cursors, bool on, CStoreLock* lock = nullptr);
    void SetAnchor(const CStreamCursor& cursor);
    const CStreamCursor& GetAnchor() const { return m_anchor; }
    // Selects from the anchor to the cursor (nothing else); lock as for SetSelectedList.
    void SelectRange(const CStreamCursor& cursor, CStoreLock* lock = nullptr);
    // The elements selected or looked at between two let-ins of storing threads.
    static constexpr int kPiece = 512;
    bool RemoveInvalid();
    CStreamElement* GetFirstElement() const;
    CStreamElement* GetLastElement() const;
    CV7Substream* GetSubstream() const;
    int GetKind() const;
    double GetMeanSD(CV7RunData& runData) const;
    int GetStateFlag() const { return m_nChanged; }
    void SetStateFlag() { m_nChanged = 1; }
    void ClearStateFlag() { m_nChanged = 0; }

    // The play command: stops a running play-back, else plays the selection.
    void OnPlaySelection();
    bool IsPlaying() const { return m_pRun && m_pRun->IsPlaying(); }
    // The pauses of the last play-back, seconds.
    const std::vector<double>& GetIntervals() const { return m_intervals; }
    // Stops a running play-back and waits for its worker (at once: the wait is interruptible).
    void StopPlayback();

private:
    using Iterator = std::list<CStreamCursor>::iterator;
    // Adds the cursor (not selected yet) in time order, looking from the hint: in order, additions cost the same
    // for any size. Returns where it went.
    Iterator Insert(const CStreamCursor& cursor, Iterator hint);
    // Select or unselect with the insertion hint of a run of additions.
    void Set(const CStreamCursor& cursor, bool on, Iterator& hint);
    void RebuildIndex();
    static void PlayRun(std::vector<double> intervals, std::shared_ptr<CPlaybackRun> run);

    std::vector<double> m_intervals;
    std::shared_ptr<CPlaybackRun> m_pRun;
    std::thread m_worker;
    std::list<CStreamCursor> m_cursors;
    // Each selected element's ID to its place in m_cursors (all of one substream).
    std::unordered_map<int, Iterator> m_index;
    CStreamCursor m_anchor;
    int m_nChanged = 1;
};
