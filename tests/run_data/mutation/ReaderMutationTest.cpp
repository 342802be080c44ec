// Mutated files on every reader of a file the user can open or import: experiment files of the current version
// and of an older one, waveforms from comma-separated text, profiles, rating scales, data-entry forms, stimulus
// definitions, calibrations and the board's configuration script. Each input either opens or is refused with a
// message. What opens holds only numbers its format allows; an experiment runs through every analysis of run
// data (envelope, peaks, energy windows, template matching, latency tracks and their alignment, the latency-track
// search, sample lookup, export) and the display models that draw it (every waterfall type, the strip chart), and
// every file saves and reopens to what was opened. Inputs run in a child
// process under a memory ceiling (RLIMIT_AS) and a time ceiling, so that a crash, an allocation over the ceiling
// or a hang is a finding with the input that caused it, not the end of the test.
#include "OlderFixtures.h"
#include "RunDataTestSupport.h"
#include "WaterfallFixture.h"
#include "app_core/SettingsFile.h"
#include "browser/BrowseContext.h"
#include "discrimination/LatencyTrackSearch.h"
#include "displays/StripChartPlotter.h"
#include "modules/FRMParam.h"
#include "modules/VASBase.h"
#include "platform/dap/DapScript.h"
#include "profile/V6Profile.h"
#include "run_data/ExperimentFile.h"
#include "run_data/LatencyDescriptor.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/WaveformImport.h"
#include "stimulators/GenericStimConfig.h"
#include "stimulators/StimDef.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <sstream>

namespace
{
using kivex_test::RunDataEnvironment;
namespace fs = std::filesystem;

// What the child does with one input of a reader, in a scratch folder: "" when it opened soundly, "refused" when
// it was refused with a message, anything else a finding.
using ExerciseFn = std::string (*)(const std::string& bytes, const fs::path& scratch, RunDataEnvironment& env);

// One reader: its seed, made by the program's own writers or by hand, whether its inputs are mutated as text
// (numbers and separators) or as bytes, how many mutants it gets, and whether it refuses damaged content (the
// rating scale's reader keeps the marks before a malformed line, and refuses only a file it cannot read).
struct Reader
{
    const char* name;
    std::string (*seed)(const fs::path& scratch);
    bool text;
    int mutants;
    ExerciseFn exercise;
    bool refuses = true;
};

struct Input
{
    const Reader* reader;
    std::string bytes;
    std::string how; // the seed and the mutation, for the report
};

std::string Refusal(bool withMessage) { return withMessage ? "refused" : "refused without a message"; }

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

struct StripChartControls : IStripChartControls
{
    void ShowTimeEdits(double, double, double, double) override {}
    void ShowYEdits(double, double, double) override {}
    void FillWaterfallCombo() override {}
    bool IsAutoRange() const override { return true; }
    void Beep() override {}
};

// The display models over a document: the waterfall of each type with each waveform substream in focus and every
// substream shown beside it, and the strip chart over the document's whole span and over its first second.
void DrawDocument(CV7RunData& runData, const std::vector<CV7Substream*>& substreams)
{
    double start = 0.0, end = 0.0;
    for (CV7Substream* substream : substreams)
    {
        start = std::min(start, substream->GetFirstStartTime());
        end = std::max(end, substream->GetLastEndTime());
        if (substream->GetKind() != kWaveformKind)
            continue;
        for (int type = static_cast<int>(WaterfallType::Overlapped); type <= static_cast<int>(WaterfallType::TracksLow);
             ++type)
        {
            CRecordingGraph main(1000), side(100);
            kivex_test::FakeWaterfallContext context;
            context.focus = substream;
            context.displayed = substreams;
            context.type = type;
            std::mt19937 random(0);
            double now = 0.0;
            CWaterfallPlot plot(main, side, context, random, [&now] { return now += 1e-3; });
            plot.Request(false);
            while (plot.IsPending())
                plot.RunSlice();
        }
    }
    CBrowseContext context;
    CRecordingGraph main(1000, 500), overview(1000, 60);
    StripChartControls controls;
    CStripChartPlotter plotter(main, overview, context, runData, controls, nullptr);
    plotter.SetUpGraphs();
    context.SetDisplayed(substreams);
    for (const auto& [from, to] : {std::pair{start, end}, std::pair{start, start + 1.0}})
    {
        context.SetViewWindow(from, to, 1);
        plotter.UpdatePlots();
    }
}

// What opened as a document: sound numbers, saved, analysed at its own times and far from them, drawn, and
// reopened whole.
std::string CheckDocument(CV7RunData& runData, const fs::path& scratch)
{
    if (!HoldsOnlyRecordableNumbers(runData))
        return "opened with numbers no recording has";
    const fs::path path = scratch / "mutant.kvx";
    ExperimentTexts texts;
    std::string error;
    if (!SaveExperimentFile(path, runData, texts, nullptr, error))
        return "opened but does not save: " + error;
    const int saved = runData.GetStore().GetCount();
    const std::vector<CV7Substream*> substreams = Substreams(runData.GetRootFolder());
    for (bool far : {false, true})
        for (CV7Substream* substream : substreams)
            if (substream->GetKind() == kWaveformKind)
                AnalyseSubstream(runData, *substream, far);
    DrawDocument(runData, Substreams(runData.GetRootFolder()));
    CV7RunData reopened("Root Folder");
    ExperimentTexts again;
    if (!LoadExperimentFile(path, reopened, again, error) || reopened.GetStore().GetCount() != saved)
        return "saved but does not reopen whole: " + error;
    return "";
}

std::string ExerciseExperiment(const std::string& bytes, const fs::path& scratch, RunDataEnvironment&)
{
    CV7RunData runData("Root Folder");
    ExperimentTexts texts;
    std::string error;
    if (!LoadExperimentImage(bytes, "mutant.kvx", runData, texts, error))
        return Refusal(!error.empty() && runData.GetStore().GetCount() == 0);
    return CheckDocument(runData, scratch);
}

// Import names no reason: the import's caller says that nothing was imported.
std::string ExerciseWaveformCSV(const std::string& bytes, const fs::path& scratch, RunDataEnvironment&)
{
    CV7RunData runData("Root Folder");
    CV7Substream* target = runData.GetRootFolder().AddSubstream(2, 1, "Imported");
    std::istringstream file(bytes);
    if (ImportWaveformsCSV(*target, file, nullptr) <= 0)
        return "refused";
    return CheckDocument(runData, scratch);
}

// A profile that translates has modules of bounded duration, and its text translates to itself.
std::string ExerciseProfile(const std::string& bytes, const fs::path&, RunDataEnvironment&)
{
    CV6Profile profile;
    if (!profile.Translate(bytes, nullptr, true))
        return Refusal(!profile.GetError().m_strMessage.empty());
    for (int i = 0; i < profile.GetSize(); ++i)
    {
        double start = 0.0, end = 0.0;
        profile.GetModuleStimulusValues(i, start, end);
        profile.GetSegmentNumber(i);
        const double duration = profile.GetSegmentDuration(i);
        if (!(duration >= 0.0 && duration < 1e9))
            return "opened with a segment of " + std::to_string(duration) + " s";
    }
    CV6Profile reopened;
    if (!reopened.Translate(profile.GetText(), nullptr, true) || reopened.GetText() != profile.GetText())
        return "saved but does not reopen the same: " + reopened.GetError().m_strMessage;
    return "";
}

// A scale whose file cannot be read is refused by its caller, which names the file; the reader keeps the marks
// before a malformed line.
std::string ExerciseScale(const std::string& bytes, const fs::path&, RunDataEnvironment& env)
{
    const fs::path folder = fs::path(env.app.Home()) / "VAS";
    fs::create_directories(folder);
    kivex_test::WriteFile(folder / "mutant.vas", bytes);
    std::vector<CVASItem> marks, again;
    CVASColors colors, colorsAgain;
    if (!CVASBase::LoadVASFile("mutant", marks, colors))
        return "refused";
    std::string refusal;
    if (!CVASBase::SaveVASFile("again.vas", marks, colors, &refusal))
        return "opened but does not save: " + refusal;
    // The file keeps a rating to six decimals.
    const auto same = [](const CVASItem& a, const CVASItem& b) {
        return a.label == b.label && a.side == b.side && std::fabs(a.rating - b.rating) <= 5e-7;
    };
    if (!CVASBase::LoadVASFile("again", again, colorsAgain) || !(colorsAgain == colors) ||
        !std::equal(again.begin(), again.end(), marks.begin(), marks.end(), same))
        return "saved but does not reopen the same";
    return "";
}

// A form that cannot be read is refused by its caller, which names the file.
std::string ExerciseForm(const std::string& bytes, const fs::path&, RunDataEnvironment&)
{
    CFRMParam form;
    if (!form.Load(bytes))
        return "refused";
    const std::vector<CFRMItem> stored = (form.Store(), form.m_items);
    CFRMParam reopened;
    if (!reopened.Load(form.Store()) || reopened.m_items != stored)
        return "saved but does not reopen the same";
    return "";
}

// Stimulus definitions and calibrations are settings files: a damaged one, or one with a value the dialog would
// not take, is refused with a message. What loads saves to a file that loads to the same file again. loadAndSave
// loads one file and saves what it loaded to the other.
using LoadAndSave = bool (*)(const fs::path& from, const fs::path& to);

std::string ExerciseSettingsFile(const std::string& bytes, const fs::path& scratch, RunDataEnvironment& env,
                                 const std::string& extension, LoadAndSave loadAndSave)
{
    const fs::path mutant = scratch / ("mutant" + extension), saved = scratch / ("saved" + extension),
                   again = scratch / ("again" + extension);
    kivex_test::WriteFile(mutant, bytes);
    if (!loadAndSave(mutant, saved))
        return Refusal(!env.boxes.Texts().empty());
    if (!loadAndSave(saved, again) || kivex_test::ReadFile(saved) != kivex_test::ReadFile(again))
        return "saved but does not reopen the same";
    return "";
}

std::string ExerciseDefinitions(const std::string& bytes, const fs::path& scratch, RunDataEnvironment& env)
{
    return ExerciseSettingsFile(bytes, scratch, env, ".sdf", [](const fs::path& from, const fs::path& to) {
        StimDefArray defs;
        CSettingsFile file, out;
        if (!LoadDefinitionFile(from.string(), file, defs, 20.0, -10.0, 10.0))
            return false;
        SaveDefinitions(defs, "SDF", &out);
        return out.Save(to.string());
    });
}

CToolIdentity Thermode()
{
    CToolIdentity identity;
    identity.m_strName = "Thermode";
    identity.m_nToolType = 2;
    identity.m_nHostDevice = 2;
    return identity;
}

std::string ExerciseCalibration(const std::string& bytes, const fs::path& scratch, RunDataEnvironment& env)
{
    return ExerciseSettingsFile(bytes, scratch, env, ".cal", [](const fs::path& from, const fs::path& to) {
        CGenericStimConfig config(Thermode());
        config.LoadSettings("none");
        CSettingsFile file;
        return config.LoadCalibration(from.string(), file) && config.SaveCalibration(to.string(), file);
    });
}

// The board's interpreter checks the configuration script before it runs any of it.
std::string ExerciseBoardScript(const std::string& bytes, const fs::path&, RunDataEnvironment&)
{
    const std::string error = dapsim::CheckDapScript(
        bytes, {"DAPHUBM.DLM", "DAPDIGIOM.DLM", "DAPANINM.DLM", "DAPDISCRM.DLM", "DAPCTRLM.DLM"});
    return error.empty() ? "" : "refused";
}

// ---- the seeds, made by the program's own writers

std::string SavedDocument(const fs::path& scratch)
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
    EXPECT_TRUE(SaveExperimentFile(scratch / "seed.kvx", runData, texts, nullptr, error)) << error;
    return kivex_test::ReadFile(scratch / "seed.kvx");
}

std::string OlderRunFile(const fs::path&)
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

std::string WaveformCSV(const fs::path&)
{
    return "1,1.0001,1.0002,1.0003,1.0004,1.0005\n0,1,-5,4,0,0.5\n"
           "13.1, 15.7, 17.9\n55, 57.1, 56.3\n2,2.0001\n0.25,0.5\n";
}

std::string Profile(const fs::path&)
{
    return "Plateau(10, 5, \"\")\nSRamp(2, 1, \"\")\nDramp(2, 1, \"\")\nDTI()\nWait(3, \"\")\n"
           "Sine(1, 10, 1, 0, \"\")\nThreshTrack(1, 1, 0, 0.2, 0, 0, 0.5, 1, 0, \"\")\nTTL(1, 1)\n"
           "TriggerOut(1, 5)\nIdle(2, \"\")\nStimOff(1, \"\")";
}

std::string Scale(const fs::path&)
{
    RunDataEnvironment env;
    fs::create_directories(fs::path(env.app.Home()) / "VAS");
    const std::vector<CVASItem> marks = {{"no pain", 0.0, 0}, {"worst\\npain", 100.0, 1}, {"", 42.5, 0}};
    EXPECT_TRUE(CVASBase::SaveVASFile("seed.vas", marks, CVASColors{0x123456, 0x654321, 0x00FF00}));
    return kivex_test::ReadFile(fs::path(env.app.Home()) / "VAS" / "seed.vas");
}

std::string Form(const fs::path&)
{
    CFRMParam form;
    form.m_items = {CFRMItem("Pain", "0", CFRMItem::kNumeric, 0xFF), CFRMItem("Remark", "none", CFRMItem::kText)};
    return form.Store();
}

std::string Definitions(const fs::path& scratch)
{
    RunDataEnvironment env;
    StimDefArray defs;
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        defs[i].Reset(i);
        defs[i].MPAmp = 0.5 + 0.25 * i;
        defs[i].CPFreq = 20 + i;
    }
    CSettingsFile file;
    SaveDefinitions(defs, "SDF", &file);
    EXPECT_TRUE(file.Save((scratch / "seed.sdf").string()));
    return kivex_test::ReadFile(scratch / "seed.sdf");
}

std::string Calibration(const fs::path& scratch)
{
    RunDataEnvironment env;
    CGenericStimConfig config(Thermode());
    config.LoadSettings("none");
    config.m_dT[2] = 0.125;
    config.m_dV[0] = -4.0;
    CSettingsFile file;
    EXPECT_TRUE(config.SaveCalibration((scratch / "seed.cal").string(), file));
    return kivex_test::ReadFile(scratch / "seed.cal");
}

std::string BoardScript(const fs::path&)
{
    return "; made by hand\r\nRESET\r\nOPTIONS SCHEDULING=FIXED\r\nVARIABLE DAPTIME DOUBLE\r\n"
           "ODEF MAIN_OUTPUT 1\r\n  UPDATE BURST\r\n  SET OP0 A0\r\n  TIME 100\r\nEND\r\n"
           "IDEF MAIN_INPUT\r\n  CHANNELS 2\r\n  SET IP0 B0\r\n  SET IP1 S0\r\n  TIME 3\r\nEND\r\n"
           "OUTPORT 0..3 TYPE=0\r\nPDEF MAIN_PROCESS\r\n  HUB_ROUTINE(CP2IN,CP2OUT,HUB_CHANNELS,DAPTIME)\r\n"
           "  DISCR_ROUTINE(IP1,CP4OUT,HUB_CHANNELS, 1)\r\n  CTRL_ROUTINE(ANIN,DAPTIME,HUB_CHANNELS,3,OP0)\r\nEND\r\n";
}

// The readers, their seeds and how many mutants each gets: about a minute in all on a loaded machine.
const Reader kReaders[] = {
    {"current .kvx", SavedDocument, false, 1000, ExerciseExperiment},
    {"version 3 run file", OlderRunFile, false, 400, ExerciseExperiment},
    {"CSV waveforms", WaveformCSV, true, 700, ExerciseWaveformCSV},
    {"profile", Profile, true, 600, ExerciseProfile},
    {"rating scale", Scale, true, 300, ExerciseScale, false},
    {"form", Form, false, 300, ExerciseForm},
    {"stimulus definitions", Definitions, true, 300, ExerciseDefinitions},
    {"calibration", Calibration, true, 300, ExerciseCalibration},
    {"board script", BoardScript, true, 200, ExerciseBoardScript},
};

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

// What separates the numbers and words of the text formats: CSV, profiles, scales, settings files and scripts.
constexpr const char* kSeparators = ", \n\r\t()|=\"";

std::string MutateText(std::string text, std::mt19937& random, std::string& how)
{
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The numbers' places: a mutation puts a special number in place of one, or damages the text around it.
    std::vector<std::pair<std::size_t, std::size_t>> numbers;
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t begin = text.find_first_not_of(kSeparators, i);
        if (begin == std::string::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(kSeparators, begin), text.size());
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

std::vector<Input> MakeInputs(const fs::path& scratch)
{
    std::vector<Input> inputs;
    std::mt19937 random(20261218);
    for (const Reader& reader : kReaders)
    {
        const std::string seed = reader.seed(scratch);
        const std::vector<std::size_t> fields = DoubleFields(seed);
        inputs.push_back({&reader, seed, std::string(reader.name) + " as written"});
        for (int i = 0; i < reader.mutants; ++i)
        {
            std::string bytes = seed, how;
            // One to three mutations, each from the last.
            for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k)
            {
                std::string step;
                bytes = reader.text ? MutateText(bytes, random, step) : MutateBinary(bytes, fields, random, step);
                how += (how.empty() ? "" : ", ") + step;
            }
            inputs.push_back({&reader, std::move(bytes), std::string(reader.name) + ": " + how});
        }
    }
    return inputs;
}

std::string Exercise(const Input& input, const fs::path& scratch)
{
    RunDataEnvironment env;
    env.boxes.Answer(IDNO);
    return input.reader->exercise(input.bytes, scratch, env);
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
                           const fs::path& scratch)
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
    struct PerReader
    {
        int opened = 0;
        int refused = 0;
        double seconds = 0.0;
    };
    std::map<std::string, PerReader> readers;
    // The input that took longest, and how long.
    std::size_t slowest = 0;
    double slowestSeconds = 0.0;
};

void Supervise(const std::vector<Input>& inputs, pid_t child, int fd, std::size_t& current,
               std::vector<Finding>& findings, Tally& tally)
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
                {
                    tally.slowest = current;
                    tally.slowestSeconds = took;
                }
                if (current < inputs.size())
                    tally.readers[inputs[current].reader->name].seconds += took;
                current = std::stoul(line.substr(2));
                started = now;
            }
            else if (line == "O" || line == "R")
                ++(line == "O" ? tally.readers[inputs[current].reader->name].opened
                               : tally.readers[inputs[current].reader->name].refused);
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

std::vector<Finding> RunAll(const std::vector<Input>& inputs, const fs::path& scratch, Tally& tally)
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
        Supervise(inputs, child, fds[0], current, findings, tally);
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

// Every seed opens soundly, or its mutants would test a refusal only.
TEST(ReaderMutation, EverySeedOpensSoundly)
{
    kivex_test::TempDir dir;
    for (const Reader& reader : kReaders)
    {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(Exercise({&reader, reader.seed(dir.Path()), "seed"}, dir.Path()), "");
    }
}

TEST(ReaderMutation, EveryInputOpensSoundlyOrIsRefusedWithAMessage)
{
    kivex_test::TempDir dir;
    const fs::path scratch = dir.Path();
    const std::vector<Input> inputs = MakeInputs(scratch);
    const auto began = std::chrono::steady_clock::now();
    Tally tally;
    const std::vector<Finding> findings = RunAll(inputs, scratch, tally);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count() / 1e3;
    std::map<std::string, int> kinds;
    for (const Finding& f : findings)
        ++kinds[f.what];
    std::printf("%zu inputs in %.1f s, %zu findings\n", inputs.size(), seconds, findings.size());
    if (tally.slowest < inputs.size())
        std::printf("slowest: %.2f s on input %zu (%s)\n", tally.slowestSeconds, tally.slowest,
                    inputs[tally.slowest].how.c_str());
    for (const Reader& reader : kReaders)
    {
        const Tally::PerReader& t = tally.readers[reader.name];
        std::printf("  %s: %d opened, %d refused with a message, %.1f s\n", reader.name, t.opened, t.refused,
                    t.seconds);
        // Both outcomes must be reached on every reader, or its mutations test nothing.
        EXPECT_GT(t.opened, reader.mutants / 20) << reader.name;
        EXPECT_TRUE(!reader.refuses || t.refused > reader.mutants / 20) << reader.name << ": " << t.refused;
    }
    for (const auto& [what, n] : kinds)
        std::printf("  %d x %s\n", n, what.c_str());
    for (const Finding& f : findings)
        ADD_FAILURE() << f.what << " on input " << f.input << " ("
                      << (f.input < inputs.size() ? inputs[f.input].how : "?") << ")";
}
