// CAnalogInputRoutine: the analog-input routine run on the computer (the NI box runs one per input, the
// PeakTech supply one). It reads one input of its device, converts the volts to stimulus units with the input
// polynomial, averages and thins them, and sends them to the window that opened its channel as data blocks
// (19) of at most 2,500 samples, about ten a second, each with the time of its first sample.
//
// Threads: constructed, stepped and destroyed on its device's worker thread; it shares only its channel's
// queues with other threads.
#pragma once

#include "devices/MessagePair.h"
#include "devices/RoutineClock.h"
#include "devices/StimConfigTag.h"

#include <cstdint>
#include <string>
#include <vector>

class CKivexHostDevice;
class CRoutineCommChannel;

class CAnalogInputRoutine
{
public:
    static constexpr int kMaxBlockSamples = 2500;

    // rawPeriod: the device's sample period in seconds, 0 or less when values are polled; ringSize: how many
    // samples the device delivers at most per read.
    CAnalogInputRoutine(CKivexHostDevice& device, CRoutineCommChannel& channel, double rawPeriod, int ringSize,
                        RoutineServices services = DefaultRoutineServices());
    CAnalogInputRoutine(const CAnalogInputRoutine&) = delete;
    CAnalogInputRoutine& operator=(const CAnalogInputRoutine&) = delete;

    // Handles every waiting message.
    void ProcessMessages();
    // Acquires; 0 when nothing was acquired, else the number of samples stored (blocks go out once more than
    // 0.1 s is waiting). Called only while the routine is open.
    int Step();
    // Stops acquiring for a device fault, which the device's one message tells. A configuration sent again
    // starts it anew.
    void Halt();
    bool IsOpen() const { return m_bOpen; }
    bool IsActive() const { return m_bOpen && m_config.active != 0; }
    const STIM_CONFIG_TAG& GetConfig() const { return m_config; }
    // The newest converted value, for the device's input-values array; none before the first.
    bool GetLatestValue(double& value) const;

private:
    void HandleMessage(const MessageHeader& header);
    void TakeConfiguration();
    void SendBlock();
    void RestartCounts();
    void StoreValue(double value);

    CKivexHostDevice& m_device;
    CRoutineCommChannel& m_channel;
    RoutineServices m_services;
    double m_dRawPeriod;
    std::vector<double> m_ring;

    STIM_CONFIG_TAG m_config{};
    bool m_bOpen = false;
    std::uint8_t m_receive[10000] = {};
    MessageHeader m_header;

    int m_nThinning = 1;
    std::vector<float> m_block;
    std::size_t m_nBlockCapacity = 0;
    std::int64_t m_nConsumed = 0;
    std::int64_t m_nNextIndex = 0;
    std::int64_t m_nSent = 0;
    double m_dFirstTime = 0.0;
    bool m_bContinuing = false;

    std::vector<double> m_average;
    std::size_t m_nAveragePos = 0;
    std::size_t m_nAverageCount = 0;
    double m_dAverageSum = 0.0;

    bool m_bHaveLatest = false;
    double m_dLatest = 0.0;
};
