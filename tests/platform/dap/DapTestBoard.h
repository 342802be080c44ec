// A simulated board on a manual clock, started the way the program starts it, and helpers to talk to its
// routines with records.
#pragma once

#include "TestSupport.h"
#include "platform/dap/DapIo.h"
#include "platform/dap/SimDapBoard.h"
#include "platform/dap/SimDiscriminator.h"

#include <memory>
#include <string>
#include <vector>

namespace dap_test
{

// One routine of the board's routine list after the digital I/O routine.
struct RoutineSetup
{
    dapsim::SimRoutineType type;
    int inputChannel = -1;
};

std::vector<std::uint8_t> RoutineInfoPayload(int id, dapsim::SimRoutineType type, int inputChannel,
                                             double sampleTime);
// Message 7 for the routine, laid out as the discriminator window lays out its configuration record. Displays
// that are off get only their zero "on" field, as the window sends them.
dapsim::DapRecord DiscrimConfigRecord(int routineId, const dapsim::DiscrimSettings& settings);
// A primary display that accepts everything: on, no trigger out, no windows, no latency window.
dapsim::DiscrimSettings AcceptAll(double sweepMs, double thresholdTimeMs, int trigger, double level);

// Every whole record waiting in the pipe.
std::vector<dapsim::DapRecord> ReadRecords(DapHandle pipe);
bool WriteRecord(DapHandle pipe, const dapsim::DapRecord& record);

class TestBoard
{
public:
    explicit TestBoard(dapsim::SimBoardOptions options = {});
    ~TestBoard();

    dapsim::CSimDapBoard& Board() { return *m_board; }
    dapsim::ManualClock& Clock() { return *m_clock; }

    // The program's start-up up to "START": modules, query handle, pipes, script. Returns the failing step's
    // name, or empty on success.
    std::string StartUp(const std::vector<RoutineSetup>& routines);
    // Sends 67 and one 45 per routine, then lets the board take them.
    void DescribeRoutines();
    // Moves the clock on and lets the board catch up.
    void Advance(double seconds);
    void Send(int routineId, dapsim::DapRecord record);
    // Records on the hub's pipe, or on routine id's own pipe.
    std::vector<dapsim::DapRecord> HubRecords() { return ReadRecords(m_cp2Out); }
    std::vector<dapsim::DapRecord> RoutineRecords(int id);
    std::vector<std::string> SysOutLines();
    void Console(const std::string& line);
    std::int32_t MemFree();
    double SampleTime() const;

    DapHandle m_query = 0, m_sysIn = 0, m_sysOut = 0, m_cp2In = 0, m_cp2Out = 0;
    std::vector<DapHandle> m_routinePipes; // by routine id; 0 for a routine without a pipe
    std::vector<RoutineSetup> m_routines;  // including the digital I/O routine at 0
    kivex_test::TempDir m_dir;

private:
    std::shared_ptr<dapsim::ManualClock> m_clock;
    std::shared_ptr<dapsim::CSimDapBoard> m_board;
};

} // namespace dap_test
