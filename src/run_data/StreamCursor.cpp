/*
 * Keeps a place in a substream by element ID rather than by index, and looks the index up anew at
 * each use, so elements added or removed elsewhere do not shift the cursor. GetTime also refreshes
 * m_dTime while the element exists; after a removal the two moves search from that time instead. A
 * successful move ends in Set, which raises both flags and reads the new element's time. Describe
 * builds the status text from the element and the substream's display settings.
 */
#include "run_data/StreamCursor.h"

#include "platform/Text.h"
#include "run_data/TextElement.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

namespace
{
// How far past the remembered time of a removed element the next step looks.
constexpr double kStepOver = 1e-5;
} // namespace

CStreamCursor::CStreamCursor(CV7Substream* substream, int elementID)
{
    Set(substream, elementID);
    m_dPointerY = 0.0;
}

CStreamCursor& CStreamCursor::operator=(const CStreamCursor& other)
{
    if (this == &other)
        return *this;
    // A copy keeps the time the other last saw, so that it finds the neighbours of a removed element too.
    m_substream = other.m_substream;
    m_nElementID = other.m_nElementID;
    m_dTime = other.m_dTime;
    m_bSet = other.m_bSet;
    // The copy counts as changed whatever the other's flags say. The pointer position is not taken
    // over.
    m_nStateFlag = m_nChangedFlag = 1;
    return *this;
}

bool CStreamCursor::Set(CV7Substream* substream, int elementID)
{
    m_nStateFlag = m_nChangedFlag = 1;
    // Set even when the ID is refused below, so IsSet alone does not mean that the cursor is
    // valid.
    m_bSet = true;
    m_substream = CNodeHandle<CV7Substream>(substream);
    m_nElementID = elementID;
    m_dTime = 0.0;
    if (!substream || elementID < 0 || substream->IndexOfElementID(static_cast<std::uint32_t>(elementID)) < 0)
        m_nElementID = -1;
    // Called for its side effect: it fills m_dTime while the element is still there to ask. For a
    // refused ID the time stays 0.
    GetTime();
    return IsValid();
}

void CStreamCursor::Reset()
{
    m_substream.Reset();
    m_nElementID = -1;
    m_nChangedFlag = 1;
    m_bSet = false;
}

bool CStreamCursor::IsValid() const
{
    return GetIndex() >= 0;
}

int CStreamCursor::GetIndex() const
{
    if (!GetSubstream() || m_nElementID < 0)
        return -1;
    return GetSubstream()->IndexOfElementID(static_cast<std::uint32_t>(m_nElementID));
}

CStreamElement* CStreamCursor::GetElement() const
{
    return IsValid() ? GetSubstream()->GetElementByID(static_cast<std::uint32_t>(m_nElementID)) : nullptr;
}

double CStreamCursor::GetTime() const
{
    // An element shifted in time and removed before the next call leaves the older time here.
    if (const CStreamElement* element = GetElement())
        m_dTime = element->GetStartTime();
    return m_dTime;
}

bool CStreamCursor::IsFirst() const
{
    return IsValid() && GetIndex() == 0;
}

bool CStreamCursor::IsLast() const
{
    return IsValid() && GetIndex() == GetSubstream()->GetElementCount() - 1;
}

bool CStreamCursor::MoveTo(int index)
{
    const int id = GetSubstream()->GetElementID(index);
    if (id < 0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    Set(GetSubstream(), id);
    return true;
}

bool CStreamCursor::MoveNext()
{
    if (!GetSubstream())
        return false;
    // -1 here means that the element is not in the substream, and the search starts from the
    // remembered time: removed at 2.0 s, from 2.00001 s.
    int target = GetIndex();
    // On the last element the target becomes -1 and the cursor stays put: with 3 elements, index 2
    // gives 3, which is not below 3.
    if (target >= 0)
        target = target + 1 < GetSubstream()->GetElementCount() ? target + 1 : -1;
    else if (m_dTime < 0.0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    else
        target = GetSubstream()->FindElementIndex(m_dTime + kStepOver, FindMode::After);
    return target >= 0 && MoveTo(target);
}

bool CStreamCursor::MovePrevious()
{
    if (!GetSubstream())
        return false;
    int target = GetIndex();
    // From index 0 the target is -1, which the last line answers with false.
    if (target >= 0)
        target = target - 1;
    else if (m_dTime < 0.0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    else
        target = GetSubstream()->FindElementIndex(m_dTime - kStepOver, FindMode::Before);
    return target >= 0 && MoveTo(target);
}

CStreamCursor& CStreamCursor::SetPointerX(double x)
{
    m_dPointerX = x;
    return *this;
}

CStreamCursor& CStreamCursor::SetPointerY(double y)
{
    m_dPointerY = y;
    return *this;
}

std::string CStreamCursor::Describe(double time, double value) const
{
    const CStreamElement* element = GetElement();
    if (!element)
        return {};
    // Kept because time is overwritten next: the heading shows the start time, while DescribeValue
    // must still get -1 to take the element's own value.
    const bool given = time >= 0.0;
    if (!given)
        time = element->GetStartTime();
    const CV7DisplaySettings& settings = GetSubstream()->GetDisplaySettings();
    const std::string name = GetSubstream()->GetName();
    if (settings.m_nPlotType == PLOT_HISTOGRAM)
        return value < 0.0
                   ? std::string()
                   : platform::FormatC("%s at %.4f seconds  Bin Count = %.0f", name.c_str(), time, value);
    std::string text = platform::FormatC("%s at %.4f seconds  ", name.c_str(), time);
    if (element->GetType() == static_cast<int>(ElementType::Text) &&
        !static_cast<const CTextElement*>(element)->GetText().empty())
        return text +
               platform::FormatC("\"%s\"", static_cast<const CTextElement*>(element)->GetText().c_str());
    return text + DescribeValue(*element, given ? time : -1.0, value);
}

std::string CStreamCursor::DescribeValue(const CStreamElement& element, double time, double value) const
{
    const CV7DisplaySettings& settings = GetSubstream()->GetDisplaySettings();
    const bool given = time >= 0.0;
    switch (settings.m_nPlotType)
    {
    case PLOT_NORMAL:
        if (element.GetType() == static_cast<int>(ElementType::Waveform) && given)
            return platform::FormatC("%.4f %s", value, settings.m_strUnits.c_str());
        return {};
    case PLOT_FREQUENCY:
        return platform::FormatC("  Freq = %.1f Hz", given ? value : element.GetFrequency(*GetSubstream()));
    case PLOT_LATENCY:
    {
        double latency = given ? value : element.GetLatency(*GetSubstream());
        // A latency of 0.004 s shows as 250.0 Hz; zero, or the -1 of a missing reference, shows as
        // 0.0 Hz instead of being divided by.
        if (settings.m_nLatencyUnits == LATENCY_UNITS_HZ)
            return platform::FormatC("  Latency = %.1f Hz", latency > 0.0 ? 1.0 / latency : 0.0);
        if (settings.m_nLatencyUnits == LATENCY_UNITS_SECONDS)
            return platform::FormatC("  Latency = %.1f seconds", latency);
        return platform::FormatC("  Latency = %.1f ms", latency * 1000.0);
    }
    default:
        return {};
    }
}
