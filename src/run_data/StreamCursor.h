// A position in one substream: the substream and the ID of the element under the cursor, with the element's
// time remembered so that stepping goes on sensibly after the element has been removed.
#pragma once

#include "run_data/NodeHandle.h"

#include <cstdint>
#include <string>

class CStreamElement;
class CV7Substream;

// A value type, copied freely by the windows that hold cursors; UI thread only. It does not own its
// substream and holds it by a handle: a cursor whose substream was deleted has none and is not valid.
class CStreamCursor
{
public:
    CStreamCursor() = default;
    CStreamCursor(CV7Substream* substream, int elementID);
    CStreamCursor(const CStreamCursor& other) { *this = other; }
    CStreamCursor& operator=(const CStreamCursor& other);
    bool operator==(const CStreamCursor& other) const
    {
        return m_substream == other.m_substream && m_nElementID == other.m_nElementID;
    }

    // The ID becomes -1 when the substream does not hold it. Returns IsValid().
    bool Set(CV7Substream* substream, int elementID);
    // No substream, ID -1, changed, not set.
    void Reset();
    // Set on an element since the last reset.
    bool IsSet() const { return m_bSet; }
    bool IsValid() const;
    int GetIndex() const;
    CStreamElement* GetElement() const;
    // The element's start time; the remembered one once the element is gone.
    double GetTime() const;
    int GetElementID() const { return m_nElementID; }
    CV7Substream* GetSubstream() const { return m_substream.Get(); }
    // The substream's lookup key, also once it is deleted (see CNodeHandle::GetKey).
    const void* GetSubstreamKey() const { return m_substream.GetKey(); }
    bool IsFirst() const;
    bool IsLast() const;
    bool MoveNext();
    bool MovePrevious();
    // The status text of the element under the cursor; time < 0 describes the element itself.
    std::string Describe(double time, double value) const;

    int GetStateFlag() const { return m_nStateFlag; }
    int GetChangedFlag() const { return m_nChangedFlag; }
    void SetStateFlag() { m_nChangedFlag = 1; }
    void ClearStateFlag() { m_nChangedFlag = 0; }
    // Two doubles a window keeps with the cursor (the pointer's position); no other effect.
    CStreamCursor& SetPointerX(double x);
    CStreamCursor& SetPointerY(double y);
    double GetPointerX() const { return m_dPointerX; }
    double GetPointerY() const { return m_dPointerY; }

private:
    bool MoveTo(int index);
    std::string DescribeValue(const CStreamElement& element, double time, double value) const;

    CNodeHandle<CV7Substream> m_substream;
    int m_nElementID = -1;
    mutable double m_dTime = 0.0;
    double m_dPointerX = 0.0;
    double m_dPointerY = 0.0;
    int m_nStateFlag = 1;
    int m_nChangedFlag = 0;
    bool m_bSet = false;
};
