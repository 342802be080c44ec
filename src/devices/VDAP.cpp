#include "devices/VDAP.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceServices.h"
#include "devices/PromptLock.h"
#include "platform/MessageBox.h"

#include <filesystem>
#include <thread>

namespace
{
const char* const kModules[] = {"DAPHUBM.DLM", "DAPDIGIOM.DLM", "DAPANINM.DLM", "DAPDISCRM.DLM", "DAPCTRLM.DLM"};
} // namespace

CVDAP::CVDAP(std::shared_ptr<IDapClient> client)
    : m_client(client ? std::move(client) : MakeDefaultDapClient()),
      m_textLines(std::make_shared<CDapBoard::TextLines>()), m_board(std::make_shared<CDapBoard>(m_client, m_textLines))
{
}

// The worker thread shares the board state, so the device may go even while a worker that failed to stop
// still runs.
CVDAP::~CVDAP()
{
    if (KivexApp().GetDapBoardStatus() == this)
        KivexApp().SetDapBoardStatus(nullptr);
}

bool CVDAP::Start()
{
    if (IsRunning())
        return true;
    // Every start begins from a fresh board state: the board is reset in step 3, and a worker of an earlier
    // start that failed to stop keeps the old one.
    m_board = std::make_shared<CDapBoard>(m_client, m_textLines);
    std::shared_ptr<CDapBoard> board = m_board;
    bool started = false;
    {
        CPromptLock lock(board->m_mutex, __LINE__, "VDAP");
        if (!lock.IsLocked())
            return false;
        std::string failedStep;
        started = RunStartSteps(failedStep);
        if (started)
        {
            SendLineSettings();
            // The About box asks the running board.
            KivexApp().SetDapBoardStatus(this);
        }
        else
            KivexMessageBox("The DAP board start up failed at step:\n\"" + failedStep + "\"", MB_OK);
    }
    // A board started during an experiment (from the preferences) joins the live document's clock at once;
    // the worker answers the time request, so the board's lock is free by now.
    if (started && KivexApp().GetCurrentExperimentDoc())
        InitTimeBase();
    return started;
}

bool CVDAP::RunStartSteps(std::string& failedStep)
{
    struct Step
    {
        const char* text;
        int percent;
        bool (CVDAP::*work)();
    };
    static const Step steps[] = {
        {"Reading the DAP Routine Configuration File...", 0, &CVDAP::BuildRoutineList},
        {"Opening the DAP board..", 10, &CVDAP::OpenBoard},
        {"Sending reinitialization command to DAP..", 20, &CVDAP::ReinitializeBoard},
        {"Loading custom commands...", 30, &CVDAP::LoadCommandModules},
        {"Reopening DAP board...", 40, &CVDAP::OpenQueryHandle},
        {"Creating pipes...", 50, &CVDAP::CreatePipes},
        {"Opening pipes...", 60, &CVDAP::OpenPipes},
        {"Emptying pipes...", 70, &CVDAP::FlushPipes},
        {"Loading the configuration script...", 80, &CVDAP::WriteConfigScript},
        {"Starting the DAP board routines...", 90, &CVDAP::SendStart},
        {"Starting the DAP thread...", 90, &CVDAP::StartWorker},
    };
    IDeviceServices* services = DeviceServices();
    std::unique_ptr<IProgressIndicator> progress =
        services ? services->CreateProgress("Starting the DAP board") : nullptr;
    for (const Step& step : steps)
    {
        if (progress)
        {
            progress->SetStatus(step.text);
            progress->SetPos(step.percent);
        }
        if (!(this->*step.work)())
        {
            failedStep = step.text;
            return false;
        }
    }
    return true;
}

bool CVDAP::OpenBoard()
{
    m_nBoardHandle = m_client->HandleOpen(kDapBoardPath, dap_access::Write);
    m_board->m_nFreeMemoryBaseline = 0;
    return m_nBoardHandle >= 1;
}

bool CVDAP::ReinitializeBoard()
{
    m_client->Reinitialize(m_nBoardHandle);
    m_client->HandleClose(m_nBoardHandle);
    m_nBoardHandle = 0;
    return true;
}

bool CVDAP::LoadCommandModules()
{
    const std::int32_t handle = m_client->HandleOpen(kDapBoardPath, dap_access::Write);
    const std::string folder = KivexApp().GetExeFolder();
    bool loaded = true;
    for (const char* module : kModules)
    {
        if (!m_client->ModuleLoad(handle, (std::filesystem::path(folder) / module).string()))
        {
            DapErrorReport(*m_client, std::string("Unable to load command from file: ") + module);
            loaded = false;
            break;
        }
    }
    if (handle > 0)
        m_client->HandleClose(handle);
    return loaded;
}

bool CVDAP::OpenQueryHandle()
{
    m_board->m_nQueryHandle = m_client->HandleOpen(kDapBoardPath, dap_access::Query);
    std::int64_t free = 0;
    m_client->QueryInt(m_board->m_nQueryHandle, "DaplMemFree", free);
    m_board->m_nFreeMemoryBaseline = free;
    return m_board->m_nQueryHandle >= 1;
}

bool CVDAP::SendStart() { return m_board->m_sysIn.PutLine("START") != 0; }

bool CVDAP::StartWorker()
{
    return StartThread([board = m_board](CDeviceThread::Control& control) {
        RunDapWorker(board, control);
    });
}

bool CVDAP::Stop()
{
    if (!StopThread())
    {
        KivexMessageBox("Unable to stop the Hub for the DAP device", MB_OK);
        return false;
    }
    if (KivexApp().GetDapBoardStatus() == this)
        KivexApp().SetDapBoardStatus(nullptr);
    return true;
}
