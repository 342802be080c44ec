// The reader and writer of experiment files. One archive serves exactly one load or one store; every record
// of the file passes through its typed transfers, so each record routine is one routine for both directions:
// loading fills the value, storing appends it. The file is the plain little-endian concatenation of the
// values.
//
// Loading never trusts the file: every count and length a record reads is checked against the bytes that
// remain (CheckCount) before anything is allocated or read, and a read that runs out of bytes marks the
// archive damaged. A damaged archive reads nothing more (values keep what they held), so record loops end
// quickly; the loader then opens nothing. The file is read through a window of a few megabytes rather than
// one copy of the whole file, so a load needs little more memory than the run data it builds.
#pragma once

#include "run_data/KVXSubsetFilter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
class SafeFileWriter;
}

class CKVXArchive
{
public:
    static constexpr int CURRENT_VERSION = 24;
    static constexpr int UNKNOWN_VERSION = -1;
    // Stored bytes are collected in blocks of this size, so no stored byte is ever moved.
    static constexpr std::int64_t CHUNK_SIZE = 1000000;
    // A stored string is never this long or longer.
    static constexpr std::int32_t MAX_STRING_LENGTH = 100000000;

    // A loading archive when store is false, a storing one when true.
    explicit CKVXArchive(bool store);
    virtual ~CKVXArchive();
    CKVXArchive(const CKVXArchive&) = delete;
    CKVXArchive& operator=(const CKVXArchive&) = delete;

    // Loading archives: opens the file for reading. False with "Unable to open file: " + path when it cannot.
    bool OpenForLoad(const std::filesystem::path& path);
    // Loading archives: reads from bytes held by the caller, which must outlive the archive.
    void OpenImage(std::string_view bytes, const std::string& name);
    // Storing archives, optional: sends each full block to a temporary file next to the target as soon as it
    // is filled, so a store needs one block of memory instead of the whole file. False with "Unable to open
    // file: "
    // + path when the temporary file cannot be made. WriteToFile must then name the same path.
    bool OpenForStore(const std::filesystem::path& path);
    // Storing archives: writes the stored bytes crash-safely; a failure leaves any existing file untouched
    // and sets the error text. check, when given, reads the written file before it replaces any other: a text
    // it returns is the failure's reason.
    using WrittenFileCheck = std::function<std::string(const std::filesystem::path& written)>;
    bool WriteToFile(const std::filesystem::path& path, const WrittenFileCheck& check = {});

    // The version field at the head of the file, both directions.
    void ReadVersion();
    int GetVersion() const { return m_nVersion; }
    void SetVersion(int version) { m_nVersion = version; }
    bool IsLoading() const { return m_bLoading; }

    std::int64_t GetPosition() const { return m_nPosition; }
    void SetPosition(std::int64_t position);
    // Mode 1 moves the read position by the amount, any other mode sets it.
    void Seek(std::int64_t position, int mode);
    // Length of the file (loading) or of the bytes stored so far.
    std::int64_t GetLength() const { return m_ArchiveLength; }
    std::int64_t GetRemaining() const { return m_ArchiveLength - m_nPosition; }

    // Copies at most n bytes from the position and advances by the number copied, which it returns.
    std::int64_t ReadBytes(void* destination, std::int64_t n);
    void WriteBytes(const void* source, std::int64_t n);
    // Storing: appends every byte another storing archive (one without a file) holds.
    void AppendStored(const CKVXArchive& other);
    // Storing with a file: while hold is set, full blocks stay in memory, so that a writer holding a lock
    // appends at memory speed; SendHeldBlocks sends them to the file afterwards.
    void HoldBlocks(bool hold) { m_bHoldBlocks = hold; }
    void SendHeldBlocks();
    // Storing: makes (and touches) the memory for about bytes more, so that storing them pages nothing in.
    void Reserve(std::int64_t bytes);
    // Loading: exactly n bytes, or the archive is damaged. Storing: appends them. For arrays of raw values.
    void TransferBytes(void* data, std::int64_t n);

    // The file's path (or the name given with an image) as model text, for messages.
    std::string GetFileName() const;
    void SetError(const std::string& text) { m_strError = text; }
    const std::string& GetErrorText() const { return m_strError; }

    // Loading: true once the file proved damaged or truncated; nothing more is read then.
    bool IsDamaged() const { return m_bDamaged; }
    // Marks the file damaged, naming what was wrong and where; the first report is kept.
    void MarkDamaged(const std::string& what);
    // Loading: true when count items of at least minItemBytes each can still be read; otherwise (or for a
    // negative count) marks the file damaged. Storing: always true.
    bool CheckCount(std::int64_t count, std::int64_t minItemBytes, const char* what);

    void TransferInt(std::int32_t& value) { TransferRaw(&value, sizeof value); }
    void TransferLong(std::int32_t& value) { TransferRaw(&value, sizeof value); }
    void TransferULong(std::uint32_t& value) { TransferRaw(&value, sizeof value); }
    void TransferWord(std::uint16_t& value) { TransferRaw(&value, sizeof value); }
    void TransferShort(std::int16_t& value) { TransferRaw(&value, sizeof value); }
    void TransferDouble(double& value) { TransferRaw(&value, sizeof value); }
    void TransferBool(bool& value);
    void TransferString(std::string& value);
    // With allowOldCount, files of version 7 and lower give the count in the older form.
    void TransferIntVector(std::vector<std::int32_t>& values, bool allowOldCount);

    // Older prefixes of files of version 7 and lower; loading only.
    std::uint32_t ReadCount();
    std::uint32_t ReadStringLength();
    void ReadOldString(std::string& value);

    // Savers fill it before storing; record routines consult it while storing.
    CKVXSubsetFilter m_SubsetFilter;

private:
    static constexpr std::int64_t WINDOW_SIZE = 4 << 20;

    void TransferRaw(void* value, std::int64_t size);
    bool ReadExact(void* destination, std::int64_t n, const char* what);
    // Makes the window hold the byte at the position (files only); false when it cannot be read.
    bool FillWindow();
    void CloseSource();

    bool m_bLoading;
    int m_nVersion = CURRENT_VERSION;
    std::int64_t m_ArchiveLength = 0;
    std::int64_t m_nPosition = 0;
    // Storing with a writer open: the bytes already sent to the file.
    std::int64_t m_nWrittenOut = 0;
    std::string m_strError;
    bool m_bDamaged = false;

    // Loading source: the file (read through the window) or a caller's image (the window spans it all).
    std::string m_strName;
    int m_nFile = -1;
    std::unique_ptr<char[]> m_pWindowBuffer;
    // The window never outgrows the file: a small file opens without a large buffer to allocate.
    std::int64_t m_nWindowCapacity = 0;
    const char* m_pWindow = nullptr;
    std::int64_t m_nWindowStart = 0;
    std::int64_t m_nWindowEnd = 0;

    // Storing: the stored bytes, or with a writer open only the block being filled.
    std::vector<std::unique_ptr<char[]>> m_Chunks;
    std::unique_ptr<platform::SafeFileWriter> m_pWriter;
    bool m_bHoldBlocks = false;
    // Blocks made before they are needed, or sent out and free to be filled again.
    std::vector<std::unique_ptr<char[]>> m_SpareChunks;
    std::filesystem::path m_StorePath;
};
