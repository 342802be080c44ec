/*
 * Moves text lines and message records between the program and one board pipe, reporting library
 * failures to the user. The handle tells the pipe's stage: kNeverCreated at first, 0 once created,
 * positive once open. Incoming records are gathered piecemeal in the members, header first and
 * then payload, so ReadMessage can return 0 and pick up at the same byte on a later call. Outgoing
 * records are checked against the board's free space before their first byte is written. The
 * public record operations take the mutex, and the private helpers rely on their caller holding
 * it.
 */
#include "devices/DapPipe.h"

#include "devices/PromptLock.h"
#include "devices/RoutineMessages.h"
#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cstring>

void DapErrorReport(IDapClient& client, const std::string& text)
{
    KivexMessageBox(text + "\nDAP Message: " + client.LastErrorText(), MB_OK);
}

bool CDapPipe::Create(const std::string& name, const std::string& options)
{
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    if (!lock.IsLocked())
        return false;
    // A pipe is created once at most; a handle other than kNeverCreated shows an earlier Create or
    // Open.
    if (m_nHandle != kNeverCreated)
        KVX_INTERNAL_ERROR();
    // 0 means created but not open, as IsOpen needs a positive handle. It is set before the
    // library call, so it also stands after a failed creation.
    m_nHandle = 0;
    m_strName = name;
    return m_client->ComPipeCreate(std::string(kDapBoardPath) + "\\" + name + " " + options);
}

bool CDapPipe::Open(std::uint32_t access)
{
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    if (!lock.IsLocked())
        return false;
    if (access != dap_access::Read && access != dap_access::Write && access != dap_access::Query)
        KVX_INTERNAL_ERROR();
    m_nAccess = access;
    std::string path = kDapBoardPath;
    // With no name, which is the case when Create was not called, the path is that of the board
    // itself.
    if (!m_strName.empty())
        path += "\\" + m_strName;
    // A negative result is raised to 0, so a failed open reads as "not open" and can't be mistaken
    // for kNeverCreated.
    m_nHandle = std::max(m_client->HandleOpen(path, access), 0);
    if (m_nHandle == 0)
    {
        DapErrorReport(*m_client, "Error opening pipe: " + m_strName);
        return false;
    }
    return true;
}

int CDapPipe::PutLine(const std::string& text)
{
    if (!IsOpen())
        return 0;
    if (m_nAccess != dap_access::Write)
        KVX_INTERNAL_ERROR();
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    return lock.IsLocked() ? m_client->LinePut(m_nHandle, text) : 0;
}

int CDapPipe::GetLine(int maxLength, std::string& line)
{
    // Cleared first, so the caller doesn't see the previous line when 0 is returned.
    line.clear();
    if (!IsOpen())
        return 0;
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    return lock.IsLocked() ? m_client->LineGet(m_nHandle, maxLength, line) : 0;
}

bool CDapPipe::Flush()
{
    if (!IsOpen())
        return true;
    return m_client->InputFlush(m_nHandle) >= 0;
}

int CDapPipe::Read(int count, void* buffer)
{
    if (m_nAccess != dap_access::Read)
        KVX_INTERNAL_ERROR();
    return m_client->BufferGet(m_nHandle, count, buffer);
}

int CDapPipe::Write(int count, const void* data)
{
    if (m_nAccess != dap_access::Write)
        KVX_INTERNAL_ERROR();
    return m_client->BufferPut(m_nHandle, count, data);
}

int CDapPipe::Available()
{
    if (!IsOpen())
        return 0;
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    if (!lock.IsLocked())
        return 0;
    if (m_nAccess != dap_access::Read)
        KVX_INTERNAL_ERROR();
    return m_client->InputAvail(m_nHandle);
}

// Asks for the waiting count first and limits the request to it: with 56 bytes wanted and 20
// waiting it requests 20, and with none waiting it returns 0 without reading.
int CDapPipe::ReadWaiting(int count, void* buffer)
{
    const int waiting = m_client->InputAvail(m_nHandle);
    if (waiting < 0)
        return waiting;
    const int wanted = std::min(count, waiting);
    return wanted > 0 ? Read(wanted, buffer) : 0;
}

// Discards the rest of an oversized payload in pieces of at most 4096 bytes: 12,000 bytes that are
// all waiting go as 4096, 4096 and 3808. What has not arrived yet stays counted in m_nSkipBytes
// for the next call.
bool CDapPipe::SkipOversized()
{
    std::uint8_t scratch[4096];
    while (m_nSkipBytes > 0)
    {
        const int got = ReadWaiting(std::min<int>(m_nSkipBytes, sizeof scratch), scratch);
        if (got < 0)
        {
            DapErrorReport(*m_client, "Unable to get message payload from: " + m_strName);
        }
        if (got <= 0)
            return false;
        m_nSkipBytes -= got;
    }
    return true;
}

// Resumes at the stored byte counts: if 20 header bytes came earlier, the next request is for 36
// bytes at offset 20.
bool CDapPipe::ContinueRecord()
{
    auto* header = reinterpret_cast<std::uint8_t*>(&m_header);
    while (m_nHeaderBytes < CMessagePair::kHeaderSize)
    {
        const int got = ReadWaiting(CMessagePair::kHeaderSize - m_nHeaderBytes, header + m_nHeaderBytes);
        if (got < 0)
        {
            DapErrorReport(*m_client, "Unable to get message header from: " + m_strName);
        }
        if (got <= 0)
            return false;
        m_nHeaderBytes += got;
        // Checked the moment the header is complete, before memory is allocated for the payload.
        if (m_nHeaderBytes == CMessagePair::kHeaderSize && m_header.length > kMaxPayloadLength)
        {
            // A board fault: skip the whole record so that the next one is read from its start.
            KVX_INTERNAL_ERROR();
            m_nSkipBytes = m_header.length;
            // Back to 0 so that, after a finished skip, the loop goes on to read the next record's
            // header in this same call.
            m_nHeaderBytes = 0;
            if (!SkipOversized())
                return false;
        }
    }
    // A null payload pointer marks a payload not yet begun, so the buffer is allocated once per
    // record and survives calls that end early. Records of length 0 pass by this and the loop
    // below.
    if (m_header.length > 0 && !m_payload)
    {
        m_payload = std::make_unique_for_overwrite<std::uint8_t[]>(m_header.length);
        m_nPayloadBytes = 0;
    }
    while (m_nPayloadBytes < m_header.length)
    {
        const int got = ReadWaiting(m_header.length - m_nPayloadBytes, m_payload.get() + m_nPayloadBytes);
        if (got < 0)
        {
            DapErrorReport(*m_client, "Unable to get message payload from: " + m_strName);
        }
        if (got <= 0)
            return false;
        m_nPayloadBytes += got;
    }
    return true;
}

int CDapPipe::ReadMessage(CMessagePair& record)
{
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    if (!lock.IsLocked() || !IsOpen())
        return 0;
    // An unfinished skip comes first; otherwise the leftover payload bytes would be taken for a
    // header.
    if (m_nSkipBytes > 0 && !SkipOversized())
        return 0;
    if (!ContinueRecord())
        return 0;
    // Moving the payload out leaves m_payload null, which ContinueRecord needs to allocate a
    // buffer for the next record.
    record = CMessagePair(m_header, std::move(m_payload));
    m_nHeaderBytes = 0;
    m_nPayloadBytes = 0;
    return record.GetSize();
}

bool CDapPipe::WriteMessage(const CMessagePair& record)
{
    CPromptLock lock(m_mutex, __LINE__, "DapPipe");
    if (!lock.IsLocked())
        return false;
    const int size = record.GetSize();
    // Room is needed for header and payload together, so that a full board doesn't receive a
    // header without its payload.
    if (IsOpen() && m_client->OutputSpace(m_nHandle) < size)
    {
        DapErrorReport(*m_client, "Error: DAP memory full. Unable to send message to: " + m_strName);
        return false;
    }
    // The length is set in a copy from the payload the record really carries, as the reader finds
    // the next record by it.
    MessageHeader header = record.Header();
    header.length = static_cast<std::uint16_t>(record.GetLength());
    if (Write(CMessagePair::kHeaderSize, &header) < CMessagePair::kHeaderSize)
    {
        DapErrorReport(*m_client, "Unable to send message header to: " + m_strName);
        return false;
    }
    if (record.GetLength() > 0 && Write(record.GetLength(), record.GetPayload()) < record.GetLength())
    {
        DapErrorReport(*m_client, "Unable to send message payload to: " + m_strName);
        return false;
    }
    return true;
}
