/*
 * Runs the exploration once per seed, each in a child process started from the same executable,
 * and turns the results into one exit status. A child's stdout and stderr come through a pipe and
 * are copied to the supervisor's stderr and to a log, which is removed when the run succeeds. The
 * runs share one temporary file, whose path each child gets through its environment; the goal
 * names read from it at the end show what none of them reached.
 */
#include "Supervisor.h"

#include "Reach.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The child's own watchdog ends a hang within seconds; this is for a child that cannot even do that.
constexpr double kBeyondTheChildsLimitsSeconds = 240.0;

// "<folder>/explore-seed<seed>-<date>-<time>-<pid>.log" in KIVEX_EXPLORE_LOGS, else in the working folder's
// "explore-logs".
std::string LogPath(std::uint64_t seed)
{
    const char* folder = std::getenv("KIVEX_EXPLORE_LOGS");
    // A variable that is set but empty counts as unset.
    const std::filesystem::path dir = folder && *folder ? folder : "explore-logs";
    std::error_code ignored;
    // An error here is left to show up when the log file fails to open.
    std::filesystem::create_directories(dir, ignored);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    char name[128];
    std::snprintf(name, sizeof name, "explore-seed%llu-%s-%d.log", static_cast<unsigned long long>(seed), stamp,
                  static_cast<int>(getpid()));
    return std::filesystem::absolute(dir / name).string();
}

// Goes on after a short write or an interruption; any other failure drops the rest of the chunk. A
// size of -1, as an interrupted read leaves it, writes nothing.
void WriteAll(int fd, const char* data, ssize_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= written;
    }
}

// Copies the child's output to stderr and the log until the child closes it, ending the child once the
// deadline has passed (first with SIGABRT, for its stack, then for good).
void CopyOutput(int from, int log, pid_t child, double limitSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    bool aborted = false;
    char buffer[8192];
    for (;;)
    {
        pollfd watched{from, POLLIN, 0};
        // Returns after a second at the latest, so the deadline is checked even while the child
        // prints nothing.
        const int ready = poll(&watched, 1, 1000);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0)
        {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR))
                return;
            WriteAll(STDERR_FILENO, buffer, n);
            WriteAll(log, buffer, n);
        }
        if (std::chrono::steady_clock::now() < deadline)
            continue;
        const char* text = aborted ? "\n==== The exploration did not end after SIGABRT: killed\n"
                                   : "\n==== The exploration outlived every limit of its own: SIGABRT\n";
        WriteAll(STDERR_FILENO, text, static_cast<ssize_t>(std::char_traits<char>::length(text)));
        WriteAll(log, text, static_cast<ssize_t>(std::char_traits<char>::length(text)));
        kill(child, aborted ? SIGKILL : SIGABRT);
        aborted = true;
    }
}
} // namespace

namespace
{
int SuperviseExploration(const char* program, std::uint64_t seed, double seconds, const std::string& reachFile)
{
    const std::string path = LogPath(seed);
    const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    int output[2];
    if (log < 0 || pipe2(output, O_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "No log file %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::string seedText = std::to_string(seed);
    std::string secondsText = std::to_string(seconds);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
    {
        // The pipe's own descriptors close on exec but the copies made by dup2 do not, so the new
        // program holds the pipe only as its stdout and stderr.
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        setenv(kExploreLogVariable, path.c_str(), 1);
        setenv(kReachVariable, reachFile.c_str(), 1);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>("--seed"), seedText.data(),
                        const_cast<char*>("--seconds"), secondsText.data(), nullptr};
        // Starts the running binary itself; program serves only as the child's argv[0].
        execv("/proc/self/exe", argv);
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 comes back as a failed run.
        _exit(127);
    }
    // While the parent kept this write end open, read would never report the end of the child's
    // output.
    close(output[1]);
    // A run asked to take 60 s is aborted after 300 s.
    CopyOutput(output[0], log, child, seconds + kBeyondTheChildsLimitsSeconds);
    close(output[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    close(log);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        std::remove(path.c_str());
        return 0;
    }
    std::fprintf(stderr, "==== The exploration with seed %llu failed; its whole log: %s\n",
                 static_cast<unsigned long long>(seed), path.c_str());
    // A child ended by a signal gives 128 plus its number: 134 for SIGABRT (6), 137 for SIGKILL
    // (9).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The goals no run reached, by the names the runs wrote.
std::vector<std::string> Unreached(const std::string& reachFile)
{
    // Goals reached in several runs collapse into one entry, and an empty file leaves every goal
    // unreached.
    std::set<std::string> reached;
    std::ifstream in(reachFile);
    for (std::string line; std::getline(in, line);)
        reached.insert(line);
    std::vector<std::string> unreached;
    for (const CReach::Goal& goal : CReach::Goals())
        if (!reached.contains(goal.name))
            unreached.emplace_back(goal.name);
    return unreached;
}
} // namespace

int SuperviseExplorations(const char* program, const std::vector<std::uint64_t>& seeds, double seconds,
                          bool requireReach)
{
    std::string reachFile = (std::filesystem::temp_directory_path() / "kivex-reach-XXXXXX").string();
    // Overwrites the X's in reachFile with a unique name. The children are given the path, so the
    // descriptor is closed at once.
    const int fd = mkstemp(reachFile.data());
    if (fd < 0)
        return 1;
    close(fd);
    int result = 0;
    // A failure does not stop the remaining seeds, and the first nonzero status is the one kept:
    // runs ending in 0, 134 and 1 give 134.
    for (std::uint64_t seed : seeds)
        if (const int status = SuperviseExploration(program, seed, seconds, reachFile); status != 0 && result == 0)
            result = status;
    const std::vector<std::string> unreached = Unreached(reachFile);
    std::remove(reachFile.c_str());
    std::string list;
    for (const std::string& name : unreached)
        list += "\n  " + name;
    std::fprintf(stderr, "==== The %zu run(s) together reached %zu of the %zu goals%s%s\n", seeds.size(),
                 CReach::Goals().size() - unreached.size(), CReach::Goals().size(),
                 unreached.empty() ? "" : "; not reached:", list.c_str());
    // Missing goals fail the whole only when every run succeeded, so a failed run's own status is
    // not replaced by 1.
    if (result == 0 && requireReach && !unreached.empty())
    {
        std::fprintf(stderr, "==== Exploration failed: goals reached in none of the runs (above)\n");
        result = 1;
    }
    return result;
}
