// CPulseTrainController: the working half of the pulse-train stimulator window, without any widget. It sends the
// control routine the blocks of the fourteen stimulus definitions, follows the run through the routine's
// replies, cuts the responses out of the analog input, measures them, stores responses and results in the live
// document, and adjusts amplitudes by threshold tracking. The window shows what it reports through
// IPulseTrainView and hands it the user's settings.
//
// Safety rules it keeps: a tracking step never takes an amplitude above the definition's "Max stimulus
// amplitude" nor outside the output range, never reverses its polarity (it moves the magnitude only, and stops at
// zero), and never raises it without a fresh response or event to go on; a
// run exists from the moment the routine is told to start, so a stop always reaches the routine; starting a
// transition block queues nothing the user did not ask for.
//
// UI thread only.
#pragma once

#include "devices/RoutineCommChannel.h"
#include "discrimination/SpikeHistory.h"
#include "stimulators/DefinitionStreamSet.h"
#include "stimulators/PulseTrainBlocks.h"
#include "stimulators/ResponseMeasurement.h"
#include "stimulators/ResponseRecorder.h"
#include "stimulators/StimDef.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CMessagePair;

// What the window shows of the controller's work. Every call comes on the UI thread.
class IPulseTrainView
{
public:
    virtual ~IPulseTrainView() = default;
    // Buttons and the progress line.
    virtual void OnRunStateChanged() {}
    // A response of the definition was added to its history.
    virtual void OnResponseAdded(int definition) {}
    // The definition's response was measured (marks, report).
    virtual void OnEvaluated(int definition) {}
    // Tracking changed the definition's amplitude.
    virtual void OnAmplitudeChanged(int definition) {}
    virtual void PlayClick() {}
    virtual void ShowStatusMessage(const std::string& text) {}
    // The routine did not confirm the stop within 10 s; the run counts as ended.
    virtual void OnStopTimedOut() {}
    // The board's control routine stopped (it answers nothing more): a run ended at once, or none was started.
    virtual void OnRoutineStopped() {}
};

// The window's settings that the controller reads.
struct PulseTrainSettings
{
    double sweepStartMs = 0.0; // x-axis minimum, whole ms
    double sweepEndMs = 20.0;
    bool progression = false; // "Progress to next stimulus"
    bool measurePeakToPeak = false;
    bool manualZero = false;
    bool storeContinuous = false;
    bool showAll = true;
    int shownDefinition = 0;
    double latencyPercent = 50.0;
    // The output range and the tracking gain of the window's stimulator configuration.
    double minVolts = -10.0;
    double maxVolts = 10.0;
    double propTerm = 1.0;
    bool niBox = false;
};

// What the controller needs of the program around it.
struct PulseTrainEnvironment
{
    std::string toolName;
    std::string toolKey;
    ShortcutSource shortcuts;
    std::function<double()> experimentTime;
    // A clock in seconds for the stop's time-out, and what to do between two looks at the routine.
    std::function<double()> absoluteTime;
    std::function<void()> waitStep;
    // Elements of the stream at the path ("\Live Data\...") from the time on; -1 when there is no such stream.
    std::function<int(const std::string& path, double from)> countEvents;
};

// Elements of the live document's stream at the path from the time on; -1 when there is no such stream.
int CountEventsInLiveData(const std::string& path, double from);

enum class ResultSet : int
{
    Individual,
    Average,
    Latency,
    AmplitudePercent,
    Amplitude,
    PeakToPeak,
    Count,
};

class CPulseTrainController
{
public:
    static constexpr double kStopTimeout = 10.0;

    CPulseTrainController(PulseTrainEnvironment environment, IPulseTrainView& view);
    ~CPulseTrainController();

    StimDefArray& Definitions() { return m_StimDefs; }
    PulseTrainSettings& Settings() { return m_settings; }
    const PulseTrainSettings& Settings() const { return m_settings; }
    void SetChannels(CRoutineCommChannel* control, CRoutineCommChannel* analogInput);
    CRoutineCommChannel* GetControlChannel() const { return m_pCtrlChannel; }
    CRoutineCommChannel* GetAnalogInputChannel() const { return m_pAninChannel; }

    // Runs.
    void RequestDefinition(int i);
    // False when a value of the definition (or of the one in progress) may not reach the output: nothing is
    // sent, the view says why and a run is stopped.
    bool QueueDefinition(int i, bool replace);
    void RequeueCurrentDefinition();
    // Waits up to 10 s for the routine to confirm, except for a routine that stopped and answers nothing.
    void StopRun();
    // A run exists from the start message until the routine reports its end, its stop is not confirmed in time,
    // or the routine stops.
    bool IsRunning() const { return m_bRunStarted; }
    int GetCurrentDefinition() const { return m_nCurrentDef; }
    int GetUpcomingDefinition() const;
    int GetRepetition() const { return m_nRepetition; }
    std::string GetProgressText() const;
    bool TrackThreshold(int i);
    bool IsTrackingAnyResponse() const;
    double GetLeadInMs() const;

    // Drains both routine channels once; the number of messages handled.
    int ProcessDeviceMessages();
    // Connect and disconnect end a response in progress and forget pending pulses.
    void ResetRecording() { m_recorder.Reset(); }

    // Responses and results.
    CSpikeHistory& GetHistory(int i) { return m_Histories[i]; }
    const CStimDefResult& GetResult(int i) const { return m_Results[i]; }
    void SetHistoryLength(int length);
    CDefinitionStreamSet& GetStreamSet(ResultSet set) { return *m_sets[static_cast<int>(set)]; }
    void RenameDefinitionStreams();
    const CResponseRecorder& GetRecorder() const { return m_recorder; }
    bool IsMeasuring() const { return m_settings.measurePeakToPeak || IsTrackingAnyResponse(); }
    std::string GetHistoryReport(int i) const;
    CStorageShortcut* GetPulsesShortcut() const { return m_pPulses; }
    CStorageShortcut* GetStimDefStartsShortcut() const { return m_pStimDefStarts; }

private:
    void SendBlocks(const std::vector<CTrialBlock>& blocks);
    void SendToControl(std::uint16_t type);
    void StoreText(CStorageShortcut* shortcut, const std::string& text, double time);
    void HandleControlMessage(CMessagePair& message);
    void HandleAnalogMessage(CMessagePair& message);
    // False when the channel is not in use (the message was a handshake or dropped).
    bool Admit(CRoutineCommChannel& channel, CMessagePair& message);
    void OnBlockStarted(const CMessagePair& message);
    void OnBlockIndex(int b, double time, bool repeating);
    // The routine's end of the run, at the time it ended.
    void OnRunStopped(double time);
    // Ends the run without the routine when it stopped; true when it did.
    bool EndIfRoutineStopped();
    void OnResponse(int d, std::unique_ptr<CWaveformElement> copy, double storedStart);
    void EvaluateResponse();
    // Evaluates the current block when its evaluation is due by the time.
    void EvaluateIfDue(double time);
    void StoreMeasurements(int i);
    bool TrackResponse(int i, CStimDefResult& r);
    bool TrackEvents(int i, CStimDefResult& r);
    // The amplitude of the polarity with the magnitude limited to the output range on that side of zero and to
    // the definition's maximum; none when no finite amplitude of that polarity is allowed.
    std::optional<double> ClampAmplitude(const CStimDef& def, double magnitude, int sign) const;
    double Now() const;

    PulseTrainEnvironment m_env;
    IPulseTrainView& m_view;
    PulseTrainSettings m_settings;
    StimDefArray m_StimDefs;
    CRoutineCommChannel* m_pCtrlChannel = nullptr;
    CRoutineCommChannel* m_pAninChannel = nullptr;
    std::array<std::unique_ptr<CDefinitionStreamSet>, static_cast<int>(ResultSet::Count)> m_sets;
    std::array<CSpikeHistory, CStimDef::kCount> m_Histories;
    StimDefResults m_Results;
    CStorageShortcut* m_pAllResponses = nullptr;
    CStorageShortcut* m_pContinuous = nullptr;
    CStorageShortcut* m_pPulses = nullptr;
    CStorageShortcut* m_pStimDefStarts = nullptr;
    CResponseRecorder m_recorder;

    bool m_bRunStarted = false;
    // Stops given up on after 10 s: the routine's late end of the run answers one of them, not a run started
    // since, which it reports after it.
    int m_nStopsUnanswered = 0;
    int m_nCurrentDef = -1;
    int m_nNextDef = -1;
    int m_nRepetition = 0;
    double m_dCycleEnd = 0.0;
    double m_dMainPulseTime = -1.0;
    // The block that m_dEvaluateTime measures: the current one, and after the run's end the last one until the
    // responses it waits for are in.
    int m_nEvaluatedDef = -1;
    double m_dEvaluateTime = -1.0;
};
