// Where the plots of a kept picture (the graph widget's plot layer) drew, by rows of the picture, and which rows
// must be drawn again: a plot taken out leaves the rows it drew on to be drawn again without it; a picture moved
// by whole rows (its value range moved, and the picture with it) leaves the rows it uncovered, and the rows of
// every plot that reaches over its top or bottom edge before or after the move, since a painter clips lines at
// the picture's edges and what it draws near an edge depends on where the edge lies. Drawing again the plots that
// drew on those rows, in their order and clipped to them, gives the picture that drawing every plot afresh gives.
// Plain C++, UI thread.
#pragma once

#include <array>
#include <vector>

class CCWLayerRows
{
public:
    // The row of value zero of the first and second value axis, in rows of the picture.
    using Zero = std::array<int, 2>;
    // The rows one plot drew on, margins included, counted from its axis's row of zero: moving the picture
    // leaves them as they are. None when it drew nothing.
    struct Ink
    {
        int top = 0;
        int bottom = -1;
        int axis = 0; // 0 the first value axis, 1 the second
        bool IsEmpty() const { return bottom < top; }
    };
    // Rows of the picture, first to last.
    struct Rows
    {
        int first = 0;
        int last = -1;
        bool Meets(const Rows& other) const { return first <= other.last && other.first <= last; }
    };

    // An empty picture of that many rows on those rows of zero.
    void Start(int height, const Zero& zero);
    const Zero& GetZero() const { return m_zero; }
    // Plots 1..n are in the picture.
    int GetPlots() const { return static_cast<int>(m_ink.size()); }
    // The next plot was drawn there.
    void Drawn(const Ink& ink);
    Rows RowsOf(int plot) const;
    bool HasInk(int plot) const { return !m_ink[plot - 1].IsEmpty(); }

    // The plot's data or style changed: false when its drawing, or a later plot's, is in the picture (which must
    // be drawn afresh); else it and the later plots are taken out of the picture, to be drawn again.
    bool PlotChanged(int plot);
    // The plots of the given numbers (ascending) are taken out: the rows they drew on are drawn again, or (oldest:
    // the oldest plots of a picture of overlapping ones that follows a recording) their drawing stays. False when
    // the picture must be drawn afresh: what stays of dropped plots is more than 1/share of it.
    bool Removing(const std::vector<int>& ascending, bool oldest, int share);
    // The rows of zero moved to these; rows: by how many rows the picture's content moves down (up when
    // negative). False when a move cannot keep the picture: the axes moved by different rows while plots are on
    // the second, or by the picture's height or more.
    bool Move(const Zero& zero, int& rows);

    // The rows to draw again (ascending, apart from each other), and the plots that drew on them.
    const std::vector<Rows>& GetDamage() const { return m_damage; }
    bool IsDamaged(int plot) const;
    int CountDamaged() const;
    // Whether the damaged rows were cleared and their plots are being drawn again, from which plot on.
    int GetRepairedPlots() const { return m_nRepaired; }
    void SetRepairedPlots(int plots) { m_nRepaired = plots; }
    // The damaged rows were drawn again.
    void Repaired();

private:
    void Damage(Rows rows);
    bool IsInside(const Rows& rows) const { return rows.first >= 0 && rows.last < m_nHeight; }
    Rows RowsOf(const Ink& ink, const Zero& zero) const;

    int m_nHeight = 0;
    Zero m_zero{};
    std::vector<Ink> m_ink;
    int m_nOnSecondAxis = 0; // plots with ink on the second value axis
    int m_nDroppedInk = 0;   // dropped oldest plots whose drawing stays
    std::vector<Rows> m_damage;
    int m_nRepaired = -1; // -1: the damaged rows are not yet cleared
};
