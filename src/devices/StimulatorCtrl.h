// CStimulatorCtrl: the stimulator control routine run on the computer for host devices without routines of
// their own (the NI box, the PeakTech supply; the simulated DAP board serves its control routine with it too).
// It takes a configuration (14), trial blocks (25) and run commands over its routine channel, computes the
// stimulus of the current module, converts it to volts and drives its device's output, one value at a time or
// as buffered output on the device's 10 kHz clock; it reports module starts (27), pauses (37, 38), the end of a
// run (63) and module errors (66).
//
// A human subject takes the output: whenever the routine loses control of a run (a stop, a safety shutdown, a
// failed Contact, a communication fault, a refused output, a disconnect, the device stopping) the output goes to
// the stimulus-off value of the last valid configuration. Only the normal end of the last block honours the
// configuration's AutoStimoff flag (clear: the output stays).
//
// Threads: constructed, stepped and destroyed on its device's worker thread; it shares only its channel's
// queues and the input-values array with other threads.
#pragma once

#include "devices/MessagePair.h"
#include "devices/RoutineClock.h"
#include "devices/StimConfigTag.h"
#include "devices/TrialTag.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CKivexHostDevice;
class CRoutineCommChannel;

class CStimulatorCtrl
{
public:
    static constexpr int kSlotCount = 10;
    // Samples per second of buffered output on the NI box and the DAP board.
    static constexpr double kBufferedRate = 10000.0;
    static constexpr double kBufferSeconds = 15.0;

    // inputValues: the latest value of each analog input in stimulus units (inputCount of them), written by the
    // device thread; may be null.
    CStimulatorCtrl(CKivexHostDevice& device, CRoutineCommChannel& channel, const double* inputValues, int inputCount,
                    RoutineServices services = DefaultRoutineServices());
    ~CStimulatorCtrl();
    CStimulatorCtrl(const CStimulatorCtrl&) = delete;
    CStimulatorCtrl& operator=(const CStimulatorCtrl&) = delete;

    // One pass: messages, checks, module changes, the control step and fired triggers.
    void Step();
    bool IsConnected() const { return m_bConnected; }
    // Configured and connected.
    bool IsActive() const { return m_bConnected && m_bConfigLoaded; }
    bool IsRunning() const { return m_pos.record >= 0; }
    // Experiment time at which the routine next has work of its own (control step, module end, trigger output),
    // a large value when none; a device thread sleeps until then or until a message arrives.
    double GetNextDueTime() const;
    // The device or the routine is going away: a run in progress ends as a stop does (output to stimoff,
    // message 63), and lines a run that ended by itself left high go low.
    void Shutdown();

    // For tests and the status of the routine.
    double GetCurrentValue() const { return m_pos.currentValue; }
    double GetTrackedValue() const { return m_dTrackedValue; }
    int GetThreshEventCount() const { return m_nThreshEvents; }
    bool IsPaused() const { return m_bPaused; }
    const STIM_CONFIG_TAG& GetConfig() const { return m_config; }
    // The volts of the output at rest: the stimulus-off value of the last valid configuration; none without an
    // output.
    std::optional<double> GetStimoffVolts() const;

private:
    struct Slot
    {
        std::vector<TRIAL_TAG> records;
        bool repeat = false;
        void Empty()
        {
            records.clear();
            records.shrink_to_fit();
            repeat = false;
        }
    };
    // The run position and what belongs to the current module.
    struct Position
    {
        int slot = 0;
        int record = -1; // -1: no run
        double moduleStart = -1.0;
        double startValue = 0.0;
        double elapsed = 0.0;
        double moduleEnd = -1.0;
        double currentValue = 0.0;
    };
    enum class EndCause
    {
        LastBlock, // the blocks ran out: AutoStimoff decides
        Lost,      // any other end: the output goes to stimoff
    };

    // Messages.
    void HandleMessages();
    void HandleMessage(const MessageHeader& header);
    void TakeConfiguration(const MessageHeader& header);
    void StoreTrialRecord(const MessageHeader& header);
    void TakeSoftTrigger(int line, double time);

    // Run control.
    void Advance();
    bool MoveToNextRecord();
    // For a Contact or ThreshTrack module, which only a control step computes: without an output to drive the run
    // stops with a message.
    bool DrivesAnOutput();
    // A round of a repeating block that took no time (TTLs, TriggerOuts without later firings, modules of no
    // duration) begins again one control period after it began at the soonest: the current module lasts until
    // then (begunHere: the round began within this Advance). Such a block would otherwise keep the device thread
    // in Advance.
    bool HoldsEmptyRound(double now, bool begunHere);
    void StartModule(bool wasRunning, int previousSlot);
    void ReportModuleStart(double startTime);
    void Pause(std::uint16_t mask);
    void Resume();
    void StopRun(EndCause cause);
    // Stimulus off (the window's, or a Shutdown line's): the output goes to stimoff and the lines the run raised
    // go low until the next block starts.
    void RequestStimulusOff();
    // Writes a TTL module's lines; while stimulus off lasts it only lowers them.
    void WriteTtlLines(const TRIAL_TAG& record);
    // Puts every line the run raised back to 0.
    void LowerRaisedLines();
    // Between runs, a stop, stimulus off or a Shutdown line: the output goes to stimoff, and lines a run that
    // ended by itself left high go low.
    void RestBetweenRuns();
    // The window went away: a run in progress stops, and lines a run that ended by itself left high go low.
    void EndForClosedWindow();
    void StopWithError(const std::string& text);
    // The device did not take a value: the run ends, and the user is told by the device when it tells its own
    // faults, else here.
    void StopOnRefusedValue();
    bool IsModuleDone(double now) const;
    void CheckCommunication(double now);
    void CheckSafety(double now);
    void HandleFiredTriggers();
    void FireDueTriggerOuts(double now);
    void RunTriggerOut();

    // Values.
    // A pause holds a steady module's level; the pulse window's pulses and a ThreshTrack's rest at stimoff.
    bool RestsDuringPause() const;
    double ModuleValue(Position& position, double now);
    double ThreshTrackValue(const TRIAL_TAG& record, const Position& position, double now);
    double ContactValue(const TRIAL_TAG& record, double now);
    double ReferenceInput() const;
    // Volts within the output limits; NaN for a value that is not a finite number, which is never put out.
    double ToVolts(double value) const;
    void ControlStep(double now);
    bool HasBufferedOutput() const;
    enum class BufferFill
    {
        None,    // no record fits in a buffer
        Written, // startTime says when it plays (-1: the device refused it)
        Refused, // a value was not a finite number: nothing was written
    };
    // Writes the buffered output of the current record and those after it.
    BufferFill FillBufferedOutput(double& startTime);
    // The control step's buffered output: false when the step puts out a single value instead.
    bool PutOutBuffered();
    // Whether the output goes to stimoff once the slot's records before `next` have played.
    bool EndsOnStimoff(const Slot& slot, std::size_t next) const;
    // Stops a playing buffer and puts out the stimoff value (stimulus-off) or the value playing now (pause).
    void HaltBufferedOutput(double now);
    // As the device says: the routine's own idea of the buffer is wrong once it has left the buffered records
    // while the buffer repeats.
    bool IsBufferPlaying() const;
    // The device repeats the current block's whole round by itself.
    bool IsRoundRepeating() const;
    // Volts of the stimulus output that the buffer plays at the experiment time.
    double BufferedVoltsAt(double now) const;
    // Samples of a module of the duration in a buffer.
    static std::size_t BufferedSampleCount(double duration);
    void WriteStimoff();
    const TRIAL_TAG* CurrentRecord() const;
    TRIAL_TAG* CurrentRecord();

    void Send(std::uint16_t type, double time, const void* payload = nullptr, int length = 0,
              MessageHeader header = {});
    void SendModuleError(const std::string& text);
    void ShowStatus(const std::string& text) const;

    CKivexHostDevice& m_device;
    CRoutineCommChannel& m_channel;
    const double* m_pInputValues;
    int m_nInputCount;
    RoutineServices m_services;

    Slot m_slots[kSlotCount];
    int m_nWriteSlot = 0;
    bool m_bRefusingBlock = false; // the records of a refused block are dropped until the next block

    Position m_pos;
    double m_dOutputBase = 0.0;
    double m_dRoundStart = 0.0; // the start of the current round of its block
    double m_dPauseStart = 0.0;
    double m_dPauseDuration = 0.0;
    bool m_bStartReported = false;
    bool m_bHaveValue = false;

    bool m_bStartRequested = false;
    bool m_bNextRequested = false;
    bool m_bSkipBlock = false;
    bool m_bPaused = false;
    bool m_bHoldingHalt = false; // a pause holds the value a halted buffer played: nothing is written until it ends
    bool m_bStimOffRequested = false;
    bool m_bConnected = false;
    bool m_bConfigLoaded = false;
    STIM_CONFIG_TAG m_config{};
    bool m_bHaveLastValid = false;
    STIM_CONFIG_TAG m_lastValid{}; // serves the stimulus-off output after a disconnect

    int m_raisedLines = 0; // digital output lines a TTL module of the run set high
    std::uint16_t m_firedMask = 0;
    std::uint16_t m_listenedMask = 0;
    std::uint16_t m_actionMask = 0;
    std::uint16_t m_pauseMask = 0;
    std::uint16_t m_threshMask = 0;
    double m_dLastFiring = 0.0;
    int m_nActionCode = 0;
    std::deque<std::pair<double, int>> m_triggerOuts; // (due time, line) of later TriggerOut firings

    double m_dTrackedValue = 0.0;
    int m_nThreshEvents = 0;
    bool m_bStepPending = true;

    int m_nContactState = 0;
    float m_fLowestForce = 0.0f;
    float m_fHighestForce = 0.0f;

    int m_nCommState = 1;
    double m_dCommDeadline = 0.0;
    double m_dLargestInput = 0.0;
    double m_dPidOutput = 0.0;
    double m_dPidMaxSince = -1.0;

    std::unique_ptr<double[]> m_buffer; // m_nBufferCapacity values, those of the buffer written last first
    std::size_t m_nBufferCapacity = 0;
    // The buffer written last: from its start time, its values from that record on.
    double m_dBufferStart = 0.0;
    std::size_t m_nBufferValues = 0;
    int m_nBufferSlot = 0;
    int m_nBufferRecord = 0;
    bool m_bBufferRepeat = false;
    double m_dNextControlTime = 0.0;

    std::uint8_t m_receive[10000] = {};
};
