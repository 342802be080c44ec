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
// Faults: a driver error is told in a box that nobody waits for (the hub thread drives the subject's outputs), and
// from the hub thread only at the end of its pass, after the routines have put the outputs to rest. Acquisition
// that fails to start is not retried in a loop: the inputs stop with a status line until a window is set up again.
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
#include <thread>
#include <vector>

class CNIUSBStimulator : public CKivexHostDevice
{
public:
    static constexpr double kSampleRate = 10000.0;
    static constexpr int kBlockSamples = 500;
    static constexpr int kRingSize = 100000;
    // Samples per channel the ring holds.
    static constexpr int kRingSamples = kRingSize / 2;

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
    double WriteBufferedOutput(const double* values, int count, bool repeat) override;
    int ReadBufferedInput(double* dest, int max, const STIM_CONFIG_TAG* config, double* firstSampleTime,
                          int* contiguous) override;
    void StopBufferedIO() override;
    // The output task only: acquisition goes on for the input routines.
    void StopBufferedOutput() override;
    bool IsBufferedOutputPlaying() const override;

    // Experiment time of the first sample (0 when it did not come in time), -1 on an NI-DAQmx error.
    double StartBufferedInput();

    // Ring index of sample p of input channel c.
    static int RingIndex(std::int64_t sample, int channel);
    std::int64_t GetSamplesWritten() const { return m_nSamplesWritten; }
    // The last states written to the eight digital lines.
    std::vector<int> GetDigitalLineStates() const;
    bool IsInputRunning() const { return m_bInputRunning; }
    bool IsOutputRunning() const { return m_bOutputRunning; }

private:
    struct HubRoutines;
    class DeviceLock;

    void RunHub(CDeviceThread::Control& control);
    // One pass over the routines, and acquisition started or stopped as they need it.
    void StepRoutines(HubRoutines& routines, double inputValues[2]);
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
    double WaitForAcquisitionStart(const char* timeoutText);
    static void StopAndClearTask(TaskHandle& task);
    void StopTasksLocked();
    void ClearInputTask();
    // Keeps the driver's text of the failed call for the device lock's holder to show once it lets go.
    void ReportError();
    // Keeps the text of a call that returned success but moved fewer samples than asked.
    void ReportShortCount(const char* call, int32 done, int32 asked);
    // Says that a value was refused; -1.
    double RefuseOutput() const;
    // Tells an error that the driver's callback thread kept for the hub thread.
    void ReportCallbackError();
    // Tells the user of a fault without waiting for the answer: at once, or from the hub thread at the end of
    // its pass.
    void Tell(std::string text);
    void FlushReports();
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
    // Per input: the next sample to read; -1 before the first read, kRestarted after a restart of the ring.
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
    std::mutex m_reportMutex;
    std::vector<std::string> m_reports; // under m_reportMutex: faults not yet told
    std::atomic<std::thread::id> m_hubThread{};
    // Hub thread only: acquisition failed to start; it is not tried again until a routine is configured anew
    // or none is active.
    bool m_bInputFault = false;
    // Wakes the hub thread: set by the driver's callback and by records queued for the routines. A member, so
    // that a late setter never meets a destroyed event.
    CEvent m_wake;
};
