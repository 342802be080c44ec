/*
 * Checks the archive class from both ends: values stored through it must give exact bytes on disk,
 * and hand-built bytes read through it must give the expected values or a reported failure. An
 * archive is constructed with true to store and false to load. Loading starts from a memory image
 * or a file, and the version must be known before typed values are read, since it selects their
 * encoding. Stored data reaches its file when WriteToFile succeeds, whether it was held in memory
 * or streamed. Failures are looked for in return values, the damaged flag and the error text.
 */
#include "run_data/KVXArchive.h"
#include "platform/Text.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace
{

// Takes ints so that values such as 0xFF can be listed without a narrowing error; each is cut to
// its low byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// Copies the value in the machine's own byte order, so the expected bytes in these tests hold on a
// little-endian host. The type of the argument sets the width: Raw(7) gives four bytes, a double
// eight.
template <typename T>
std::string Raw(T value)
{
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A version of -1 means the head must be refused and an error text set; with other values the
// error text must stay empty.
struct VersionCase
{
    std::string head;
    int version;
};

} // namespace

TEST(KVXArchive, VersionFieldIsAnIntOrOneOfTheOldDoubles)
{
    kivex_test::AppEnvironment env;
    // The first four bytes alone cannot settle the matter: in little-endian form the doubles 3.0,
    // 2.0 and 1.0 begin with four zero bytes, just like the int 0. Eight zero bytes are the double
    // 0.0, which is no known version, so that head is refused. 25 lies just above the accepted 24,
    // and the empty head has nothing to read.
    const VersionCase cases[] = {
        {Raw<std::int32_t>(24) + "xxxx", 24},
        {Raw<std::int32_t>(16) + "xxxx", 16},
        {Raw<double>(4.11), 7},
        {Raw<double>(4.01), 6},
        {Raw<double>(3.0), 5},
        {Raw<double>(2.1), 4},
        {Raw<double>(2.0), 3},
        {Raw<double>(1.0), 2},
        {Raw<std::int32_t>(25) + Bytes({0, 0, 0, 0}), -1},
        {Raw<std::int32_t>(0) + Bytes({0, 0, 0, 0}), -1},
        {"", -1},
    };
    for (const auto& c : cases)
    {
        CKVXArchive archive(false);
        archive.OpenImage(c.head, "v.kvx");
        archive.ReadVersion();
        EXPECT_EQ(archive.GetVersion(), c.version) << "head of " << c.head.size() << " bytes";
        EXPECT_EQ(archive.GetErrorText().empty(), c.version != -1);
    }
}

TEST(KVXArchive, StoredValuesAreTheirLittleEndianBytesBackToBack)
{
    CKVXArchive store(true);
    // On a storing archive this call writes the version, which is why the expected bytes start
    // with the int 24.
    store.ReadVersion();
    std::int32_t i = -2;
    std::uint32_t u = 0xA1B2C3D4;
    std::uint16_t w = 0x1234;
    std::int16_t s = -1;
    double d = 1.5;
    bool b = true;
    std::string empty, text = "ab";
    std::vector<std::int32_t> vec = {7, -7};
    store.TransferInt(i);
    store.TransferULong(u);
    store.TransferWord(w);
    store.TransferShort(s);
    store.TransferDouble(d);
    store.TransferBool(b);
    store.TransferString(empty);
    store.TransferString(text);
    store.TransferIntVector(vec, true);

    kivex_test::TempDir dir;
    ASSERT_TRUE(store.WriteToFile(dir / "a.kvx"));
    // The bool takes one byte, and strings and the vector carry a four-byte count first, even when
    // empty. There is no padding between fields, so the whole file is 47 bytes.
    std::string expected = Raw<std::int32_t>(24) + Raw(i) + Raw(u) + Raw(w) + Raw(s) + Raw(d) + Bytes({1}) +
                           Bytes({0, 0, 0, 0}) + Bytes({2, 0, 0, 0}) + "ab" + Raw<std::int32_t>(2) + Raw(7) +
                           Raw(-7);
    EXPECT_EQ(kivex_test::ReadFile(dir / "a.kvx"), expected);

    CKVXArchive load(false);
    ASSERT_TRUE(load.OpenForLoad(dir / "a.kvx"));
    load.ReadVersion();
    std::int32_t i2 = 0;
    std::uint32_t u2 = 0;
    std::uint16_t w2 = 0;
    std::int16_t s2 = 0;
    double d2 = 0;
    bool b2 = false;
    // Starts non-empty, so that loading a string of length zero is seen to clear the old contents.
    std::string empty2 = "x", text2;
    std::vector<std::int32_t> vec2;
    load.TransferInt(i2);
    load.TransferULong(u2);
    load.TransferWord(w2);
    load.TransferShort(s2);
    load.TransferDouble(d2);
    load.TransferBool(b2);
    load.TransferString(empty2);
    load.TransferString(text2);
    load.TransferIntVector(vec2, true);
    EXPECT_EQ(std::tie(i2, u2, w2, s2, d2, b2, empty2, text2, vec2),
              std::tie(i, u, w, s, d, b, empty, text, vec));
    EXPECT_FALSE(load.IsDamaged());
    // Nothing may be left over: a field read too narrowly at the end would otherwise pass
    // unnoticed.
    EXPECT_EQ(load.GetRemaining(), 0);
}

TEST(KVXArchive, StoredBytesFillWholeChunksAndTheFileHasExactlyTheStoredLength)
{
    kivex_test::TempDir dir;
    // Covers no data, an exactly full chunk, one byte spilling into the next, and two full chunks
    // with a short tail. No version is written here, so the length equals the payload.
    for (std::int64_t size : {std::int64_t{0}, CKVXArchive::CHUNK_SIZE, CKVXArchive::CHUNK_SIZE + 1,
                              2 * CKVXArchive::CHUNK_SIZE + 17})
    {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // With k * 31 alone the bytes would repeat after 256, and blocks swapped or shifted by a
        // multiple of that could compare equal. Adding k / 1000 breaks the repetition between
        // neighbouring stretches.
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>(k * 31 + k / 1000);
        // Held in memory until the end, or sent to the file block by block.
        for (bool streamed : {false, true})
        {
            CKVXArchive store(true);
            if (streamed)
            {
                ASSERT_TRUE(store.OpenForStore(dir / "c.kvx"));
            }
            // Odd-sized pieces cross the block boundaries at arbitrary offsets.
            for (std::int64_t at = 0; at < size; at += 333333)
                store.WriteBytes(bytes.data() + at, std::min<std::int64_t>(333333, size - at));
            EXPECT_EQ(store.GetLength(), size);
            ASSERT_TRUE(store.WriteToFile(dir / "c.kvx"));
            EXPECT_EQ(kivex_test::ReadFile(dir / "c.kvx"), bytes) << size << (streamed ? " streamed" : "");
        }

        // Reads that straddle the load window come back whole too.
        CKVXArchive load(false);
        ASSERT_TRUE(load.OpenForLoad(dir / "c.kvx"));
        std::string back(bytes.size(), '\0');
        for (std::int64_t at = 0; at < size; at += 777777)
            load.ReadBytes(back.data() + at, std::min<std::int64_t>(777777, size - at));
        EXPECT_EQ(back, bytes) << size;
    }
}

TEST(KVXArchive, ReadingBackAndForthThroughAFileGivesTheBytesAtEachPosition)
{
    kivex_test::TempDir dir;
    std::string bytes(9 << 20, '\0');
    // Each four-byte word holds its own offset, so a value read back tells directly which position
    // it came from.
    for (std::size_t k = 0; k < bytes.size(); k += 4)
    {
        std::uint32_t v = static_cast<std::uint32_t>(k);
        std::memcpy(&bytes[k], &v, 4);
    }
    kivex_test::WriteFile(dir / "p.kvx", bytes);
    CKVXArchive load(false);
    ASSERT_TRUE(load.OpenForLoad(dir / "p.kvx"));
    // Jumps backwards and forwards over distances of megabytes; (4 << 20) - 4 is the last word
    // before the 4 MiB mark.
    for (std::int64_t at : {8 << 20, 4, 5 << 20, (4 << 20) - 4, 0})
    {
        load.SetPosition(at);
        std::uint32_t v = 0;
        load.TransferULong(v);
        EXPECT_EQ(v, static_cast<std::uint32_t>(at));
    }
}

TEST(KVXArchive, ShortOrImpossibleDataMarksTheFileDamagedAndNamesIt)
{
    kivex_test::AppEnvironment env;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::function<void(CKVXArchive&)> read;
    };
    // The vector count is picked for its product: 0x40000000 elements of four bytes make 2^32
    // bytes, which wraps to 0 in 32 bits. A length check done in that width would let it through.
    const Case cases[] = {
        {"int with two bytes left", Bytes({1, 2}),
         [](CKVXArchive& a)
         {
             std::int32_t v = 0x7F7F7F7F;
             a.TransferInt(v);
         }},
        {"string longer than the file", Raw<std::int32_t>(10) + "abc",
         [](CKVXArchive& a)
         {
             std::string s;
             a.TransferString(s);
         }},
        {"negative string length", Raw<std::int32_t>(-1),
         [](CKVXArchive& a)
         {
             std::string s;
             a.TransferString(s);
         }},
        {"huge vector count", Raw<std::int32_t>(0x40000000) + "abcd",
         [](CKVXArchive& a)
         {
             std::vector<std::int32_t> v;
             a.TransferIntVector(v, false);
         }},
    };
    for (const auto& c : cases)
    {
        CKVXArchive archive(false);
        archive.OpenImage(c.bytes, "broken.kvx");
        // These images hold no version field, so the version is set by hand and reading starts at
        // the first byte.
        archive.SetVersion(24);
        c.read(archive);
        EXPECT_TRUE(archive.IsDamaged()) << c.what;
        EXPECT_NE(archive.GetErrorText().find("broken.kvx"), std::string::npos) << c.what;
    }
}

TEST(KVXArchive, RawReadsCopyWhatIsLeftAndLeaveTheRestOfTheValue)
{
    std::string bytes = Bytes({0x11, 0x22});
    CKVXArchive archive(false);
    archive.OpenImage(bytes, "short.kvx");
    std::uint32_t value = 0xAABBCCDD;
    EXPECT_EQ(archive.ReadBytes(&value, 4), 2);
    // In memory the value is DD CC BB AA; the two available bytes replace DD CC, giving 11 22 BB
    // AA, which reads as 0xAABB2211.
    EXPECT_EQ(value, 0xAABB2211u);
    EXPECT_EQ(archive.ReadBytes(&value, 4), 0);
}

TEST(KVXArchive, OlderFilesUseShortLengthsIntFlagsAndEscapedCounts)
{
    // A length below 0xFF is one byte; 0xFF announces a two-byte length, here 4. The flag is a
    // four-byte int, and 5 counts as true. A count is two bytes unless these are 0xFFFF, after
    // which four bytes hold it, as for 70000. The last three bytes are for the length read that
    // must fail.
    std::string bytes = Bytes({3}) + "abc" + Bytes({0xFF, 0x04, 0x00}) + "wxyz" + Raw<std::int32_t>(5) +
                        Bytes({0xFF, 0xFF}) + Raw<std::uint32_t>(70000) + Bytes({0xFF, 0xFE, 0xFF});
    CKVXArchive archive(false);
    archive.OpenImage(bytes, "old.run");
    archive.SetVersion(7);
    std::string a, b;
    bool flag = false;
    archive.TransferString(a);
    archive.TransferString(b);
    archive.TransferBool(flag);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "wxyz");
    EXPECT_TRUE(flag);
    EXPECT_EQ(archive.ReadCount(), 70000u);
    // Checked before the last read, so that the damage found afterwards can only come from that
    // read.
    EXPECT_FALSE(archive.IsDamaged());
    archive.ReadStringLength();
    EXPECT_TRUE(archive.IsDamaged());
}

TEST(KVXArchive, AFailedWriteLeavesTheOldFileAndSaysSo)
{
    kivex_test::TempDir dir;
    const std::string target = dir / "keep.kvx";
    kivex_test::WriteFile(target, "old contents");
    CKVXArchive store(true);
    store.ReadVersion();

    // A target inside a missing folder cannot be written; its name is given as text.
    EXPECT_FALSE(store.WriteToFile(dir / "missing/Müll.kvx"));
    // The error text is in Windows-1252, where the ü of the UTF-8 path is the single byte 0xFC.
    EXPECT_NE(store.GetErrorText().find("missing/M\xFCll.kvx"), std::string::npos) << store.GetErrorText();

    // A write that fails half-way (the file-size limit stands in for a full disk): the old file stays as it
    // was and the failure is reported.
    {
        rlimit old = {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        // Going over the file-size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write fail with an error instead, so this must come before the
        // limit is lowered.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        std::string block(3 << 20, 'x');
        CKVXArchive held(true), streamed(true);
        streamed.OpenForStore(target);
        held.WriteBytes(block.data(), static_cast<std::int64_t>(block.size()));
        streamed.WriteBytes(block.data(), static_cast<std::int64_t>(block.size()));
        bool heldWritten = held.WriteToFile(target);
        // The streamed data may hit the limit already in WriteBytes, so an earlier failure has to
        // be remembered and returned here.
        bool streamedWritten = streamed.WriteToFile(target);
        // The limit applies to the whole process, so it is lifted before the expectations, whose
        // output may itself go to a file. Only the soft limit was lowered, which is what allows
        // raising it again.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(heldWritten);
        EXPECT_FALSE(streamedWritten);
        EXPECT_NE(held.GetErrorText().find("keep.kvx"), std::string::npos);
        EXPECT_NE(streamed.GetErrorText().find("keep.kvx"), std::string::npos);
    }
    EXPECT_EQ(kivex_test::ReadFile(target), "old contents");
    // Nothing of a failed save is left behind in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".keep", 0), std::string::npos);
}

TEST(KVXArchive, UnopenableFileGivesTheOpenMessageWithTheReason)
{
    kivex_test::TempDir dir;
    const std::string folder = dir.Path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/run.kvx", "Unable to open file: /nonexistent/run.kvx\nNo such file or directory."},
        // Named as text that shows the name as it is spelled, also outside Windows-1252's characters.
        {"/nonexistent/Müll Боль.kvx", "Unable to open file: /nonexistent/Müll Боль.kvx\nNo such file or directory."},
        {folder, "Unable to open file: " + folder + "\nIt is a folder, not a file."},
        // A pipe would hold the open until some writer came; it is refused at once.
        {folder + "/pipe.kvx", "Unable to open file: " + folder + "/pipe.kvx\nIt is not a regular file."},
        {"/dev/zero", "Unable to open file: /dev/zero\nIt is not a regular file."},
    };
    // The pipe has to exist before the loop, or its case would fail as a missing file and give
    // another reason.
    ASSERT_EQ(mkfifo((folder + "/pipe.kvx").c_str(), 0600), 0);
    for (const auto& [path, message] : cases)
    {
        CKVXArchive archive(false);
        EXPECT_FALSE(archive.OpenForLoad(path));
        // Converted to UTF-8 so the text can be compared with the literals above; the name comes
        // first, the reason on the second line.
        EXPECT_EQ(platform::Cp1252ToUtf8(archive.GetErrorText()), message);
    }
}
