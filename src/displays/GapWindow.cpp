/*
 * Maintains a sorted set of gaps for a window of element indices that slides forward. Update takes
 * out the gaps that fell off the front and then measures new ones from m_nTo on, while NthLargest
 * reads the result from the upper end of the set. The set matches the indices only as long as the
 * elements already measured keep their times.
 */
#include "displays/GapWindow.h"

#include "run_data/StreamElement.h"
#include "run_data/V7Substream.h"

#include <iterator>

double CGapWindow::Gap(const CV7Substream& s, int j)
{
    const CStreamElement* e = s.GetElement(j);
    const CStreamElement* next = s.GetElement(j + 1);
    return e && next ? next->GetStartTime() - e->GetEndTime() : 0.0;
}

bool CGapWindow::Update(const CV7Substream& s, int first, double viewEnd, CStoreLock* lock)
{
    // A window that moved back, or past everything measured, shares nothing with the old one and
    // is built afresh.
    if (first < m_nFirst || first > m_nTo)
    {
        Reset();
        m_nFirst = m_nTo = first;
    }
    bool letGo = false;
    // Storing threads store between the pieces. They append (an insertion makes the browser start afresh), so the
    // gaps counted stay where they are.
    int counted = 0;
    const auto endPiece = [&] {
        if (lock && ++counted % kGapsPerHold == 0 && CV7Stream::EndPiece(*lock))
            letGo = true;
    };
    // The index moves on before endPiece may let the lock go, so set and index agree during the
    // pause. Going from 10 to 13 takes out gaps 10, 11 and 12.
    for (; m_nFirst < first; ++m_nFirst, endPiece())
        if (const auto at = m_gaps.find(Gap(s, m_nFirst)); at != m_gaps.end())
            m_gaps.erase(at);
    for (; m_nTo < s.GetElementCount() - 1; ++m_nTo, endPiece())
    {
        const CStreamElement* e = s.GetElement(m_nTo);
        if (!e || !s.GetElement(m_nTo + 1) || e->GetStartTime() > viewEnd)
            break;
        m_gaps.insert(Gap(s, m_nTo));
    }
    return letGo;
}

double CGapWindow::NthLargest(int n) const
{
    // The set ascends, so the n-th from its end is wanted: of {1, 2, 5, 5} the third largest is 2.
    return n > 0 && static_cast<int>(m_gaps.size()) >= n ? *std::prev(m_gaps.end(), n) : 0.0;
}

void CGapWindow::Reset()
{
    m_gaps.clear();
    m_nFirst = m_nTo = 0;
}
