/*
 * Builds and drives a simulated board through the same handle, pipe and configuration calls a host
 * would use, and packs and unpacks the records that travel over its pipes. The constructor
 * installs a board on a manual clock, StartUp loads modules, creates pipes, sends the script and
 * starts it, and DescribeRoutines then announces the routines. After that, Send and Advance change
 * something and sync the board, and the read helpers drain what it produced. A routine's id is its
 * index in the routine list, and the script, the pipe names and the descriptions all rely on that
 * numbering.
 */
#include "DapTestBoard.h"

#include <cstring>

using dapsim::DapMsg;
using dapsim::DapRecord;
using dapsim::SimRoutineType;

namespace dap_test
{

namespace
{
const std::string kBoard = "\\\\.\\Dap0";
const char* kModules[] = {"DAPHUBM.DLM", "DAPDIGIOM.DLM", "DAPANINM.DLM", "DAPDISCRM.DLM", "DAPCTRLM.DLM"};

// Copies the value in host byte order at any alignment. The explicit template argument fixes the
// field's width, and the caller must size the buffer, as no bounds are checked.
template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::string ScriptFor(const std::vector<RoutineSetup>& routines)
{
    std::string text = "RESET\r\nOPTIONS SCHEDULING=FIXED\r\nVARIABLE DAPTIME DOUBLE\r\n"
                       "IDEF MAIN_INPUT\r\n    CHANNELS 1\r\n    SET IP0 B0\r\n    TIME 3\r\nEND\r\n"
                       "PDEF MAIN_PROCESS\r\n    HUB_ROUTINE(CP2IN,CP2OUT,HUB_CHANNELS,DAPTIME)\r\n";
    for (std::size_t id = 0; id < routines.size(); ++id)
    {
        const std::string n = std::to_string(id);
        // Routine pipes are numbered id + 3, so routine 1 writes to CP4OUT. StartUp creates and
        // opens the pipes with the same sum; change them together.
        const std::string pipe = "CP" + std::to_string(id + 3) + "OUT";
        switch (routines[id].type)
        {
        case SimRoutineType::DigitalIo:
            text += "    DIGIO_ROUTINE(IP0,HUB_CHANNELS,0,DAPTIME)\r\n";
            break;
        case SimRoutineType::Discriminator:
            text += "    DISCR_ROUTINE(IP1," + pipe + ",HUB_CHANNELS, " + n + ")\r\n";
            break;
        case SimRoutineType::AnalogInput:
            text += "    ANIN_ROUTINE(IP1," + pipe + ",HUB_CHANNELS," + n + ",ANIN,DAPTIME)\r\n";
            break;
        case SimRoutineType::Control:
            text += "    CTRL_ROUTINE(ANIN,DAPTIME,HUB_CHANNELS," + n + ")\r\n";
            break;
        }
    }
    return text + "END\r\n";
}
} // namespace

std::vector<std::uint8_t> RoutineInfoPayload(int id, SimRoutineType type, int inputChannel, double sampleTime)
{
    // Bytes between the fields stay zero. A routine without an input channel gets -1 as its sample
    // time.
    std::vector<std::uint8_t> bytes(48, 0);
    Put<std::int16_t>(bytes, 0, static_cast<std::int16_t>(id));
    Put<std::int32_t>(bytes, 4, static_cast<std::int32_t>(type));
    Put<std::int32_t>(bytes, 8, inputChannel);
    Put<double>(bytes, 16, inputChannel >= 0 ? sampleTime : -1.0);
    Put<std::int32_t>(bytes, 28, -1);
    Put<std::int32_t>(bytes, 32, -1);
    return bytes;
}

DapRecord DiscrimConfigRecord(int routineId, const dapsim::DiscrimSettings& s)
{
    std::vector<std::uint8_t> b(dapsim::DiscrimSettings::kRecordSize, 0);
    Put<double>(b, 0, s.sweepMs);
    Put<double>(b, 8, s.thresholdTimeMs);
    Put<std::int16_t>(b, 16, static_cast<std::int16_t>(s.trigger));
    Put<double>(b, 24, s.level);
    Put<double>(b, 32, s.distanceMs);
    for (std::size_t k = 0; k < 4; ++k)
    {
        const auto& d = s.displays[k];
        // Four display blocks of 104 bytes start at 40 and end at 456, where four latency blocks
        // of 24 bytes follow up to 552. Display 1 thus starts at 144 and its latency block at 480.
        const std::size_t f = 40 + 104 * k, l = 456 + 24 * k;
        Put<std::int16_t>(b, f, d.on ? 1 : 0);
        if (!d.on)
            continue;
        Put<std::int16_t>(b, f + 2, static_cast<std::int16_t>(d.triggerOut));
        for (std::size_t w = 0; w < 3; ++w)
        {
            // Each window takes 32 bytes after the display's first 8. Window 2 of display 1 is at
            // 144 + 8 + 64 = 216, with its lower limit at 232.
            const std::size_t o = f + 8 + 32 * w;
            Put<std::int16_t>(b, o, d.windows[w].enabled ? 1 : 0);
            Put<double>(b, o + 8, d.windows[w].timeMs);
            Put<double>(b, o + 16, d.windows[w].low);
            Put<double>(b, o + 24, d.windows[w].high);
        }
        Put<std::int16_t>(b, l, static_cast<std::int16_t>(d.latencyLine));
        Put<double>(b, l + 8, d.latencyMin);
        Put<double>(b, l + 16, d.latencyMax);
    }
    DapRecord r(static_cast<std::uint16_t>(routineId), DapMsg::DiscrimConfig);
    r.SetPayload(b.data(), b.size());
    return r;
}

// Sets just one display on; whatever is not set here keeps the default of DiscrimSettings.
dapsim::DiscrimSettings AcceptAll(double sweepMs, double thresholdTimeMs, int trigger, double level)
{
    dapsim::DiscrimSettings s;
    s.sweepMs = sweepMs;
    s.thresholdTimeMs = thresholdTimeMs;
    s.trigger = trigger;
    s.level = level;
    s.displays[0].on = true;
    return s;
}

std::vector<DapRecord> ReadRecords(DapHandle pipe)
{
    std::vector<DapRecord> records;
    // Stops when less than a header is waiting, so an empty pipe gives an empty list.
    while (DapInputAvail(pipe) >= static_cast<int>(DapRecord::kHeaderSize))
    {
        DapRecord r;
        if (DapBufferGet(pipe, DapRecord::kHeaderSize, r.header.data()) != DapRecord::kHeaderSize)
            break;
        // The payload length is known only once the header is read. If the payload then comes up
        // short, the record is dropped and the ones before it are returned.
        r.payload.resize(r.PayloadLength());
        if (r.PayloadLength() > 0 &&
            DapBufferGet(pipe, r.PayloadLength(), r.payload.data()) != r.PayloadLength())
            break;
        records.push_back(std::move(r));
    }
    return records;
}

// True only if the pipe took every byte.
bool WriteRecord(DapHandle pipe, const DapRecord& record)
{
    const auto bytes = record.Bytes();
    return DapBufferPut(pipe, static_cast<int>(bytes.size()), bytes.data()) == static_cast<int>(bytes.size());
}

TestBoard::TestBoard(dapsim::SimBoardOptions options) : m_clock(std::make_shared<dapsim::ManualClock>())
{
    // Replaces any clock the caller put in the options, since Advance moves m_clock and the board
    // has to follow the same one. InstallBoard makes this the board the Dap calls reach, so keep
    // one TestBoard alive at a time.
    options.clock = m_clock;
    m_board = std::make_shared<dapsim::CSimDapBoard>(options);
    dapsim::InstallBoard(m_board);
}

TestBoard::~TestBoard()
{
    dapsim::InstallBoard(nullptr);
}

// Each input channel adds 6 microseconds: two inputs give 12 microseconds per sample. Counts
// m_routines, so it is 0 before StartUp.
double TestBoard::SampleTime() const
{
    int inputs = 0;
    for (const RoutineSetup& r : m_routines)
        inputs += r.inputChannel >= 0 ? 1 : 0;
    return inputs * 6e-6;
}

std::string TestBoard::StartUp(const std::vector<RoutineSetup>& routines)
{
    // The digital I/O routine goes in front, so the caller's first routine gets id 1.
    m_routines = {{SimRoutineType::DigitalIo, -1}};
    m_routines.insert(m_routines.end(), routines.begin(), routines.end());
    const DapHandle board = DapHandleOpenA(kBoard, kDapAccessWrite);
    if (board < 1)
        return "open";
    DapReinitialize(board);
    DapHandleClose(board);
    // The board is opened afresh after the reinitialization, and the modules are loaded before the
    // script that names their routines is sent.
    const DapHandle loader = DapHandleOpenA(kBoard, kDapAccessWrite);
    for (const char* module : kModules)
        if (DapModuleLoadA(loader, "/opt/kivex/" + std::string(module), 4, 0) == 0)
            return std::string("module ") + module;
    DapHandleClose(loader);
    m_query = DapHandleOpenA(kBoard, kDapAccessQuery);
    for (const char* pipe : {"Cp2In", "Cp2Out", "$SysIn", "$SysOut"})
        if (DapComPipeCreateA(kBoard + "\\" + pipe + " ") == 0)
            return std::string("create ") + pipe;
    for (std::size_t id = 1; id < m_routines.size(); ++id)
        if (m_routines[id].inputChannel >= 0 &&
            DapComPipeCreateA(kBoard + "\\Cp" + std::to_string(id + 3) + "Out [maxsize=10000]") == 0)
            return "create routine pipe";
    m_sysOut = DapHandleOpenA(kBoard + "\\$SysOut", kDapAccessRead);
    m_sysIn = DapHandleOpenA(kBoard + "\\$SysIn", kDapAccessWrite);
    m_cp2In = DapHandleOpenA(kBoard + "\\Cp2In", kDapAccessWrite);
    m_cp2Out = DapHandleOpenA(kBoard + "\\Cp2Out", kDapAccessRead);
    // Sized for all routines, so that the id can be used as the index.
    m_routinePipes.assign(m_routines.size(), 0);
    for (std::size_t id = 1; id < m_routines.size(); ++id)
        if (m_routines[id].inputChannel >= 0)
            m_routinePipes[id] =
                DapHandleOpenA(kBoard + "\\Cp" + std::to_string(id + 3) + "Out", kDapAccessRead);
    const std::string script = m_dir / "DAPCONFIG.TXT";
    kivex_test::WriteFile(script, ScriptFor(m_routines));
    if (DapConfigA(m_sysIn, script) == 0)
        return "script";
    // The script itself does not start anything; this line does, and the Sync lets the board act
    // on it before IsStarted is asked.
    if (DapLinePutA(m_sysIn, "START") == 0)
        return "start";
    m_board->Sync();
    return m_board->IsStarted() ? "" : "not started";
}

void TestBoard::DescribeRoutines()
{
    DapRecord start(dapsim::kHubRoutineId, DapMsg::Start);
    // The count includes the digital I/O routine and must match the number of descriptions sent
    // below.
    start.SetInt(16, static_cast<int>(m_routines.size()));
    WriteRecord(m_cp2In, start);
    for (std::size_t id = 0; id < m_routines.size(); ++id)
    {
        DapRecord info(static_cast<std::uint16_t>(id), DapMsg::RoutineInfo);
        const auto payload = RoutineInfoPayload(static_cast<int>(id), m_routines[id].type,
                                                m_routines[id].inputChannel, SampleTime());
        info.SetPayload(payload.data(), payload.size());
        WriteRecord(m_cp2In, info);
    }
    m_board->Sync();
}

void TestBoard::Advance(double seconds)
{
    // The clock moves first, so that the board has the new time to catch up to.
    m_clock->Advance(seconds);
    m_board->Sync();
}

void TestBoard::Send(int routineId, DapRecord record)
{
    // The routineId argument replaces the id in the record; the caller's own record is not
    // changed, as this is a copy.
    record.SetRoutineId(static_cast<std::uint16_t>(routineId));
    WriteRecord(m_cp2In, record);
    m_board->Sync();
}

std::vector<DapRecord> TestBoard::RoutineRecords(int id)
{
    // An id outside the list throws instead of reading some other handle.
    return ReadRecords(m_routinePipes.at(static_cast<std::size_t>(id)));
}

std::vector<std::string> TestBoard::SysOutLines()
{
    std::vector<std::string> lines;
    std::string line;
    while (DapLineGetA(m_sysOut, 497, &line, 0) > 0)
        lines.push_back(line);
    return lines;
}

void TestBoard::Console(const std::string& line)
{
    DapLinePutA(m_sysIn, line);
    m_board->Sync();
}

std::int32_t TestBoard::MemFree()
{
    // Stays -1 if the query does not write a value.
    std::int32_t free = -1;
    DapHandleQueryInt32A(m_query, "DaplMemFree", &free);
    return free;
}

} // namespace dap_test
