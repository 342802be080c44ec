// Latency tracks: text substreams that mark one response per waveform of a main waveform substream, and their
// alignment.
#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/LatencyDescriptor.h"
#include "run_data/NodeHandle.h"
#include "run_data/RunDataHost.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kSearchHalfWidth = 0.003; // seconds around a mark
constexpr double kEnergyWidth = 0.0015;
constexpr double kTemplateLength = 0.003;
// 3 ms at the shortest sample period.
constexpr int kMaxTemplateSamples = 30000;
constexpr double kMinRelativeRms = 0.5;
constexpr int kAlignMethods = 4;

// The main substream's waveform that a mark refers to, when the main substream lists it.
const CWaveformElement* ListedWaveform(const CV7Substream& main, const CStreamElement& mark)
{
    if (mark.GetReferenceID() < 0)
        return nullptr;
    const int index = main.IndexOfElementID(static_cast<std::uint32_t>(mark.GetReferenceID()));
    return index < 0 ? nullptr : AsWaveform(main.GetElement(index));
}
// Long passes over a track's marks run in pieces of fixed work (a template match reads thousands of samples per
// mark): the caller's hold of the store's lock, when it holds one, ends after each. True when the pass goes on:
// the track and its main substream are still there.
constexpr std::size_t kMarksPerPiece = 256;
bool GoOnAfterPiece(CStoreLock* lock, std::size_t done, const CNodeHandle<const CV7Substream>& track,
                    const CNodeHandle<const CV7Substream>& main)
{
    if (!lock || done == 0 || done % kMarksPerPiece != 0 || !CV7Stream::EndPiece(*lock))
        return true;
    return track && main;
}

// A substream other than the track that lists some of its marks, with those marks (sorted).
struct SharedMarks
{
    CNodeHandle<CV7Substream> substream;
    std::vector<std::uint32_t> marks;
};

// The text substreams besides the track that list one of its marks (a copy of them): a mark's new time resorts
// them too. The lists are read in pieces; false when the track went meanwhile.
bool FindSubstreamsSharing(CV7Folder& root, const CV7Substream& track, std::vector<std::uint32_t> marks,
                           CStoreLock* lock, std::vector<SharedMarks>& out)
{
    constexpr std::size_t kIDsPerPiece = 65536;
    constexpr int kTextSubstreams = 1; // a bit of the text kind (3) that the waveform kind (2) lacks
    const CNodeHandle<const CV7Substream> self(&track);
    WithoutStoreLock(lock, [&] { std::sort(marks.begin(), marks.end()); });
    if (!self)
        return false;
    std::vector<CV7Substream*> all;
    root.CollectSubstreams(kTextSubstreams, all);
    const std::vector<CNodeHandle<CV7Substream>> candidates(all.begin(), all.end());
    std::size_t looked = 0;
    for (const CNodeHandle<CV7Substream>& candidate : candidates)
    {
        SharedMarks shared{candidate, {}};
        for (std::size_t i = 0; !marks.empty() && candidate && !candidate.Is(&track); ++i)
        {
            // Storing threads only append new elements, none of them a mark: the list is read on by index.
            const std::vector<std::uint32_t>& ids = candidate->GetElementIDs();
            if (i >= ids.size())
                break;
            const std::uint32_t id = ids[i];
            if (id >= marks.front() && id <= marks.back() && std::binary_search(marks.begin(), marks.end(), id))
                shared.marks.push_back(id);
            if (++looked % kIDsPerPiece == 0 && lock && CV7Stream::LetStorersIn(*lock) && !self)
                return false;
        }
        if (!shared.marks.empty())
        {
            std::sort(shared.marks.begin(), shared.marks.end());
            out.push_back(std::move(shared));
        }
    }
    return true;
}
} // namespace

namespace
{
bool ComesBefore(const CLatencyDescriptor& a, const CLatencyDescriptor& b) { return a.m_nIndex < b.m_nIndex; }
} // namespace

void InsertSortedLatency(std::vector<CLatencyDescriptor>& list, const CLatencyDescriptor& descriptor)
{
    const auto it = list.empty() || ComesBefore(list.back(), descriptor)
                        ? list.end()
                        : std::lower_bound(list.begin(), list.end(), descriptor, ComesBefore);
    if (it != list.end() && it->m_nIndex == descriptor.m_nIndex)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    list.insert(it, descriptor);
}

void SortLatencyList(std::vector<CLatencyDescriptor>& list)
{
    // Stable, so that of a repeated index the first one listed stays, as InsertSortedLatency keeps it.
    std::stable_sort(list.begin(), list.end(), ComesBefore);
    const auto repeats = std::unique(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.m_nIndex == b.m_nIndex;
    });
    if (repeats == list.end())
        return;
    KVX_INTERNAL_ERROR();
    list.erase(repeats, list.end());
}

const CLatencyDescriptor* FindLatency(const std::vector<CLatencyDescriptor>& list, int index)
{
    const auto it = std::lower_bound(list.begin(), list.end(), CLatencyDescriptor{index, 0.0, -1.0}, ComesBefore);
    return it != list.end() && it->m_nIndex == index ? &*it : nullptr;
}

bool LatencyListsMatch(const std::vector<CLatencyDescriptor>& p, const std::vector<CLatencyDescriptor>& q, double limit)
{
    if (p.empty() || q.empty())
        return false;
    if (q.front().m_nIndex < p.front().m_nIndex || q.back().m_nIndex > p.back().m_nIndex)
        return false;
    double sum = 0.0;
    for (const CLatencyDescriptor& point : q)
    {
        const CLatencyDescriptor* match = FindLatency(p, point.m_nIndex);
        if (!match)
            return false;
        const std::optional<int> a = match->GetLatencyTicks(), b = point.GetLatencyTicks();
        if (!a || !b)
            return false;
        sum += std::fabs(static_cast<double>(*a) - *b);
    }
    return limit > sum / static_cast<double>(q.size());
}

int CV7Substream::GetLatencyList(std::vector<CLatencyDescriptor>& out) const
{
    out.clear();
    for (int i = 0; i < GetElementCount(); ++i)
    {
        const CStreamElement* element = GetElement(i);
        if (!element)
            continue;
        int index = -1;
        const double latency = element->GetLatency(*this, &index);
        if (index >= 0)
            out.push_back(CLatencyDescriptor{index, latency, -1.0});
    }
    SortLatencyList(out);
    return GetElementCount();
}

void CV7Substream::BuildLatencyTrack(const std::vector<CLatencyDescriptor>& list, CV7Substream& main, CStoreLock* lock)
{
    if (main.GetKind() != static_cast<int>(ElementType::Waveform))
        KVX_INTERNAL_ERROR();
    if (m_nKind != static_cast<int>(ElementType::Text) || !IsEmpty())
        KVX_INTERNAL_ERROR();
    if (!GetRunData())
        return;
    const CNodeHandle<const CV7Substream> track(this), listed(&main);
    std::list<std::uint32_t> ids;
    std::size_t done = 0;
    for (const CLatencyDescriptor& descriptor : list)
    {
        if (!GoOnAfterPiece(lock, done++, track, listed))
            return;
        const CWaveformElement* waveform = AsWaveform(main.GetElement(descriptor.m_nIndex));
        if (!waveform)
        {
            KVX_INTERNAL_ERROR(); // no waveform at that index: the point is skipped
            continue;
        }
        auto mark = std::make_unique<CTextElement>(waveform->GetStartTime() + descriptor.m_dLatency, "", 1, nullptr);
        mark->SetReferenceID(static_cast<int>(waveform->GetID()));
        const std::uint32_t id = mark->GetID();
        if (GetRunData()->GetStore().AddElement(std::move(mark), 0))
            ids.push_back(id);
    }
    AddElementIDs(ids, 1, 1, lock);
}

std::unique_ptr<float[]> CV7Substream::CreateTemplate(const CV7Substream& main, int& length, CStoreLock* lock) const
{
    const double period = main.GetCommonSamplePeriod(lock);
    if (period < 0.0)
    {
        WithoutStoreLock(lock, [] {
            KivexMessageBox("There are multiple sample periods for this stream. No template can be created.");
        });
        return nullptr;
    }
    struct Entry
    {
        double energy;
        double time;
        std::uint32_t waveform;
    };
    const CNodeHandle<const CV7Substream> track(this), listed(&main);
    const std::vector<std::uint32_t> marks = GetElementIDs();
    std::vector<Entry> entries;
    entries.reserve(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
        if (!GoOnAfterPiece(lock, i, track, listed))
            return nullptr;
        const CStreamElement* mark = GetElementByID(marks[i]);
        const CWaveformElement* waveform = mark ? ListedWaveform(main, *mark) : nullptr;
        if (!waveform)
            continue;
        Entry entry{0.0, 0.0, waveform->GetID()};
        const double t = mark->GetStartTime();
        // A mark whose search window misses its waveform's envelope gives the template nothing.
        if (waveform->FindMaxEnergyWindow(t - kSearchHalfWidth, t + kSearchHalfWidth, kEnergyWidth, entry.energy,
                                          entry.time))
            entries.push_back(entry);
    }
    // Ranked by energy; marks of equal energy keep their order. The ranking reads no run data.
    WithoutStoreLock(lock, [&] {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.energy < b.energy; });
    });
    if (!track || !listed)
        return nullptr;
    const int n = static_cast<int>(entries.size());
    if (n < 4)
        return nullptr;
    // A period too short or zero (waveforms of one sample) gives no template of samples.
    const std::optional<int> samples = StepsIn(kTemplateLength, period, 1, kMaxTemplateSamples);
    if (!samples)
        return nullptr;
    const int len = *samples;
    auto templ = std::make_unique<float[]>(len);
    int counted = 0;
    for (int k = n / 4; k <= 3 * n / 4; ++k)
    {
        if (!GoOnAfterPiece(lock, static_cast<std::size_t>(k - n / 4), track, listed))
            return nullptr;
        const CWaveformElement* waveform = AsWaveform(main.GetElementByID(entries[k].waveform));
        if (!waveform)
            continue;
        const int s = waveform->SampleIndexAtTime(entries[k].time - kEnergyWidth, false);
        const int e = std::min(s + len - 1, waveform->GetCount() - 1);
        for (int j = 0; j <= e - s; ++j)
            templ[j] += waveform->GetSamples()[s + j];
        ++counted;
    }
    for (int j = 0; j < len; ++j)
        templ[j] /= static_cast<float>(counted);
    length = len;
    return templ;
}

double CV7Substream::MarkMoveTime(int method, const CStreamElement& mark, const CV7Substream& main, const float* templ,
                                  int length) const
{
    const double t = mark.GetStartTime();
    if (method == 0)
        return static_cast<const CTextElement&>(mark).GetStoredEndTime();
    const CWaveformElement* waveform =
        method == 4 ? ListedWaveform(main, mark)
                    : (mark.GetReferenceID() < 0
                           ? nullptr
                           : AsWaveform(main.GetElementByID(static_cast<std::uint32_t>(mark.GetReferenceID()))));
    // A waveform without samples has no point to move to.
    if (!waveform || waveform->GetCount() == 0)
        return t;
    if (method == 1 || method == 2)
    {
        const int first = waveform->SampleIndexAtTime(t - kSearchHalfWidth, false);
        const int last = waveform->SampleIndexAtTime(t + kSearchHalfWidth, false);
        const float* samples = waveform->GetSamples();
        int best = first;
        for (int i = first; i <= last; ++i)
            if (method == 1 ? samples[i] < samples[best] : samples[i] > samples[best])
                best = i;
        return waveform->SampleTime(best);
    }
    double value = 0.0, time = t;
    if (method == 3)
        waveform->FindMaxEnergyWindow(t - kSearchHalfWidth, t + kSearchHalfWidth, kEnergyWidth, value, time);
    else
        waveform->FindBestTemplateMatch(std::max(0.0, t - kSearchHalfWidth), t + kSearchHalfWidth, templ, length, value,
                                        time);
    return time;
}

bool CV7Substream::AlignTrack(int method, const CV7Substream& main, CStoreLock* lock)
{
    if (main.GetKind() != static_cast<int>(ElementType::Waveform) || !IsLatencyTrack())
        KVX_INTERNAL_ERROR();
    if (method < 0 || method > kAlignMethods || !GetRunData())
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    int length = 0;
    std::unique_ptr<float[]> templ;
    if (method == 4 && !(templ = CreateTemplate(main, length, lock)))
        return false;
    const CNodeHandle<const CV7Substream> track(this), listed(&main);
    const std::vector<std::uint32_t> marks = GetElementIDs();
    std::vector<SharedMarks> sharing;
    if (!FindSubstreamsSharing(GetRunData()->GetRootFolder(), *this, marks, lock, sharing) || !track || !listed)
        return false;
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
        if (!GoOnAfterPiece(lock, i, track, listed))
            return false;
        CStreamElement* element = GetElementByID(marks[i]);
        if (!element || element->GetType() != kTextKind)
            continue;
        auto& mark = static_cast<CTextElement&>(*element);
        mark.SetTime(MarkMoveTime(method, mark, main, templ.get(), length));
        // Every substream that lists the mark keeps its time order.
        ResortElement(marks[i]);
        for (const SharedMarks& other : sharing)
            if (std::binary_search(other.marks.begin(), other.marks.end(), marks[i]))
                if (CV7Substream* substream = other.substream.Get())
                    substream->ResortElement(marks[i]);
    }
    // The question lets the store's lock go: the track may be gone once it is answered, and nothing of it is read.
    const auto ask = [] { return KivexMessageBox("Copy template to clipboard?", MB_YESNO); };
    if (method == 4 && WithoutStoreLock(lock, ask) == IDYES)
    {
        std::string text;
        for (int j = 0; j < length; ++j)
            text += platform::FormatC(j + 1 < length ? "%f\n" : "%f", static_cast<double>(templ[j]));
        RunDataHost().CopyTextToClipboard(text);
    }
    return true;
}

void CV7Substream::RemovePoorMatches(double threshold, const CV7Substream& main, CStoreLock* lock)
{
    int length = 0;
    const std::unique_ptr<float[]> templ = CreateTemplate(main, length, lock);
    if (!templ)
        return;
    const double templateRms = RootMeanSquare(templ.get(), length);
    const CNodeHandle<const CV7Substream> track(this), listed(&main);
    const std::vector<std::uint32_t> marks = GetElementIDs();
    std::list<std::uint32_t> poor;
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
        if (!GoOnAfterPiece(lock, i, track, listed))
            return;
        const CStreamElement* mark = GetElementByID(marks[i]);
        const CWaveformElement* waveform = mark ? ListedWaveform(main, *mark) : nullptr;
        if (!waveform)
            continue;
        const int c = waveform->SampleIndexAtTime(mark->GetStartTime(), false);
        double best = -1.0;
        // Windows that would run past the last sample are skipped.
        const int end = std::min(c + length, waveform->GetCount() - 1);
        for (int j = std::max(0, c - 2 * length); j < end && j + length <= waveform->GetCount(); ++j)
        {
            const float* window = waveform->GetSamples() + j;
            if (templateRms > 0.0 && RootMeanSquare(window, length) / templateRms < kMinRelativeRms)
                continue;
            best = std::max(best, PearsonCorrelation(window, templ.get(), length));
        }
        if (best < threshold)
            poor.push_back(marks[i]);
    }
    if (!poor.empty())
        RemoveElementIDs(poor, 1, 1);
}
