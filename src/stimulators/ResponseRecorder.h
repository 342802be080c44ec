// CResponseRecorder: what happens to the analog input of a pulse-train stimulator window. Every data block goes
// into two buffers: the recording, which becomes the stored response of a main pulse, the continuous recording,
// or stays the recorder's own short buffer, and the capture, from which each response is copied for its history.
// After each main pulse a response window [pulse + sweep start, pulse + sweep end) is cut out and stored; windows
// never overlap.
//
// The recording has exactly one owner at a time (RecordingOwner): nobody, the recorder (its own buffer), the
// live document as a response in progress, or the live document as the continuous recording. Stored data grows
// only through its shortcut, so the document's lock guards it. The capture is always the recorder's own.
//
// UI thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>

class CStorageShortcut;
class CWaveformElement;

struct CMainPulseStartInfo
{
    int m_nStimDef = 0;
    double m_dTime = 0.0;
};

enum class RecordingOwner
{
    None,
    Recorder,
    Response,
    Continuous,
};

class CResponseRecorder
{
public:
    // Buffers held by the recorder alone are halved beyond this length.
    static constexpr double kMaxBufferSeconds = 10.0;

    struct Hooks
    {
        // The "Responses\Individual" shortcut of the definition.
        std::function<CStorageShortcut*(int definition)> responseShortcut;
        // A complete response: the copy for the history (times relative to the pulse) and the start time of the
        // stored element.
        std::function<void(int definition, std::unique_ptr<CWaveformElement> copy, double storedStart)> onResponse;
    };

    CResponseRecorder(Hooks hooks, CStorageShortcut* allResponses, CStorageShortcut* continuous);
    ~CResponseRecorder();

    // The sweep in seconds relative to the main pulse (x0 <= 0 < x1).
    void SetSweep(double x0, double x1);
    // Read only when nothing is pending, so that continuous recording starts and stops between responses.
    void SetContinuousWanted(bool wanted) { m_bContinuousWanted = wanted; }

    void AddPendingPulse(int definition, double time);
    // One data block: first sample time, rate (samples/s), discontinuity flag, samples.
    void OnDataBlock(double t, double rate, bool discontinuous, const float* samples, int n);
    // Opens and completes the windows the samples so far allow. A data block does this; so does the end of a run,
    // whose last pulses may be learnt of only after their samples came.
    void CutResponses();
    // Connect and disconnect: a response in progress stays as recorded, nothing is pending any more, and the
    // stored recordings end.
    void Reset();

    RecordingOwner GetRecordingOwner() const { return m_owner; }
    bool IsRecordingResponse() const { return m_pResponseShortcut != nullptr; }
    bool IsContinuousActive() const { return m_bContinuousActive; }
    const std::deque<CMainPulseStartInfo>& GetPendingPulses() const { return m_pending; }
    // Seconds held by the recorder's own buffer and by the capture (0 when absent).
    double GetRecordingSeconds() const;
    double GetCaptureSeconds() const;

private:
    std::unique_ptr<CWaveformElement> MakeBlock(double t, double rate, const float* samples, int n) const;
    void Discontinue();
    void AppendToRecording(std::unique_ptr<CWaveformElement> block);
    void AppendToCapture(double t, double rate, const float* samples, int n);
    double WindowEnd() const;
    // False when the oldest window waits for samples; true when it opened or its pulse was dropped.
    bool OpenWindow();
    // True when the open window's samples are complete and it was stored.
    bool ContinueResponse();
    void OpenWindowContinuous(double ws, CStorageShortcut* target);
    void CompleteResponse();
    void NothingPending(std::unique_ptr<CWaveformElement> block);
    // The capture's samples from the time on, as the next recording.
    std::unique_ptr<CWaveformElement> CaptureFrom(double t) const;
    void TrimStoredResponse(double we);
    void SetRecorded(double start, double last) { m_dRecStart = start, m_dRecLast = last; }
    void TakeOwnBuffer(std::unique_ptr<CWaveformElement> buffer);

    Hooks m_hooks;
    CStorageShortcut* m_pAllResponses;
    CStorageShortcut* m_pContinuous;
    double m_x0 = 0.0, m_x1 = 0.02;
    bool m_bContinuousWanted = false;

    RecordingOwner m_owner = RecordingOwner::None;
    std::unique_ptr<CWaveformElement> m_pOwn; // the recording while the recorder owns it
    // First and last sample time of the recording (of the response part while a response is recorded).
    double m_dRecStart = 0.0, m_dRecLast = -1.0;
    // End of the last response window: the next recording starts there.
    double m_dLastWindowEnd = -1.0;
    std::unique_ptr<CWaveformElement> m_pCapture;
    CStorageShortcut* m_pResponseShortcut = nullptr;
    double m_dResponseStart = 0.0;
    bool m_bContinuousActive = false;
    std::deque<CMainPulseStartInfo> m_pending;
};
