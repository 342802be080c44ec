// Streams of the older folder model: named lists of element objects. A root stream holds (and on removal
// deletes) its elements; a child stream lists pointers to elements of its parent stream. Destroying a
// stream deletes no element: whoever converts the model hands the root streams' elements on first.
#pragma once

#include "run_data/V7Substream.h"
#include "run_data/conversion/KivexBaseClass.h"
#include "run_data/conversion/TimePositionCache.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class CStreamElement;

namespace PreVer12
{
class CStream;
}

// Colour of every stream the program makes (green, 0x00BBGGRR).
constexpr COLORREF kOlderStreamColour = 0xFF00;

// UI thread only; the model takes no locks.
class CStream : public CKivexBaseClass
{
public:
    using ElementList = std::list<CStreamElement*>;
    using Position = ElementList::iterator;

    virtual ~CStream();

    virtual CStream* NewChildStream(const std::string& name) = 0;
    // Marks the storage size stale (a waveform stream also its statistics).
    virtual void SetModified();
    using CKivexBaseClass::Serialize;
    // The stream record. ownElements makes a child stream read and write the root form.
    virtual void Serialize(COlderArchive& ar, bool ownElements);
    virtual CStream* GetStream() { return this; }
    virtual double GetStartTime() const;
    // The last element's end time, not taken as a point; 0 when empty.
    virtual double GetEndTime() const;
    virtual double GetDuration() const { return GetEndTime() - GetStartTime(); }
    virtual int GetStorageSize();
    // Sorted: after the last element that starts at or before the new one (at the front when none does).
    virtual Position InsertElement(CStreamElement* element, bool sorted);
    virtual void RemoveAll();
    virtual void RemoveAt(Position position);
    virtual void RemoveElement(std::uint32_t elementID);

    // The factory record: int32 type flags, then the stream record of the class they select. Loading makes
    // the stream (under parent, which may be null) and hands it back; unknown flags mark the file damaged and
    // leave stream null.
    static void SerializeNew(COlderArchive& ar, CStream*& stream, CStream* parent);

    bool IsChildStream() const;
    CStream* GetParentStream() const { return m_pParentStream; }
    int GetCount() const { return static_cast<int>(m_Elements.size()); }
    bool IsEmpty() const { return m_Elements.empty(); }

    Position GetHeadPosition() { return m_Elements.begin(); }
    Position GetTailPosition();
    Position GetEndPosition() { return m_Elements.end(); }
    // The element at the position; the position moves on (GetNext) or back (GetPrev, to the end position
    // past the front).
    CStreamElement* GetNext(Position& position);
    CStreamElement* GetPrev(Position& position);
    CStreamElement* GetFirstElement() const { return m_Elements.empty() ? nullptr : m_Elements.front(); }
    CStreamElement* GetLastElement() const { return m_Elements.empty() ? nullptr : m_Elements.back(); }
    const ElementList& GetElements() const { return m_Elements; }

    Position FindByID(std::uint32_t elementID);
    bool Contains(std::uint32_t elementID);

    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF colour) { m_crColor = colour; }
    bool GetPointElements() const { return m_bPointElements; }
    void SetPointElements(bool point) { m_bPointElements = point; }

    // Takes over a stream of an older run: its name, for a root stream its colour, flag (and waveform
    // fields), and its element pointers, inserted sorted. Nothing is copied.
    void ImportOldStream(PreVer12::CStream& oldStream);

    // Time lookup, from the cached position nearest the time.
    Position FindElementByTime(double time, FindMode mode);
    // 1 / (next start - start at the position); 0 at the last element.
    double GetRateAt(Position position);
    // The number of elements before the first whose ID is at least the ID.
    int GetIndexOf(std::uint32_t elementID) const;
    Position GetPositionAt(int n);
    // Inserts, in ID order, every element of the other stream whose ID this one lacks; returns how many.
    int MergeFrom(CStream& other);
    // Unlinks (without deleting) every element the other stream also holds; returns how many.
    int RemoveCommon(CStream& other);

protected:
    CStream(CStream* parent, const std::string& name, COLORREF colour);

    // The plain list operations under the statistics a waveform stream keeps.
    Position InsertIntoList(CStreamElement* element, bool sorted);
    void RemoveFromList(Position position);
    // Loading: the element entries of the record (own elements or IDs into the parent).
    void LoadElements(COlderArchive& ar, bool ownElements);
    void StoreElements(COlderArchive& ar, bool ownElements);
    void RebuildIndex();
    // The end time a time lookup uses: the start for point elements of a waveform stream.
    double LookupEndTime(const CStreamElement& element) const;

    ElementList m_Elements;
    CStream* m_pParentStream;

private:
    std::unordered_map<std::uint32_t, Position> m_IDIndex;
    bool m_bIndexValid = false;
    CTimePositionCache m_TimeCache;
    int m_nStorageSize = 0;
    bool m_bStorageSizeStale = true;
    COLORREF m_crColor;
    bool m_bPointElements;
};

class CTextStream : public CStream
{
public:
    CTextStream(CStream* parent, const std::string& name, COLORREF colour) : CStream(parent, name, colour) {}
    int GetType() const override { return TEXT_STREAM; }
    CStream* NewChildStream(const std::string& name) override;
};
