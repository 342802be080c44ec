// A leaf of the run-data tree: a list of element IDs ordered by the elements' start times (equal start times
// by ascending ID), referring into the run data's one element store.
#pragma once

#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Stream.h"
#include "run_data/V7TreeNode.h"

#include <list>
#include <memory>
#include <random>
#include <vector>

class CStreamCursor;
class CStreamElement;
class CV7Stream;
class CWaveformElement;
struct CLatencyDescriptor;

// Time search modes of CV7Substream::FindElementIndex.
enum class FindMode : int
{
    Before = 1,  // the last element starting at or before the time
    After = 2,   // the element containing the time, else the next one
    Nearest = 3, // the element containing the time, else the nearest start
};
constexpr FindMode GET_TIME_BEFORE = FindMode::Before;
constexpr FindMode GET_TIME_AFTER = FindMode::After;
constexpr FindMode GET_TIME_NEAREST = FindMode::Nearest;

// A substream has no lock of its own: it is changed on the UI thread, or under the element store's lock by a
// storage shortcut. Readers of a live document's substream follow the store's rule for live data (see
// CV7Stream): the reading accessors below check it.
class CV7Substream : public CV7TreeNode
{
public:
    CV7Substream(const std::string& name, int kind, CV7RunData* runData);
    ~CV7Substream() override;

    // Reading.
    int GetKind() const { return m_nKind; }
    // For loading: the kind read from the file.
    void SetKind(int kind) { m_nKind = kind; }
    int GetElementCount() const
    {
        CheckReader();
        return static_cast<int>(m_ids.size());
    }
    const std::vector<std::uint32_t>& GetElementIDs() const
    {
        CheckReader();
        return m_ids;
    }
    int GetElementID(int index) const;
    CStreamElement* GetElement(int index) const;
    CStreamElement* GetElementByID(std::uint32_t id) const;
    CStreamElement* GetFirstElement() const;
    CStreamElement* GetLastElement() const;
    double GetFirstStartTime() const;
    double GetLastEndTime(const int* pointFlag = nullptr) const;
    const CV7DisplaySettings& GetDisplaySettings() const { return m_settings; }
    CV7DisplaySettings& GetDisplaySettings() { return m_settings; }
    void SetDisplaySettings(const CV7DisplaySettings& settings, int notify);
    bool IsLatencyTrack() const;
    const std::string& GetShortcutName() const { return m_strShortcutName; }
    void SetShortcutName(const std::string& name) { m_strShortcutName = name; }
    // Later insertions and removals record no undo and broadcast nothing.
    void SetUndoOff() { DisableNotifications(); }

    // Searching.
    int IndexOfElementID(std::uint32_t id) const;
    int FindElementIndex(double t, FindMode mode) const;
    int CountFrom(double t) const;
    // The IDs of the elements a rectangle of the strip chart covers. With the store's lock the caller holds, a
    // long look-up lets storing threads in between pieces and goes on after the last element it looked at.
    int GetElementIDsInWindow(std::vector<std::uint32_t>& out, double t0, double t1, double low, double high,
                              CStoreLock* lock = nullptr) const;
    void CountPerBin(double start, double end, double width, std::vector<int>& out) const;
    int CountInRange(double t0, double t1) const;
    double GetCoverageNear(double t0, double t1) const;
    int FindNearestID(std::uint32_t id, int mode) const;

    // Editing. postNow wakes the windows at once; recordUndo pushes an undo record unless the document is
    // live. Many IDs are added or removed in one pass along the list. With the store's lock the caller holds
    // (once), storing threads are let in between pieces of that pass; what they list meanwhile stays listed, in
    // its place, as if they had stored after the edit.
    int AddElementID(std::uint32_t id, int postNow, int recordUndo);
    int AddElementIDs(const std::list<std::uint32_t>& ids, int postNow, int recordUndo, CStoreLock* lock = nullptr);
    int AddElementIDSet(const std::list<CStreamCursor>& cursors, int postNow, int recordUndo,
                        CStoreLock* lock = nullptr);
    // Also lists what storing threads add to the source meanwhile; unlisted receives how many of the source's
    // elements could not be listed (gone from the store, or of another kind).
    int AddAllElementsOf(const CV7Substream& source, int ignored, int postNow, CStoreLock* lock = nullptr,
                         int* unlisted = nullptr);
    int RemoveElementIDs(const std::list<std::uint32_t>& ids, int postNow, int recordUndo,
                         CStoreLock* lock = nullptr);
    int RemoveElementID(std::uint32_t id, int postNow, int recordUndo);
    int RemoveElementIDSet(const std::list<CStreamCursor>& cursors, int postNow, int recordUndo,
                           CStoreLock* lock = nullptr);
    int RemoveAllElements(int postNow, int recordUndo);
    int RemoveElementRange(int first, int last, int postNow, int recordUndo);

    // Statistics of waveform substreams (cached until IDs are added or removed).
    double GetMeanSampleCount();
    int GetMinSampleCount();
    int GetMaxSampleCount();
    const CWaveformElement* GetAverageWaveform();
    const CWaveformElement* GetSDWaveform();
    double GetMeanSD();
    // With the store's lock the caller holds, storing threads get it between pieces of a long list.
    double GetCommonSamplePeriod(CStoreLock* lock = nullptr) const;
    bool AllFixedPeriod() const;
    // With the store's lock the caller holds (once), the elements are read in pieces that let storing threads in.
    virtual bool CanCombineWith(CV7Substream& other, CStoreLock* lock = nullptr);
    double GetMedianDuration(int first, int last) const;
    // Mean and SD of the RMS envelope at n random points, drawn from the given generator; false (and 0, 0)
    // when the substream holds no waveform to sample.
    bool SampleNoiseStatistics(int n, std::mt19937& random, double& mean, double& sd) const;

    // Latency tracks: this text substream marks one response per waveform of the main substream.
    int GetLatencyList(std::vector<CLatencyDescriptor>& out) const;
    // Lists a mark for each descriptor; with the store's lock the caller holds (lock), in pieces that let storing
    // threads in between (nothing is listed when the track or main went meanwhile).
    void BuildLatencyTrack(const std::vector<CLatencyDescriptor>& list, CV7Substream& main, CStoreLock* lock = nullptr);
    // These read the track and main in pieces: with the store's lock the caller holds (lock), storing threads
    // get it between pieces, and a box is shown with it let go. AlignTrack is false when it stopped early (no
    // template, or the track or main went meanwhile); its question may let any event run.
    std::unique_ptr<float[]> CreateTemplate(const CV7Substream& main, int& length, CStoreLock* lock = nullptr) const;
    bool AlignTrack(int method, const CV7Substream& main, CStoreLock* lock = nullptr);
    void RemovePoorMatches(double threshold, const CV7Substream& main, CStoreLock* lock = nullptr);

    void CollectElementIDs(std::vector<std::uint32_t>& ids) const override;
    CV7TreeNode* FindNodeByID(int nodeID) override { return nodeID == GetNodeID() ? this : nullptr; }
    CV7TreeNode* FindNode(const std::string& path) override;
    void ResortElement(std::uint32_t elementID) override;
    std::unique_ptr<CV7TreeNode> Duplicate(int postNow, CStoreLock* lock = nullptr) const override;
    bool IsEmpty() const override
    {
        CheckReader();
        return m_ids.empty();
    }
    bool IsSubstream() const override { return true; }
    bool IsFolder() const override { return false; }
    int GetStorageSize() override;
    std::string GetDescription() const override;

private:
    void CheckReader() const;
    double StartOf(int index, bool& ok) const;
    int ScanForID(std::uint32_t id) const;
    int HalvingSearch(double t, int lo, int hi, bool& ok) const;
    // Whether the element is drawn inside the rectangle, as this substream plots it.
    bool IsInRectangle(const CStreamElement& element, double t0, double t1, double low, double high) const;
    bool NarrowByHints(double t, int& first) const;
    int FindHintBlock(double t) const;
    int PreviousIndex(double t, bool& ok) const;
    void ListChanged()
    {
        m_bHintsValid = false;
        m_timeHints.clear();
    }
    int InsertPosition(const CStreamElement& element) const;
    bool ListsInTimeOrder(int index) const;
    void BroadcastChange(int postNow, int type, int elementID);
    bool RecordsUndo(int recordUndo) const;
    void PushUndo(int kind, const std::vector<std::uint32_t>& ids);
    // Bulk edits (V7SubstreamBulkEdit.cpp).
    class ListWalk;
    class ListingWatch;
    struct ElementKey;
    // The keys of the elements of this kind that ids name; unlisted counts the others.
    std::vector<ElementKey> KeysOf(const std::vector<std::uint32_t>& ids, CStoreLock* lock, int& unlisted) const;
    int MergeKeys(std::vector<ElementKey> keys, int postNow, int recordUndo, CStoreLock* lock);
    int RemoveIDs(std::vector<std::uint32_t> ids, int postNow, int recordUndo, CStoreLock* lock);
    // The new list goes in place of the old; what storing threads listed meanwhile is listed again in it. The old
    // list, left in ids, is freed with lock let go: freeing a block that large may have the allocator merge every
    // small block freed before it (platform::SettleFreedMemory).
    void Replace(std::vector<std::uint32_t>& ids, const std::vector<std::uint32_t>& meanwhile, CStoreLock* lock);
    void CheckWaveformKind() const;
    void RecomputeStatistics();
    // The mean sample count and the range of the average waveform, read in pieces; false without waveforms.
    bool AverageShape(CStoreLock& lock, double& meanCount, double& low, double& high) const;
    void BuildAverageAndSD();
    double MarkMoveTime(int method, const CStreamElement& mark, const CV7Substream& main, const float* templ,
                        int length) const;

    std::vector<std::uint32_t> m_ids;
    // Start times of every kHintStride-th listed element: a time search first halves this compact array, then
    // checks the block it found against the elements themselves, so a stale hint never gives a wrong answer.
    static constexpr int kHintStride = 2;
    static constexpr int kHintsPerSearch = 64; // hints a search adds while they are not whole
    mutable std::vector<double> m_timeHints;
    mutable bool m_bHintsValid = false;
    CV7DisplaySettings m_settings;
    std::string m_strShortcutName;
    int m_nKind;
    CV7Stream* m_pStore = nullptr;
    // While a bulk edit walks the list in pieces, the IDs storing threads list (under the store's lock).
    mutable std::vector<std::uint32_t>* m_pListedMeanwhile = nullptr;

    // Statistics cache.
    std::unique_ptr<CWaveformElement> m_pAverage;
    std::unique_ptr<CWaveformElement> m_pSD;
    bool m_bStatsStale = true;
    int m_nMaxCount = 0;
    int m_nMinCount = 0;
    double m_dMeanCount = 0.0;
    double m_dMeanSD = 0.0;
};
