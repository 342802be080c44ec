/*
 * Reads a stored query and tests single list positions against it; the stream walks its list and
 * calls Matches for each one.
 */
#include "run_data/conversion/PreVer12FindFilter.h"

#include "run_data/StreamElement.h"
#include "run_data/conversion/OlderArchive.h"

namespace PreVer12
{

void CFindFilter::Load(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    OLDER_ASSERT(ar.IsLoading());
    archive.TransferShort(m_nValue);
    archive.TransferInt(m_M);
    archive.TransferDouble(m_High);
    archive.TransferDouble(m_Low);
    archive.TransferULong(m_nElementID);
    archive.TransferString(m_strText);
    archive.TransferString(m_strSecondText);
    archive.TransferInt(m_nLast);
}

void CFindFilter::SetMode(int mode)
{
    OLDER_ASSERT(mode >= 0 && mode <= 4);
    // A mode outside the range is logged and still stored; Matches then finds nothing.
    m_M = mode;
}

bool CFindFilter::Matches(CStream& stream, std::list<::CStreamElement*>::iterator position) const
{
    // The position must point at an element, not at the list's end.
    return m_M == 0 && (*position)->GetID() == m_nElementID;
}

} // namespace PreVer12
