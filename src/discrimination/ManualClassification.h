// Sorting waveforms by hand into bins, without a window: a bin is a waveform substream, and putting the
// working selection (the browser's selected elements, else the element under its stream cursor) into a bin
// adds their IDs to it. The model keeps the bins as node IDs, builds the list items ("Key 2  Bin B: (2/3)") with
// their marks and the information line, and turns mark changes into edits of the bins (with undo). The
// manual-classification dialog shows what it builds; the browser feeds it change notifications. UI thread only.
#pragma once

#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <functional>
#include <string>
#include <vector>

class CDocChange;
class CV7RunData;
class CV7Substream;

// The browser's view of the data, asked afresh every time. The selection's copy lets storing threads in through
// the store's lock the caller holds (null: none), since a day's recording selected is a million elements.
struct ClassificationContext
{
    CV7RunData* runData = nullptr;
    std::function<std::vector<CStreamCursor>(CStoreLock* lock)> selection;
    std::function<CStreamCursor()> cursor;
    std::function<std::vector<CV7Substream*>()> displayed; // in display order
    // The bin list changed (message 1106 to the browser).
    std::function<void(const std::vector<int>& bins)> binsChanged;
};

struct BinItem
{
    std::string text;
    bool marked = false;
};

class CManualClassification
{
public:
    static constexpr int kKeyedBins = 9;

    explicit CManualClassification(ClassificationContext context);

    // lock: the store's lock the caller holds, through which a long read lets storing threads in (null: none).
    std::vector<CStreamCursor> GetWorkingSelection(CStoreLock* lock = nullptr) const;
    // The bins from the first shown waveform substream, when there is one; the information in any case.
    void Initialize(CStoreLock* lock = nullptr);
    void InitBinsFrom(CV7Substream* substream, CStoreLock* lock = nullptr);
    // Bins chosen in the stream-selection dialog, in its order.
    void SetBins(const std::vector<int>& nodeIDs, CStoreLock* lock = nullptr);
    const std::vector<int>& GetBins() const { return m_bins; }
    CV7Substream* GetBinNode(int index) const;
    // "Create Empty Bin": false when the folder refuses it (the window says "Error creating new stream").
    bool CreateEmptyBin(CStoreLock* lock = nullptr);

    void SetShowCorrelation(bool show) { m_bShowCorrelation = show; }
    void RefreshElementInfo(CStoreLock* lock = nullptr);
    const std::vector<BinItem>& GetItems() const { return m_items; }
    bool IsListEnabled() const { return m_bListEnabled; }
    const std::string& GetInfoLine() const { return m_strInfo; }
    std::string GetSelectedBinNames() const { return m_strSelectedNames; }

    // The user clicked item index (or pressed its digit key): its mark flips and the bins follow. lock as for
    // GetWorkingSelection: the bins may be the live document's streams.
    void ToggleBin(int index, CStoreLock* lock = nullptr);
    // Puts the working selection into the bins whose items were newly marked and takes it out of those
    // unmarked.
    void ApplyMarks(CStoreLock* lock = nullptr);

    int HandleNotification(const CDocChange& change);
    // At the end of each browser refresh; cursorOrSelectionChanged: the browser's cursor or selection moved.
    void RefreshIfChanged(bool cursorOrSelectionChanged, CStoreLock* lock = nullptr);

private:
    void ResetMarks();
    void PruneBins();
    std::string ItemText(int index, const CV7Substream& bin, const std::vector<CStreamCursor>& selection,
                         int inBin) const;
    static int CountInBin(const CV7Substream& bin, const std::vector<CStreamCursor>& selection, CStoreLock* lock);
    std::string CorrelationSuffix(CV7Substream& bin, const std::vector<CStreamCursor>& selection) const;
    std::string InfoLine(const std::vector<CStreamCursor>& selection) const;

    ClassificationContext m_context;
    std::vector<int> m_bins;
    std::vector<int> m_marks; // 1 marked, 0 unmarked, -1 not yet known
    std::vector<BinItem> m_items;
    bool m_bListEnabled = false;
    bool m_bShowCorrelation = false;
    bool m_bBinsChanged = false;
    bool m_bElementsChanged = false;
    std::string m_strInfo;
    std::string m_strSelectedNames;
};
