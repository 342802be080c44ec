// The exploration test: the whole program (as kivex runs it) on the simulated DAP board, NI box and PeakTech
// supply, driven by seeded random user actions for a bounded time, and ended with File > Exit while tool windows
// are open. It fails on a crash, a hang (no event processed for 10 s), an internal-error report, a sanitizer
// report, or a program that outlives its Exit, and then prints its seed and last actions; the whole log of a
// failed run stays in a file named after its seed (Supervisor.h).
//   kivex_explorer [--seed N | --seeds N,M,...] [--seconds S] [--reach-all]
//   (or KIVEX_EXPLORE_SEED, KIVEX_EXPLORE_SECONDS; seed 13 and 60 s by default; KIVEX_EXPLORE_LOGS: the folder of
//   the logs). Several seeds run one after the other; --reach-all fails them when a window, command or situation
//   of Reach.cpp's list came in none of them. Each run reports what it reached.
// Meanwhile a thread stores into the live document (LiveStorer.h), and a read of live data outside the store's
// lock fails the run at once, as does a hold of the store's lock over the tests' bound of processor time
// (HoldCheck.h), with the stack of its release.
// The same seed makes the same choices; device threads and timers still make each run a little different.
#include "ActionLog.h"
#include "ExploreFiles.h"
#include "Explorer.h"
#include "KivexRun.h"
#include "LiveStorer.h"
#include "NameChecks.h"
#include "RandomAnswers.h"
#include "Supervisor.h"

#include "HoldCheck.h"

#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "devices/DapRoutineParams.h"
#include "platform/MessageBox.h"
#include "platform/serial/PeakTechPeer.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(KIVEX_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
constexpr std::int64_t kHangMs = 10000;
// After the event loop ends, the program's own shut-down (devices stopping, files closing) must end within this.
constexpr std::int64_t kShutdownMs = 60000;

std::atomic<std::int64_t> g_heartbeat{0}; // 0: not watched
std::atomic<std::int64_t> g_exitDeadline{0};
pthread_t g_uiThread;

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PrintBacktrace()
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

[[noreturn]] void Fail(const std::string& why)
{
    ExplorationLog().PrintFailure(why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

extern "C" void OnCrash(int signal)
{
    char why[64];
    std::snprintf(why, sizeof why, "a crash (signal %d: %s)", signal, strsignal(signal));
    ExplorationLog().PrintFailure(why);
    PrintBacktrace();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The watchdog asks the UI thread for its stack this way when it hangs.
extern "C" void OnStackRequest(int) { PrintBacktrace(); }

void InstallCrashReports()
{
    std::signal(SIGABRT, OnCrash);
#if defined(KIVEX_SANITIZED)
    // The sanitizers report faults and leaks themselves and then call this on the way out.
    __sanitizer_set_death_callback([] { ExplorationLog().PrintFailure("a sanitizer report (above)"); });
#else
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, OnCrash);
#endif
    std::signal(SIGUSR2, OnStackRequest);
}

void Watch(const std::atomic<bool>& done)
{
    while (!done)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::int64_t beat = g_heartbeat;
        const std::int64_t deadline = g_exitDeadline;
        const char* why = nullptr;
        if (beat != 0 && NowMs() - beat > kHangMs)
            why = "a hang: the user interface processed no event for 10 s; its stack follows";
        else if (deadline != 0 && NowMs() > deadline)
            why = "a hang: the program did not end within a minute of its event loop; the UI thread's stack follows";
        if (!why || done)
            continue;
        ExplorationLog().PrintFailure(why);
        pthread_kill(g_uiThread, SIGUSR2);
        // Time for the stack, and for a sanitizer report the UI thread may be writing, to come out.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(3);
    }
}

struct Arguments
{
    // A fixed seed by default, so that the run in the test suite is repeatable; other seeds by argument.
    std::vector<std::uint64_t> seeds{13};
    double seconds = 60.0;
    bool reachAll = false;
};

std::vector<std::uint64_t> ParseSeeds(const char* text)
{
    std::vector<std::uint64_t> seeds;
    for (char* end = nullptr; *text; text = *end ? end + 1 : end)
    {
        seeds.push_back(std::strtoull(text, &end, 10));
        if (end == text)
            break;
    }
    return seeds.empty() ? std::vector<std::uint64_t>{13} : seeds;
}

Arguments ParseArguments(int argc, char** argv)
{
    Arguments arguments;
    if (const char* seed = std::getenv("KIVEX_EXPLORE_SEED"); seed && *seed)
        arguments.seeds = ParseSeeds(seed);
    if (const char* seconds = std::getenv("KIVEX_EXPLORE_SECONDS"); seconds && *seconds)
        arguments.seconds = std::strtod(seconds, nullptr);
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--reach-all") == 0)
            arguments.reachAll = true;
        else if (i + 1 >= argc)
            break;
        else if (std::strcmp(argv[i], "--seed") == 0 || std::strcmp(argv[i], "--seeds") == 0)
            arguments.seeds = ParseSeeds(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            arguments.seconds = std::strtod(argv[++i], nullptr);
    }
    return arguments;
}

// A private install folder, settings store, runtime folder and documents' folder, as a new user's machine has
// them, under a name outside ASCII (as a home such as /home/jürgen has it). The program runs in a folder beside
// them, where it has no business writing.
std::filesystem::path MakeFolders()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kivex-explore-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail("no temporary folder");
    const std::filesystem::path root = pattern;
    const std::filesystem::path folders = root / kExplorationFolder;
    for (const char* sub : {"home", "config", "run", "files"})
        std::filesystem::create_directories(folders / sub);
    std::filesystem::permissions(folders / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::current_path(root / "elsewhere");
    setenv("KIVEX_HOME", (folders / "home").c_str(), 1);
    setenv("KIVEX_CONFIG_DIR", (folders / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folders / "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return root;
}

// The rig a user sets up in the preferences: the DAP board with a discriminator and a control routine, the NI
// box with a pulse-train stimulator, a stimulator on the board's control routine that runs profiles, and the
// PeakTech supply.
void ConfigureRig(CKivexApp& app)
{
    app.WriteSettingInt("GENERAL", "UseDap", 1);
    app.WriteSettingInt("GENERAL", "UseNIDAQ", 1);
    app.WriteSettingInt("GENERAL", "UsePeakTech", 1);
    // Autosave every minute, the shortest Tools > Preferences allows, so that it comes within a run.
    app.WriteSettingInt("GENERAL", "Enable Autosave", 1);
    app.WriteSettingInt("GENERAL", "Autosave Period", 1);
    CDapRoutineParams discriminator;
    discriminator.m_nType = static_cast<int>(DapRoutineType::Discriminator);
    discriminator.m_nChannel = 0;
    discriminator.m_bBufferedOutput = 0;
    discriminator.m_bDifferentialInput = 0;
    CDapRoutineParams control = discriminator;
    control.m_nType = static_cast<int>(DapRoutineType::Control);
    control.m_bBufferedOutput = 1;
    SaveDAPRoutineConfigs({discriminator, control});

    const CToolIdentity pulses{"Pulses", static_cast<int>(ToolType::PulseStimulator), 2, 0};
    // The DAP board's control routine runs profiles (with their rating modules) in a stimulator window.
    const CToolIdentity stimulator{"Stimulator", static_cast<int>(ToolType::GenericStimulator), 1, 1};
    SaveToolList({pulses, stimulator});
    app.WriteSettingString(stimulator.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    const std::string section = pulses.GetKey();
    app.WriteSettingString(section, "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(section, "AnalogInput", "Analog Input 2 (buffered)");
    app.WriteSettingDouble(section, "ControlRate", 1000);
    app.WriteSettingDouble(section, "SampleRate", 10000);
    app.WriteSettingInt(section, "ProgStim", 1);
}

// Every window of the program closes with it: one still shown once its event loop has ended outlived the main
// frame.
void CheckEveryWindowClosed()
{
    std::string open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            open += std::string(open.empty() ? "" : ", ") + window->metaObject()->className() + " \"" +
                    window->windowTitle().toStdString() + "\"";
    if (!open.empty())
        Fail("windows outlived the main frame's close: " + open);
}

// The log file the supervisor made for this run.
void OpenLogFile()
{
    const char* path = std::getenv(kExploreLogVariable);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        Fail(std::string("the log file cannot be written: ") + path);
    ExplorationLog().SetFile(fd, path);
}

int InternalErrorCount()
{
    CKivexApp app;
    return app.GetSettingInt("Debug", "Number", 0);
}

// The program's internal-error log, into the run's output: the temporary folder that holds it is not kept by CI.
void PrintInternalErrorLog(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        std::ifstream file(entry.path());
        std::fprintf(stderr, "==== %s:\n%s\n", entry.path().c_str(),
                     std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()).c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = ParseArguments(argc, argv);
    if (!std::getenv(kExploreLogVariable))
        return SuperviseExplorations(argv[0], arguments.seeds, arguments.seconds, arguments.reachAll);
    const std::uint64_t seed = arguments.seeds.front();
    ExplorationLog().SetRun(seed, arguments.seconds);
    OpenLogFile();
    std::fprintf(stderr, "Exploring the program for %.0f s with seed %llu\n", arguments.seconds,
                 static_cast<unsigned long long>(seed));
    InstallCrashReports();
    kivex_test::HoldCheck& holds = kivex_test::InstallHoldCheck([](const std::string& report) { Fail(report); });
    g_uiThread = pthread_self();

    const std::filesystem::path root = MakeFolders();
    const std::filesystem::path folders = root / kExplorationFolder;
    serialsim::CPeakTechPeer supply;
    if (!supply.IsReady())
        Fail("no pseudo-terminal for the simulated supply");
    setenv("KIVEX_SERIAL_COM1", supply.GetPath().c_str(), 1);
    {
        // The settings and the install folder the program will find, before it starts.
        CKivexApp app;
        ConfigureRig(app);
        WriteExplorationFiles(folders / "files");
    }
    const std::set<std::string> explorationFiles = FilesIn(folders / "files");
    std::set<std::string> givenFiles;

    std::atomic<bool> done{false};
    std::thread watchdog(Watch, std::cref(done));
    CRandomAnswers answers(seed + 1, ExplorationLog());
    CExplorer* explorer = nullptr;
    std::unique_ptr<CLiveStorer> storer;
    char* programArgv[] = {argv[0], nullptr};
    const int result = RunKivex(1, programArgv, [&] {
        answers.SetRealBoxes(platform::SetMessageBoxBackend(&answers));
        CExplorer::Options options;
        options.seed = seed;
        options.seconds = arguments.seconds;
        options.folder = (folders / "files").string();
        options.given = &givenFiles;
        options.heartbeat = &g_heartbeat;
        options.boxes = &answers;
        options.fail = [](const std::string& why) { Fail(why); };
        explorer = new CExplorer(options, ExplorationLog());
        explorer->setParent(QApplication::instance());
        // The storing starts with the program's event loop, once its live document exists, and ends before the
        // program deletes its storage shortcuts.
        QTimer::singleShot(0, [&storer] { storer = std::make_unique<CLiveStorer>(); });
        QObject::connect(QApplication::instance(), &QCoreApplication::aboutToQuit, [&storer, &explorer] {
            if (storer)
                storer->Stop();
            explorer->ReportReach();
            g_heartbeat = 0;
            g_exitDeadline = NowMs() + kShutdownMs;
            CheckEveryWindowClosed();
        });
    });
    const std::uint64_t actions = ExplorationLog().Count();
    const std::uint64_t stored = storer ? storer->Stored() : 0;
    const double longestStoreMs = storer ? storer->LongestStoreMs() : 0.0;
    const std::uint64_t failedStores = storer ? storer->FailedStores() : 0;
    storer.reset();
    done = true;
    watchdog.join();
    if (result != 0)
        Fail("the program ended with exit code " + std::to_string(result));
    if (const int errors = InternalErrorCount())
    {
        PrintInternalErrorLog(folders / "home" / "Log");
        Fail("internal-error reports: " + std::to_string(errors) + " (the log above)");
    }
    // No command may hold the recording up: the hold check failed any hold over a piece of work at once, and no
    // store may give up. How long a store waited is the loaded machine's figure as much as the program's: printed.
    if (failedStores > 0)
        Fail(std::to_string(failedStores) + " stores into the live document gave up waiting for its lock");
    std::string misnamed;
    for (const std::string& file : StrayFiles(root, folders / "files", explorationFiles, givenFiles))
        misnamed += "\n  " + file;
    for (const std::string& box : answers.GarbledBoxes())
        misnamed += "\n  a message box: " + box;
    if (!misnamed.empty())
        Fail("files written elsewhere or under other names than the ones given, or messages that name them so:" +
             misnamed);
    // A program that ends before its event loop runs (its start-up refused) explored nothing.
    if (actions == 0)
        Fail("the program ended before the exploration began");
    std::fprintf(stderr,
                 "Explored for %.0f s with seed %llu: %llu actions (%.1f a second), %llu elements stored into the live "
                 "document meanwhile (the longest store %.0f ms; the longest hold of the store's lock %.1f ms of "
                 "processor time), no fault\n",
                 arguments.seconds, static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(actions), static_cast<double>(actions) / arguments.seconds,
                 static_cast<unsigned long long>(stored), longestStoreMs,
                 static_cast<double>(holds.TakeLongest().count()) / 1e6);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
