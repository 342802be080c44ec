// CDapPipe: one communication pipe of the DAP board. It creates the pipe on the board, opens it for reading or
// writing, and moves text lines and whole message records through it. Records on a pipe are the 56-byte
// header followed by the payload, back to back.
//
// Reading keeps its place between calls: a record that has only partly arrived is completed by later calls, and
// a record whose payload length exceeds the 10,000-byte limit is reported and skipped whole, so the pipe never
// gets out of step with the records on it.
//
// Threads: record reads and writes, line writes and the availability query hold the pipe's mutex, so records
// written by two threads never interleave.
#pragma once

#include "devices/DapClient.h"
#include "devices/MessagePair.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CDapPipe
{
public:
    static constexpr std::int32_t kNeverCreated = -100;

    explicit CDapPipe(std::shared_ptr<IDapClient> client) : m_client(std::move(client)) {}
    virtual ~CDapPipe() = default;
    CDapPipe(const CDapPipe&) = delete;
    CDapPipe& operator=(const CDapPipe&) = delete;

    // Creates "<board>\<name> <options>" on the board.
    bool Create(const std::string& name, const std::string& options);
    // Access is one of dap_access::Read, Write, Query; "Error opening pipe: <name>" on failure.
    bool Open(std::uint32_t access);
    // The library's result; 0 when the pipe is not open.
    int PutLine(const std::string& text);
    // One text line of $SysOut; its length, below 1 for none.
    int GetLine(int maxLength, std::string& line);
    // True when the pipe is not open or its input was emptied.
    virtual bool Flush();
    // Unlocked byte transfers, used inside the record operations only.
    virtual int Read(int count, void* buffer);
    virtual int Write(int count, const void* data);
    // Bytes waiting; 0 when the pipe is not open.
    virtual int Available();

    // Takes one whole record off the pipe into the record: its size (56 + payload length), or 0 when no whole
    // record has arrived yet or the library failed (reported).
    int ReadMessage(CMessagePair& record);
    // Writes the record whole, or nothing when the board has no room for it ("Error: DAP memory full. ...").
    bool WriteMessage(const CMessagePair& record);

    bool IsOpen() const { return m_nHandle > 0; }
    std::int32_t GetHandle() const { return m_nHandle; }
    const std::string& GetName() const { return m_strName; }
    std::uint32_t GetAccess() const { return m_nAccess; }

private:
    // Reads up to count bytes, never more than are waiting; negative on a library failure.
    int ReadWaiting(int count, void* buffer);
    // Advances the record being read; true when it is complete in m_header and m_payload.
    bool ContinueRecord();
    bool SkipOversized();

    std::recursive_timed_mutex m_mutex;
    std::int32_t m_nHandle = kNeverCreated;
    std::string m_strName;
    std::uint32_t m_nAccess = 0;
    std::shared_ptr<IDapClient> m_client;

    // The record being read.
    MessageHeader m_header;
    int m_nHeaderBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_payload;
    int m_nPayloadBytes = 0;
    int m_nSkipBytes = 0;
};
