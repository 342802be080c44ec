// The stand-in NI-DAQmx driver (DaqmxStandIn.cpp) as tests use it: loaded through the program's own driver
// path as the backend of our NI-DAQmx, passing the calls on to the simulated box that the test installs.
#pragma once

#include "platform/nidaq/DaqmxFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kivex_test
{
class CStandInDriver
{
public:
    // The stand-in in front of the simulated box (without it: a driver that lists no device), made the backend
    // when chosen.
    explicit CStandInDriver(bool withBox = true, bool choose = true);
    // The simulated box is the backend again.
    ~CStandInDriver();
    CStandInDriver(const CStandInDriver&) = delete;
    CStandInDriver& operator=(const CStandInDriver&) = delete;

    static std::string Path();
    // The stand-in without DAQmxCfgDigEdgeStartTrig.
    static std::string IncompletePath();

    // The call fails once with the driver's code and text, after `after` calls that succeed.
    void FailCall(const std::string& name, int after, int code, const std::string& text);
    // Every call fails so, until Heal.
    void FailAlways(const std::string& name, int code, const std::string& text);
    // Ends the call's failures and short counts.
    void Heal(const std::string& name);
    // The next successful call reports one sample per channel fewer than it moved; `calls` such calls in a row.
    void ShortCount(const std::string& name, int calls = 1);
    // Every call of that name takes the seconds (a slow driver); 0 ends it.
    void SlowCall(const std::string& name, double seconds);
    std::vector<std::string> Calls() const;
    struct Call
    {
        std::string name;
        double time; // seconds on the steady clock
        bool failed; // made to fail by the test
    };
    std::vector<Call> CallLog() const;
    void HoldReads(bool hold);
    int HeldReads() const;
    // While held, the box's blocks stay in the driver without a callback.
    void HoldCallbacks(bool hold);
    // The last registered callback, called from the stand-in's thread without waiting.
    void FireCallback();
    unsigned long long CallbacksDone() const;
    int ClearsDuringCallbacks() const;

private:
    template <typename Function>
    Function* Control(const char* name) const;

    void* m_handle = nullptr;
};

// The two ways a test runs the NI box: the simulated box as the backend, or the stand-in driver in front of it.
enum class NiBackendKind
{
    SimulatedBox,
    StandInDriver,
};
std::string NiBackendName(const ::testing::TestParamInfo<NiBackendKind>& info);
// Makes the kind the backend; the stand-in is in front of the box while the result lives (null for the box).
std::unique_ptr<CStandInDriver> UseNiBackend(NiBackendKind kind);
} // namespace kivex_test
