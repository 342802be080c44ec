// CDAPRoutineInfo: one routine of the DAP board in the host device's routine list. Its record is sent to the
// board byte for byte as the 48-byte payload of message 45. It owns the routine's pipe (created and opened only
// for routines with an input) and shares the routine's channel with the host device.
#pragma once

#include "devices/DapPipe.h"
#include "devices/RoutineCommChannel.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The routine description as the board reads it (little-endian).
struct DapRoutineRecord
{
    std::int16_t routineId = -1;
    std::int16_t bufferedOutput = 0;
    std::int32_t type = 0; // DapRoutineType
    std::int32_t inputChannel = -1;
    std::uint8_t reserved1[4] = {};
    double sampleTime = -1.0; // seconds between samples; -1 without input
    std::int16_t differential = 0;
    std::uint8_t reserved2[2] = {};
    std::int32_t outputChannel = -1;
    std::int32_t outputUpdate = -1; // 100 for a buffered output
    std::uint32_t pipeReference = 0;
    std::uint32_t channelReference = 0;
    std::uint8_t reserved3[4] = {};
};
static_assert(sizeof(DapRoutineRecord) == 48);
static_assert(offsetof(DapRoutineRecord, sampleTime) == 16 && offsetof(DapRoutineRecord, differential) == 24);
static_assert(offsetof(DapRoutineRecord, outputChannel) == 28 && offsetof(DapRoutineRecord, channelReference) == 40);

class CDAPRoutineInfo
{
public:
    explicit CDAPRoutineInfo(std::shared_ptr<IDapClient> client) : m_pipe(std::make_unique<CDapPipe>(client)) {}

    bool HasInput() const { return m_record.inputChannel >= 0; }
    bool HasBufferedOutput() const { return m_record.outputChannel >= 0 && m_record.bufferedOutput != 0; }
    int GetId() const { return m_record.routineId; }

    DapRoutineRecord m_record;
    std::unique_ptr<CDapPipe> m_pipe;
    std::shared_ptr<CRoutineCommChannel> m_channel;
};
