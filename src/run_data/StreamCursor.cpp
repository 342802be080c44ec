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
    if (this != &other)
        Set(other.m_pSubstream, other.m_nElementID);
    return *this;
}

bool CStreamCursor::Set(CV7Substream* substream, int elementID)
{
    m_nStateFlag = m_nChangedFlag = 1;
    m_bSet = true;
    m_pSubstream = substream;
    m_nElementID = elementID;
    m_dTime = 0.0;
    if (!substream || elementID < 0 || substream->IndexOfElementID(static_cast<std::uint32_t>(elementID)) < 0)
        m_nElementID = -1;
    GetTime();
    return IsValid();
}

void CStreamCursor::Reset()
{
    m_pSubstream = nullptr;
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
    if (!m_pSubstream || m_nElementID < 0)
        return -1;
    return m_pSubstream->IndexOfElementID(static_cast<std::uint32_t>(m_nElementID));
}

CStreamElement* CStreamCursor::GetElement() const
{
    return IsValid() ? m_pSubstream->GetElementByID(static_cast<std::uint32_t>(m_nElementID)) : nullptr;
}

double CStreamCursor::GetTime() const
{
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
    return IsValid() && GetIndex() == m_pSubstream->GetElementCount() - 1;
}

bool CStreamCursor::MoveTo(int index)
{
    const int id = m_pSubstream->GetElementID(index);
    if (id < 0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    Set(m_pSubstream, id);
    return true;
}

bool CStreamCursor::MoveNext()
{
    if (!m_pSubstream)
        return false;
    int target = GetIndex();
    if (target >= 0)
        target = target + 1 < m_pSubstream->GetElementCount() ? target + 1 : -1;
    else if (m_dTime < 0.0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    else
        target = m_pSubstream->FindElementIndex(m_dTime + kStepOver, FindMode::After);
    return target >= 0 && MoveTo(target);
}

bool CStreamCursor::MovePrevious()
{
    if (!m_pSubstream)
        return false;
    int target = GetIndex();
    if (target >= 0)
        target = target - 1;
    else if (m_dTime < 0.0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    else
        target = m_pSubstream->FindElementIndex(m_dTime - kStepOver, FindMode::Before);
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
    const bool given = time >= 0.0;
    if (!given)
        time = element->GetStartTime();
    const CV7DisplaySettings& settings = m_pSubstream->GetDisplaySettings();
    const std::string name = m_pSubstream->GetName();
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
    const CV7DisplaySettings& settings = m_pSubstream->GetDisplaySettings();
    const bool given = time >= 0.0;
    switch (settings.m_nPlotType)
    {
    case PLOT_NORMAL:
        if (element.GetType() == static_cast<int>(ElementType::Waveform) && given)
            return platform::FormatC("%.4f %s", value, settings.m_strUnits.c_str());
        return {};
    case PLOT_FREQUENCY:
        return platform::FormatC("  Freq = %.1f Hz", given ? value : element.GetFrequency(*m_pSubstream));
    case PLOT_LATENCY:
    {
        double latency = given ? value : element.GetLatency(*m_pSubstream);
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
