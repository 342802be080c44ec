// CSpikeDrain: takes the discriminator routine's records from its channel on the UI thread, in slices short
// enough that the window stays responsive at any spike rate. Joins the pieces of a snippet (8 ... 8, 9) into
// one waveform element, completes the open and close handshakes (61, 62) and passes on the routine's cursor
// distance (58).
//
// A drain starts with a wake-up (message 1058) and runs slice after slice until the channel is empty; further
// wake-ups while it runs merge into it. A snippet whose last piece has not come may wait across slices, but
// not for longer than a second, and not past the channel's close: then it is dropped and reported. The views
// of the stored spikes are notified once per drain and, during a long one, at least every 250 ms.
//
// UI thread only. The channel is shared with the routine side, which only fills the host queue.
#pragma once

#include <functional>
#include <memory>

class CMessagePair;
class CRoutineCommChannel;
class CWaveformElement;

class ISpikeReceiver
{
public:
    virtual ~ISpikeReceiver() = default;
    // A complete snippet with the filter mask of its last piece; returns whether it was stored.
    virtual bool OnSnippet(std::unique_ptr<CWaveformElement> spike, int mask) = 0;
    virtual void OnCursorDistance(double distance) = 0;
    // Spikes were stored since the last call.
    virtual void OnNotifyViews() = 0;
};

class CSpikeDrain
{
public:
    struct Limits
    {
        double sliceSeconds = 0.010;
        int sliceRecords = 200;
        double partialTimeout = 1.0;
        double notifyInterval = 0.25;
    };
    enum class Next
    {
        Done,         // the channel is empty and no snippet waits: the drain is over
        Continue,     // the slice ended with records possibly waiting: run another at once
        WaitForPiece, // the channel is empty but a snippet waits for its remaining pieces: run another soon
    };

    // The clock gives seconds (the application's absolute time in the program).
    CSpikeDrain(CRoutineCommChannel& channel, ISpikeReceiver& receiver, std::function<double()> clock, Limits limits);
    CSpikeDrain(CRoutineCommChannel& channel, ISpikeReceiver& receiver);
    ~CSpikeDrain();

    // A wake-up: true when the caller must schedule a slice, false when one is already scheduled.
    bool Request();
    // Runs one slice; the caller schedules the next one unless the result is Done.
    Next RunSlice();
    bool IsRunning() const { return m_bScheduled; }
    // Records taken since the drain began.
    int GetTaken() const { return m_nTaken; }
    // "X": snippet pieces taken from now on in this drain are dropped with the snippet in progress; other
    // records are still handled.
    void Discard();
    bool HasPartial() const { return m_partial != nullptr; }

private:
    void Handle(std::unique_ptr<CMessagePair> record);
    void HandlePiece(const CMessagePair& piece);
    bool DropPiece(const CMessagePair& piece);
    void DropPartial();
    void NotifyIfDue(bool drainEnded);

    CRoutineCommChannel& m_channel;
    ISpikeReceiver& m_receiver;
    std::function<double()> m_clock;
    Limits m_limits;
    bool m_bScheduled = false;
    int m_nTaken = 0;
    bool m_bDiscard = false;
    // The remaining pieces of a dropped snippet are dropped too.
    bool m_bSkipSnippet = false;
    std::unique_ptr<CWaveformElement> m_partial;
    double m_dPartialSince = 0.0;
    bool m_bStored = false;
    double m_dLastNotify = 0.0;
};
