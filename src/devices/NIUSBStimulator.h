// CNIUSBStimulator: the host device of a National Instruments USB box. The box runs no routines of its own, so
// the device's hub thread runs two analog-input routines (inputs 0 and 1) and a stimulator control routine on
// the computer and gives them the box's services: acquisition of both inputs at 10 kHz into a 5 s ring, buffered
// output of both outputs at 10 kHz started on the input's start trigger, untimed single values, and eight
// digital output lines.
//
// Threads: Start and Stop run on the UI thread, as may StopBufferedIO (the live document closing); the hub
// thread runs the routines and every other operation; NI-DAQmx calls OnSamplesAcquired on its own thread, which
// alone writes the ring and takes no lock that a task operation holds, so that clearing a task (which waits
// for a running callback) cannot wait on it. One device mutex serialises every use of the tasks.
//
// Faults: a driver error is told in a box that nobody waits for (the hub thread drives the subject's outputs).
// While the hub runs, every error, on any thread, is told by the hub at the end of a pass: a failed call while an
// output may play (a write, a read, a start or stop, an error of the driver's callback, acquisition that brings
// no samples) first ends the control routine's run and puts every output to rest, each tried whatever the
// others did, and the one message then says what failed, which inputs stopped, and whether the outputs rest.
// No operation waits for the box: a buffered start returns once its tasks run, and a start that brings nothing
// is found by the silence rule below. A read that fails ends the acquisition it belongs to. Acquisition that
// fails to start or dies is not retried in a loop: the inputs stop until a window is set up again.
// A task the driver did not clear (a box taken away) is cleared again before the next one is made.
//
// Silence: the box has stopped delivering when the samples it acquired (those our callback took plus those the
// driver holds) stop growing; that count is the driver's, kept whatever our threads do. It is a fault after
// 100 ms while an output may play, after a second while none does. Our own threads held up (a busy computer)
// show instead as samples the driver holds without a callback: a fault only once the computer no longer keeps
// up (a block waited over a second, not counting time in which the hub itself was held up, or the driver's
// buffer is nearly full). Only time in which an input task runs counts, across the restarts of buffered
// outputs: a profile of short modules neither hides a silence nor makes one of the driver's stop.
//
// Rest: lines or a stimulus output whose rest the driver refused after a fault are written again by the hub,
// quietly, until the driver takes the write; a box that is away (its tasks cannot even be cleared) is not asked.
#pragma once

#include "devices/Event.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineClock.h"
#include "platform/nidaq/NIDAQmx.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNIUSBStimulator : public CKivexHostDevice
{
public:
    static constexpr double kSampleRate = 10000.0;
    static constexpr int kBlockSamples = 500;
    static constexpr int kRingSize = 100000;
    // Samples per channel the ring holds.
    static constexpr int kRingSamples = kRingSize / 2;
    static constexpr double kBlockPeriod = kBlockSamples / kSampleRate;
    // Samples per channel the driver keeps for us (10 s), as its own least buffer at this rate.
    static constexpr int kDriverBufferSamples = 100000;

    explicit CNIUSBStimulator(RoutineServices services = DefaultRoutineServices());
    ~CNIUSBStimulator() override;

    HostDeviceType GetDeviceType() const override { return HostDeviceType::NiBox; }
    std::string GetDeviceName() const override { return "NI DAQ"; }
    // The driver and its version, or "Simulated NI box".
    std::string GetBackendText() const override;
    bool IsSimulated() const override;
    bool Start() override;
    bool Stop() override;
    void SetDigitalLines(int mask, int values) override;
    void WriteDigitalLines(const int enable[8], const int values[8]) override;
    double SetOutputValue(double volts, bool force) override;
    bool TellsOwnFaults() const override { return true; }
    bool HasPendingFault() const override;
    double WriteBufferedOutput(const double* values, int count, bool repeat) override;
    int ReadBufferedInput(double* dest, int max, const STIM_CONFIG_TAG* config, double* firstSampleTime,
                          int* contiguous) override;
    void StopBufferedIO() override;
    // The output task only: acquisition goes on for the input routines.
    void StopBufferedOutput() override;
    bool IsBufferedOutputPlaying() const override;

    // Experiment time of the first sample, -1 on an NI-DAQmx error; returns once acquisition runs.
    double StartBufferedInput();

    // Ring index of sample p of input channel c.
    static int RingIndex(std::int64_t sample, int channel);
    std::int64_t GetSamplesWritten() const { return m_nSamplesWritten; }
    // The last states written to the eight digital lines.
    std::vector<int> GetDigitalLineStates() const;
    bool IsInputRunning() const { return m_bInputRunning; }
    bool IsOutputRunning() const { return m_bOutputRunning; }

protected:
    // The hub without its thread, for a subclass that runs it on its own clock and says that it runs (a test's
    // device stepped a control period at a time): Start's set-up, the routines made, then one pass at a time,
    // and their end as the thread ends them. PrepareHub says why it fails, as Start does.
    bool PrepareHub();
    void BeginHub();
    // Seconds until the next pass is due.
    double HubPass();
    void EndHub();

private:
    struct HubRoutines;
    // Holds the device lock and tells the errors met under it only once it is released (Tell), never under it:
    // the UI thread may itself be waiting for this lock (the live document closing stops buffered I/O).
    class DeviceLock
    {
    public:
        explicit DeviceLock(CNIUSBStimulator& device);
        ~DeviceLock();
        DeviceLock(const DeviceLock&) = delete;
        DeviceLock& operator=(const DeviceLock&) = delete;

    private:
        CNIUSBStimulator& m_device;
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    void RunHub(CDeviceThread::Control& control);
    // One pass over the routines, and acquisition started or stopped as they need it.
    void StepRoutines(HubRoutines& routines);
    void StartAcquisition(HubRoutines& routines);
    std::string GetDeviceNames() const;
    // The listed device the settings name (GENERAL "NIDevice"), else the first listed; empty when none is.
    static std::string ChooseDevice(const std::string& listed);
    // The device text the channel names are made of, asked of the library when not known yet.
    const std::string& DeviceText() const;
    std::string GetInputChannelName(int channel) const;
    std::string GetOutputChannelName(int channel) const;
    std::string GetStartTriggerName(TaskHandle task) const;
    bool CreateInputTask();
    void ResetRing();
    // Dates the first sample of the input task just started, once: its first block's callback may come first.
    double DateAcquisitionStart(TaskHandle task);
    // Stops and clears the task; one the driver does not clear is kept for ClearStaleTasks, which the making of
    // every task calls first, so that its channels do not stay reserved.
    void StopAndClearTask(TaskHandle& task);
    void ClearStaleTasks();
    void StopTasksLocked();
    void ClearInputTask();
    // Keeps a fault's text for the device lock's holder to show once it lets go.
    void KeepError(const std::string& text);
    // Whether the hub runs, and so tells the faults and puts the outputs to rest at the end of its pass.
    bool IsHubTelling() const;
    // Keeps the driver's text of the failed call.
    void ReportError();
    // Keeps the text of a call that returned success but moved fewer samples than asked.
    void ReportShortCount(const char* call, int32 done, int32 asked);
    // Says that a value was refused; -1.
    double RefuseOutput() const;
    // Tells an error that the driver's callback thread kept for the hub thread.
    void ReportCallbackError();
    // Tells the user of a fault without waiting for the answer: by the hub thread at the end of its pass while it
    // runs (whichever thread met the fault), else at once.
    void Tell(std::string text);
    void FlushReports();
    // Hub thread: whether a run, a buffer or a raised line may be putting something out.
    bool IsOutputActive(const HubRoutines& routines) const;
    // The end of a hub pass in which a driver call failed: the outputs go to rest when one was active, then
    // acquisition that died (or whose task no longer answers) stops; the pass's one message says which inputs
    // stopped and whether the outputs rest.
    void HandleFault(HubRoutines& routines, bool outputActive);
    // Hub thread: a rest the driver refused after a fault (the lines' 0, the stimulus-off value) is written
    // again at each pass, quietly since the fault was told, once the box answers.
    void RetryRest(const HubRoutines& routines);
    bool IsRestPending() const;
    // The silence rule (see the class's comment): a silent box or a callback that does not come is a fault that
    // ends acquisition.
    void CheckAcquisition(bool outputActive);
    // Under the device lock, with the input task: one look at its counts, and how long the samples have waited
    // for a callback so far; false (the error kept) when the driver does not answer.
    bool LookAtAcquisition(double now, uInt32* held);
    // Under the device lock, as the acquisition's task ends and after its successor started: the silences met
    // carry over, the time between the two does not count.
    void NoteAcquisitionEnd();
    void NoteAcquisitionStart();
    // Stops acquisition and the inputs that use it; whether an input stopped.
    bool HaltInputs(HubRoutines& routines);
    static int32 OnSamplesAcquired(TaskHandle task, int32 type, uInt32 samples, void* device);
    void StoreBlock(TaskHandle task);
    // Experiment time of the first sample of the input task, asked in its first block's callback.
    double EstimateAcquisitionStart(TaskHandle task) const;

    RoutineServices m_services;
    mutable std::recursive_mutex m_deviceMutex;   // every task operation
    int m_nDeviceLockDepth = 0;                   // under m_deviceMutex
    std::string m_strDeviceError;                 // under m_deviceMutex: shown once the lock is released
    std::atomic<TaskHandle> m_inputTask{nullptr}; // also read by the driver's callback
    TaskHandle m_outputTask = nullptr;
    bool m_bOutputTimed = false; // the output task plays a buffer (else it takes untimed writes)
    std::atomic<bool> m_bInputRunning{false};
    std::atomic<bool> m_bOutputRunning{false};
    std::unique_ptr<double[]> m_ring;
    std::atomic<std::int64_t> m_nSamplesWritten{0};
    std::atomic<double> m_dAcquisitionStart{-1.0};
    // Per input: the next sample to read; -1 before the reader first asked, kRestarted after a restart of the ring
    // or while the reader waits for the acquisition's first block.
    static constexpr std::int64_t kRestarted = -2;
    std::int64_t m_readPositions[2] = {-1, -1};
    std::uint8_t m_lineStates[8] = {};
    bool m_bChannelsAdded = false;
    mutable std::string m_strDevice;
    // The callback thread shows nothing itself: a window's call there could wait for a UI thread that waits in
    // turn for the callback to end.
    std::mutex m_callbackErrorMutex;
    std::string m_strCallbackError;
    bool m_bReadFaultTold = false; // under m_callbackErrorMutex: a failed read is told once per acquisition
    mutable std::mutex m_reportMutex;
    std::vector<std::string> m_reports;   // under m_reportMutex: faults not yet told
    bool m_bHubTells = false;             // under m_reportMutex: the hub runs and tells every fault
    bool m_bFault = false;                // under m_deviceMutex: a driver call failed since the hub last looked
    int m_nFaults = 0;                    // under m_deviceMutex: faults kept so far
    bool m_bWrote = false;                // under m_deviceMutex: an output was written since the hub's pass began
    bool m_bAnalogFailed = false;         // under m_deviceMutex: the last write to the analog outputs failed
    bool m_bLinesFailed = false;          // under m_deviceMutex: the last write to the digital lines failed
    bool m_bAnalogRestPending = false;    // under m_deviceMutex: the stimulus-off value a fault's rest could not write
    std::vector<TaskHandle> m_staleTasks; // under m_deviceMutex: tasks the driver did not clear
    // Samples per channel the callback has taken from the driver, counted before each read so that with what the
    // driver holds it never falls short of what the box acquired.
    std::atomic<std::int64_t> m_nSamplesTaken{0};
    // Under m_deviceMutex: the samples taken and held at the hub's last look, and when the box's count was last
    // seen to grow (or acquisition began).
    std::int64_t m_nLastTaken = 0;
    uInt32 m_nLastHeld = 0;
    double m_dLastGrowth = 0.0;
    // Under m_deviceMutex: when the hub last looked (or acquisition began), and how long the samples have waited
    // in the driver without a callback, since the last block or since the hub went on after it was held up.
    double m_dLastLook = 0.0;
    double m_dCallbackWait = 0.0;
    // Under m_deviceMutex: how long the box had been silent, and a block held without a callback, when the last
    // acquisition ended.
    double m_dSilenceCarried = 0.0;
    double m_dBehindCarried = 0.0;
    // Hub thread only: the routines it runs, from BeginHub to EndHub.
    std::unique_ptr<HubRoutines> m_hub;
    // Hub thread only: this pass's fault ends acquisition (a read failed, or the box fell silent).
    bool m_bAcquisitionDied = false;
    // Hub thread only: acquisition failed to start; it is not tried again until a routine is configured anew
    // or none is active.
    bool m_bInputFault = false;
    // Wakes the hub thread: set by the driver's callback and by records queued for the routines. A member, so
    // that a late setter never meets a destroyed event.
    CEvent m_wake;
};
