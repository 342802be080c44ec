// What "Show All" costs in a waterfall of many spikes: the replot of every spike of the focus as an overlapped
// trace plus the painting of all of them by the real graph widget, against the same samples drawn with plain
// QPainter (one polyline per trace). The ratio is the figure that matters: the graph's own work per trace on
// top of the drawing every painter must do. Spikes of 40 samples (2 ms at 20 kHz) and of 333, the graph about as
// large as the waterfall's in a browser on a 1600 x 1000 screen. Runs offscreen.
#include "../../tests/displays/WaterfallFixture.h"
#include "platform/cw/CWGraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace
{
using kivex_test::FakeWaterfallContext;

constexpr int kGraphWidth = 1000;
constexpr int kGraphHeight = 520;

// This thread's processor time in seconds: other programs on the machine neither add to it nor take from it.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// n spikes of a recording as the discriminator stores them: a biphasic spike on noise, 36 ms apart.
struct SpikeRecording
{
    SpikeRecording(int n, int length) : runData("Root Folder")
    {
        focus = runData.GetRootFolder().AddSubstream(kWaveformKind, 0, "Spikes");
        CV7DisplaySettings settings = focus->GetDisplaySettings();
        settings.m_crPlotColor = RGB(0, 255, 0);
        focus->SetDisplaySettings(settings, 0);
        std::vector<float> samples(length);
        for (int i = 0; i < n; ++i)
        {
            for (int s = 0; s < length; ++s)
                samples[s] = (s == 12 ? -40.0f : s == 15 ? 25.0f : 0.0f) + static_cast<float>((i * 7 + s * 3) % 11);
            focus->AddElementID(kivex_test::StoreWave(runData, i * 0.036, 5e-5, samples), 0, 0);
        }
        context.focus = focus;
        context.displayed = {focus};
        context.count = n;
    }
    kivex_test::RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* focus;
    FakeWaterfallContext context;
};

// The traces' samples in the graph's pixels, drawn as plain polylines in the traces' colour, clipped to the plot
// area as the graph clips (QPainter draws clipped lines several times faster): the fastest plain drawing.
double PlainSeconds(const SpikeRecording& r, const CWMapping& m, COLORREF colour, QImage& image)
{
    QPainter painter(&image);
    const double start = ThreadSeconds();
    painter.fillRect(image.rect(), Qt::black);
    painter.setClipRect(QRectF(m.left, m.top, m.width, m.height));
    painter.setPen(QPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), 1));
    QPolygonF line;
    for (int i = 0; i < r.focus->GetElementCount(); ++i)
    {
        const auto* w = static_cast<const CWaveformElement*>(r.focus->GetElement(i));
        line.clear();
        for (int s = 0; s < w->GetCount(); ++s)
            line.append(QPointF(m.PixelX(s * w->GetFixedPeriod() * 1000.0), m.PixelY(w->GetSamples()[s])));
        painter.drawPolyline(line);
    }
    return ThreadSeconds() - start;
}

// As the window does it: a slice of the replot, then a paint, until both are done. graph_s is the whole
// processor time, longest_paint_ms the longest the event loop waited for one paint.
void BM_ShowAllAgainstPlainQPainter(benchmark::State& state)
{
    SpikeRecording recording(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CCWGraph main;
    main.resize(kGraphWidth, kGraphHeight);
    CRecordingGraph side(100, kGraphHeight);
    double graphSeconds = 0.0, plainSeconds = 0.0, longestPaint = 0.0;
    int paints = 0;
    QImage image(main.size(), QImage::Format_RGB32);
    for (auto _ : state)
    {
        std::mt19937 random(0);
        const double start = ThreadSeconds();
        CWaterfallPlot plot(main, side, recording.context, random, [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        });
        plot.Request(true);
        for (bool replotting = true; replotting || main.IsDrawingPlots(); ++paints)
        {
            replotting = replotting && plot.RunSlice();
            const double painted = ThreadSeconds();
            main.render(&image);
            longestPaint = std::max(longestPaint, ThreadSeconds() - painted);
        }
        graphSeconds += ThreadSeconds() - start;
        state.counters["plots"] = main.GetPlotCount();
        plainSeconds += PlainSeconds(recording, main.Mapping(), main.GetPlotStyle(1).lineColor, image);
        main.RemoveAllPlots();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["graph_s"] = graphSeconds / iterations;
    state.counters["plain_s"] = plainSeconds / iterations;
    state.counters["ratio"] = graphSeconds / plainSeconds;
    state.counters["paints"] = paints / iterations;
    state.counters["longest_paint_ms"] = longestPaint * 1000.0;
}
BENCHMARK(BM_ShowAllAgainstPlainQPainter)
    ->ArgNames({"traces", "samples"})
    ->ArgsProduct({{2'000, 10'000, 100'000}, {40, 333}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
