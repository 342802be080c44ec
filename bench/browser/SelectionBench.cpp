// Selecting many elements of one stream: Ctrl+A (a range from the first to the last element) and a rectangle's
// list of elements, on a stream of spike marks as an hour of recording holds (10k, 100k and 1M elements).
#include "browser/Selection.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <benchmark/benchmark.h>

#include <list>
#include <memory>

namespace
{
class Marks
{
public:
    explicit Marks(int count)
    {
        stream = run.GetRootFolder().AddSubstream(3, 0, "Spikes");
        stream->SetUndoOff();
        for (int i = 0; i < count; ++i)
        {
            auto mark = std::make_unique<CTextElement>(i * 0.005, "");
            const std::uint32_t id = mark->GetID();
            run.GetStore().AddElement(std::move(mark));
            stream->AddElementID(id, 0, 0);
        }
    }
    CStreamCursor At(int index) const { return CStreamCursor(stream, stream->GetElementID(index)); }

    CV7RunData run{"Root Folder"};
    CV7Substream* stream = nullptr;
};

void SelectAll(benchmark::State& state)
{
    const Marks marks(static_cast<int>(state.range(0)));
    CSelection selection;
    for (auto _ : state)
    {
        selection.Clear(true);
        selection.SetAnchor(marks.At(0));
        selection.SelectRange(marks.At(marks.stream->GetElementCount() - 1));
        benchmark::DoNotOptimize(selection.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SelectAll)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void SelectList(benchmark::State& state)
{
    const Marks marks(static_cast<int>(state.range(0)));
    std::list<CStreamCursor> list;
    for (int i = 0; i < marks.stream->GetElementCount(); ++i)
        list.push_back(marks.At(i));
    CSelection selection;
    for (auto _ : state)
    {
        selection.Clear(true);
        selection.SetSelectedList(list, true);
        benchmark::DoNotOptimize(selection.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SelectList)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
