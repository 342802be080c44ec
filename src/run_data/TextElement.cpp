/*
 * Holds a text at one point in time: window tests and the end time use the start time, and the
 * stored end is only carried along. SetText and SetTime tell the owner, SetTimes does not.
 */
#include "run_data/TextElement.h"

CTextElement::CTextElement(double time, const std::string& text, int newID, CV7RunData* owner)
    : CStreamElement(newID, owner), m_strText(text), m_dStartTime(time), m_dEndTime(time)
{
}

void CTextElement::SetText(const std::string& text)
{
    m_strText = text;
    NotifyChanged();
}

void CTextElement::SetTime(double t)
{
    m_dStartTime = t;
    NotifyChanged();
}

void CTextElement::SetTimes(double start, double storedEnd)
{
    m_dStartTime = start;
    m_dEndTime = storedEnd;
}

CStreamElement* CTextElement::Clone(bool keepID) const
{
    auto* copy = new CTextElement(*this);
    // The copy already has the owner, the reference ID and both times.
    if (!keepID)
        copy->SetID(TakeNewID());
    return copy;
}

bool CTextElement::IsInWindow(double t0, double t1, double, double) const
{
    return t0 <= m_dStartTime && t1 >= m_dStartTime;
}

double CTextElement::GetCoverage(double t0, double t1) const
{
    return t0 >= m_dStartTime && t1 <= GetEndTime() ? 1.0 : 0.0;
}
