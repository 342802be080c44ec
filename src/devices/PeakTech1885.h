// CPeakTech1885: the host device of a PeakTech 1885 programmable supply on a serial port, whose output voltage
// is the stimulus. Its worker thread runs a stimulator control routine and an analog-input routine on the
// computer; the supply is set with "VOLT00ddd" (tenths of a volt) and read with "GETD00", every reply ending in
// a line "OK".
//
// Threads: Start and Stop on the UI thread; the supply's commands are exchanged by the UI thread while the port
// opens and by the worker thread afterwards.
#pragma once

#include "devices/Event.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineClock.h"
#include "devices/SerialCommPipe.h"

#include <atomic>
#include <string>

class CPeakTech1885 : public CKivexHostDevice
{
public:
    // One exchange may take this many bytes of reply at most before it counts as garbage.
    static constexpr std::size_t kMaxReply = 4096;
    static constexpr double kMaxVolts = 99.9;

    explicit CPeakTech1885(RoutineServices services = DefaultRoutineServices());
    ~CPeakTech1885() override;

    HostDeviceType GetDeviceType() const override { return HostDeviceType::PeakTech; }
    std::string GetDeviceName() const override { return "PeakTech 1885"; }
    bool Start() override;
    bool Stop() override;
    // -1 when the supply did not take the value (or it is above 99.9 V); a negative value is sent as 0 V.
    double SetOutputValue(double volts, bool force) override;
    // A run that cannot set the supply is told once, by the device, after the routine has stopped it.
    bool TellsOwnFaults() const override { return true; }
    virtual bool ReadValue(double* volts, bool read);

    // One exchange: sends the command and collects the reply lines up to "OK", all within `seconds`.
    bool Command(const std::string& command, std::string& reply, double seconds);
    // The COM port number in use, -1 until the port is open.
    int GetComPort() const { return m_nComPort; }
    // The device file of the open port (or the last one tried).
    const std::string& GetDevicePath() const { return m_strDevicePath; }

private:
    bool OpenSupply(std::string& error);
    void RunThread(CDeviceThread::Control& control);
    void LogEntry(const std::string& text);
    // Logs a value the supply did not take and notes it for TellWriteFault; -1.
    double RefuseValue();
    // After a pass of the control routine: one box when a value could not be set in it (the routine then stopped
    // its run), saying whether the output is at rest (the pass's last write, the stop's rest, went through).
    // Nobody waits for it.
    void TellWriteFault(int comPort);

    RoutineServices m_services;
    CSerialCommPipe m_pipe;
    int m_nComPort = -1;
    std::string m_strDevicePath;
    CEvent m_wake; // the thread's wake-up: records queued for its routines
    // Writes the supply refused since the last pass, and whether the last write was one of them.
    std::atomic<int> m_nFailedWrites{0};
    std::atomic<bool> m_bLastWriteFailed{false};
};
