/*
 * Moves values between memory and an experiment file, with the same Transfer calls serving both
 * directions. Loading reads through a window over an open file, or straight from a caller's memory
 * image. Storing gathers bytes in blocks of CHUNK_SIZE, which WriteToFile writes and commits;
 * after OpenForStore, full blocks already go out while storing continues. ReadVersion has to run
 * before flags, texts and old counts are loaded, because the version selects their encoding. The
 * first damage found is remembered and makes later checked reads fail, so a caller can test for it
 * after a run of transfers.
 */
#include "run_data/KVXArchive.h"

#include "app_core/KivexApp.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Values are copied as they lie in memory; the file is little-endian.
static_assert(std::endian::native == std::endian::little);

namespace
{

// The oldest files begin with a double; these are the values that name their versions.
struct OldVersionMark
{
    double mark;
    int version;
};
// A file that begins with the double 4.11 is version 7. ReadVersion compares for exact equality,
// so each literal must stay as it is.
constexpr OldVersionMark kOldVersionMarks[] = {{4.11, 7}, {4.01, 6}, {3.0, 5}, {2.1, 4}, {2.0, 3}, {1.0, 2}};

// Up to this version a flag takes four bytes and a text has a length prefix of variable size
// (ReadOldString).
constexpr int kLastOldPrefixVersion = 7;

// The second line of the message of a file that cannot be opened, from platform::CheckRegularFile's reason.
std::string OpenRefusal(const std::string& reason)
{
    // Reasons are matched by their text, so this works only while CheckRegularFile passes on
    // strerror's wording unchanged.
    if (reason == std::strerror(EISDIR))
        return "It is a folder, not a file.";
    if (reason == platform::kNotARegularFile)
        return "It is not a regular file.";
    return reason + ".";
}

} // namespace

CKVXArchive::CKVXArchive(bool store) : m_bLoading(!store) {}

CKVXArchive::~CKVXArchive() { CloseSource(); }

void CKVXArchive::CloseSource()
{
    if (m_nFile >= 0)
        close(m_nFile);
    // -1 means that no file is open. FillWindow and ReadBytes also rely on it to recognise a
    // memory image.
    m_nFile = -1;
}

bool CKVXArchive::OpenForLoad(const std::filesystem::path& path)
{
    if (!IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    CloseSource();
    m_strName = path.string();
    // Checked before the open, which would wait for a writer on a named pipe; opened without waiting and checked
    // again, in case the file was swapped in between.
    std::string reason = platform::CheckRegularFile(path, platform::kNoSizeLimit);
    int fd = -1;
    struct stat info = {};
    if (reason.empty())
    {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // fstat asks about the descriptor that will be read, so its answer cannot refer to another
        // file that took over the path.
        if (fd < 0 || fstat(fd, &info) != 0)
            reason = std::strerror(errno);
        else if (!S_ISREG(info.st_mode))
            reason = platform::kNotARegularFile;
    }
    if (!reason.empty())
    {
        // The descriptor can be open although the file is refused, and m_nFile does not hold it
        // yet, so it has to be closed here.
        if (fd >= 0)
            close(fd);
        m_strError = "Unable to open file: " + GetFileName() + "\n" + OpenRefusal(reason);
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_nFile = fd;
    // Later reads are clamped to this length, so bytes appended to the file after opening are not
    // seen.
    m_ArchiveLength = info.st_size;
    m_nPosition = 0;
    // A file smaller than WINDOW_SIZE gets a window of just its own size; an empty file gets one
    // byte, so the capacity is never zero.
    m_nWindowCapacity = std::max<std::int64_t>(1, std::min(WINDOW_SIZE, m_ArchiveLength));
    m_pWindowBuffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(m_nWindowCapacity));
    m_pWindow = m_pWindowBuffer.get();
    // An empty range makes the first read fill the window. The buffer is uninitialised, and only
    // bytes between start and end may be used.
    m_nWindowStart = m_nWindowEnd = 0;
    return true;
}

std::string CKVXArchive::GetFileName() const { return platform::PathToText(m_strName); }

// The bytes are not copied: the caller must keep them alive and unchanged while the archive reads.
// The whole image acts as one window that is already full.
void CKVXArchive::OpenImage(std::string_view bytes, const std::string& name)
{
    if (!IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CloseSource();
    m_strName = name;
    m_pWindow = bytes.data();
    m_nWindowStart = 0;
    m_nWindowEnd = m_ArchiveLength = static_cast<std::int64_t>(bytes.size());
    m_nPosition = 0;
}

// Turns on streaming to the file. It must come before the first stored byte, and WriteToFile must
// later be given the same path. If opening fails, m_pWriter stays empty and blocks are still
// collected in memory.
bool CKVXArchive::OpenForStore(const std::filesystem::path& path)
{
    if (IsLoading() || m_pWriter || m_ArchiveLength != 0)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    auto writer = std::make_unique<platform::SafeFileWriter>();
    if (!writer->Open(path))
    {
        m_strError = "Unable to open file: " + platform::PathToText(path.string()) + "\n" + writer->GetError() + ".";
        return false;
    }
    m_pWriter = std::move(writer);
    m_StorePath = path;
    return true;
}

bool CKVXArchive::WriteToFile(const std::filesystem::path& path, const WrittenFileCheck& check)
{
    if (IsLoading() || (m_pWriter && path != m_StorePath))
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    // Moving the writer into a local ends its life on every way out of this function, whether or
    // not the save succeeded.
    std::unique_ptr<platform::SafeFileWriter> writer = std::move(m_pWriter);
    if (!writer)
    {
        writer = std::make_unique<platform::SafeFileWriter>();
        if (!writer->Open(path))
        {
            m_strError =
                "Unable to open file: " + platform::PathToText(path.string()) + "\n" + writer->GetError() + ".";
            return false;
        }
    }
    // Blocks still held: all of them, or with streaming the last one, filled up to the length.
    std::int64_t left = m_ArchiveLength - m_nWrittenOut;
    for (const auto& chunk : m_Chunks)
    {
        // The last block is cut to what is left: with a length of two blocks plus 10 bytes and
        // nothing sent out yet, the sizes are CHUNK_SIZE, CHUNK_SIZE and 10.
        std::int64_t size = std::min(left, CHUNK_SIZE);
        if (size <= 0 || !writer->Write(chunk.get(), static_cast<std::size_t>(size)))
            break;
        left -= size;
    }
    if (!writer->Commit(check))
    {
        m_strError = "Unable to save file: " + platform::PathToText(path.string()) + " (" + writer->GetError() +
                     ").\nAny earlier file of that name was left unchanged.";
        return false;
    }
    return true;
}

void CKVXArchive::ReadVersion()
{
    if (!IsLoading())
    {
        m_nVersion = CURRENT_VERSION;
        std::int32_t version = CURRENT_VERSION;
        TransferInt(version);
        return;
    }
    std::int64_t start = GetPosition();
    std::int32_t version = 0;
    // ReadBytes is used instead of ReadExact so that a file too short for a number ends as an
    // unknown version, not as damage.
    if (ReadBytes(&version, sizeof version) == sizeof version && version >= 1 && version <= CURRENT_VERSION)
    {
        m_nVersion = version;
        return;
    }
    // The double begins at the same byte as the integer. An old file starting with 2.0 has four
    // zero bytes first, which read as version 0 and fail the range test, so the marks are tried
    // next.
    SetPosition(start);
    double mark = 0;
    if (ReadBytes(&mark, sizeof mark) == sizeof mark)
    {
        for (const auto& old : kOldVersionMarks)
        {
            if (mark == old.mark)
            {
                m_nVersion = old.version;
                return;
            }
        }
    }
    // This does not mark the archive as damaged; callers recognise the case by UNKNOWN_VERSION.
    m_nVersion = UNKNOWN_VERSION;
    m_strError = "Unknown file version";
}

// The end itself is a valid position here, unlike in Seek: in a 100-byte file SetPosition(100) is
// accepted, while Seek(100, 0) marks damage.
void CKVXArchive::SetPosition(std::int64_t position)
{
    if (!IsLoading() || position < 0 || position > m_ArchiveLength)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_nPosition = position;
}

void CKVXArchive::Seek(std::int64_t position, int mode)
{
    // Mode 1 counts from the current position, any other mode from the start of the file.
    std::int64_t target = mode == 1 ? m_nPosition + position : position;
    if (target < 0 || target >= m_ArchiveLength)
    {
        // Pos >= 0 && Pos < m_ArchiveLength: later reads must stay inside the file.
        KVX_INTERNAL_ERROR();
        MarkDamaged("a position outside the file");
        return;
    }
    m_nPosition = target;
}

// Makes the byte at m_nPosition available in the window. False means the end of the data or a read
// error; ReadBytes then returns a short count.
bool CKVXArchive::FillWindow()
{
    if (m_nPosition >= m_nWindowStart && m_nPosition < m_nWindowEnd)
        return true;
    if (m_nFile < 0)
        return false;
    // At the end of the file this is zero, so nothing is read and the result is false.
    std::int64_t want = std::min(m_nWindowCapacity, m_ArchiveLength - m_nPosition);
    std::int64_t got = 0;
    while (got < want)
    {
        // pread may deliver less than asked, hence the loop. It takes an explicit offset, so
        // m_nPosition is the one read position to keep right.
        ssize_t n =
            pread(m_nFile, m_pWindowBuffer.get() + got, static_cast<std::size_t>(want - got), m_nPosition + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    m_nWindowStart = m_nPosition;
    m_nWindowEnd = m_nPosition + got;
    // A partly filled window is still a success; an error behind it shows when a later fill starts
    // there.
    return got > 0;
}

// Returns the number of bytes copied, which is less than n at the end of the data or on a read
// error. ReadExact turns such a shortfall into damage.
std::int64_t CKVXArchive::ReadBytes(void* destination, std::int64_t n)
{
    if (!IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    // The upper bound must not be negative, which holds because SetPosition and Seek keep the
    // position within the file.
    n = std::clamp<std::int64_t>(n, 0, m_ArchiveLength - m_nPosition);
    char* out = static_cast<char*>(destination);
    std::int64_t copied = 0;
    while (copied < n)
    {
        // Large reads bypass the window.
        if (m_nFile >= 0 && n - copied >= WINDOW_SIZE && !(m_nPosition >= m_nWindowStart && m_nPosition < m_nWindowEnd))
        {
            // Bytes already in the window are used up first. With 1000 left there and WINDOW_SIZE
            // + 1000 wanted, 1000 are copied and the rest is read directly into the destination.
            ssize_t got = pread(m_nFile, out + copied, static_cast<std::size_t>(n - copied), m_nPosition);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            copied += got;
            m_nPosition += got;
            continue;
        }
        if (!FillWindow())
            break;
        std::int64_t take = std::min(n - copied, m_nWindowEnd - m_nPosition);
        std::memcpy(out + copied, m_pWindow + (m_nPosition - m_nWindowStart), static_cast<std::size_t>(take));
        copied += take;
        m_nPosition += take;
    }
    return copied;
}

void CKVXArchive::WriteBytes(const void* source, std::int64_t n)
{
    if (IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    const char* in = static_cast<const char*>(source);
    while (n > 0)
    {
        // Zero means there is no block yet or the last one is exactly full. When streaming
        // CHUNK_SIZE + 10 bytes from empty, the first pass fills a new block; the second sends it
        // out and puts 10 bytes at its front.
        std::int64_t offset = m_nPosition % CHUNK_SIZE;
        if (offset == 0 && m_pWriter && !m_Chunks.empty() && !m_bHoldBlocks)
        {
            // The block is full: out to the file, and filled again. A failed write is reported by
            // WriteToFile.
            m_pWriter->Write(m_Chunks.back().get(), static_cast<std::size_t>(CHUNK_SIZE));
            m_nWrittenOut += CHUNK_SIZE;
        }
        else if (offset == 0)
        {
            // A block sent out before is filled again: fresh memory would be paged in while a lock is held.
            if (!m_SpareChunks.empty())
            {
                m_Chunks.push_back(std::move(m_SpareChunks.back()));
                m_SpareChunks.pop_back();
            }
            else
                m_Chunks.push_back(std::make_unique_for_overwrite<char[]>(CHUNK_SIZE));
        }
        std::int64_t take = std::min(n, CHUNK_SIZE - offset);
        std::memcpy(m_Chunks.back().get() + offset, in, static_cast<std::size_t>(take));
        in += take;
        n -= take;
        m_nPosition += take;
    }
    // Storing only appends, so length and position stay equal.
    m_ArchiveLength = m_nPosition;
}

void CKVXArchive::AppendStored(const CKVXArchive& other)
{
    // An archive that streams may have sent out its earlier blocks, so it cannot be copied from.
    // The other archive must not be this one either, since WriteBytes changes the block list being
    // walked.
    if (other.IsLoading() || other.m_pWriter)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    std::int64_t left = other.m_ArchiveLength;
    for (const auto& chunk : other.m_Chunks)
    {
        const std::int64_t size = std::min(left, CHUNK_SIZE);
        WriteBytes(chunk.get(), size);
        left -= size;
    }
}

// Once several blocks have been held back, this must run before writing resumes without holding;
// otherwise WriteBytes would send the last block ahead of the earlier ones.
void CKVXArchive::SendHeldBlocks()
{
    if (!m_pWriter || m_Chunks.size() < 2)
        return;
    // Every block but the last is full. A failed write is reported by WriteToFile.
    for (std::size_t k = 0; k + 1 < m_Chunks.size(); ++k)
    {
        m_pWriter->Write(m_Chunks[k].get(), static_cast<std::size_t>(CHUNK_SIZE));
        m_nWrittenOut += CHUNK_SIZE;
    }
    // One sent block is kept for reuse by WriteBytes; the others are freed.
    if (m_SpareChunks.empty())
        m_SpareChunks.push_back(std::move(m_Chunks.front()));
    // The last block stays at the back of the list, where WriteBytes continues to fill it.
    m_Chunks.erase(m_Chunks.begin(), m_Chunks.end() - 1);
}

// Prepares memory for the given number of bytes ahead of time, so that WriteBytes need not
// allocate or page it in.
void CKVXArchive::Reserve(std::int64_t bytes)
{
    const std::int64_t offset = m_nPosition % CHUNK_SIZE;
    // The block being filled was made without being touched: the rest of it too.
    if (offset != 0)
        std::memset(m_Chunks.back().get() + offset, 0, static_cast<std::size_t>(CHUNK_SIZE - offset));
    // Room is the rest of the current block plus the spares. With 100 bytes free, no spare and
    // CHUNK_SIZE wanted, one block is added.
    std::int64_t room =
        (offset == 0 ? 0 : CHUNK_SIZE - offset) + CHUNK_SIZE * static_cast<std::int64_t>(m_SpareChunks.size());
    for (; room < bytes; room += CHUNK_SIZE)
    {
        m_SpareChunks.push_back(std::make_unique_for_overwrite<char[]>(CHUNK_SIZE));
        // Writing the zeros is what brings the pages in; the allocation alone leaves them
        // untouched.
        std::memset(m_SpareChunks.back().get(), 0, static_cast<std::size_t>(CHUNK_SIZE));
    }
}

void CKVXArchive::MarkDamaged(const std::string& what)
{
    // The first report wins, since later ones are mostly consequences and would hide the byte
    // where the trouble began.
    if (m_bDamaged)
        return;
    m_bDamaged = true;
    m_strError = "Unable to open file: " + GetFileName() + "\nThe file is damaged or incomplete (" + what +
                 " at byte " + std::to_string(m_nPosition) + "). Nothing of it was opened.";
}

bool CKVXArchive::ReadExact(void* destination, std::int64_t n, const char* what)
{
    if (m_bDamaged)
        return false;
    // Testing the length first leaves the destination untouched when the file is too short. After
    // a read error it may be partly filled.
    if (n > GetRemaining())
    {
        MarkDamaged(std::string("the file ends inside ") + what);
        return false;
    }
    if (ReadBytes(destination, n) != n)
    {
        MarkDamaged(std::string("a read error inside ") + what);
        return false;
    }
    return true;
}

// Call this before allocating for a count from the file, so that a wrong number cannot demand huge
// memory.
bool CKVXArchive::CheckCount(std::int64_t count, std::int64_t minItemBytes, const char* what)
{
    if (!IsLoading())
        return true;
    if (m_bDamaged)
        return false;
    // Dividing avoids the overflow that count times size could cause. With 1000 bytes left and
    // 4-byte items, 250 passes and 251 is damage. A minItemBytes of 0 checks only the sign.
    if (count < 0 || (minItemBytes > 0 && count > GetRemaining() / minItemBytes))
    {
        MarkDamaged(std::string("an impossible ") + what + " " + std::to_string(count));
        return false;
    }
    return true;
}

void CKVXArchive::TransferRaw(void* value, std::int64_t size)
{
    if (IsLoading())
        ReadExact(value, size, "a value");
    else
        WriteBytes(value, size);
}

void CKVXArchive::TransferBytes(void* data, std::int64_t n)
{
    if (IsLoading())
        ReadExact(data, n, "an array");
    else
        WriteBytes(data, n);
}

void CKVXArchive::TransferBool(bool& value)
{
    if (IsLoading() && m_nVersion <= kLastOldPrefixVersion)
    {
        std::int32_t flag = value ? 1 : 0;
        if (ReadExact(&flag, sizeof flag, "a flag"))
            value = flag != 0;
        return;
    }
    // Starting from the current value means a failed read leaves the flag as it was.
    std::uint8_t byte = value ? 1 : 0;
    TransferRaw(&byte, 1);
    value = byte != 0;
}

void CKVXArchive::TransferString(std::string& value)
{
    if (!IsLoading())
    {
        std::int32_t length = static_cast<std::int32_t>(value.size());
        WriteBytes(&length, sizeof length);
        WriteBytes(value.data(), length);
        return;
    }
    if (m_nVersion <= kLastOldPrefixVersion)
    {
        ReadOldString(value);
        return;
    }
    std::int32_t length = 0;
    if (!ReadExact(&length, sizeof length, "a text length"))
        return;
    if (length >= MAX_STRING_LENGTH || !CheckCount(length, 1, "text length"))
    {
        // CheckCount has already reported a negative or too long length, and that message stands;
        // this one takes effect for lengths at or above MAX_STRING_LENGTH.
        MarkDamaged("an impossible text length " + std::to_string(length));
        return;
    }
    // Read into a temporary, so the caller's text changes only after a complete read.
    std::string text(static_cast<std::size_t>(length), '\0');
    if (ReadExact(text.data(), length, "a text"))
        value = std::move(text);
}

void CKVXArchive::TransferIntVector(std::vector<std::int32_t>& values, bool allowOldCount)
{
    std::int64_t count = static_cast<std::int64_t>(values.size());
    if (IsLoading())
    {
        // Where the caller allows it, files before version 8 hold the count in ReadCount's short
        // form instead of a plain int32.
        if (allowOldCount && m_nVersion < 8)
            count = ReadCount();
        else
        {
            std::int32_t stored = 0;
            TransferInt(stored);
            count = stored;
        }
        // Also stops when reading the count itself failed, leaving the caller's vector unchanged.
        if (!CheckCount(count, sizeof(std::int32_t), "count"))
            return;
        values.resize(static_cast<std::size_t>(count));
    }
    else
    {
        std::int32_t stored = static_cast<std::int32_t>(count);
        TransferInt(stored);
    }
    TransferBytes(values.data(), count * static_cast<std::int64_t>(sizeof(std::int32_t)));
}

// A count takes two bytes, or 0xFFFF followed by four bytes: 5 is stored as 05 00, and 70000 comes
// after FF FF. Returns 0 on failure.
std::uint32_t CKVXArchive::ReadCount()
{
    if (!IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    std::uint16_t shortCount = 0;
    if (!ReadExact(&shortCount, sizeof shortCount, "a count"))
        return 0;
    if (shortCount != 0xFFFF)
        return shortCount;
    std::uint32_t count = 0;
    ReadExact(&count, sizeof count, "a count");
    return count;
}

// The length takes one byte, then two after 0xFF, then four after 0xFFFF: 200 is C8, and 300 is FF
// 2C 01. A failure returns 0, just as an empty text does.
std::uint32_t CKVXArchive::ReadStringLength()
{
    if (!IsLoading())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    std::uint8_t byteLength = 0;
    if (!ReadExact(&byteLength, sizeof byteLength, "a text length"))
        return 0;
    if (byteLength != 0xFF)
        return byteLength;
    std::uint16_t wordLength = 0;
    if (!ReadExact(&wordLength, sizeof wordLength, "a text length"))
        return 0;
    if (wordLength == 0xFFFE)
    {
        MarkDamaged("an unsupported text length");
        return 0;
    }
    if (wordLength != 0xFFFF)
        return wordLength;
    std::uint32_t length = 0;
    ReadExact(&length, sizeof length, "a text length");
    return length;
}

void CKVXArchive::ReadOldString(std::string& value)
{
    std::uint32_t length = ReadStringLength();
    // A length of 0 can mean an empty text or a failed read; only this flag tells them apart.
    if (m_bDamaged)
        return;
    if (length >= static_cast<std::uint32_t>(MAX_STRING_LENGTH) || !CheckCount(length, 1, "text length"))
    {
        MarkDamaged("an impossible text length " + std::to_string(length));
        return;
    }
    std::string text(length, '\0');
    if (ReadExact(text.data(), length, "a text"))
        value = std::move(text);
}
