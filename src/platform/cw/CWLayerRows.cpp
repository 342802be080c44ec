/*
 * Tracks which rows each plot of a kept picture drew on, and which rows must be drawn again. Start
 * empties the record and Drawn then adds plots in number order, so plot n is entry n - 1 of m_ink.
 * Removing and Move turn changes into row ranges through Damage, which the caller reads, draws
 * again and ends with Repaired. When PlotChanged, Removing or Move returns false, the picture has
 * to begin again with Start.
 */
#include "platform/cw/CWLayerRows.h"

#include <algorithm>
#include <cstdlib>

void CCWLayerRows::Start(int height, const Zero& zero)
{
    m_nHeight = height;
    m_zero = zero;
    m_ink.clear();
    m_nOnSecondAxis = 0;
    m_nDroppedInk = 0;
    m_damage.clear();
    m_nRepaired = -1;
}

void CCWLayerRows::Drawn(const Ink& ink)
{
    // Stored even when empty, so that later plots keep their numbers.
    m_ink.push_back(ink);
    if (!ink.IsEmpty())
        m_nOnSecondAxis += ink.axis;
}

CCWLayerRows::Rows CCWLayerRows::RowsOf(const Ink& ink, const Zero& zero) const
{
    // Rows beyond the picture are all alike here: kept just outside it, no sum leaves an int.
    const auto row = [this](long long r) { return static_cast<int>(std::clamp<long long>(r, -1, m_nHeight)); };
    // With 100 rows and zero at row 40, ink from -50 to -45 becomes -1 to -1: still outside for
    // IsInside, and clipped to nothing by Damage.
    return {row(static_cast<long long>(ink.top) + zero[ink.axis]),
            row(static_cast<long long>(ink.bottom) + zero[ink.axis])};
}

CCWLayerRows::Rows CCWLayerRows::RowsOf(int plot) const { return RowsOf(m_ink[plot - 1], m_zero); }

bool CCWLayerRows::PlotChanged(int plot)
{
    for (int p = GetPlots(); p >= plot; --p)
        if (HasInk(p))
            return false;
    // Only entries without ink are cut off here, so m_nOnSecondAxis stays right.
    if (plot <= GetPlots())
        m_ink.resize(static_cast<std::size_t>(std::max(plot - 1, 0)));
    return true;
}

bool CCWLayerRows::Removing(const std::vector<int>& ascending, bool oldest, int share)
{
    // One pass from the first one taken out: a picture that follows a recording drops plots at every step.
    const std::size_t from =
        ascending.empty() ? m_ink.size() : std::clamp<std::size_t>(ascending.front(), 1, m_ink.size() + 1) - 1;
    std::size_t next = 0;
    std::size_t kept = from;
    for (std::size_t i = from; i < m_ink.size(); ++i)
    {
        const int plot = static_cast<int>(i) + 1;
        // Steps over duplicates; numbers past the last plot match nothing.
        while (next < ascending.size() && ascending[next] < plot)
            ++next;
        if (next == ascending.size() || ascending[next] != plot)
        {
            m_ink[kept++] = m_ink[i];
            continue;
        }
        const Ink& ink = m_ink[i];
        if (ink.IsEmpty())
            continue;
        m_nOnSecondAxis -= ink.axis;
        if (oldest)
            ++m_nDroppedInk;
        else
            Damage(RowsOf(ink, m_zero));
    }
    m_ink.resize(kept);
    // Plots drawn again so far were numbered as before: the rows are drawn again from the first.
    if (from < static_cast<std::size_t>(std::max(m_nRepaired, 0)))
        m_nRepaired = -1;
    // Integer division: with share 4, 100 kept plots allow 25 dropped drawings, 3 allow none.
    // share must not be 0.
    return m_nDroppedInk <= static_cast<int>(kept) / share;
}

bool CCWLayerRows::Move(const Zero& zero, int& rows)
{
    const long long rowsY = static_cast<long long>(zero[0]) - m_zero[0];
    const long long rowsY2 = static_cast<long long>(zero[1]) - m_zero[1];
    if ((rowsY2 != rowsY && m_nOnSecondAxis > 0) || std::llabs(rowsY) >= m_nHeight)
        return false;
    rows = static_cast<int>(rowsY);
    const Zero before = m_zero;
    // Taken over even when rows is 0: the second axis may have moved while no plot is on it.
    m_zero = zero;
    if (rows == 0)
        return true;
    std::vector<Rows> moved;
    // Earlier damage moves with the content; it is swapped out first because Damage rebuilds
    // m_damage.
    moved.swap(m_damage);
    for (const Rows& r : moved)
        Damage({r.first + rows, r.last + rows});
    // In 100 rows, a move by -3 uncovers rows 97 to 99, a move by 3 rows 0 to 2.
    Damage(rows < 0 ? Rows{m_nHeight + rows, m_nHeight - 1} : Rows{0, rows - 1});
    for (const Ink& ink : m_ink)
        if (!ink.IsEmpty() && (!IsInside(RowsOf(ink, before)) || !IsInside(RowsOf(ink, m_zero))))
            Damage(RowsOf(ink, m_zero));
    return true;
}

void CCWLayerRows::Damage(Rows rows)
{
    rows.first = std::max(rows.first, 0);
    rows.last = std::min(rows.last, m_nHeight - 1);
    if (rows.last < rows.first)
        return;
    m_nRepaired = -1;
    // Kept ascending and apart: rows that meet or touch others join them.
    std::vector<Rows> merged;
    merged.reserve(m_damage.size() + 1);
    bool placed = false;
    for (const Rows& r : m_damage)
    {
        // Adding 5 to 8 to the ranges 0 to 4 and 10 to 12 gives 0 to 8 and 10 to 12: row 9 keeps
        // them apart.
        if (r.last + 1 < rows.first)
            merged.push_back(r);
        else if (rows.last + 1 < r.first)
        {
            if (!placed)
                merged.push_back(rows);
            placed = true;
            merged.push_back(r);
        }
        else
        {
            rows.first = std::min(rows.first, r.first);
            rows.last = std::max(rows.last, r.last);
        }
    }
    if (!placed)
        merged.push_back(rows);
    m_damage.swap(merged);
}

bool CCWLayerRows::IsDamaged(int plot) const
{
    if (!HasInk(plot))
        return false;
    const Rows rows = RowsOf(plot);
    return std::any_of(m_damage.begin(), m_damage.end(), [&rows](const Rows& r) { return r.Meets(rows); });
}

int CCWLayerRows::CountDamaged() const
{
    int count = 0;
    for (int plot = 1; plot <= GetPlots(); ++plot)
        count += IsDamaged(plot) ? 1 : 0;
    return count;
}

void CCWLayerRows::Repaired()
{
    m_damage.clear();
    m_nRepaired = -1;
}
