// Mutated files on every reader of run data the user can open or import: experiment files of the current version
// and of an older one, and waveforms from comma-separated text. Each input either opens or is refused with a
// message; what opens holds only numbers a recording has, runs through every analysis of run data (envelope,
// peaks, energy windows, template matching, latency tracks and their alignment, the latency-track search, sample
// lookup, export) and saves and reopens whole. Inputs run in a child process under a memory ceiling
// (RLIMIT_AS) and a time ceiling, so that a crash, an allocation over the ceiling or a hang is a finding with
// the input that caused it, not the end of the test.
#include "OlderFixtures.h"
#include "RunDataTestSupport.h"
#include "discrimination/LatencyTrackSearch.h"
#include "run_data/ExperimentFile.h"
#include "run_data/LatencyDescriptor.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/WaveformImport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <sstream>

namespace
{
using kivex_test::RunDataEnvironment;

enum class Reader
{
    Experiment,
    WaveformCSV,
};

struct Input
{
    Reader reader;
    std::string bytes;
    std::string how; // the seed and the mutation, for the report
};

// What the program accepts from a document it opened: anything else opened silently wrong.
bool HoldsOnlyRecordableNumbers(const CV7RunData& runData)
{
    bool sound = true;
    runData.GetStore().ForEachElement([&sound](const CStreamElement& element) {
        const auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9; };
        if (const CWaveformElement* w = AsWaveform(&element))
        {
            for (int i = 0; i < w->GetCount(); ++i)
                sound = sound && std::isfinite(w->GetSamples()[i]);
            for (double t : w->GetStoredTimes())
                sound = sound && finite(t);
            if (w->GetPeriodType() == PT_FIXED && w->GetCount() > 1)
                sound = sound && w->GetPeriod() > 0.0 && finite(w->GetPeriod()) &&
                        finite(w->GetStartTime() + w->GetCount() * w->GetPeriod());
        }
        else
            sound = sound && finite(element.GetStartTime()) &&
                    finite(static_cast<const CTextElement&>(element).GetStoredEndTime());
    });
    return sound;
}

std::vector<CV7Substream*> Substreams(CV7Folder& folder)
{
    std::vector<CV7Substream*> found;
    for (CV7TreeNode* child : folder.GetChildren())
    {
        if (child->IsSubstream())
            found.push_back(static_cast<CV7Substream*>(child));
        else
            for (CV7Substream* inner : Substreams(static_cast<CV7Folder&>(*child)))
                found.push_back(inner);
    }
    return found;
}

// Every analysis of one waveform at its own times, or (far) at times far from it.
void AnalyseWaveform(const CWaveformElement& w, bool far)
{
    w.GetMax();
    w.GetNorm();
    if (w.GetCount() == 0 || !w.IsFixedPeriod())
        return;
    std::vector<int> peaks;
    w.FindEnvelopePeaks(peaks, 0.1);
    w.EnvelopeAtFraction(0.5);
    const double start = w.GetStartTime();
    const std::vector<double> times =
        far ? std::vector<double>{start + 2.2e5, start - 2.2e5} : std::vector<double>{start, start + 0.004, w.GetEndTime()};
    for (double t : times)
    {
        double energy = 0.0, time = t;
        w.FindMaxEnergyWindow(t - 0.003, t + 0.003, 0.0015, energy, time);
        const float templ[3] = {1.0f, -1.0f, 0.5f};
        if (t - 0.003 >= 0.0)
            w.FindBestTemplateMatch(t - 0.003, t + 0.003, templ, 3, energy, time);
        w.ValueAtTime(t);
    }
    std::string out;
    w.ExportColumn(out, true, start, start + 0.01);
    w.ExportColumn(out, false, start, w.GetEndTime());
}

// The analyses of a waveform substream: its waveforms' and statistics at their own times, or (far) at times far
// from them, with a latency track on it aligned every way and the track search.
void AnalyseSubstream(CV7RunData& runData, CV7Substream& main, bool far)
{
    const int count = std::min(main.GetElementCount(), 50);
    for (int i = 0; i < count; ++i)
        if (const CWaveformElement* w = AsWaveform(main.GetElement(i)))
            AnalyseWaveform(*w, far);
    std::mt19937 random(1);
    if (!far)
    {
        main.GetAverageWaveform();
        double mean = 0.0, sd = 0.0;
        main.SampleNoiseStatistics(20, random, mean, sd);
        CLatencyTrackSearch search(random);
        if (search.Prepare(&main, 3, 1.5) == PrepareResult::Ok)
        {
            search.IndexTrackCandidates();
            CLatencyTrack found;
            search.TraceTrack(0, 0.004, found, {}, false, true);
        }
        return;
    }
    CV7Substream* track = runData.GetRootFolder().AddSubstream(3, 1, "Mutation Track " + main.GetName());
    if (!track)
        return;
    std::vector<CLatencyDescriptor> points;
    for (int i = 0; i < count; ++i)
        points.push_back({i, i % 3 == 2 ? 2.2e5 : 0.004, -1.0});
    track->BuildLatencyTrack(points, main);
    CV7DisplaySettings settings = track->GetDisplaySettings();
    settings.m_nPlotType = PLOT_LATENCY;
    settings.m_nLatencyRefID = main.GetNodeID();
    track->SetDisplaySettings(settings, 0);
    for (int method = 1; method <= 4; ++method)
        track->AlignTrack(method, main);
}

// Opens or imports the input; false when it was refused (with its message).
bool Read(const Input& input, CV7RunData& runData, RunDataEnvironment& env, bool& refusedSilently)
{
    env.boxes.Clear();
    if (input.reader == Reader::Experiment)
    {
        ExperimentTexts texts;
        std::string error;
        if (LoadExperimentImage(input.bytes, "mutant.kvx", runData, texts, error))
            return true;
        refusedSilently = error.empty() || runData.GetStore().GetCount() != 0;
        return false;
    }
    CV7Substream* target = runData.GetRootFolder().AddSubstream(2, 1, "Imported");
    std::istringstream file(input.bytes);
    const int imported = ImportWaveformsCSV(*target, file, nullptr);
    return imported > 0;
}

// The child's verdict on one input: "" when it opened soundly, "refused" when it was refused with a message.
std::string Exercise(const Input& input, const std::filesystem::path& scratch)
{
    RunDataEnvironment env;
    env.boxes.Answer(IDNO);
    CV7RunData runData("Root Folder");
    bool refusedSilently = false;
    if (!Read(input, runData, env, refusedSilently))
        return refusedSilently ? "refused without a message" : "refused";
    if (!HoldsOnlyRecordableNumbers(runData))
        return "opened with numbers no recording has";
    ExperimentTexts texts;
    std::string error;
    if (!SaveExperimentFile(scratch, runData, texts, nullptr, error))
        return "opened but does not save: " + error;
    const int saved = runData.GetStore().GetCount();
    // Everything at the data's own times first, then far from them.
    const std::vector<CV7Substream*> substreams = Substreams(runData.GetRootFolder());
    for (bool far : {false, true})
        for (CV7Substream* substream : substreams)
            if (substream->GetKind() == kWaveformKind)
                AnalyseSubstream(runData, *substream, far);
    CV7RunData reopened("Root Folder");
    ExperimentTexts again;
    if (!LoadExperimentFile(scratch, reopened, again, error) ||
        reopened.GetStore().GetCount() != saved)
        return "saved but does not reopen whole: " + error;
    return "";
}

// ---- the seeds, made by the program's own writers

std::string SavedDocument(const std::filesystem::path& scratch)
{
    RunDataEnvironment env;
    CV7RunData runData("Live Data");
    CV7Substream* spikes = runData.GetRootFolder().AddSubstream(2, 0, "Spikes");
    for (int i = 0; i < 5; ++i)
    {
        std::vector<float> samples(40, 0.1f);
        for (int k = 15; k <= 25; ++k)
            samples[k] = static_cast<float>(std::abs(k - 20) - 6);
        spikes->AddElementID(kivex_test::StoreWave(runData, 1.0 + i, 1e-4, samples), 0, 0);
    }
    auto points = std::make_unique<CWaveformElement>();
    points->BeginPoints(1.0f, 0.5, -1.0, -1);
    points->AppendPoint(2.0f, 0.6);
    points->AppendPoint(3.0f, 0.9);
    CV7Substream* ratings = runData.GetRootFolder().AddSubstream(2, 0, "Ratings");
    ratings->AddElementID(kivex_test::Store(runData, std::move(points)), 0, 0);
    CV7Substream* track = runData.GetRootFolder().AddSubstream(3, 0, "Latency");
    track->BuildLatencyTrack({{0, 0.002, -1.0}, {1, 0.0021, -1.0}, {2, 0.0019, -1.0}}, *spikes);
    CV7Substream* events = runData.GetRootFolder().AddSubstream(3, 0, "Events");
    events->AddElementID(kivex_test::StoreText(runData, 2.5, "mark"), 0, 0);
    ExperimentTexts texts;
    std::string error;
    EXPECT_TRUE(SaveExperimentFile(scratch, runData, texts, nullptr, error)) << error;
    std::ifstream file(scratch, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string OlderRunFile()
{
    using older_test::Bytes;
    older_test::RunFileV3Blocks blocks;
    blocks.runID = std::string(40, 'R');
    blocks.spikeIndex = Bytes()
                            .Double(1e-4)
                            .Append(older_test::SpikeRecord(2.0, 7.5, 2, 0, 6))
                            .Append(older_test::SpikeRecord(1.0, -1.0, 1, 8, 1));
    blocks.spikeWaveforms = older_test::FloatBytes({1.0f, 2.0f, 3.0f});
    Bytes temperature;
    temperature.Int(0).Double(0.0).Double(0.3).Int(0).Int(4).Int(0);
    temperature.Int(0).Double(3.0).Double(3.0).Int(1).Int(1).Int(16);
    blocks.temperatureIndex = temperature;
    blocks.temperatureWaveforms = older_test::FloatBytes({30, 31, 32, 33, 34});
    return older_test::RunFileV3(blocks);
}

const char* const kCSVSeed = "1,1.0001,1.0002,1.0003,1.0004,1.0005\n0,1,-5,4,0,0.5\n"
                             "13.1, 15.7, 17.9\n55, 57.1, 56.3\n2,2.0001\n0.25,0.5\n";

// ---- mutations, from a fixed seed

// Besides numbers that are none: periods whose envelope would take gigabytes (1000 s) or more steps than an int
// holds (1e5 s), and times far beyond a recording's.
const double kSpecialDoubles[] = {std::nan(""), INFINITY, -INFINITY, 1e308, -1e308, 1e-300, 1e3, 1e5, 2.2e5, 2.15e9,
                                  -1.0, 0.0, 1e-4, 1e7, 3e38};
const std::int32_t kSpecialInts[] = {0, -1, 1, 2, 3, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000), 1000000, 255};
const char* const kSpecialNumbers[] = {"nan", "inf", "-inf", "1e308", "-1e308", "1e-300", "200000", "2.2e5",
                                       "1e-9", "0", "1e39", "1e7", "-5"};

template <typename T>
void Overwrite(std::string& bytes, std::size_t at, T value)
{
    if (at + sizeof value <= bytes.size())
        std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The offsets of the seed's times and periods: doubles of a size a recording's have.
std::vector<std::size_t> DoubleFields(const std::string& bytes)
{
    std::vector<std::size_t> fields;
    for (std::size_t at = 0; at + sizeof(double) <= bytes.size(); ++at)
    {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        if (std::fabs(v) >= 1e-5 && std::fabs(v) <= 1e4)
            fields.push_back(at);
    }
    return fields;
}

std::string MutateBinary(std::string bytes, const std::vector<std::size_t>& fields, std::mt19937& random,
                         std::string& how)
{
    if (bytes.empty())
        return bytes;
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::size_t at = pick(bytes.size());
    switch (random() % 6)
    {
    case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8)));
        how = "bit flip at " + std::to_string(at);
        break;
    case 1:
    case 2:
    {
        // Half of them on a time or period of the seed.
        if (!fields.empty() && random() % 2 == 0)
            at = fields[pick(fields.size())];
        const double value = kSpecialDoubles[pick(std::size(kSpecialDoubles))];
        Overwrite(bytes, at, value);
        how = "double " + std::to_string(value) + " at " + std::to_string(at);
        break;
    }
    case 3:
    {
        const float value = static_cast<float>(kSpecialDoubles[pick(std::size(kSpecialDoubles))]);
        Overwrite(bytes, at, value);
        how = "float " + std::to_string(value) + " at " + std::to_string(at);
        break;
    }
    case 4:
        Overwrite(bytes, at, kSpecialInts[pick(std::size(kSpecialInts))]);
        how = "int32 at " + std::to_string(at);
        break;
    default:
        bytes.resize(at);
        how = "cut at " + std::to_string(at);
        break;
    }
    return bytes;
}

std::string MutateText(std::string text, std::mt19937& random, std::string& how)
{
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The numbers' places: a mutation puts a special number in place of one, or damages the text around it.
    std::vector<std::pair<std::size_t, std::size_t>> numbers;
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t begin = text.find_first_not_of(", \n", i);
        if (begin == std::string::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(", \n", begin), text.size());
        numbers.emplace_back(begin, end - begin);
        i = end;
    }
    const std::size_t choice = random() % 4;
    if (choice <= 1 && !numbers.empty())
    {
        const auto [begin, length] = numbers[pick(numbers.size())];
        const char* special = kSpecialNumbers[pick(std::size(kSpecialNumbers))];
        text.replace(begin, length, special);
        how = std::string("number ") + special + " at " + std::to_string(begin);
    }
    else if (choice == 2 && !text.empty())
    {
        const std::size_t at = pick(text.size());
        text.erase(at, 1);
        how = "character removed at " + std::to_string(at);
    }
    else
    {
        const std::size_t at = pick(text.size() + 1);
        text.resize(at);
        how = "cut at " + std::to_string(at);
    }
    return text;
}

std::vector<Input> MakeInputs(const std::filesystem::path& scratch)
{
    struct Seed
    {
        Reader reader;
        std::string name, bytes;
        int mutants;
    };
    const Seed seeds[] = {
        {Reader::Experiment, "current .kvx", SavedDocument(scratch), 2000},
        {Reader::Experiment, "version 3 run file", OlderRunFile(), 700},
        {Reader::WaveformCSV, "CSV waveforms", kCSVSeed, 1300},
    };
    std::vector<Input> inputs;
    std::mt19937 random(20261218);
    for (const Seed& seed : seeds)
    {
        const std::vector<std::size_t> fields = DoubleFields(seed.bytes);
        inputs.push_back({seed.reader, seed.bytes, seed.name + " as written"});
        for (int i = 0; i < seed.mutants; ++i)
        {
            std::string bytes = seed.bytes, how;
            // One to three mutations, each from the last.
            for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k)
            {
                std::string step;
                bytes = seed.reader == Reader::WaveformCSV ? MutateText(bytes, random, step)
                                                           : MutateBinary(bytes, fields, random, step);
                how += (how.empty() ? "" : ", ") + step;
            }
            inputs.push_back({seed.reader, std::move(bytes), seed.name + ": " + how});
        }
    }
    return inputs;
}

// ---- the child processes

// The child runs inputs from first on and tells the parent each input's index before it starts it and the
// verdict after it; a fault ends it, and the parent names the input it last started.
constexpr std::size_t kMemoryCeiling = std::size_t{3} << 30;
constexpr auto kTimeCeiling = std::chrono::seconds(60);

int g_verdictPipe = -1;

void Send(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();)
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            _exit(2);
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void RunChild(const std::vector<Input>& inputs, std::size_t first, int fd,
                           const std::filesystem::path& scratch)
{
    g_verdictPipe = fd;
    rlimit limit{kMemoryCeiling, kMemoryCeiling};
    setrlimit(RLIMIT_AS, &limit);
    std::set_new_handler([] {
        Send(g_verdictPipe, "F an allocation over the memory ceiling");
        _exit(3);
    });
    for (std::size_t i = first; i < inputs.size(); ++i)
    {
        Send(fd, "S " + std::to_string(i));
        const std::string verdict = Exercise(inputs[i], scratch);
        Send(fd, verdict.empty() ? "O" : verdict == "refused" ? "R" : "F " + verdict);
    }
    _exit(0);
}

struct Finding
{
    std::size_t input;
    std::string what;
};

// Reads the child's lines until it ends; a child silent for longer than the time ceiling is killed as hung.
struct Tally
{
    int opened = 0;
    int refused = 0;
    // The input that took longest, and how long.
    std::size_t slowest = 0;
    double slowestSeconds = 0.0;
};

void Supervise(pid_t child, int fd, std::size_t& current, std::vector<Finding>& findings, Tally& tally)
{
    std::string pending;
    char buffer[4096];
    auto started = std::chrono::steady_clock::now();
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kTimeCeiling).count()));
        if (ready == 0)
        {
            kill(child, SIGKILL);
            findings.push_back({current, "no progress within the time ceiling"});
            break;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        {
            const std::string line = pending.substr(0, end);
            if (line.rfind("S ", 0) == 0)
            {
                const auto now = std::chrono::steady_clock::now();
                const double took = std::chrono::duration<double>(now - started).count();
                if (took > tally.slowestSeconds)
                    tally = {tally.opened, tally.refused, current, took};
                current = std::stoul(line.substr(2));
                started = now;
            }
            else if (line == "O")
                ++tally.opened;
            else if (line == "R")
                ++tally.refused;
            else
                findings.push_back({current, line.substr(2)});
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        findings.push_back({current, std::string("ended by signal ") + strsignal(WTERMSIG(status))});
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)
        findings.push_back({current, "exited with " + std::to_string(WEXITSTATUS(status))});
}

std::vector<Finding> RunAll(const std::vector<Input>& inputs, const std::filesystem::path& scratch, Tally& tally)
{
    std::vector<Finding> findings;
    for (std::size_t next = 0; next < inputs.size();)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {{next, "no pipe"}};
        const pid_t child = fork();
        if (child == 0)
        {
            close(fds[0]);
            RunChild(inputs, next, fds[1], scratch);
        }
        close(fds[1]);
        std::size_t current = inputs.size();
        const std::size_t before = findings.size();
        Supervise(child, fds[0], current, findings, tally);
        close(fds[0]);
        // A child that ended early goes on after the input it ended on.
        const bool ended = findings.size() > before && findings.back().input == current &&
                           findings.back().what.rfind("opened", 0) != 0 &&
                           findings.back().what.rfind("saved", 0) != 0 &&
                           findings.back().what.rfind("refused", 0) != 0;
        next = ended ? current + 1 : inputs.size();
    }
    return findings;
}
} // namespace

TEST(ReaderMutation, EveryInputOpensSoundlyOrIsRefusedWithAMessage)
{
    kivex_test::TempDir dir;
    const std::filesystem::path scratch = dir.Path() / "mutant.kvx";
    const std::vector<Input> inputs = MakeInputs(scratch);
    const auto began = std::chrono::steady_clock::now();
    Tally tally;
    const std::vector<Finding> findings = RunAll(inputs, scratch, tally);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count() / 1e3;
    std::map<std::string, int> kinds;
    for (const Finding& f : findings)
        ++kinds[f.what];
    std::printf("%zu inputs in %.1f s: %d opened, %d refused with a message, %zu findings\n", inputs.size(), seconds,
                tally.opened, tally.refused, findings.size());
    if (tally.slowest < inputs.size())
        std::printf("slowest: %.2f s on input %zu (%s)\n", tally.slowestSeconds, tally.slowest,
                    inputs[tally.slowest].how.c_str());
    // Both outcomes must be reached, or the mutations test nothing.
    EXPECT_GT(tally.opened, static_cast<int>(inputs.size() / 10));
    EXPECT_GT(tally.refused, static_cast<int>(inputs.size() / 10));
    for (const auto& [what, n] : kinds)
        std::printf("  %d x %s\n", n, what.c_str());
    for (const Finding& f : findings)
        ADD_FAILURE() << f.what << " on input " << f.input << " ("
                      << (f.input < inputs.size() ? inputs[f.input].how : "?") << ")";
}
