#include "LabShapes.h"

#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <numeric>
#include <random>
#include <vector>

namespace kivex_test
{
namespace
{
// Elements or nodes made per hold of the store's lock while the shapes are built.
constexpr int kPiece = 2'000;
constexpr int kStreamsPerPiece = 100;
constexpr double kSamplePeriod = 1e-4; // 10 kHz
constexpr int kBlock = 500;            // 50 ms
constexpr std::int64_t kBuildChunk = 1 << 20;

CStoreLock LockShapes(CV7RunData& runData) { return runData.GetStore().Lock(__LINE__, "shapes"); }

// Marks at the given times, listed in the stream in pieces.
void AddMarks(CV7RunData& runData, CV7Substream& stream, const std::vector<double>& times)
{
    std::list<std::uint32_t> ids;
    for (std::size_t from = 0; from < times.size(); from += kPiece)
    {
        const CStoreLock lock = LockShapes(runData);
        for (std::size_t k = from; k < std::min(times.size(), from + kPiece); ++k)
        {
            auto mark = std::make_unique<CTextElement>(times[k], "");
            ids.push_back(mark->GetID());
            runData.GetStore().AddElement(std::move(mark));
        }
    }
    CStoreLock lock = LockShapes(runData);
    stream.AddElementIDs(ids, 0, 0, &lock);
}

CV7Substream* AddStream(CV7RunData& runData, CV7Folder& folder, const std::string& name)
{
    const CStoreLock lock = LockShapes(runData);
    return folder.AddSubstream(kTextKind, 0, name);
}

CV7Folder* AddFolder(CV7RunData& runData, CV7Folder& parent, const std::string& name)
{
    const CStoreLock lock = LockShapes(runData);
    return parent.AddFolder(0, name);
}

// Streams named out of order, so that sorting them has work to do; a mark in each.
void BuildMany(CV7RunData& runData, CV7Folder& shapes, int streams)
{
    CV7Folder* many = AddFolder(runData, shapes, "Many");
    for (int from = 0; from < streams; from += kStreamsPerPiece)
    {
        const CStoreLock lock = LockShapes(runData);
        for (int k = from; k < std::min(streams, from + kStreamsPerPiece); ++k)
        {
            CV7Substream* stream = many->AddSubstream(kTextKind, 0, "Unit " + std::to_string(k * 7919 % streams));
            auto mark = std::make_unique<CTextElement>(0.001 * k, "");
            const std::uint32_t id = mark->GetID();
            runData.GetStore().AddElement(std::move(mark));
            stream->AddElementID(id, 0, 0);
        }
    }
}

void BuildDeep(CV7RunData& runData, CV7Folder& shapes, int depth)
{
    CV7Folder* level = &shapes;
    for (int d = 0; d < depth; ++d)
    {
        level = AddFolder(runData, *level, "Deep");
        for (int s = 0; s < LabShapeSizes::kStreamsPerLevel; ++s)
            AddMarks(runData, *AddStream(runData, *level, "Level " + std::to_string(d)), {0.01 * s});
    }
}

std::vector<double> EvenTimes(int n, double step)
{
    std::vector<double> times(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        times[static_cast<std::size_t>(k)] = step * k;
    return times;
}

// A sanitizer build runs a tenth of each size but the depth.
LabShapeSizes ForThisBuild(LabShapeSizes sizes)
{
#if defined(KIVEX_SANITIZED)
    sizes.streams /= 10;
    sizes.marks /= 10;
    sizes.shuffled /= 10;
    sizes.samples /= 10;
#endif
    return sizes;
}
} // namespace

LabShapeSizes LabShapeSizes::Lab() { return ForThisBuild({10'000, 50, 5'000'000, 50'000, 100'000'000}); }

LabShapeSizes LabShapeSizes::Exploration() { return ForThisBuild({1'000, 50, 200'000, 20'000, 20'000'000}); }

void BuildLabShapes(CV7RunData& runData, const LabShapeSizes& sizes)
{
    CV7Folder* shapes = AddFolder(runData, runData.GetRootFolder(), kShapesFolder);
    BuildMany(runData, *shapes, sizes.streams);
    BuildDeep(runData, *shapes, sizes.depth);
    // Marks 20 ms apart (5 million of them span 28 hours).
    AddMarks(runData, *AddStream(runData, *shapes, "Long"), EvenTimes(sizes.marks, 0.02));
    // The IDs are given in the order made; the times are shuffled.
    std::vector<double> shuffled = EvenTimes(sizes.shuffled, 0.01);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    AddMarks(runData, *AddStream(runData, *shapes, "Shuffled"), shuffled);
}

ContinuousRecording::ContinuousRecording(CStorageShortcut& shortcut, std::int64_t samples, int restartAfter)
    : m_shortcut(shortcut)
{
    // Made before it is stored: the recording so far, filled in chunks of a slow sine.
    auto waveform = std::make_unique<CWaveformElement>();
    waveform->SetTimebase(0.0, kSamplePeriod, -1.0, 0.0, -1);
    waveform->Reserve(static_cast<int>(samples));
    std::vector<float> chunk(static_cast<std::size_t>(kBuildChunk));
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
    for (std::int64_t from = 0; from < samples; from += kBuildChunk)
        waveform->AppendSamples(chunk.data(), static_cast<int>(std::min(kBuildChunk, samples - from)), false);
    if (m_shortcut.AddElement(std::move(waveform), 0) == 0)
        ++m_failures;
    m_thread = std::thread([this, restartAfter, samples] { Run(restartAfter, samples); });
}

ContinuousRecording::~ContinuousRecording()
{
    m_stop = true;
    m_thread.join();
}

void ContinuousRecording::Run(int restartAfter, std::int64_t recorded)
{
    const auto begin = std::chrono::steady_clock::now();
    std::vector<float> block(kBlock);
    for (int k = 0; !m_stop; ++k)
    {
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(50) * k);
        for (int i = 0; i < kBlock; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.001 * (k * kBlock + i)));
        auto waveform = std::make_unique<CWaveformElement>();
        waveform->SetTimebase(static_cast<double>(recorded) * kSamplePeriod, kSamplePeriod, -1.0, 0.0, -1);
        waveform->AppendSamples(block.data(), kBlock, false);
        recorded += kBlock;
        if (k == restartAfter)
            m_shortcut.ClearCurrentElement();
        if (m_shortcut.AddElement(std::move(waveform), 0, k == restartAfter ? 1 : 0) == 0)
            ++m_failures;
        ++m_blocks;
    }
}

} // namespace kivex_test
