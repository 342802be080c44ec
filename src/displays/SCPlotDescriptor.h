// The plot records of the strip chart: one per main-graph data plot and one per overview band plot.
#pragma once

#include "displays/PrePlotArray.h"
#include "run_data/NodeHandle.h"
#include "run_data/V7Substream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// One main-graph plot: its points, the substream it draws and the elements already drawn into it.
class CSCPlotDescriptor
{
public:
    CSCPlotDescriptor(CV7Substream* substream, int nodeID, int lines)
        : m_substream(substream), m_nNodeID(nodeID), m_bLines(lines)
    {
    }

    // Element IDs are kept sorted; live data arrives with rising IDs, so adding is an append.
    bool Contains(std::uint32_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }
    void AddElementID(std::uint32_t id)
    {
        if (m_ids.empty() || id > m_ids.back())
            m_ids.push_back(id);
        else if (auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id); at == m_ids.end() || *at != id)
            m_ids.insert(at, id);
    }

    CPrePlotArray& GetPoints() { return m_points; }
    const CPrePlotArray& GetPoints() const { return m_points; }
    CV7Substream* GetSubstream() const { return m_substream.Get(); }
    int GetNodeID() const { return m_nNodeID; }
    int GetLines() const { return m_bLines; }
    int GetElementCount() const { return static_cast<int>(m_ids.size()); }

private:
    CPrePlotArray m_points;
    CNodeHandle<CV7Substream> m_substream;
    int m_nNodeID;
    std::vector<std::uint32_t> m_ids;
    int m_bLines;
};

// One overview band plot.
class CSCOverviewPlotDescriptor
{
public:
    explicit CSCOverviewPlotDescriptor(CV7Substream* substream) : m_substream(substream) {}
    CV7Substream* GetSubstream() const { return m_substream.Get(); }
    bool IsOf(const CV7Substream* s) const { return m_substream.Is(s); }
    CPrePlotArray& GetPoints() { return m_points; }
    const CPrePlotArray& GetPoints() const { return m_points; }

private:
    CNodeHandle<CV7Substream> m_substream;
    CPrePlotArray m_points;
};
