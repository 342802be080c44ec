#include "browser/CopyEngine.h"

#include "app_core/KivexApp.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
// How much export text is made before it goes to the file: the lock is let go for the write, so this bounds the
// formatting done in one hold (a few milliseconds).
constexpr std::size_t kExportWriteBytes = 256u << 10;
constexpr double kAllFrom = -1.0;
constexpr double kAllTo = 1e10;

bool IsWaveformNormal(const CV7Substream& s)
{
    return s.GetKind() == kWaveformKind && s.GetDisplaySettings().m_nPlotType == PLOT_NORMAL;
}

// The same text as "%.4f", without the cost of a formatted print per value (exports write millions).
void AppendFixed4(std::string& out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    out.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

bool IsHistogram(const CV7Substream& s) { return s.GetDisplaySettings().m_nPlotType == PLOT_HISTOGRAM; }

// A CSV text field: enclosed in quotes, a quote inside doubled; every other byte kept.
std::string QuotedField(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}
} // namespace

CCopyEngine::CCopyEngine(CV7RunData& runData, CCopyHooks hooks) : m_runData(runData), m_hooks(std::move(hooks)) {}

void CCopyEngine::SetDocument(const std::string& path, const std::string& recordingStart, double created)
{
    m_strDocumentPath = path;
    m_strRecordingStart = recordingStart;
    m_created.Set(created);
}

void CCopyEngine::SetSubstreams(const std::vector<CV7Substream*>& substreams)
{
    m_substreams.assign(substreams.begin(), substreams.end());
}

std::vector<CV7Substream*> CCopyEngine::GetSubstreams() const
{
    std::vector<CV7Substream*> list;
    for (const auto& h : m_substreams)
        if (CV7Substream* s = h.Get())
            list.push_back(s);
    return list;
}

std::string CCopyEngine::ClipboardCell(const std::string& text)
{
    if (text.find_first_of("\t\r\n\"") == std::string::npos)
        return text;
    return QuotedField(text);
}

std::string CCopyEngine::DefaultExportPath(const std::string& documentPath, const std::string& substreamName)
{
    const std::size_t slash = documentPath.find_last_of("/\\");
    const std::size_t dot = documentPath.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? documentPath.substr(0, dot)
                                 : documentPath;
    // The stream's name comes from the file: a folder part or a control character in it would send the export
    // elsewhere, so each becomes "_" and the name stays part of one file name. The name is model text; the file
    // name is the system's.
    std::string name = substreamName;
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127)
            c = '_';
    return stem + "_" + platform::TextToPath(name) + ".CSV";
}

bool CCopyEngine::IndexRange(const CV7Substream& s, double t0, double t1, int& first, int& last)
{
    first = s.FindElementIndex(t0, GET_TIME_AFTER);
    if (first < 0)
        return false;
    // The search meets one of several elements that start at the same time: take them all.
    while (first > 0 && s.GetElement(first - 1) && s.GetElement(first - 1)->GetStartTime() >= t0)
        --first;
    // The elements present now: a live substream that grows meanwhile is not chased.
    const int count = s.GetElementCount();
    last = std::min(s.FindElementIndex(t1, GET_TIME_BEFORE), count - 1);
    while (last >= 0 && last + 1 < count && s.GetElement(last + 1) && s.GetElement(last + 1)->GetStartTime() <= t1)
        ++last;
    return last >= first;
}

std::string CCopyEngine::FormatTimeStamp(double time) const
{
    // Calendar fields by UTC rules: the creation time already is the local wall-clock time of the recording.
    return m_created.Format(time, m_options.m_nTimeFormat);
}

int CCopyEngine::GetColumnCount(const CV7Substream& s) const
{
    const int type = s.GetDisplaySettings().m_nPlotType;
    if (type == PLOT_HISTOGRAM || IsWaveformNormal(s))
        return 2;
    int n = 1;
    n += m_options.m_bCopyID ? 1 : 0;
    n += m_options.m_bCopyTrigger && s.GetKind() == kWaveformKind ? 1 : 0;
    n += type == PLOT_FREQUENCY || type == PLOT_LATENCY ? 1 : 0;
    n += type == PLOT_LATENCY ? 1 : 0;
    n += s.GetKind() == kTextKind && type != PLOT_LATENCY ? 1 : 0;
    return n;
}

const CStreamElement* CCopyEngine::Element(std::uint32_t id) const { return m_runData.GetStore().GetElement(id); }

CStoreLock CCopyEngine::LockData() const { return m_runData.GetStore().Lock(__LINE__, "CopyEngine"); }

int CCopyEngine::Ask(const std::string& text, unsigned flags)
{
    if (!m_hooks.ask)
        return 0;
    return WithoutStoreLock(m_pLock, [&] { return m_hooks.ask(text, flags); });
}

std::string CCopyEngine::ChooseFile(const std::string& defaultPath)
{
    if (!m_hooks.chooseFile)
        return std::string();
    return WithoutStoreLock(m_pLock, [&] { return m_hooks.chooseFile(defaultPath); });
}

void CCopyEngine::SetSelected(const std::list<CStreamCursor>& selected)
{
    m_firstSelected = selected.empty() ? CStreamCursor() : selected.front();
    m_selectedIDs.clear();
    m_selectedIDs.reserve(selected.size());
    for (const CStreamCursor& c : selected)
        if (c.GetElementID() >= 0)
            m_selectedIDs.push_back(static_cast<std::uint32_t>(c.GetElementID()));
}

bool CCopyEngine::TakeRange(const CCopyOptions& options, std::vector<Block>& blocks)
{
    m_options = options;
    blocks.clear();
    m_dT0 = kAllFrom;
    m_dT1 = kAllTo;
    if (options.m_nRangeMode == 0)
    {
        if (!m_firstSelected.IsValid())
            return false;
        Block block;
        block.substream = CNodeHandle<CV7Substream>(m_firstSelected.GetSubstream());
        block.ids = m_selectedIDs;
        blocks.push_back(std::move(block));
        return true;
    }
    if (options.m_nRangeMode == 2)
    {
        m_dT0 = std::min(options.m_dFrom, options.m_dTo);
        m_dT1 = std::max(options.m_dFrom, options.m_dTo);
    }
    for (CV7Substream* s : GetSubstreams())
    {
        Block block;
        block.substream = CNodeHandle<CV7Substream>(s);
        int first = 0;
        int last = -1;
        if (IndexRange(*s, m_dT0, m_dT1, first, last))
        {
            const std::vector<std::uint32_t>& ids = s->GetElementIDs();
            block.ids.assign(ids.begin() + first, ids.begin() + last + 1);
        }
        blocks.push_back(std::move(block));
    }
    return !blocks.empty();
}

bool CCopyEngine::BeginCopy(const CCopyOptions& options)
{
    m_bExport = false;
    m_bCancel = false;
    m_table.Clear();
    m_nColumnOffset = 0;
    m_nBlock = m_nElement = 0;
    m_bBlockStarted = false;
    m_nDone = m_nTotal = 0;
    if (m_hooks.setClipboard)
        m_hooks.setClipboard(std::string());
    CStoreLock lock = LockData();
    m_pLock = &lock;
    const bool begun = lock.owns_lock() && BeginCopyLocked(options);
    m_pLock = nullptr;
    return begun;
}

bool CCopyEngine::BeginCopyLocked(const CCopyOptions& options)
{
    if (!TakeRange(options, m_blocks))
        return false;
    bool ask = false;
    int reserved = 0;
    for (Block& b : m_blocks)
    {
        const CV7Substream* s = b.substream.Get();
        if (!s)
            continue;
        const int n = static_cast<int>(b.ids.size());
        if (!IsWaveformNormal(*s))
            ++reserved;
        else
            reserved += n;
        ask = ask || (IsWaveformNormal(*s) && n > 1);
        m_nTotal += n;
    }
    if (reserved == 0)
        return false;
    const bool average =
        ask && Ask("There are multiple waveforms selected for the copy.\nDo you wish copy the average waveform "
                   "instead?",
                   MB_YESNO) == IDYES;
    for (Block& b : m_blocks)
        if (const CV7Substream* s = b.substream.Get(); s && IsWaveformNormal(*s) && b.ids.size() > 1)
        {
            b.average = average;
            b.emptyBlocks = average ? 0 : 1;
        }
    m_bBusy = true;
    return true;
}

bool CCopyEngine::BeginExport(const CCopyOptions& options)
{
    m_bExport = true;
    m_bCancel = false;
    m_nBlock = m_nElement = 0;
    m_bBlockStarted = false;
    m_nDone = m_nTotal = 0;
    bool taken = false;
    {
        const CStoreLock lock = LockData();
        if (!lock.owns_lock())
            return false;
        taken = TakeRange(options, m_blocks);
    }
    if (!taken)
    {
        // An empty selection, or one whose elements are gone, finds nothing to export, as an empty range does.
        if (options.m_nRangeMode == 0)
            Ask("No streams elements found in the selected range.", MB_OK);
        return false;
    }
    for (const Block& b : m_blocks)
        m_nTotal += static_cast<int>(b.ids.size());
    m_bBusy = true;
    return true;
}

CVectorOfStrings& CCopyEngine::Column(int i)
{
    const std::size_t index = static_cast<std::size_t>(m_nColumnOffset + i);
    if (m_table.m_columns.size() <= index)
        m_table.m_columns.resize(index + 1);
    return m_table.m_columns[index];
}

void CCopyEngine::BuildHeader(const CV7Substream& s, const CStreamElement* e, bool average)
{
    const int columns = GetColumnCount(s);
    Column(0).push_back(ClipboardCell(
        average ? platform::FormatC("Average Waveform from %s selection", s.GetName().c_str()) : s.GetName()));
    for (int c = 1; c < columns; ++c)
        Column(c).push_back(std::string());
    const int type = s.GetDisplaySettings().m_nPlotType;
    if (type == PLOT_HISTOGRAM)
    {
        Column(0).push_back("Bin Start Time");
        Column(1).push_back("Bin Count");
        return;
    }
    if (IsWaveformNormal(s))
    {
        if (m_options.m_bCopyID)
        {
            Column(0).push_back(average ? std::string() : "ID");
            Column(1).push_back(average || !e ? std::string() : platform::FormatC("%u", e->GetID()));
        }
        if (m_options.m_bCopyTrigger)
        {
            Column(0).push_back(average ? std::string() : "Trigger @");
            Column(1).push_back(average || !e ? std::string() : FormatTimeStamp(e->GetTriggerTime()));
        }
        Column(0).push_back("Time");
        Column(1).push_back("Value");
        return;
    }
    int c = 0;
    if (m_options.m_bCopyID)
        Column(c++).push_back("ID");
    if (m_options.m_bCopyTrigger && s.GetKind() == kWaveformKind)
        Column(c++).push_back("Trigger @");
    Column(c++).push_back("Time");
    if (type == PLOT_LATENCY)
        Column(c++).push_back("Trace");
    if (type == PLOT_FREQUENCY)
        Column(c++).push_back("Freq (Hz)");
    else if (type == PLOT_LATENCY)
    {
        CV7TreeNode* ref = m_runData.GetRootFolder().FindNodeByID(s.GetDisplaySettings().m_nLatencyRefID);
        if (!ref || !ref->IsSubstream())
            KVX_INTERNAL_ERROR();
        Column(c++).push_back(ClipboardCell(ref && ref->IsSubstream() ? "Latency (ms) from " + ref->GetName()
                                                                      : std::string("Latency Error")));
    }
    if (s.GetKind() == kTextKind && type != PLOT_LATENCY)
        Column(c++).push_back("Text");
}

bool CCopyEngine::HistogramBins(const CV7Substream& s, std::vector<double>& starts, std::vector<int>& counts)
{
    const CV7DisplaySettings& d = s.GetDisplaySettings();
    if (!(d.m_dHistPeriod > 0.0))
    {
        KVX_INTERNAL_ERROR();
        return true;
    }
    double start = d.m_dHistStart;
    if (start < m_dT0)
        start += std::floor((m_dT0 - start) / d.m_dHistPeriod) * d.m_dHistPeriod;
    // "All events" reaches far past the data: the bins end with the data instead.
    const double end = std::min(m_dT1, s.GetLastEndTime());
    if (end < start)
        return true;
    const double bins = std::floor((end - start) / d.m_dHistPeriod) + 1.0;
    if (!(bins <= static_cast<double>(CV7DisplaySettings::kMaxHistogramBins)))
    {
        // Ask lets the store's lock go while the box is up: nothing of s is used after it.
        Ask(platform::FormatC("The histogram of \"%s\" was left out: its bins of %g seconds would be %.0f, and at "
                              "most %lld can be copied.\nChoose wider bins in the stream's display properties.",
                              s.GetName().c_str(), d.m_dHistPeriod, bins,
                              static_cast<long long>(CV7DisplaySettings::kMaxHistogramBins)),
            MB_OK);
        return false;
    }
    s.CountPerBin(start, end, d.m_dHistPeriod, counts);
    for (std::size_t i = 0; i < counts.size(); ++i)
        starts.push_back(start + static_cast<double>(i) * d.m_dHistPeriod);
    return true;
}

void CCopyEngine::CopyHistogram(const CV7Substream& s)
{
    BuildHeader(s, nullptr, false);
    std::vector<double> starts;
    std::vector<int> counts;
    HistogramBins(s, starts, counts);
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
        Column(0).push_back(platform::FormatC("%f", starts[i]));
        Column(1).push_back(platform::FormatC("%d", counts[i]));
    }
}

void CCopyEngine::CopyElement(const CV7Substream& s, const CStreamElement& e, int& previousTrace)
{
    const int type = s.GetDisplaySettings().m_nPlotType;
    int trace = 0;
    double latency = 0.0;
    if (type == PLOT_LATENCY)
    {
        int index = -1;
        latency = e.GetLatency(s, &index);
        trace = index + 1;
        // Traces without a mark get rows of their own. A mark without a latency (its trace was cut) is on no
        // trace: its row has neither.
        if (s.GetKind() == kTextKind && previousTrace >= 0 && trace > 0)
            for (int t = previousTrace + 1; t < trace; ++t)
            {
                int c = 0;
                if (m_options.m_bCopyID)
                    Column(c++).push_back(std::string());
                Column(c++).push_back(std::string());
                Column(c++).push_back(platform::FormatC("%d", t));
                Column(c++).push_back(std::string());
            }
        // Such a mark first of all still starts the rows of the traces without a mark from the first trace on.
        if (trace > 0 || previousTrace < 0)
            previousTrace = trace;
    }
    int c = 0;
    if (m_options.m_bCopyID)
        Column(c++).push_back(platform::FormatC("%u", e.GetID()));
    if (m_options.m_bCopyTrigger && s.GetKind() == kWaveformKind)
        Column(c++).push_back(platform::FormatC("%.4f", e.GetTriggerTime()));
    Column(c++).push_back(platform::FormatC("%.4f", e.GetStartTime()));
    if (type == PLOT_FREQUENCY)
        Column(c++).push_back(platform::FormatC("%.4f", e.GetFrequency(s)));
    else if (type == PLOT_LATENCY)
    {
        Column(c++).push_back(trace > 0 ? platform::FormatC("%d", trace) : std::string());
        Column(c++).push_back(trace > 0 ? platform::FormatC("%.1f", latency * 1000.0) : std::string());
    }
    if (s.GetKind() == kTextKind && type != PLOT_LATENCY && e.GetType() == static_cast<int>(ElementType::Text))
        Column(c++).push_back(ClipboardCell(static_cast<const CTextElement&>(e).GetText()));
}

void CCopyEngine::CopyWaveform(const CV7Substream& s, const CWaveformElement& w)
{
    BuildHeader(s, &w, false);
    // The samples are taken out under the lock; formatting them, the long part, is done without it.
    std::vector<std::pair<double, float>> samples;
    for (int i = std::max(0, w.SampleIndexAtTime(m_dT0, false)); i < w.GetCount(); ++i)
    {
        const double t = w.SampleTime(i);
        if (t < m_dT0)
            continue;
        if (t > m_dT1)
            break;
        samples.emplace_back(t, w.SampleValue(i));
    }
    WithoutStoreLock(m_pLock, [&] {
        for (const auto& [t, value] : samples)
        {
            Column(0).push_back(FormatTimeStamp(t));
            Column(1).push_back(platform::FormatC("%f", static_cast<double>(value)));
        }
    });
    m_nColumnOffset += 2;
}

void CCopyEngine::CopyAverage(const CV7Substream& s, const std::vector<const CWaveformElement*>& waveforms)
{
    // Waveforms recorded at different times are aligned on their own first sample.
    std::vector<double> sums;
    std::vector<int> counts;
    const CWaveformElement* longest = nullptr;
    for (const CWaveformElement* w : waveforms)
    {
        if (static_cast<int>(sums.size()) < w->GetCount())
        {
            sums.resize(w->GetCount(), 0.0);
            counts.resize(w->GetCount(), 0);
            longest = w;
        }
        for (int i = 0; i < w->GetCount(); ++i)
        {
            sums[i] += w->SampleValue(i);
            ++counts[i];
        }
    }
    BuildHeader(s, nullptr, true);
    for (std::size_t i = 0; longest && i < sums.size(); ++i)
    {
        Column(0).push_back(platform::FormatC("%.6f", longest->RelativeSampleTime(static_cast<int>(i))));
        Column(1).push_back(platform::FormatC("%f", sums[i] / counts[i]));
    }
    m_nColumnOffset += 2;
}

bool CCopyEngine::StartBlock()
{
    Block& b = m_blocks[m_nBlock];
    const CV7Substream* s = b.substream.Get();
    if (!s)
        return false;
    m_nPreviousTrace = -1; // no mark yet
    m_averaged.clear();
    if (m_bExport)
    {
        const std::string name = s->GetName();
        if (m_blocks.size() > 1 && m_hooks.ask &&
            Ask(platform::FormatC("Export the stream \"%s\"?", name.c_str()), MB_YESNO) != IDYES)
            return false;
        if (b.ids.empty() && !IsHistogram(*s))
        {
            Ask("No streams elements found in the selected range.", MB_OK);
            return false;
        }
        std::vector<double> starts;
        std::vector<int> counts;
        if (IsHistogram(*s) && !HistogramBins(*s, starts, counts))
            return false;
        b.exportPath = ChooseFile(DefaultExportPath(m_strDocumentPath, name));
        // The substream may have gone while the user chose.
        s = b.substream.Get();
        if (b.exportPath.empty() || !s)
            return false;
        m_strFile.clear();
        if (!OpenExportFile())
        {
            m_bCancel = true;
            return false;
        }
        if (IsHistogram(*s))
        {
            for (std::size_t i = 0; i < starts.size(); ++i)
                m_strFile += platform::FormatC(i + 1 < starts.size() ? "%f," : "%f", starts[i]);
            m_strFile += "\r\n";
            for (std::size_t i = 0; i < counts.size(); ++i)
                m_strFile += platform::FormatC(i + 1 < counts.size() ? "%d," : "%d", counts[i]);
            m_strFile += "\r\n";
            b.ids.clear();
        }
        return true;
    }
    if (IsHistogram(*s))
    {
        CopyHistogram(*s);
        b.ids.clear();
    }
    else if (!IsWaveformNormal(*s))
        BuildHeader(*s, nullptr, false);
    return true;
}

void CCopyEngine::ExportElement(const CV7Substream& s, const CStreamElement& e)
{
    if (IsWaveformNormal(s) && e.GetType() == static_cast<int>(ElementType::Waveform))
    {
        const auto& w = static_cast<const CWaveformElement&>(e);
        // Each column is one line, written straight into the file's text (an export of an hour of spikes runs to
        // hundreds of megabytes) and ended as the file's lines are.
        for (const bool times : {true, false})
        {
            const std::size_t before = m_strFile.size();
            w.ExportColumn(m_strFile, times, m_dT0, m_dT1);
            if (m_strFile.size() > before && m_strFile.back() == '\n')
                m_strFile.insert(m_strFile.size() - 1, 1, '\r');
        }
        return;
    }
    const int type = s.GetDisplaySettings().m_nPlotType;
    AppendFixed4(m_strFile, e.GetStartTime());
    if (!(s.GetKind() == kTextKind && type == PLOT_NORMAL))
    {
        if (type == PLOT_FREQUENCY)
        {
            m_strFile += ',';
            AppendFixed4(m_strFile, e.GetFrequency(s));
        }
        else if (type == PLOT_LATENCY)
        {
            // A mark without a latency (its trace was cut) leaves the field empty rather than write a number.
            int reference = -1;
            const double latency = e.GetLatency(s, &reference);
            m_strFile += ',';
            if (reference >= 0)
                AppendFixed4(m_strFile, latency);
        }
        else
            m_strFile += ",Error";
    }
    if (s.GetKind() == kTextKind && e.GetType() == static_cast<int>(ElementType::Text))
    {
        m_strFile += ',';
        m_strFile += QuotedField(static_cast<const CTextElement&>(e).GetText());
    }
    m_strFile += "\r\n";
}

bool CCopyEngine::OpenExportFile()
{
    const std::string path = m_blocks[m_nBlock].exportPath;
    return WithoutStoreLock(m_pLock, [&] { return m_exportFile.Open(path); }) || ExportFailed();
}

bool CCopyEngine::WriteExportText()
{
    // Writing reads no document data: storing threads need not wait for the disk.
    const bool written =
        WithoutStoreLock(m_pLock, [&] { return m_exportFile.Write(m_strFile.data(), m_strFile.size()); });
    m_strFile.clear();
    return written || ExportFailed();
}

bool CCopyEngine::FinishExportFile()
{
    return WriteExportText() &&
           (WithoutStoreLock(m_pLock, [&] { return m_exportFile.Commit(); }) || ExportFailed());
}

bool CCopyEngine::ExportFailed()
{
    m_exportFile.Abandon();
    const std::string path = m_blocks[m_nBlock].exportPath;
    Ask(platform::FormatC("Unable to open %s  (%s)", platform::PathToText(path).c_str(),
                          m_exportFile.GetError().c_str()),
        MB_OK);
    return false;
}

void CCopyEngine::FinishBlock()
{
    Block& b = m_blocks[m_nBlock];
    const CV7Substream* s = b.substream.Get();
    if (m_bExport)
    {
        if (!FinishExportFile())
            m_bCancel = true;
        return;
    }
    if (s && IsWaveformNormal(*s))
    {
        // The averaged elements are looked up again: the work may have waited between steps.
        std::vector<const CWaveformElement*> waveforms;
        for (std::uint32_t id : m_averaged)
            if (const CStreamElement* e = Element(id); e && e->GetType() == static_cast<int>(ElementType::Waveform))
                waveforms.push_back(static_cast<const CWaveformElement*>(e));
        if (b.average && waveforms.size() > 1)
            CopyAverage(*s, waveforms);
        else if (b.average && waveforms.size() == 1)
            CopyWaveform(*s, *waveforms.front());
        // An answer of No leaves one reserved block empty after the waveforms.
        for (int k = 0; k < b.emptyBlocks; ++k)
        {
            Column(0);
            Column(1);
            m_nColumnOffset += 2;
        }
    }
    else if (s)
        m_nColumnOffset += GetColumnCount(*s);
}

void CCopyEngine::FinishCopy()
{
    std::string text;
    if (!m_table.FormatAsText(text, kMaxClipboardText, false, "\t"))
        Ask("There was too much data. Some of the spikes may be omitted.", MB_OK);
    if (m_options.m_bCopyFileInfo)
        text = m_strDocumentPath + "\n" + m_created.RecordingStartText(m_strRecordingStart) + "\n" + text;
    if (m_hooks.setClipboard)
        m_hooks.setClipboard(text);
}

bool CCopyEngine::Step(int budget)
{
    if (!m_bBusy)
        return true;
    bool over = false;
    ReserveRows(budget);
    {
        CStoreLock lock = LockData();
        if (!lock.owns_lock())
            return false; // the time-out was reported; the next step tries again
        m_pLock = &lock;
        over = StepLocked(budget);
        m_pLock = nullptr;
    }
    // The table is complete: formatting it reads no document data and takes long for a big copy.
    if (over && !m_bCancel && !m_bExport)
        FinishCopy();
    return over;
}

void CCopyEngine::ReserveRows(int budget)
{
    // A column of a million cells that outgrew its room would move them all under the lock: it grows here, with
    // the lock let go, by at least the rows a step adds (one per element, more only for a latency plot's traces
    // without a mark).
    for (CVectorOfStrings& column : m_table.m_columns)
        if (const std::size_t needed = column.size() + static_cast<std::size_t>(std::max(budget, 0));
            column.capacity() < needed)
            column.reserve(std::max(needed, 2 * column.capacity()));
}

bool CCopyEngine::StepLocked(int budget)
{
    while (budget > 0 && !m_bCancel && m_nBlock < m_blocks.size())
    {
        Block& b = m_blocks[m_nBlock];
        if (!m_bBlockStarted)
        {
            m_bBlockStarted = true;
            m_nElement = 0;
            if (!StartBlock())
            {
                m_nDone += static_cast<int>(b.ids.size());
                ++m_nBlock;
                m_bBlockStarted = false;
                continue;
            }
        }
        CV7Substream* s = b.substream.Get();
        for (; s && budget > 0 && m_nElement < b.ids.size(); ++m_nElement, --budget, ++m_nDone)
        {
            // Storing threads go first; nothing found before is kept over this.
            CV7Stream::LetStorersIn(*m_pLock);
            const CStreamElement* e = Element(b.ids[m_nElement]);
            if (!e)
            {
                // A selected element that is gone ends this substream's part.
                KVX_INTERNAL_ERROR();
                m_nElement = b.ids.size();
                break;
            }
            if (m_bExport)
            {
                ExportElement(*s, *e);
                if (m_strFile.size() >= kExportWriteBytes && !WriteExportText())
                {
                    m_bCancel = true;
                    break;
                }
            }
            else if (!IsWaveformNormal(*s))
                CopyElement(*s, *e, m_nPreviousTrace);
            else if (e->GetType() == static_cast<int>(ElementType::Waveform))
            {
                if (b.average)
                    m_averaged.push_back(e->GetID());
                else
                    CopyWaveform(*s, static_cast<const CWaveformElement&>(*e));
            }
        }
        if (!s || m_nElement >= b.ids.size())
        {
            if (s)
                FinishBlock();
            ++m_nBlock;
            m_bBlockStarted = false;
        }
    }
    if (m_bCancel || m_nBlock >= m_blocks.size())
    {
        // A cancelled export leaves its target as it was.
        m_exportFile.Abandon();
        m_strFile.clear();
        m_bBusy = false;
        return true;
    }
    return false;
}
