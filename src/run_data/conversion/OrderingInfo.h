// The bins of a classification as sorted ID lists, so that two classifications of one stream can be
// compared. Built only by the older classification code, which no command reaches; no file the program
// reads or writes holds it.
#pragma once

#include <memory>
#include <vector>

class CKVXArchive;
class CStream;

class COrderingInfo
{
public:
    virtual ~COrderingInfo() = default;

    // Both directions: the bin count, then each bin's ID vector. Loading clears first.
    void Serialize(CKVXArchive& archive);
    void Clear();
    bool IsInitialized() const { return m_Initialized; }

    // One bin per stream with its element IDs ascending; bins sorted by size, then element by element; the
    // unclassified IDs are the parent stream's elements in no bin, in its order.
    void Build(const std::vector<CStream*>& streams, CStream* parentStream);
    // The index of the bin that holds the ID, or -1.
    int FindBin(int elementID) const;
    // Difference of the bin counts, else the first differing bin (size, then first differing ID), else 0.
    int Compare(const COrderingInfo& other) const;
    // Every bin to the debug output ("Bin %d: " then " %d" per ID).
    void Dump() const;

    int GetBinCount() const { return static_cast<int>(m_Bins.size()); }
    const std::vector<int>& GetBin(int index) const { return *m_Bins[index]; }
    const std::vector<int>& GetUnclassified() const { return m_Unclassified; }

private:
    static int CompareBins(const std::vector<int>& a, const std::vector<int>& b);

    std::vector<std::unique_ptr<std::vector<int>>> m_Bins;
    std::vector<int> m_Unclassified;
    bool m_Initialized = false;
};
