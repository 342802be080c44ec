// The strip chart and the CSV export on an hour of recording: 20 kHz continuous data in 1-s elements,
// 720,000 64-sample spikes shown as a frequency plot, as a 1-s histogram and as waveforms, and 10,000 text
// marks, drawn on a 1,000-pixel graph (the recording fake: the cost measured is the window's, not painting).
#include "browser/BrowseContext.h"
#include "browser/CopyEngine.h"
#include "displays/StripChartPlotter.h"
#include "platform/cw/RecordingGraph.h"
#include "run_data/DocChange.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

namespace
{
constexpr int kRate = 20000;
constexpr int kSpikesPerSecond = 200;
constexpr int kSpikeSamples = 64;
constexpr double kMarksPerSecond = 10000.0 / 3600.0;

struct NoControls : IStripChartControls
{
    void ShowTimeEdits(double, double, double, double) override {}
    void ShowYEdits(double, double, double) override {}
    void FillWaterfallCombo() override {}
    bool IsAutoRange() const override { return true; }
    void Beep() override {}
};

// A recording of the given length, built second by second as acquisition stores it.
class Recording
{
public:
    explicit Recording(int seconds)
    {
        CV7Folder& root = run.GetRootFolder();
        continuous = root.AddSubstream(2, 0, "Continuous");
        frequency = root.AddSubstream(2, 0, "Spikes");
        histogram = root.AddSubstream(2, 0, "Spike Histogram");
        waveforms = root.AddSubstream(2, 0, "Spike Waveforms");
        marks = root.AddSubstream(3, 0, "Marks");
        for (CV7Substream* s : {continuous, frequency, histogram, waveforms, marks})
            s->SetUndoOff();
        SetPlotType(frequency, PLOT_FREQUENCY);
        SetPlotType(histogram, PLOT_HISTOGRAM);
        for (int second = 0; second < seconds; ++second)
            AddSecond();
    }

    // One more second of data; returns the changes a window would be told of.
    std::vector<CDocChange> AddSecond()
    {
        std::vector<CDocChange> changes;
        const double t0 = m_nSeconds++;
        std::vector<float> samples(kRate);
        for (int i = 0; i < kRate; ++i)
            samples[i] = static_cast<float>(m_noise(m_random));
        changes.push_back(Add(continuous, Wave(t0, 1.0 / kRate, samples)));
        std::vector<float> spike(kSpikeSamples, 0.0f);
        for (int k = 0; k < kSpikesPerSecond; ++k)
        {
            spike[10] = static_cast<float>(m_noise(m_random)) + 5.0f;
            auto wave = Wave(t0 + (k + m_jitter(m_random)) / kSpikesPerSecond, 1.0 / kRate, spike);
            const std::uint32_t id = wave->GetID();
            changes.push_back(Add(frequency, std::move(wave)));
            for (CV7Substream* s : {histogram, waveforms})
            {
                s->AddElementID(id, 0, 0);
                changes.emplace_back(DocChangeType::ElementAppended, s, nullptr, static_cast<int>(id));
            }
        }
        m_dMarkDebt += kMarksPerSecond;
        for (; m_dMarkDebt >= 1.0; m_dMarkDebt -= 1.0)
            changes.push_back(Add(marks, std::make_unique<CTextElement>(t0 + m_jitter(m_random), "mark")));
        return changes;
    }

    int Seconds() const { return m_nSeconds; }

    CV7RunData run{"Root Folder"};
    CV7Substream* continuous;
    CV7Substream* frequency;
    CV7Substream* histogram;
    CV7Substream* waveforms; // the same spikes drawn as waveforms
    CV7Substream* marks;

private:
    static void SetPlotType(CV7Substream* s, int type)
    {
        CV7DisplaySettings d = s->GetDisplaySettings();
        d.m_nPlotType = type;
        d.m_dHistPeriod = 1.0;
        s->SetDisplaySettings(d, 0);
    }
    static std::unique_ptr<CWaveformElement> Wave(double start, double period, const std::vector<float>& samples)
    {
        auto w = std::make_unique<CWaveformElement>();
        w->SetTimebase(start, period, -1.0, start, -1);
        w->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
        return w;
    }
    CDocChange Add(CV7Substream* s, std::unique_ptr<CStreamElement> e)
    {
        const std::uint32_t id = e->GetID();
        run.GetStore().AddElement(std::move(e));
        s->AddElementID(id, 0, 0);
        return CDocChange(DocChangeType::ElementAppended, s, nullptr, static_cast<int>(id));
    }

    int m_nSeconds = 0;
    double m_dMarkDebt = 0.0;
    std::mt19937 m_random{7};
    std::normal_distribution<double> m_noise{0.0, 1.0};
    std::uniform_real_distribution<double> m_jitter{0.0, 0.9};
};

Recording& Hour()
{
    static Recording hour(3600);
    return hour;
}

// A strip chart on a recording.
struct Chart
{
    explicit Chart(Recording& r) : recording(r)
    {
        plotter.SetUpGraphs();
        context.SetViewWindow(0, 20, 1);
        context.SetDisplayed({r.continuous, r.frequency, r.histogram, r.marks});
        plotter.UpdatePlots();
    }
    void Show(double start, double end)
    {
        context.SetViewWindow(start, end, 1);
        plotter.UpdatePlots();
    }
    Recording& recording;
    CBrowseContext context;
    CRecordingGraph main{1000, 500};
    CRecordingGraph overview{1000, 60};
    NoControls controls;
    CStripChartPlotter plotter{main, overview, context, recording.run, controls, nullptr};
};

void BM_WholeHourRebuild(benchmark::State& state)
{
    Chart chart(Hour());
    bool wider = false;
    for (auto _ : state)
    {
        wider = !wider; // a change of width rebuilds every plot
        chart.Show(0, wider ? 3600 : 3599);
    }
}
BENCHMARK(BM_WholeHourRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TenSecondWindowAnywhere(benchmark::State& state)
{
    Chart chart(Hour());
    chart.Show(0, 10);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> start(0.0, 3580.0);
    for (auto _ : state)
    {
        const double t = start(random);
        chart.Show(t, t + 10);
    }
}
BENCHMARK(BM_TenSecondWindowAnywhere)->Unit(benchmark::kMillisecond);

void BM_PageForward(benchmark::State& state)
{
    Chart chart(Hour());
    double t = 1000.0;
    chart.Show(t, t + 10);
    for (auto _ : state)
    {
        t = t + 10 > 3580 ? 1000.0 : t + 10;
        chart.Show(t, t + 10);
    }
}
BENCHMARK(BM_PageForward)->Unit(benchmark::kMillisecond);

// One second of live data arrives; the 20-s window scrolls to keep the end in view.
void LiveUpdate(benchmark::State& state, Recording& recording)
{
    Chart chart(recording);
    chart.context.SetAutoScroll(1);
    const double end = recording.Seconds();
    chart.Show(end - 20, end);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<CDocChange> changes = recording.AddSecond();
        state.ResumeTiming();
        for (const CDocChange& change : changes)
            chart.plotter.OnDocChange(change);
        chart.context.AutoScroll();
        chart.plotter.UpdatePlots();
    }
}

void BM_LiveAfterAMinute(benchmark::State& state)
{
    Recording minute(60);
    LiveUpdate(state, minute);
}
BENCHMARK(BM_LiveAfterAMinute)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_LiveAfterAnHour(benchmark::State& state) { LiveUpdate(state, Hour()); }
BENCHMARK(BM_LiveAfterAnHour)->Unit(benchmark::kMillisecond)->Iterations(60);

// One refresh after a second of new spikes (drawn as waveforms) and marks, with the whole recording in view:
// the view stays, so only what arrived is drawn. Argument: seconds recorded (200 spikes each).
void BM_RefreshWithTheRecordingInView(benchmark::State& state)
{
    static Recording shortOne(50);
    Recording& recording = state.range(0) == 50 ? shortOne : Hour();
    Chart chart(recording);
    chart.context.SetDisplayed({recording.waveforms, recording.marks});
    chart.Show(0, 4000);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<CDocChange> changes = recording.AddSecond();
        state.ResumeTiming();
        for (const CDocChange& change : changes)
            chart.plotter.OnDocChange(change);
        chart.plotter.UpdatePlots();
    }
    state.counters["elements"] = recording.waveforms->GetElementCount();
    state.counters["full_rebuilds"] = chart.plotter.GetRebuildCount();
}
BENCHMARK(BM_RefreshWithTheRecordingInView)->Arg(50)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OverviewRebuild(benchmark::State& state)
{
    Chart chart(Hour());
    chart.context.UpdateOverviewRange();
    chart.plotter.UpdateOverviewAxis();
    for (auto _ : state)
    {
        chart.plotter.RebuildOverviewPlots();
        chart.plotter.UpdateOverviewData();
        chart.plotter.SendOverviewData();
    }
}
BENCHMARK(BM_OverviewRebuild)->Unit(benchmark::kMillisecond);

// Responses of 50 ms, one every 0.5 s, each holding one mark of a latency track measured from it.
struct TrackedResponses
{
    explicit TrackedResponses(int traces)
    {
        CV7Folder& root = run.GetRootFolder();
        focus = root.AddSubstream(2, 0, "Responses");
        track = root.AddSubstream(3, 0, "Track1");
        focus->SetUndoOff();
        track->SetUndoOff();
        CV7DisplaySettings d = track->GetDisplaySettings();
        d.m_nPlotType = PLOT_LATENCY;
        d.m_nLatencyRefID = focus->GetNodeID();
        track->SetDisplaySettings(d, 0);
        const std::vector<float> response(1000, 0.0f);
        for (int i = 0; i < traces; ++i)
        {
            auto wave = std::make_unique<CWaveformElement>();
            wave->SetTimebase(i * 0.5, 1.0 / kRate, -1.0, i * 0.5, -1);
            wave->AppendSamples(response.data(), static_cast<int>(response.size()), false);
            const std::uint32_t id = wave->GetID();
            run.GetStore().AddElement(std::move(wave));
            focus->AddElementID(id, 0, 0);
            auto mark = std::make_unique<CTextElement>(i * 0.5 + 0.02 + 1e-5 * (i % 100), "");
            mark->SetReferenceID(static_cast<int>(id));
            const std::uint32_t markID = mark->GetID();
            run.GetStore().AddElement(std::move(mark));
            track->AddElementID(markID, 0, 0);
        }
    }
    CV7RunData run{"Root Folder"};
    CV7Substream* focus;
    CV7Substream* track;
};

// The strip chart draws the track as latencies over all its responses, rebuilt as on a change of width.
void BM_LatencyTrackRebuild(benchmark::State& state)
{
    const int traces = static_cast<int>(state.range(0));
    TrackedResponses data(traces);
    CBrowseContext context;
    CRecordingGraph main{1000, 500};
    CRecordingGraph overview{1000, 60};
    NoControls controls;
    CStripChartPlotter plotter{main, overview, context, data.run, controls, nullptr};
    plotter.SetUpGraphs();
    context.SetDisplayed({data.track});
    const double end = traces * 0.5;
    bool wider = false;
    for (auto _ : state)
    {
        wider = !wider;
        context.SetViewWindow(0, wider ? end : end - 1, 1);
        plotter.UpdatePlots();
    }
}
BENCHMARK(BM_LatencyTrackRebuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CsvExportOfTheSpikeTimes(benchmark::State& state)
{
    Recording& hour = Hour();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kivex_bench_spikes.csv";
    CCopyHooks hooks;
    hooks.chooseFile = [&](const std::string&) { return file.string(); };
    CCopyEngine engine(hour.run, hooks);
    engine.SetSubstreams({hour.frequency});
    for (auto _ : state)
    {
        engine.BeginExport(CCopyOptions{});
        while (!engine.Step(2000))
        {
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
}
BENCHMARK(BM_CsvExportOfTheSpikeTimes)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
