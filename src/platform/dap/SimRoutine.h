// The routines of the simulated board: what every routine shares (its description from message 45, the open
// and close handshake, sending on its pipe) and the interface through which they reach the board.
#pragma once

#include "platform/dap/DapRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dapsim
{

// What the board logs of each snippet a discriminator routine sends, for tests to compare with the model.
struct SnippetTruth
{
    int routineId = 0;
    double start = 0.0;
    double detectionTime = 0.0;
    int samples = 0;
    int fibre = 0; // the model fibre that fired within 0.5 ms of the detection, else 0
    int mask = 0;
};

// The board as its routines see it. Called on the board's thread only, with the board's state locked.
class ISimBoardBus
{
public:
    virtual ~ISimBoardBus() = default;
    // Appends the record to the named outbound pipe; false when the board's memory has no room for it.
    virtual bool SendRecord(const DapRecord& record, const std::string& pipe) = 0;
    // Fires a trigger line on the board at the given board time: reported to the host as 69 and to every
    // routine.
    virtual void FireLine(int line, double time) = 0;
    // Board time of the line's last firing, or a negative value when it has not fired.
    virtual double LastFiring(int line) const = 0;
    virtual int MaxPieceSamples() const = 0;
    // The fibre of the input's model that fired within the tolerance of the time, else 0.
    virtual int FibreNear(int inputChannel, double time, double tolerance) const = 0;
    virtual void LogSnippet(const SnippetTruth& snippet) = 0;
};

// Routine types of the description record.
enum class SimRoutineType
{
    DigitalIo = 2,
    Discriminator = 3,
    AnalogInput = 4,
    Control = 5,
};

// The 48-byte description of message 45.
struct SimRoutineInfo
{
    int id = -1;
    int type = 0;
    int inputChannel = -1;
    double sampleTime = -1.0;
    bool differential = false;
    int outputChannel = -1;
    bool bufferedOutput = false;

    static SimRoutineInfo FromPayload(std::span<const std::uint8_t> payload);
    bool IsInput() const { return inputChannel >= 0 && sampleTime > 0; }
};

class CSimRoutine
{
public:
    CSimRoutine(ISimBoardBus& bus, const SimRoutineInfo& info);
    virtual ~CSimRoutine() = default;

    const SimRoutineInfo& Info() const { return m_info; }
    // The pipe the routine sends on: its own for an input routine, else the hub's.
    std::string PipeName() const;

    // A record from the host, at board time now. Answers 60 for every routine; the rest goes to
    // HandleMessage.
    void Receive(const DapRecord& record, double now);
    // New input samples: count samples, the first of which is number firstIndex of the input, taken at
    // firstTime.
    virtual void TakeSamples(std::span<const float> samples, std::int64_t firstIndex, double firstTime) {}
    // A trigger line fired on the board.
    virtual void OnLineFired(int line, double time) {}
    // The board's time moved on to now: a routine with work of its own does it here.
    virtual void Advance(double now) {}
    // Acquisition suspended (42 with 1) or resumed; a resume also ends a pause for lack of board memory.
    void SetSuspended(bool suspended);

protected:
    virtual void HandleMessage(const DapRecord& record, double now) {}
    virtual void OnSuspended(bool suspended) {}
    virtual void OnOpened() {}
    // The host closed the routine (60 with 0); its handshake reply follows.
    virtual void OnClosed() {}
    // Stamps the routine's id and sends; when the board is full the record is lost and, once until the
    // routine is reopened or resumed, the host is told with 57.
    bool Send(DapRecord record);
    bool IsOpen() const { return m_open; }
    void ClearOverflow() { m_overflow = false; }
    ISimBoardBus& Bus() { return m_bus; }

private:
    ISimBoardBus& m_bus;
    SimRoutineInfo m_info;
    bool m_open = false;
    bool m_overflow = false;
};

// Routine 0: takes the digital line modes (6) and the high-frequency trigger settings (64, which the simulation
// has no use for); sends nothing but the handshake. The board asks it which input lines fire trigger lines.
class CSimDigitalIoRoutine : public CSimRoutine
{
public:
    using CSimRoutine::CSimRoutine;
    // 0 disabled, 1 pulse trigger, 2 edge trigger; every line is a pulse trigger until told otherwise.
    int LineMode(int line) const { return line >= 0 && line < 8 ? m_lineModes[line] : 0; }

protected:
    void HandleMessage(const DapRecord& record, double now) override;

private:
    std::int16_t m_lineModes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// The control routine answers the handshake; its stimulation work is not simulated.
class CSimControlRoutine : public CSimRoutine
{
public:
    using CSimRoutine::CSimRoutine;
};

// Sends its input, thinned to the configured rate and converted by the input polynomial, as data blocks (19)
// about ten times a second while it is open and configured (14), until the window disconnects (73).
class CSimAnalogInputRoutine : public CSimRoutine
{
public:
    using CSimRoutine::CSimRoutine;
    void TakeSamples(std::span<const float> samples, std::int64_t firstIndex, double firstTime) override;

protected:
    void HandleMessage(const DapRecord& record, double now) override;

private:
    void Flush();

    bool m_active = false;
    int m_thinning = 1;
    double m_rate = 0.0;
    double m_poly[4] = {0, 1, 0, 0};
    std::vector<float> m_block;
    double m_blockStart = 0.0;
    bool m_continuing = false;
    std::int64_t m_nextIndex = -1; // next input sample to keep; -1 until the first after a restart
};

} // namespace dapsim
