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
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kTextKind = 3;
constexpr int kWaveformKind = 2;
constexpr double kAllFrom = -1.0;
constexpr double kAllTo = 1e10;
// Seconds from the spreadsheet's day 0 (30 December 1899) to 1970.
constexpr double kSpreadsheetEpochDays = 25569.0;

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

void CCopyEngine::SetDocument(const std::string& path, const std::string& recordingStart, std::time_t created)
{
    m_strDocumentPath = path;
    m_strRecordingStart = recordingStart;
    m_created = created;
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
    return stem + "_" + substreamName + ".CSV";
}

bool CCopyEngine::IndexRange(const CV7Substream& s, double t0, double t1, int& first, int& last)
{
    first = s.FindElementIndex(t0, GET_TIME_AFTER);
    if (first < 0)
        return false;
    // The search meets one of several elements that start at the same time: take them all.
    while (first > 0 && s.GetElement(first - 1) && s.GetElement(first - 1)->GetStartTime() >= t0)
        --first;
    last = s.FindElementIndex(t1, GET_TIME_BEFORE);
    while (last >= 0 && last + 1 < s.GetElementCount() && s.GetElement(last + 1) &&
           s.GetElement(last + 1)->GetStartTime() <= t1)
        ++last;
    return last >= first;
}

std::string CCopyEngine::FormatTimeStamp(double time) const
{
    if (m_created == 0 || m_options.m_nTimeFormat == 0)
        return platform::FormatC("%.6f", time);
    const double absolute = static_cast<double>(m_created) + time;
    if (m_options.m_nTimeFormat == 1)
    {
        const std::time_t whole = static_cast<std::time_t>(std::floor(absolute));
        std::tm local{};
        localtime_r(&whole, &local);
        const double fraction = absolute - std::floor(absolute);
        return platform::FormatTimeC("%H:%M:%S", local) + platform::FormatC("%.4f", fraction).substr(1);
    }
    std::tm local{};
    const std::time_t whole = static_cast<std::time_t>(std::floor(absolute));
    localtime_r(&whole, &local);
    const double localSeconds = absolute + static_cast<double>(local.tm_gmtoff);
    return platform::FormatC("%.10f", localSeconds / 86400.0 + kSpreadsheetEpochDays);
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

bool CCopyEngine::TakeRange(const CCopyOptions& options, std::vector<Block>& blocks)
{
    m_options = options;
    blocks.clear();
    m_dT0 = kAllFrom;
    m_dT1 = kAllTo;
    if (options.m_nRangeMode == 0)
    {
        if (m_selected.empty() || !m_selected.front().IsValid())
            return false;
        Block block;
        block.substream = CNodeHandle<CV7Substream>(m_selected.front().GetSubstream());
        for (const CStreamCursor& c : m_selected)
            if (c.GetElementID() >= 0)
                block.ids.push_back(static_cast<std::uint32_t>(c.GetElementID()));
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
            for (int i = first; i <= last; ++i)
                block.ids.push_back(static_cast<std::uint32_t>(s->GetElementID(i)));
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
        ask && m_hooks.ask &&
        m_hooks.ask("There are multiple waveforms selected for the copy.\nDo you wish copy the average waveform "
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
    if (!TakeRange(options, m_blocks))
        return false;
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

void CCopyEngine::HistogramBins(const CV7Substream& s, std::vector<double>& starts, std::vector<int>& counts) const
{
    const CV7DisplaySettings& d = s.GetDisplaySettings();
    if (!(d.m_dHistPeriod > 0.0))
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    double start = d.m_dHistStart;
    if (start < m_dT0)
        start += std::floor((m_dT0 - start) / d.m_dHistPeriod) * d.m_dHistPeriod;
    // "All events" reaches far past the data: the bins end with the data instead.
    const double end = std::min(m_dT1, s.GetLastEndTime());
    if (end < start)
        return;
    s.CountPerBin(start, end, d.m_dHistPeriod, counts);
    for (std::size_t i = 0; i < counts.size(); ++i)
        starts.push_back(start + static_cast<double>(i) * d.m_dHistPeriod);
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
        // Traces without a mark get rows of their own.
        if (s.GetKind() == kTextKind && previousTrace > 0)
            for (int t = previousTrace + 1; t < trace; ++t)
            {
                int c = 0;
                if (m_options.m_bCopyID)
                    Column(c++).push_back(std::string());
                Column(c++).push_back(std::string());
                Column(c++).push_back(platform::FormatC("%d", t));
                Column(c++).push_back(std::string());
            }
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
        Column(c++).push_back(platform::FormatC("%d", trace));
        Column(c++).push_back(platform::FormatC("%.1f", latency * 1000.0));
    }
    if (s.GetKind() == kTextKind && type != PLOT_LATENCY && e.GetType() == static_cast<int>(ElementType::Text))
        Column(c++).push_back(ClipboardCell(static_cast<const CTextElement&>(e).GetText()));
}

void CCopyEngine::CopyWaveform(const CV7Substream& s, const CWaveformElement& w)
{
    BuildHeader(s, &w, false);
    for (int i = std::max(0, w.SampleIndexAtTime(m_dT0, false)); i < w.GetCount(); ++i)
    {
        const double t = w.SampleTime(i);
        if (t < m_dT0)
            continue;
        if (t > m_dT1)
            break;
        Column(0).push_back(FormatTimeStamp(t));
        Column(1).push_back(platform::FormatC("%f", static_cast<double>(w.SampleValue(i))));
    }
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
    m_nPreviousTrace = 0;
    m_averaged.clear();
    if (m_bExport)
    {
        if (m_blocks.size() > 1 && m_hooks.ask &&
            m_hooks.ask(platform::FormatC("Export the stream \"%s\"?", s->GetName().c_str()), MB_YESNO) != IDYES)
            return false;
        if (b.ids.empty() && !IsHistogram(*s))
        {
            if (m_hooks.ask)
                m_hooks.ask("No streams elements found in the selected range.", MB_OK);
            return false;
        }
        b.exportPath =
            m_hooks.chooseFile ? m_hooks.chooseFile(DefaultExportPath(m_strDocumentPath, s->GetName())) : std::string();
        if (b.exportPath.empty())
            return false;
        m_strFile.clear();
        if (IsHistogram(*s))
        {
            std::vector<double> starts;
            std::vector<int> counts;
            HistogramBins(*s, starts, counts);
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
        std::string lines;
        w.ExportColumn(lines, true, m_dT0, m_dT1);
        w.ExportColumn(lines, false, m_dT0, m_dT1);
        for (char c : lines)
            m_strFile += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return;
    }
    const int type = s.GetDisplaySettings().m_nPlotType;
    AppendFixed4(m_strFile, e.GetStartTime());
    if (!(s.GetKind() == kTextKind && type == PLOT_NORMAL))
    {
        if (type == PLOT_FREQUENCY || type == PLOT_LATENCY)
        {
            m_strFile += ',';
            AppendFixed4(m_strFile, type == PLOT_FREQUENCY ? e.GetFrequency(s) : e.GetLatency(s));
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

bool CCopyEngine::FinishExportFile()
{
    const Block& b = m_blocks[m_nBlock];
    if (platform::WriteFileAtomically(b.exportPath, m_strFile))
        return true;
    const int error = errno;
    if (m_hooks.ask)
        m_hooks.ask(platform::FormatC("Unable to open %s  (%s)", b.exportPath.c_str(), std::strerror(error)), MB_OK);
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
    if (!m_table.FormatAsText(text, kMaxClipboardText, false, "\t") && m_hooks.ask)
        m_hooks.ask("There was too much data. Some of the spikes may be omitted.", MB_OK);
    if (m_options.m_bCopyFileInfo)
        text = m_strDocumentPath + "\n" + m_strRecordingStart + "\n" + text;
    if (m_hooks.setClipboard)
        m_hooks.setClipboard(text);
}

bool CCopyEngine::Step(int budget)
{
    if (!m_bBusy)
        return true;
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
            const CStreamElement* e = Element(b.ids[m_nElement]);
            if (!e)
            {
                // A selected element that is gone ends this substream's part.
                KVX_INTERNAL_ERROR();
                m_nElement = b.ids.size();
                break;
            }
            if (m_bExport)
                ExportElement(*s, *e);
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
        if (!m_bCancel && !m_bExport)
            FinishCopy();
        m_bBusy = false;
        return true;
    }
    return false;
}
