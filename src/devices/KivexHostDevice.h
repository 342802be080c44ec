// CKivexHostDevice: the common base of the rig's host devices (DAP board, NI USB box, PeakTech supply). It lists
// the hardware channels the device offers, owns the routine channels through which windows reach the device's
// routines, and runs the device's worker thread.
//
// Threads: Start, Stop, the finders and AddRoutineChannel run on the UI thread. The routine channel list does not
// change while the thread runs, so the worker reads it without a lock. Channels are shared with the worker
// thread: one that failed to stop keeps them alive until it ends.
#pragma once

#include "devices/DeviceThread.h"
#include "devices/HostDeviceIOChannelInfo.h"
#include "devices/RoutineCommChannel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct STIM_CONFIG_TAG;

// Host-device types, also the numbers the settings and tool identities use.
enum class HostDeviceType : int
{
    DapBoard = 1,
    NiBox = 2,
    PeakTech = 4,
};

class CKivexHostDevice
{
public:
    using ChannelList = std::vector<std::shared_ptr<CRoutineCommChannel>>;

    CKivexHostDevice() = default;
    // Stops the thread (up to 10 s), then lets go of the routine channels.
    virtual ~CKivexHostDevice();
    CKivexHostDevice(const CKivexHostDevice&) = delete;
    CKivexHostDevice& operator=(const CKivexHostDevice&) = delete;

    virtual HostDeviceType GetDeviceType() const = 0;
    // "DAP", "NI DAQ", "PeakTech 1885".
    virtual std::string GetDeviceName() const = 0;
    // What drives the device, for the status line: "Simulated DAP board", a driver and its version, or empty.
    virtual std::string GetBackendText() const { return {}; }
    // True when the device is a simulation: windows and recordings say so.
    virtual bool IsSimulated() const { return false; }
    virtual bool Start() { return true; }
    virtual bool Stop() = 0;
    // Bit k of the mask selects digital output line k; bit k of values is its new level.
    virtual void SetDigitalLines(int mask, int values) {}
    virtual void WriteDigitalLines(const int enable[8], const int values[8]) {}
    // Experiment time of the change, -1 on failure.
    virtual double SetOutputValue(double volts, bool force) { return 1.0; }
    // True for a device that tells its own failures itself, with whether its outputs rest: the control routine
    // then ends a run on a refused value without a message of its own.
    virtual bool TellsOwnFaults() const { return false; }
    // True from a failed call until the device has put its outputs to rest and told it: the control routine then
    // puts out nothing more (a module after a TTL whose lines failed) and ends its run at once.
    virtual bool HasPendingFault() const { return false; }
    // Start time of the output.
    virtual double WriteBufferedOutput(const double* values, int count, bool repeat) { return 0.0; }
    // Samples copied.
    virtual int ReadBufferedInput(double* dest, int max, const STIM_CONFIG_TAG* config, double* firstSampleTime,
                                  int* contiguous)
    {
        return 0;
    }
    // Queues message 69 (time, line) on every routine channel, whatever its status.
    virtual void SendSoftTrigger(int line, double time);
    virtual void StopBufferedIO() {}
    // Stops buffered output only; a device whose acquisition runs on its own keeps it running, so that the
    // routines reading it lose nothing when a run ends.
    virtual void StopBufferedOutput() { StopBufferedIO(); }
    // Whether a buffer written by WriteBufferedOutput still drives the output: from its write until a single
    // value or a stop replaces it (a finite buffer that has played out holds its last sample until then).
    virtual bool IsBufferedOutputPlaying() const { return m_bBufferedOutputRunning; }
    virtual bool IsRunning() const { return m_thread.IsRunning(); }

    CRoutineCommChannel* AddRoutineChannel(RoutineKind kind);
    CRoutineCommChannel* AddRoutineChannel(RoutineKind kind, const CHostDeviceIOChannelInfo& channel);
    // The first offered channel named so; the null description when none is.
    CHostDeviceIOChannelInfo GetChannelByName(const std::string& name) const;
    // The first available routine channel of the kind; no message when there is none.
    CRoutineCommChannel* FindRoutineChannelByKind(RoutineKind kind) const;
    // The first available channel of the kind serving exactly that hardware channel; "Unable to find available
    // instance of ..." when there is none.
    CRoutineCommChannel* FindRoutineChannel(RoutineKind kind, const CHostDeviceIOChannelInfo& channel) const;
    CRoutineCommChannel* FindRoutineChannelByName(RoutineKind kind, const std::string& channelName) const;

    const ChannelList& GetRoutineChannels() const { return m_routineChannels; }
    const std::vector<CHostDeviceIOChannelInfo>& GetChannelInfos() const { return m_channelInfos; }

    std::optional<double> GetLastOutputValue() const { return m_lastOutputValue; }
    void SetLastOutputValue(double volts) { m_lastOutputValue = volts; }
    bool m_bBufferedInputRunning = false;
    bool m_bBufferedOutputRunning = false;

protected:
    void AddChannelInfo(const CHostDeviceIOChannelInfo& info) { m_channelInfos.push_back(info); }
    void ClearChannelInfos() { m_channelInfos.clear(); }
    // Appends a new available channel of the kind and shares it with the caller.
    std::shared_ptr<CRoutineCommChannel> NewRoutineChannel(RoutineKind kind);
    // Lets go of the routine channels; a thread that still uses one keeps it alive.
    void ClearRoutineChannels() { m_routineChannels.clear(); }
    // Starts the worker thread; it shares the current routine channels for as long as it runs.
    bool StartThread(CDeviceThread::ThreadFunction function);
    bool StopThread() { return m_thread.Stop(); }
    // The same for a host-run device's hub thread, saying "Unable to start (stop) the Hub for the <name> device"
    // when it fails.
    bool StartHub(const std::string& deviceName, CDeviceThread::ThreadFunction function);
    bool StopHub(const std::string& deviceName);

private:
    std::vector<CHostDeviceIOChannelInfo> m_channelInfos;
    ChannelList m_routineChannels;
    std::optional<double> m_lastOutputValue;
    CDeviceThread m_thread;
};
