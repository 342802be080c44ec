// CVDAP: what the rest of the program asks of the running board: line settings, text commands, board time,
// trigger requests, the hub channel and the status figures.
#include "app_core/KivexApp.h"
#include "devices/DigitalLines.h"
#include "devices/PromptLock.h"
#include "devices/VDAP.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <thread>

CRoutineCommChannel* CVDAP::GetHubChannel() const
{
    CDAPRoutineInfo* routine = m_board->FindRoutine(kDigitalIoRoutineId);
    return routine ? routine->m_channel.get() : nullptr;
}

void CVDAP::SendLineSettings()
{
    CRoutineCommChannel* channel = GetHubChannel();
    if (!m_board->m_bPipesOpen || !channel)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CKivexApp& app = KivexApp();
    // Only values the board knows reach it, whatever the settings hold.
    namespace d = digital_lines;
    std::int16_t modes[d::kLineCount];
    for (int line = 0; line < d::kLineCount; ++line)
        modes[line] = static_cast<std::int16_t>(
            app.GetSettingInt("GENERAL", platform::FormatC("Line%d", line + 1), 1, {d::kMinMode, d::kMaxMode}));
    channel->Send(routine_msg::DigitalLineSettings, modes, sizeof modes);

    MessageHeader trigger = MessageHeader::Make(routine_msg::HighFreqTrigger);
    trigger.SetInt(16, app.GetSettingInt("GENERAL", "HFTrigActive", 0) != 0 ? 1 : 0);
    trigger.SetInt(24, app.GetSettingInt("GENERAL", "HFTrigLine", 1, {d::kMinTriggerLine, d::kMaxTriggerLine}) - 1);
    trigger.SetDouble(32, app.GetSettingDouble("GENERAL", "HFTrigThresh", 5.0, {d::kMinThreshold, d::kMaxThreshold}));
    channel->SendHeader(trigger);
}

bool CVDAP::SendCommand(const std::string& text)
{
    CPromptLock lock(m_board->m_mutex, __LINE__, "VDAP");
    if (!lock.IsLocked())
        return false;
    if (!IsRunning() && text.empty())
        return true;
    if (m_board->m_sysIn.PutLine(text) == 0)
    {
        DapErrorReport(*m_client, "Error sending a command to the DAP board.");
        return false;
    }
    return true;
}

void CVDAP::RequestSoftTrigger(int line)
{
    MessageHeader header = MessageHeader::Make(routine_msg::FireBoardTrigger, kHubRoutineId);
    header.SetInt(16, line);
    m_board->WriteToHub(CMessagePair(header, nullptr));
}

double CVDAP::GetDapTime()
{
    if (!IsRunning())
        return KivexApp().GetAbsoluteTime();
    CDapBoard& board = *m_board;
    const std::int64_t request = board.SendTimeRequest();
    const double start = KivexApp().GetAbsoluteTime();
    std::optional<double> reply = board.GetTimeReply(request);
    while (!reply && KivexApp().GetAbsoluteTime() - start < 1.0)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        reply = board.GetTimeReply(request);
    }
    if (!reply)
    {
        // Its reply may still come; the board drops it then.
        KivexMessageBox("Unable to get current DAP time", MB_OK);
        return 0.0;
    }
    return std::max(*reply, 0.0);
}

void CVDAP::InitTimeBase()
{
    const double boardTime = GetDapTime();
    CKivexApp& app = KivexApp();
    m_board->m_dTimeBase = boardTime - (app.GetCurrentExperimentDoc() ? app.GetExperimentTime() : 0.0);
}

bool CVDAP::OpenHubChannel()
{
    CRoutineCommChannel* channel = GetHubChannel();
    if (!channel)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (!channel->Open(0, true))
        return false;
    // No window holds it: the live document opens it and closes it with the recording.
    channel->SetHolder("the live document");
    return true;
}

bool CVDAP::CloseHubChannel()
{
    CRoutineCommChannel* channel = GetHubChannel();
    if (!channel)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    return channel->Close();
}

double CVDAP::GetDataRate() { return m_board->TakeDataRate(); }

std::string CVDAP::GetBoardInfo()
{
    auto query = [this](const char* key) {
        std::string value;
        return m_client->QueryText(m_board->m_nQueryHandle, key, value) ? value : std::string("Error");
    };
    return "Model: " + query("DapModel") + "\n" + "Serial Number: " + query("DapSerial") + "\n" +
           "OS: " + query("DapOs") + "  Ver: " + query("DaplVersion") + "\n" +
           "Input count: " + query("DaplInputCount") + "\n" +
           "Sampling increment (ns): " + query("DaplSampleTimeMinAnalog") + "\n";
}
