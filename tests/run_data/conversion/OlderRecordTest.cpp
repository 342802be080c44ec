// Experiment files of versions 6 to 15: older run records and the older folder model, opened through the
// program's load path and converted into the run-data tree.
#include "OlderOpen.h"
#include "OlderRecordWriter.h"
#include "run_data/TextElement.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/RunData.h"

#include <gtest/gtest.h>

using namespace older_test;

namespace
{

constexpr std::int32_t kStartTime = 1000000000; // 2001-09-09 01:46:40 UTC

void RunHead(RecordWriter& w, std::int32_t runType, const std::string& notes)
{
    w.VersionField();
    if (w.Version() >= 7)
        w.Str("run summary");
    if (w.Version() == 10)
        w.Str("second text");
    w.Int(runType).Int(kStartTime).Bool(true).Str("RUN-ID");
    if (w.Version() <= 8)
        w.Double(4.0);
    w.Str(notes);
}

// No classifications, no find filters.
void EndOfStream(RecordWriter& w) { w.Int(0).OldCount(0); }

void FindFilter(RecordWriter& w, std::uint32_t id)
{
    w.Raw(Bytes().Short(-100).Int(0).Double(1.0).Double(0.0).UInt(id)).Str("query").Str("").Int(-1);
}

// A waveform stream of two spikes stored out of time order, classified into one bin, and a text stream.
std::string RunFile(int version, bool escapedCount = false, std::vector<std::uint32_t> binIDs = {40})
{
    RecordWriter w(version);
    RunHead(w, 2, "run notes");
    w.Int(2);
    w.Int(0x02).Str("Discriminator A").UInt(0x0000FF).Bool(false);
    if (escapedCount)
        w.Raw(Bytes().Word(0xFFFF).UInt(2));
    else
        w.OldCount(2);
    w.Waveform(40, 2.0, {1, 2}).Waveform(41, 1.0, {3});
    w.Int(1).Int(0x02).Str("Sorted").Int(1);
    w.Int(0x02).Str("Bin A").UInt(0x123456).Bool(true).UInt(static_cast<std::uint32_t>(binIDs.size()));
    for (std::uint32_t id : binIDs)
        w.UInt(id);
    EndOfStream(w);
    w.Int(5).Str("bin units");
    w.OldCount(1);
    FindFilter(w, 40);
    w.Int(7).Str("mV");
    w.Int(0x01).Str("Events").UInt(0xFFFFFF).Bool(false).OldCount(1).TextElement(50, 0.5, "start");
    EndOfStream(w);
    return w.Bytes();
}

using OlderRecordTest = OlderFileTest;

TEST_F(OlderRecordTest, RunRecordsOfVersionsSixToTenConvertIntoTheTree)
{
    for (int version = 6; version <= 10; ++version)
    {
        SCOPED_TRACE(version);
        Opened opened = Open(RunFile(version));
        ASSERT_TRUE(opened.ok) << opened.error;
        // The spikes take IDs in time order; streams convert last to first.
        EXPECT_EQ(Tree(*opened.runData), "Events[3] Discriminator A{Sorted{Bin A[2]} Discriminator A[1,2]}");
        EXPECT_EQ(opened.texts.m_strNotes, "run notes");
        EXPECT_EQ(opened.texts.m_strRecordingStart, "Sun Sep  9 03:46:40 2001\n");
        EXPECT_TRUE(opened.texts.m_bRawData);
        EXPECT_EQ(opened.texts.m_strSecondNotes, "");
        auto* folder = dynamic_cast<CV7Folder*>(opened.runData->GetRootFolder().GetChild("Discriminator A"));
        ASSERT_TRUE(folder);
        auto* bin =
            dynamic_cast<CV7Substream*>(dynamic_cast<CV7Folder*>(folder->GetChild("Sorted"))->GetChild("Bin A"));
        ASSERT_TRUE(bin);
        // A bin's colour, point style and units are its parent's, whatever its record says.
        EXPECT_EQ(bin->GetDisplaySettings().m_crPlotColor, 0x0000FFu);
        EXPECT_EQ(bin->GetDisplaySettings().m_nPointStyle, 7);
        EXPECT_EQ(bin->GetDisplaySettings().m_strUnits, "mV");
        auto* events = dynamic_cast<CV7Substream*>(opened.runData->GetRootFolder().GetChild("Events"));
        ASSERT_TRUE(events);
        EXPECT_EQ(events->GetDisplaySettings().m_nPointStyle, -1);
    }
}

TEST_F(OlderRecordTest, OlderRunTypesAndRawFlags)
{
    struct Case
    {
        int version;
        std::int32_t stored;
        int runType;
        bool raw;
    };
    const Case cases[] = {{6, 2, 3, true}, {7, 2, 3, true}, {8, 2, 2, true}, {9, 1, 1, false}, {10, 3, 3, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        RecordWriter w(c.version);
        RunHead(w, c.stored, "");
        w.Int(0);
        CKVXArchive archive(false);
        archive.OpenImage(w.Bytes(), "run");
        archive.SetError("an earlier text");
        archive.ReadVersion();
        CV7RunData scratch("Root Folder");
        CExperimentRecords records(archive, scratch);
        COlderArchive ar(archive, records);
        CRunData run;
        run.Load(ar);
        EXPECT_EQ(archive.GetErrorText(), "");
        EXPECT_EQ(run.GetRunType(), c.runType);
        EXPECT_EQ(run.IsRawData(), c.raw);
        EXPECT_TRUE(run.GetStreams().empty());
    }
}

TEST_F(OlderRecordTest, VersionSevenCountsEscapeTo32BitsWhileBinCountsAreAlways32Bits)
{
    Opened opened = Open(RunFile(7, true));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(Tree(*opened.runData), "Events[3] Discriminator A{Sorted{Bin A[2]} Discriminator A[1,2]}");
}

TEST_F(OlderRecordTest, BinIDsOutOfTheParentsOrderAreAllFound)
{
    Opened opened = Open(RunFile(9, false, {41, 40}));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(Tree(*opened.runData), "Events[3] Discriminator A{Sorted{Bin A[1,2]} Discriminator A[1,2]}");
}

// A stream of type word 0x03 with a Forster classification (0x06) whose one bin has the type word 0x12.
std::string ForsterFile(int version)
{
    RecordWriter w(version);
    RunHead(w, 1, "");
    w.Int(1).Int(0x03).Str("Wave").UInt(0x00FF00).Bool(false).OldCount(1).Waveform(7, 1.0, {1});
    w.Int(1).Int(0x06).Str("F").Int(1);
    w.Int(0x12).Str("Forster bin").UInt(0).Bool(false).UInt(1).UInt(7);
    EndOfStream(w);
    w.Int(21).Str("").Int(-1).Int(-1);                         // the Forster bin's two values
    w.Int(-1).Int(-1).Double(1).Double(2).Double(3).Double(4); // automatic, then the four parameters
    if (version <= 7)
    {
        // The older list that follows the parameters, read and dropped.
        w.Int(1).Int(0x02).Str("dropped").UInt(0).Bool(false).UInt(1).UInt(7);
        EndOfStream(w);
        w.Int(21).Str("");
    }
    w.OldCount(0);
    w.Int(21).Str("");
    return w.Bytes();
}

TEST_F(OlderRecordTest, TypeWordsPickTheirClassesAndForsterListsBelongToVersionSeven)
{
    for (int version : {7, 8})
    {
        SCOPED_TRACE(version);
        Opened opened = Open(ForsterFile(version));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(Tree(*opened.runData), "Wave{F{Forster bin[1]} Wave[1]}");
    }
}

TEST_F(OlderRecordTest, SONClassificationsCarryTheirBinsWeights)
{
    RecordWriter w(8);
    RunHead(w, 1, "");
    w.Int(1).Int(0x02).Str("Wave").UInt(0x00FF00).Bool(false).OldCount(2).Waveform(7, 1.0, {1}).Waveform(8, 2.0, {2});
    w.Int(1).Int(0x08).Str("Network").Int(1);
    w.Int(0x20).Str("Neuron").UInt(0).Bool(false).UInt(1).UInt(8);
    EndOfStream(w);
    w.Int(21).Str("");
    // The weights: a waveform record without its type code, then the window.
    RecordWriter weights(8);
    weights.Waveform(99, 0.0, {0.5f, -0.5f});
    w.Raw(weights.Bytes().substr(4)).Int(0).Int(1);
    w.Int(-1).Int(-1).Double(0.1); // automatic, then the SON parameter
    w.OldCount(0);
    w.Int(21).Str("");
    Opened opened = Open(w.Bytes());
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(Tree(*opened.runData), "Wave{Network{Neuron[2]} Wave[1,2]}");
}

TEST_F(OlderRecordTest, ABinTypeWordInTheRunsStreamListReadsAsARootWaveformStream)
{
    RecordWriter w(9);
    RunHead(w, 1, "");
    w.Int(1).Int(0x10).Str("Loose bin").UInt(0).Bool(false).Int(1).Waveform(3, 1.0, {1, 2});
    EndOfStream(w);
    w.Int(21).Str("").Int(-1).Int(-1);
    Opened opened = Open(w.Bytes());
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(Tree(*opened.runData), "Loose bin[1]");
}

TEST_F(OlderRecordTest, VersionElevenIsRefused)
{
    Opened opened = Open(Bytes().Int(11).Zeros(40));
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, "Unsupported version: 11");
}

TEST_F(OlderRecordTest, DamagedRunRecordsOpenNothingAndNameTheFault)
{
    const std::string good = RunFile(9);
    auto replaceAt = [&](std::size_t at, std::int32_t value) {
        std::string bad = good;
        std::memcpy(&bad[at], &value, 4);
        return bad;
    };
    // The first stream's type word lies before its name and length; its first element's type after the name,
    // colour, flag and element count.
    const std::size_t name = good.find("Discriminator A");
    const std::size_t firstType = name - 8;
    const std::size_t firstElementType = name + 15 + 4 + 1 + 4;
    const std::string unknownClassification = [&] {
        std::string bad = good;
        const std::size_t at = bad.find("Sorted") - 8;
        const std::int32_t none = 0x40;
        std::memcpy(&bad[at], &none, 4);
        return bad;
    }();
    struct Case
    {
        const char* what;
        std::string image;
        const char* fault;
    };
    const Case cases[] = {
        {"an unknown stream type word", replaceAt(firstType, 0x40), "an unknown stream type 64"},
        {"an unknown element type", replaceAt(firstElementType, 5), "an unknown element type 5"},
        {"an unknown classification type word", unknownClassification, "an unknown classification type 64"},
        {"an ID the parent does not hold", RunFile(9, false, {99}), "an element ID 99"},
        {"bytes after the record", good + "x", "bytes after the end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Opened opened = Open(c.image);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error.rfind("Unable to open file: old.kvx\n", 0), 0u) << opened.error;
        EXPECT_NE(opened.error.find(c.fault), std::string::npos) << opened.error;
        EXPECT_EQ(opened.runData->GetStore().GetCount(), 0);
        EXPECT_EQ(opened.runData->GetRootFolder().GetChildCount(), 0);
    }
}

// ---- versions 12 to 15: the older folder model

class FolderFile
{
public:
    explicit FolderFile(int version) : w(version) {}

    void NameRecord(const std::string& name)
    {
        w.Str(name);
        if (w.Version() >= 15)
            w.Double(0.0);
    }
    // A folder with a stream (flags, name, colour) whose entries the caller writes, then the sub-folders.
    void StreamFolderHead(std::int32_t type, std::int32_t flags, const std::string& name, std::uint32_t colour,
                          std::uint32_t count)
    {
        w.Int(type);
        NameRecord("");
        w.Int(0).Int(flags);
        NameRecord(name);
        w.UInt(colour).Bool(false).UInt(count);
    }
    void WaveformTail(std::int32_t pointStyle = 21, const std::string& units = "") { w.Int(pointStyle).Str(units); }
    void FolderText(const std::string& text)
    {
        if (w.Version() >= 14)
            w.Str(text);
    }
    void EmptyFolder(std::int32_t type, const std::string& name)
    {
        w.Int(type);
        NameRecord(name);
        w.Int(1).Int(0);
        FolderText("");
    }
    // A bin folder under a classification: a child stream of the given IDs.
    void Bin(const std::string& name, const std::vector<std::uint32_t>& ids, std::int32_t flags = 0x02)
    {
        StreamFolderHead(512, flags, name, 0xFF00, static_cast<std::uint32_t>(ids.size()));
        for (std::uint32_t id : ids)
            w.UInt(id);
        WaveformTail();
        w.Int(0);
        FolderText("");
    }
    std::string Document(const std::function<void(FolderFile&)>& children, int childCount, double created = 1.3e9)
    {
        RecordWriter head(w.Version());
        head.Int(w.Version()).Str("dropped").Str("notes").Str("Thu Jan 01 00:01:40 1970").Bool(false).Str("");
        FolderFile root(w.Version());
        root.NameRecord("");
        root.w.Int(1).Int(childCount);
        children(root);
        root.FolderText("root text");
        if (w.Version() == 15)
            root.w.Double(created);
        return head.Bytes() + root.w.Bytes();
    }

    RecordWriter w;
};

// One waveform folder whose stream S holds the stored IDs 17, 4 and 9 in time order; classifications are
// (name, bins of (name, IDs)).
using Bins = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;
std::string StreamS(int version, const std::vector<std::pair<std::string, Bins>>& classifications,
                    std::int32_t flags = 0x02, double created = 1.3e9)
{
    FolderFile file(version);
    return file.Document(
        [&](FolderFile& root) {
            root.StreamFolderHead(512, flags, "S", 0x0000FF, 3);
            root.w.Waveform(17, 1.0, {1}).Waveform(4, 2.0, {2}).Waveform(9, 3.0, {3});
            root.WaveformTail(9, "uV");
            root.w.Int(static_cast<std::int32_t>(classifications.size()));
            for (const auto& [name, bins] : classifications)
            {
                root.w.Int(512);
                root.NameRecord(name);
                root.w.Int(1).Int(static_cast<std::int32_t>(bins.size()));
                for (const auto& [binName, ids] : bins)
                    root.Bin(binName, ids);
                root.FolderText("");
            }
            root.FolderText("folder text");
        },
        1, created);
}

TEST_F(OlderRecordTest, FolderFilesOfVersionsTwelveToFifteenConvert)
{
    for (int version = 12; version <= 15; ++version)
    {
        SCOPED_TRACE(version);
        Opened opened = Open(StreamS(version, {}));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(Tree(*opened.runData), "S[1,2,3]");
        auto* s = dynamic_cast<CV7Substream*>(opened.runData->GetRootFolder().GetChild("S"));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetDisplaySettings().m_nPointStyle, 9);
        EXPECT_EQ(s->GetDisplaySettings().m_strUnits, "uV");
        EXPECT_EQ(s->GetDisplaySettings().m_crPlotColor, 0x0000FFu);
        EXPECT_EQ(s->GetText(), version >= 14 ? "folder text" : "");
        EXPECT_EQ(opened.runData->GetRootFolder().GetText(), version >= 14 ? "root text" : "");
        EXPECT_DOUBLE_EQ(opened.texts.m_CreationInfo.Get(), version == 15 ? 1.3e9 : 100.0);
        EXPECT_EQ(opened.texts.m_strNotes, "notes");
        // Node IDs in construction order after the root's.
        EXPECT_EQ(s->GetNodeID(), 2);
    }
}

TEST_F(OlderRecordTest, ClassificationsBecomeFoldersOfBinsLastFirst)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, Bins>> classifications;
        const char* tree;
    };
    const Case cases[] = {
        {"two bins", {{"C", {{"B1", {17, 9}}, {"B2", {4}}}}}, "S{C{B2[2] B1[1,3]} S[1,2,3]}"},
        {"a classification without bins", {{"Empty", {}}}, "S{S[1,2,3]}"},
        {"bins of one name", {{"C", {{"Same", {17}}, {"Same", {4}}}}}, "S{C{Same 1[2] Same[1]} S[1,2,3]}"},
        {"bins without names", {{"C", {{"", {17}}, {"", {9}}}}}, "S{C{Untitled 1[3] Untitled[1]} S[1,2,3]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Opened opened = Open(StreamS(14, c.classifications));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(Tree(*opened.runData), c.tree);
    }
    Opened renamed = Open(StreamS(14, cases[2].classifications));
    EXPECT_NE(renamed.texts.m_strNotes.find("\\S\\C\\Same\" was renamed \"Same 1\" on opening"), std::string::npos)
        << renamed.texts.m_strNotes;
}

TEST_F(OlderRecordTest, NodeNamesFollowTheTreesRules)
{
    const std::string longName(200, 'n');
    Opened opened = Open(StreamS(14, {{"", {{longName, {4}}}}}));
    ASSERT_TRUE(opened.ok) << opened.error;
    // An unnamed classification folder gets the default folder name; a long bin name is cut to 150.
    EXPECT_EQ(Tree(*opened.runData), "S{New Folder{" + std::string(150, 'n') + "[2]} S[1,2,3]}");
}

TEST_F(OlderRecordTest, ATopLevelFolderWithoutStreamStillBringsItsStreamsElements)
{
    FolderFile file(14);
    const std::string image = file.Document(
        [](FolderFile& root) {
            // A top-level folder without stream whose sub-folder holds the first stream on its way down.
            root.w.Int(512);
            root.NameRecord("Outer");
            root.w.Int(1).Int(1);
            root.StreamFolderHead(512, 0x02, "Inner", 0xFF00, 2);
            root.w.Waveform(30, 2.0, {1}).Waveform(31, 1.0, {2});
            root.WaveformTail();
            root.w.Int(0);
            root.FolderText("");
            root.FolderText("");
        },
        1);
    Opened opened = Open(image);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(Tree(*opened.runData), "Outer{Inner[2,1]}");
    EXPECT_EQ(opened.runData->GetStore().GetCount(), 2);
    // The missing stream is reported, not fatal.
    EXPECT_TRUE(KivexApp().HasErrorLog());
}

TEST_F(OlderRecordTest, BinFlagsReadLikeWaveformStreams)
{
    for (std::int32_t flags : {0x12, 0x22})
    {
        Opened opened = Open(StreamS(13, {}, flags));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(Tree(*opened.runData), "S[1,2,3]");
    }
}

TEST_F(OlderRecordTest, DamagedFolderFilesOpenNothing)
{
    FolderFile typeFile(14);
    const std::string wrongFolderType = typeFile.Document([](FolderFile& root) { root.EmptyFolder(1024, "x"); }, 1);
    std::string unknownFlags = StreamS(14, {});
    const std::size_t flagsAt = unknownFlags.find("S") - 4 - 4;
    const std::int32_t none = 0x40;
    std::memcpy(&unknownFlags[flagsAt], &none, 4);
    struct Case
    {
        const char* what;
        std::string image;
        const char* fault;
    };
    const Case cases[] = {
        {"a sub-folder of type 1024", wrongFolderType, "an unknown folder type 1024"},
        {"stream flags without a known bit", unknownFlags, "an unknown stream type 64"},
        {"child IDs out of the parent's order", StreamS(14, {{"C", {{"B", {9, 17}}}}}), "an element ID 17"},
        {"a child ID the parent lacks", StreamS(14, {{"C", {{"B", {5}}}}}), "an element ID 5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Opened opened = Open(c.image);
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.error.find(c.fault), std::string::npos) << opened.error;
        EXPECT_EQ(opened.runData->GetStore().GetCount(), 0);
    }
}

TEST_F(OlderRecordTest, EveryFileOpenedAndSavedReopens)
{
    for (int version = 6; version <= 10; ++version)
    {
        SCOPED_TRACE(version);
        ExpectSavedCopyReopens(RunFile(version));
    }
    for (int version = 12; version <= 15; ++version)
    {
        SCOPED_TRACE(version);
        ExpectSavedCopyReopens(StreamS(version, {{"C", {{"B1", {17, 9}}, {"B2", {4}}}}}));
    }
}

// A creation time that no date can hold makes a current file damaged; an older one is no different, so that a
// copy saved of it is never refused where the original opened.
TEST_F(OlderRecordTest, AVersionFifteenCreationTimeThatNoDateCanHoldIsRefused)
{
    for (double created : {1.03e16, -1e300})
    {
        SCOPED_TRACE(created);
        Opened opened = Open(StreamS(15, {}, 0x02, created));
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.error.find("a creation time that no date can hold"), std::string::npos) << opened.error;
        EXPECT_EQ(opened.runData->GetRootFolder().GetChildCount(), 0);
    }
}

TEST_F(OlderRecordTest, EveryCutOffCopyIsRefusedWhole)
{
    for (const std::string& image : {RunFile(7), RunFile(9), StreamS(15, {{"C", {{"B1", {17}}}}})})
    {
        for (std::size_t size = 0; size < image.size(); ++size)
        {
            Opened opened = Open(image.substr(0, size));
            ASSERT_FALSE(opened.ok) << "opened a copy cut at " << size << " of " << image.size();
            ASSERT_EQ(opened.runData->GetStore().GetCount(), 0);
        }
    }
}

} // namespace
