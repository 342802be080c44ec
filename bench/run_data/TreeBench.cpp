// The tree of a large live document: sorting a folder of many streams, duplicating it, and reading its names
// as the tree view does (a folder of 1,000 and 10,000 streams, and folders 50 deep with 20 streams each).
#include "run_data/StreamElement.h"
#include "run_data/TreeWalk.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// range(0) folders, one inside the other, each with range(1) streams named out of order.
class Tree
{
public:
    explicit Tree(const benchmark::State& state)
    {
        CV7Folder* folder = &run.GetRootFolder();
        for (int level = 0; level < state.range(0); ++level)
        {
            folder = folder->AddFolder(0, "Level " + std::to_string(level + 1));
            top = top ? top : folder;
            for (int i = 0; i < state.range(1); ++i)
                folder->AddSubstream(kTextKind, 0, "Unit " + std::to_string((i * 7919) % state.range(1)));
        }
    }
    CV7RunData run{"Live Data"};
    CV7Folder* top = nullptr;
};

void Shapes(benchmark::internal::Benchmark* b)
{
    b->Args({1, 1'000})->Args({1, 10'000})->Args({50, 20})->Unit(benchmark::kMillisecond);
}

void SortFolder(benchmark::State& state)
{
    Tree tree(state);
    for (auto _ : state)
        tree.top->Sort(0);
}
BENCHMARK(SortFolder)->Apply(Shapes);

void DuplicateFolder(benchmark::State& state)
{
    Tree tree(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.top->Duplicate(0));
}
BENCHMARK(DuplicateFolder)->Apply(Shapes);

void ReadNames(benchmark::State& state)
{
    Tree tree(state);
    for (auto _ : state)
    {
        CTreeWalk walk(*tree.top);
        std::size_t length = 0;
        for (CV7TreeNode* node = walk.First(); node; node = walk.Next())
            length += node->GetName().size();
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(ReadNames)->Apply(Shapes);
} // namespace

BENCHMARK_MAIN();
