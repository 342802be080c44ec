// The text forms of substreams, without the dialog: a tab-separated table for the clipboard and one
// comma-separated file per substream. Work runs on a snapshot of the element IDs taken when it begins (the
// elements present then, however the live document grows meanwhile), in steps of a bounded number of
// elements, so that the window stays responsive and can cancel between steps. Each step reads under the run
// data's store lock, lets storing threads in between elements and never keeps the lock while it asks the user.
#pragma once

#include "browser/2DArrayOfStrings.h"
#include "platform/SafeFile.h"
#include "run_data/CreationInfo.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamCursor.h"
#include "run_data/V7Stream.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

class CStreamElement;
class CV7RunData;
class CV7Substream;
class CWaveformElement;

struct CCopyOptions
{
    int m_nRangeMode = 1; // 0 the selected elements, 1 all events, 2 between m_dFrom and m_dTo
    double m_dFrom = 0.0;
    double m_dTo = 0.0;
    int m_bCopyFileInfo = 0;
    int m_bCopyTrigger = 0;
    int m_bCopyID = 0;
    int m_nTimeFormat = 0; // 0 numeric, 1 time of day, 2 spreadsheet date-time number
};

// What the engine asks of the user and the desktop; each answer comes back synchronously.
struct CCopyHooks
{
    // A message box (text, MB_ flags) -> the pressed button.
    std::function<int(const std::string& text, unsigned flags)> ask;
    // The file to export to, offered the default path; empty when cancelled.
    std::function<std::string(const std::string& defaultPath)> chooseFile;
    // Puts the text on the clipboard.
    std::function<bool(const std::string& text)> setClipboard;
};

// UI thread only.
class CCopyEngine
{
public:
    static constexpr int kMaxClipboardText = 20000000;

    CCopyEngine(CV7RunData& runData, CCopyHooks hooks);
    void SetHooks(CCopyHooks hooks) { m_hooks = std::move(hooks); }

    // The document facts the copy writes: its path, its stored recording-start text and its creation time
    // (local wall-clock seconds counted as if UTC; 0 none).
    void SetDocument(const std::string& path, const std::string& recordingStart, double created);
    void SetSubstreams(const std::vector<CV7Substream*>& substreams);
    std::vector<CV7Substream*> GetSubstreams() const;
    // The browser's selection (of one substream), kept as its first cursor and its IDs: a linear pass without
    // a copy of each cursor, which a selection of a day's elements made a hold of a tenth of a second.
    void SetSelected(const std::list<CStreamCursor>& selected);

    // Starts a copy or an export; false when there is nothing to do (then the work is already over).
    bool BeginCopy(const CCopyOptions& options);
    bool BeginExport(const CCopyOptions& options);
    // Works through up to budget elements; true when the work is over (finished or cancelled).
    bool Step(int budget);
    void Cancel() { m_bCancel = true; }
    bool IsBusy() const { return m_bBusy; }
    // Elements done and to do, for the progress bar.
    int GetDone() const { return m_nDone; }
    int GetTotal() const { return m_nTotal; }
    const C2DArrayOfStrings& GetTable() const { return m_table; }

    std::string FormatTimeStamp(double time) const;
    int GetColumnCount(const CV7Substream& s) const;
    // Text of one cell, quoted when it holds a tab, a line break or a quote.
    static std::string ClipboardCell(const std::string& text);
    // The default export file of a substream: the document's path without extension, "_", name, ".CSV"; a "/", "\\"
    // or control character of the name becomes "_".
    static std::string DefaultExportPath(const std::string& documentPath, const std::string& substreamName);

    // First and last index of the elements in [t0, t1] (every element starting exactly at an edge
    // included); false when none.
    static bool IndexRange(const CV7Substream& s, double t0, double t1, int& first, int& last);

private:
    struct Block
    {
        CNodeHandle<CV7Substream> substream;
        std::vector<std::uint32_t> ids;
        bool average = false;
        int emptyBlocks = 0;
        std::string exportPath;
    };

    bool BeginCopyLocked(const CCopyOptions& options);
    bool StepLocked(int budget);
    // Without the lock: room in the table's columns for a step's rows.
    void ReserveRows(int budget);
    bool TakeRange(const CCopyOptions& options, std::vector<Block>& blocks);
    CVectorOfStrings& Column(int i);
    void BuildHeader(const CV7Substream& s, const CStreamElement* e, bool average);
    void CopyHistogram(const CV7Substream& s);
    void CopyElement(const CV7Substream& s, const CStreamElement& e, int& previousTrace);
    void CopyWaveform(const CV7Substream& s, const CWaveformElement& w);
    void CopyAverage(const CV7Substream& s, const std::vector<const CWaveformElement*>& waveforms);
    // The bins of the range; false, after one message, when there would be too many to copy.
    bool HistogramBins(const CV7Substream& s, std::vector<double>& starts, std::vector<int>& counts);
    void ExportElement(const CV7Substream& s, const CStreamElement& e);
    void FinishBlock();
    void FinishCopy();
    // The export file is written as it is made, a few megabytes at a time (an hour of spikes exports to gigabytes):
    // opened when its stream starts, given the text made so far with the lock let go, renamed over the target at
    // the end. False, after one message, when the file cannot be opened or written.
    bool OpenExportFile();
    bool WriteExportText();
    bool FinishExportFile();
    // Drops the unfinished file and tells why it failed.
    bool ExportFailed();
    bool StartBlock();
    const CStreamElement* Element(std::uint32_t id) const;
    CStoreLock LockData() const;
    // The hooks, called with the step's lock let go (a box or a file dialog runs a nested event loop): element
    // pointers found before them are looked up again afterwards.
    int Ask(const std::string& text, unsigned flags);
    std::string ChooseFile(const std::string& defaultPath);

    CV7RunData& m_runData;
    CCopyHooks m_hooks;
    std::string m_strDocumentPath;
    std::string m_strRecordingStart;
    CCreationInfo m_created;
    std::vector<CNodeHandle<CV7Substream>> m_substreams;
    CStreamCursor m_firstSelected;
    std::vector<std::uint32_t> m_selectedIDs;

    CCopyOptions m_options;
    bool m_bExport = false;
    bool m_bBusy = false;
    bool m_bCancel = false;
    double m_dT0 = -1.0;
    double m_dT1 = 1e10;
    std::vector<Block> m_blocks;
    std::size_t m_nBlock = 0;
    std::size_t m_nElement = 0;
    bool m_bBlockStarted = false;
    int m_nColumnOffset = 0;
    int m_nPreviousTrace = -1;
    std::vector<std::uint32_t> m_averaged;
    C2DArrayOfStrings m_table;
    std::string m_strFile;
    platform::SafeFileWriter m_exportFile;
    int m_nDone = 0;
    int m_nTotal = 0;
    // The lock of the running step; null between steps.
    CStoreLock* m_pLock = nullptr;
};
