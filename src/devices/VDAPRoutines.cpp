// CVDAP: the routine list, the pipes and the configuration script of the start-up.
#include "devices/DapConfigScript.h"
#include "devices/DapRoutineParams.h"
#include "devices/PromptLock.h"
#include "devices/VDAP.h"
#include "platform/MessageBox.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace
{
std::uint32_t Reference(const void* object)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
}
} // namespace

bool CVDAP::BuildRoutineList()
{
    // The routine list, its channels and the offered channels are rebuilt together at every start.
    m_board->m_routines.clear();
    ClearRoutineChannels();
    ClearChannelInfos();

    std::vector<CDapRoutineParams> configs;
    LoadDAPRoutineConfigs(configs);
    if (static_cast<int>(configs.size()) + 1 > kMaxRoutines)
    {
        KivexMessageBox(platform::FormatC("Unable to use %d DAP routines: the board runs at most %d routines "
                                          "besides the digital I/O routine.",
                                          static_cast<int>(configs.size()), kMaxRoutines - 1),
                        MB_OK);
        return false;
    }
    CDapRoutineParams digitalIo;
    digitalIo.m_nType = static_cast<int>(DapRoutineType::DigitalIo);
    AddRoutine(digitalIo);
    for (const CDapRoutineParams& params : configs)
        AddRoutine(params);
    FinishRoutineRecords();
    return true;
}

void CVDAP::AddRoutine(const CDapRoutineParams& params)
{
    auto routine = std::make_unique<CDAPRoutineInfo>(m_client);
    DapRoutineRecord& record = routine->m_record;
    record.type = params.m_nType;
    switch (static_cast<DapRoutineType>(params.m_nType))
    {
    case DapRoutineType::DigitalIo: routine->m_channel = NewRoutineChannel(RoutineKind::DigitalIo); break;
    case DapRoutineType::Control:
        record.outputChannel = params.m_nChannel;
        record.bufferedOutput = static_cast<std::int16_t>(params.m_bBufferedOutput);
        routine->m_channel = NewRoutineChannel(RoutineKind::Control);
        if (record.outputChannel >= 0)
            routine->m_channel->SetChannel(
                CHostDeviceIOChannelInfo(record.outputChannel, true, false, record.bufferedOutput != 0));
        break;
    case DapRoutineType::AnalogInput:
    case DapRoutineType::Discriminator:
    {
        const bool analogInput = params.m_nType == static_cast<int>(DapRoutineType::AnalogInput);
        record.differential = static_cast<std::int16_t>(params.m_bDifferentialInput);
        record.inputChannel = params.m_nChannel;
        routine->m_channel = NewRoutineChannel(analogInput ? RoutineKind::AnalogInput : RoutineKind::Discriminator);
        // A routine set up without an input (channel -1) has no input slot and serves no hardware channel.
        if (record.inputChannel < 0)
            break;
        const CHostDeviceIOChannelInfo info(record.inputChannel, true, true, false);
        routine->m_channel->SetChannel(info);
        if (analogInput)
            AddChannelInfo(info);
        break;
    }
    }
    m_board->m_routines.push_back(std::move(routine));
}

void CVDAP::FinishRoutineRecords()
{
    const double inputSampleTime = GetInputSampleTime();
    for (std::size_t i = 0; i < m_board->m_routines.size(); ++i)
    {
        CDAPRoutineInfo& routine = *m_board->m_routines[i];
        DapRoutineRecord& record = routine.m_record;
        if (routine.HasInput())
            record.sampleTime = inputSampleTime;
        if (routine.HasBufferedOutput())
            record.outputUpdate = 100;
        if (record.type == static_cast<int>(DapRoutineType::DigitalIo))
            record.sampleTime = 0.000006;
        record.routineId = static_cast<std::int16_t>(i);
        record.pipeReference = Reference(routine.m_pipe.get());
        record.channelReference = Reference(routine.m_channel.get());
    }
    for (int line = 0; line < 8; ++line)
        AddChannelInfo(CHostDeviceIOChannelInfo(line, false, false, false));
    // The analog outputs offered are those a control routine of this configuration drives, as it drives them
    // (buffered or not): a stimulator can only find a routine on one of these.
    std::vector<CHostDeviceIOChannelInfo> outputs;
    for (const auto& routine : m_board->m_routines)
        if (routine->m_record.type == static_cast<int>(DapRoutineType::Control) && routine->m_channel &&
            routine->m_channel->HasChannel() &&
            std::find(outputs.begin(), outputs.end(), routine->m_channel->GetChannel()) == outputs.end())
            outputs.push_back(routine->m_channel->GetChannel());
    for (const CHostDeviceIOChannelInfo& output : outputs)
        AddChannelInfo(output);
    AddChannelInfo(CHostDeviceIOChannelInfo());
}

int CVDAP::CountInputRoutines() const
{
    int count = 0;
    for (const auto& routine : m_board->m_routines)
        count += routine->HasInput() ? 1 : 0;
    return count;
}

int CVDAP::CountOutputRoutines() const
{
    int count = 0;
    for (const auto& routine : m_board->m_routines)
        count += routine->HasBufferedOutput() ? 1 : 0;
    return count;
}

double CVDAP::GetOutputUpdateTime() const
{
    const int outputs = CountOutputRoutines();
    return outputs ? 100.0 / outputs : 0.0;
}

bool CVDAP::CreatePipes()
{
    CDapBoard& board = *m_board;
    CPromptLock lock(board.m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return false;
    if (board.m_bPipesOpen)
        KVX_INTERNAL_ERROR();
    if (!board.m_cp2In.Create("Cp2In", "") || !board.m_cp2Out.Create("Cp2Out", "") ||
        !board.m_sysIn.Create("$SysIn", "") || !board.m_sysOut.Create("$SysOut", ""))
        return false;
    for (const auto& routine : board.m_routines)
    {
        if (routine->HasInput() &&
            !routine->m_pipe->Create(platform::FormatC("Cp%dOut", routine->GetId() + 3), "[maxsize=10000]"))
            return false;
    }
    return true;
}

bool CVDAP::OpenPipes()
{
    CDapBoard& board = *m_board;
    CPromptLock lock(board.m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return false;
    if (board.m_bPipesOpen)
        KVX_INTERNAL_ERROR();
    bool opened = board.m_sysOut.Open(dap_access::Read);
    opened = opened && board.m_sysIn.Open(dap_access::Write);
    const bool hubIn = board.m_cp2In.Open(dap_access::Write);
    opened = hubIn && board.m_cp2Out.Open(dap_access::Read) && opened;
    for (const auto& routine : board.m_routines)
    {
        if (routine->HasInput())
            opened = routine->m_pipe->Open(dap_access::Read) && opened;
    }
    board.m_bPipesOpen = opened;
    return opened;
}

bool CVDAP::FlushPipes()
{
    CDapBoard& board = *m_board;
    CPromptLock lock(board.m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return false;
    if (!board.m_bPipesOpen)
        return true;
    bool flushed = board.m_sysOut.Flush() && board.m_cp2Out.Flush();
    for (const auto& routine : board.m_routines)
        flushed = routine->m_pipe->Flush() && flushed;
    return flushed;
}

bool CVDAP::WriteConfigScript()
{
    CPromptLock lock(m_board->m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const bool useDigitalExpansion = KivexApp().GetSettingInt("GENERAL", "UseDigExp", 1) != 0;
    const std::string script = BuildDapConfigScript(m_board->m_routines, useDigitalExpansion, local);

    const std::filesystem::path folder = std::filesystem::path(KivexApp().GetInstallFolder()) / "Settings";
    const std::string path = (folder / "DAPCONFIG.TXT").string();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Writing the file is the system's work, not the board's: its reason is the one to show.
    std::string reason;
    if (!platform::WriteFileAtomically(path, script, &reason))
    {
        KivexMessageBox(
            platform::FormatC("Error creating DAP configuration file: %s.", platform::PathToText(path).c_str()) +
                "\nDAP Message: " + reason,
            MB_OK);
        return false;
    }
    if (!m_client->Config(m_board->m_sysIn.GetHandle(), path))
    {
        DapErrorReport(*m_client,
                       platform::FormatC("Error loading %s to DAP board.", platform::PathToText(path).c_str()));
        return false;
    }
    return true;
}
