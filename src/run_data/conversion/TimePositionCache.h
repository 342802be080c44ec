// A small ring of recent results of a stream's time lookup, so that the next lookup starts near its answer.
#pragma once

#include <list>
#include <vector>

class CStreamElement;

class CTimePositionCache
{
public:
    using Position = std::list<CStreamElement*>::iterator;

    // The capacity must be at least 10.
    explicit CTimePositionCache(int capacity);

    // The entry whose time is nearest the time (the first on ties); false when the cache is empty.
    bool FindNearest(double time, Position& position) const;
    // Does nothing when the nearest entry already has the position; the time must not be negative.
    void Add(double time, Position position);
    void Reset();
    bool IsEmpty() const { return m_bEmpty; }

private:
    struct Entry
    {
        double time = 0.0;
        Position position;
    };

    std::vector<Entry> m_Entries;
    int m_Capacity;
    int m_nFill = 0;
    bool m_bWrapped = false;
    bool m_bEmpty = true;
};
