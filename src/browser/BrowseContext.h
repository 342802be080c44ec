// The viewing state one stream browser shares between its strip chart and its waterfall: the displayed
// substreams in display order, the visible time window and its history, the overview range, the focus
// substream and its run of current elements, the highlighted span, the stream cursor, the selection, the
// auto-scroll flag, the strip chart's mouse mode, and change flags that tell each view what to redraw.
#pragma once

#include "browser/Selection.h"
#include "platform/WinTypes.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CStreamElement;
class CV7RunData;
class CV7Substream;
class CV7TreeNode;

// One entry of the view history: a window's start and width, seconds.
struct CHistoryLocale
{
    CHistoryLocale(double start, double width) : m_dStart(start), m_dWidth(width) {}
    double m_dStart;
    double m_dWidth;
};

// An element's end as a display draws it: a waveform shown as a point (any plot type but the normal one)
// ends at its start.
double DisplayEndTime(const CStreamElement& element, const CV7Substream& substream);

// UI thread only. Substreams are held by handles: a deleted substream reads as absent everywhere at once,
// before its "Delete Node" change is drained.
class CBrowseContext
{
public:
    using SubstreamList = std::vector<CV7Substream*>;

    CBrowseContext();

    double GetViewStart() const { return m_dViewStart; }
    double GetViewEnd() const { return m_dViewStart + m_dViewWidth; }
    double GetViewWidth() const { return GetViewEnd() - GetViewStart(); }
    double GetOverviewStart() const { return m_dOverviewStart; }
    double GetOverviewEnd() const { return m_dOverviewEnd; }
    double GetSpanStart() const { return m_dSpanStart; }
    double GetSpanEnd() const { return m_dSpanEnd; }
    double GetTraceWindowStart() const { return m_dTraceStart; }
    double GetTraceWindowEnd() const { return m_dTraceEnd; }
    void SetTraceWindow(double start, double end)
    {
        m_dTraceStart = start;
        m_dTraceEnd = end;
    }
    CV7Substream* GetFocusNode() const { return m_focus.Get(); }
    bool HasFocus() const { return GetFocusNode() != nullptr; }
    int GetCurrentElement() const { return m_nCurrentElement; }
    int GetCurrentCount() const { return m_nCurrentCount; }
    int GetAutoScroll() const { return m_bAutoScroll; }
    void SetAutoScroll(int on) { m_bAutoScroll = on; }
    int GetSelectMode() const { return m_bSelectMode; }
    void SetSelectMode() { m_bSelectMode = 1; }
    void ClearSelectMode() { m_bSelectMode = 0; }
    int GetCursorStateFlag() const { return m_cursor.GetChangedFlag(); }
    int GetSelectionStateFlag() const { return m_selection.GetStateFlag(); }

    // The view history and the position of the window shown in it (an index; the history's size when past
    // its end).
    const std::list<CHistoryLocale>& GetHistory() const { return m_history; }
    std::list<CHistoryLocale>::iterator& HistoryPosition() { return m_historyPosition; }
    std::list<CHistoryLocale>::iterator HistoryEnd() { return m_history.end(); }
    std::list<CHistoryLocale>::iterator HistoryBegin() { return m_history.begin(); }

    int SetViewWindow(double start, double end, int record);
    int ScrollToTime(double t, int useCursorFraction);
    int ScrollToElement(const CStreamCursor& cursor, int useCursorFraction);
    void ShowSpan(double a, double b);
    int ScrollToCurrentElements();
    // lock, where given, is the store's lock the caller holds: work that grows with the streams shown lets it go
    // between pieces (storing threads only add, so the streams shown stay while the UI thread runs no event).
    void UpdateOverviewRange(CStoreLock* lock = nullptr);
    bool GetDataExtent(CStreamCursor& first, CStreamCursor& last, CStoreLock* lock = nullptr) const;
    void AutoScroll();
    void FollowLastElements();
    void UpdateCursorFraction();
    int ValidateCursor(int ignoreWindow);
    void MakeElementCurrent(const CStreamCursor& cursor);
    void SetCurrentElement(int index);
    void SetCurrentCount(int count);
    // The most traces a count edit asks for at once.
    static constexpr int kMaxShownCount = 100000;
    int GetLastCurrentElement() const;
    int GetCurrentRangeSize() const;
    double GetFirstCurrentStart() const;
    double GetLastCurrentEnd() const;
    void ShowAllElements();
    int SetCurrentFromSpan();
    void SetFocusNode(CV7Substream* node, CStoreLock* lock = nullptr);
    void SetDisplayed(SubstreamList list, CStoreLock* lock = nullptr);
    void DropRemovedNodes(CV7RunData& runData, CStoreLock* lock = nullptr);
    void SortDisplayed(CStoreLock* lock = nullptr);
    bool NodePrecedes(const CV7Substream* a, const CV7Substream* b) const;
    bool IsDisplayed(const CV7TreeNode* substream) const;
    int FindSubstreamsWithElement(int elementID, SubstreamList* list) const;
    int CountTextSubstreams() const;
    COLORREF PickDistinctColor() const;
    bool AnyChanged() const;

    // The displayed substreams that still exist, in display order.
    SubstreamList GetDisplayed() const;
    int GetDisplayedCount() const { return static_cast<int>(GetDisplayed().size()); }

    // Change flags: each has one consumer that clears it (see the views).
    int m_bSelectionChanged = 1;
    int m_bListChangedWaterfall = 1;
    int m_bListChangedStripChart = 1;
    int m_bFocusChanged = 1;
    int m_nStartMoved = 1;
    int m_nWidthChanged = 1;
    int m_bOverviewChanged = 1;
    int m_bCurrentChanged = 1;
    int m_bCountChanged = 1;
    int m_bCursorChanged = 1;
    int m_bSpanChanged = 1;
    int m_bSelectMode = 1;
    double m_dCursorFraction = 0.5;
    int m_bAutoScroll = 0;

    CSelection m_selection;
    CStreamCursor m_cursor;

private:
    // Streams or tree nodes looked at in one hold of the store's lock.
    static constexpr std::size_t kNodesPerHold = 512;
    // Where a stream is shown: the focus first, then the waveforms, the text streams and the latency tracks, each
    // by name without regard to case.
    struct SortKey
    {
        int rank;
        std::string name;
    };
    SortKey KeyOf(const CV7Substream& s) const;
    static bool KeyPrecedes(const SortKey& a, const SortKey& b);
    CStreamElement* FocusElement(int index) const;
    int FocusSize() const;

    std::list<CHistoryLocale> m_history;
    std::list<CHistoryLocale>::iterator m_historyPosition;
    std::vector<CNodeHandle<CV7Substream>> m_displayed;
    // Each displayed stream's place in m_displayed, by its address: a recording's every notice asks whether its
    // stream is shown, among thousands.
    std::unordered_map<const void*, std::size_t> m_displayedAt;
    CNodeHandle<CV7Substream> m_focus;
    double m_dViewStart = 0.0;
    double m_dViewWidth = 0.0;
    double m_dOverviewStart = 0.0;
    double m_dOverviewEnd = 0.0;
    double m_dTraceStart = 0.0;
    double m_dTraceEnd = 0.0;
    double m_dSpanStart = 0.0;
    double m_dSpanEnd = 0.0;
    int m_nCurrentElement = -1;
    int m_nCurrentCount = 1;
};
