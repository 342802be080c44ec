// The stream model of the older run files (versions 1 to 11), kept apart from the later models: named
// streams listing element pointers, each with classifications that sort its elements into bins (each bin
// again a stream) and stored find filters. Filled by reading the records of versions 6 to 10 or by the
// converters of versions 1 to 5, read once by the import into the older folder model, never written.
#pragma once

#include "platform/WinTypes.h"
#include "run_data/conversion/PreVer12FindFilter.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CStreamElement;
class CWaveformElement;
class COlderArchive;

namespace PreVer12
{

// The colour older versions gave a stream made without one of its own.
inline constexpr COLORREF kGreen = 0x00FF00;

class CClassification;

// Type words of the stream entries.
constexpr std::int32_t STREAM_TEXT = 0x01;
constexpr std::int32_t STREAM_WAVEFORM = 0x02;
constexpr std::int32_t STREAM_FORSTER_BIN = 0x10;
constexpr std::int32_t STREAM_SON_BIN = 0x20;

// UI thread only. A stream never deletes its elements: a root stream's go to the import, a bin only points
// into its parent's.
class CStream
{
public:
    using ElementList = std::list<CStreamElement*>;
    using Position = ElementList::iterator;

    CStream(CStream* parent, const std::string& name, COLORREF colour);
    virtual ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // The stream record; stops at the first damage, which the archive records.
    virtual void Load(COlderArchive& ar);
    // 1 text, 2 waveform (bins too).
    virtual int GetType() const = 0;
    // Sorted: after the last element that starts at or before it (at the front when none does).
    virtual Position AddElement(CStreamElement* element, bool sorted);

    // The query flag changes nothing while no filter is current, which is always.
    std::string GetName(bool withQuery = false) const { return m_strName; }
    COLORREF GetColor() const { return m_crColor; }
    bool GetPointElements() const { return m_bPointElements; }
    CStream* GetParentStream() const { return m_pParentStream; }
    int GetCount() const { return static_cast<int>(m_Elements.size()); }

    int GetClassificationCount() const { return static_cast<int>(m_Classifications.size()); }
    CClassification* GetClassification(int index) const { return m_Classifications[index].get(); }
    void AddClassification(CClassification* classification);
    // For a run that is dropped instead of imported: a root stream deletes the elements it lists.
    void DeleteElements();
    int GetFilterCount() const { return static_cast<int>(m_FindFilters.size()); }

    Position GetHeadPosition() { return m_Elements.begin(); }
    Position GetEndPosition() { return m_Elements.end(); }
    // The element at the position; the position moves on.
    CStreamElement* GetNext(Position& position);
    // From the position (the first element when it is the end), the first element the filter matches, with
    // the position left on it; null with the position at the end when none does.
    CStreamElement* FindNext(Position& position, const CFindFilter* filter);

protected:
    void LoadElements(COlderArchive& ar);
    void LoadBinElements(COlderArchive& ar);
    void LoadClassifications(COlderArchive& ar);
    void LoadFindFilters(COlderArchive& ar);
    // The element of this stream with the ID, or null.
    CStreamElement* FindByID(std::uint32_t id);

    std::vector<std::unique_ptr<CClassification>> m_Classifications;
    std::vector<CFindFilter> m_FindFilters;
    int m_CurrentFilterIndex = -1;
    CStream* m_pParentStream;
    COLORREF m_crColor;
    bool m_bPointElements;
    std::string m_strName;
    ElementList m_Elements;

private:
    std::unordered_map<std::uint32_t, CStreamElement*> m_IDIndex;
    std::size_t m_nIndexedCount = 0;
};

class CTextStream : public CStream
{
public:
    CTextStream(CStream* parent, const std::string& name, COLORREF colour) : CStream(parent, name, colour) {}
    int GetType() const override { return STREAM_TEXT; }
};

class CWaveformStream : public CStream
{
public:
    CWaveformStream(CStream* parent, const std::string& name, COLORREF colour, const std::string& units)
        : CStream(parent, name, colour), m_strUnits(units)
    {
    }
    int GetType() const override { return STREAM_WAVEFORM; }
    void Load(COlderArchive& ar) override;
    int GetPointStyle() const { return m_nPointStyle; }
    const std::string& GetUnits() const { return m_strUnits; }

protected:
    int m_nPointStyle = 21;
    std::string m_strUnits;
};

// Bins are built with their classified stream as parent and take its colour and units. A bin read where no
// parent exists (in the run's stream list) is read as a root waveform stream with elements.
class CForsterBin : public CWaveformStream
{
public:
    explicit CForsterBin(CStream* parent);
    void Load(COlderArchive& ar) override;

private:
    std::int32_t m_nValue1 = -1;
    std::int32_t m_nValue2 = -1;
};

class CSONBin : public CWaveformStream
{
public:
    explicit CSONBin(CStream* parent);
    ~CSONBin() override;
    void Load(COlderArchive& ar) override;
    CWaveformElement* GetWeights() const { return m_pWeights.get(); }

private:
    std::unique_ptr<CWaveformElement> m_pWeights;
    std::int32_t m_nFirstSample = -1;
    std::int32_t m_nLastSample = -1;
};

// A stream entry: the int32 type word, then the record of the class it names (tested 0x20, 0x10, 0x02,
// 0x01). Null once the file proved damaged (an unknown type word among other faults); the caller owns the
// result.
CStream* LoadStream(COlderArchive& ar, CStream* parent);

} // namespace PreVer12
