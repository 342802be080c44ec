// A stored query of a stream of the older run files (versions 1 to 11). Only mode 0, "the element with this
// ID", matches anything; the converters use it to resolve a bin's element IDs in its parent stream.
#pragma once

#include <cstdint>
#include <list>
#include <string>

class CStreamElement;

class COlderArchive;

namespace PreVer12
{

class CStream;

class CFindFilter
{
public:
    virtual ~CFindFilter() = default;
    // The find-filter record.
    virtual void Load(COlderArchive& ar);

    // The mode must be 0 to 4.
    void SetMode(int mode);
    void SetID(std::uint32_t id) { m_nElementID = id; }
    int GetMode() const { return m_M; }
    // Mode 0: whether the element at the position has the filter's ID; other modes match nothing.
    bool Matches(CStream& stream, std::list<::CStreamElement*>::iterator position) const;

private:
    std::int16_t m_nValue = -100;
    std::int32_t m_M = -1;
    double m_High = -1.0;
    double m_Low = -1.0;
    std::uint32_t m_nElementID = 0;
    std::string m_strText;
    std::string m_strSecondText;
    std::int32_t m_nLast = -1;
};

} // namespace PreVer12
