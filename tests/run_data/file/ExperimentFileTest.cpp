/*
 * Checks saving and loading of experiment documents against hand-built bytes, damaged images and
 * documents that change while they are saved. Expected images are put together field by field,
 * apart from the saver, so an error that saver and loader share still shows. Many cases save a
 * CV7RunData through the fixture, load the bytes into a fresh one and compare the two dumps. A
 * refused load has to leave its target document empty. Tests that store through shortcuts first
 * make their document the live one, and clear that setting before the document is destroyed.
 */
#include "run_data/ExperimentFile.h"
#include "FileBytes.h"
#include "RunDataDump.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <list>
#include <set>
#include <thread>

using kvx_test::DumpRunData;
using kvx_test::FileBytes;
using kvx_test::IsEmptyRunData;
using kvx_test::StoreNew;

namespace
{

// The creation time given to live texts, in seconds. One test finds this field in a saved file by
// searching for the eight bytes of the double, so the value should not turn up earlier in the
// file.
constexpr double kCreated = 1.3e9;

// Base fixture with builders for documents and for the bytes they should give. MakeSmallDocument
// and SmallDocumentBytes describe the same document, so a change to one needs the same change in
// the other.
class ExperimentFileTest : public ::testing::Test
{
protected:
    // Every byte of a small file that the layout fixes, with the root's node ID given.
    static FileBytes DocumentHead(const std::string& notes = "", bool raw = true)
    {
        // The 24 is the file version. LiveTexts sets no recording start, and such a text is stored
        // as "Unknown".
        FileBytes b;
        b.Int(24).Str(notes).Str("Unknown").Byte(raw ? 1 : 0).Str("");
        // The 1 is the flag for "no stream" in this record; a file with 0 here is refused, as
        // AnyOlderNoStreamFlagButZeroMeansNoStream checks.
        b.Str("").Int(1).Count(0).Str(""); // the empty older folder record
        // Files have the creation time at this place from version 21 on; OlderFile shows where
        // earlier versions put it.
        return b.Double(kCreated);
    }

    // Sets the creation time and build text and leaves the rest at their defaults, which are the
    // values DocumentHead writes when called without arguments.
    static ExperimentTexts LiveTexts()
    {
        ExperimentTexts texts;
        texts.m_CreationInfo.Set(kCreated);
        texts.m_strBuildInformation = "8.0.0";
        return texts;
    }

    // The histogram period and start differ (0.5 and 0.25), so a mix-up of the two shows in the
    // bytes. Point style and colour come from the caller so that two substreams can be told apart.
    static CV7DisplaySettings Settings(int pointStyle, COLORREF colour)
    {
        CV7DisplaySettings s;
        s.m_nPlotType = PLOT_FREQUENCY;
        s.m_dHistPeriod = 0.5;
        s.m_dHistStart = 0.25;
        s.m_nLatencyUnits = LATENCY_UNITS_HZ;
        s.m_nLatencyRefID = 3;
        s.m_strUnits = "mV";
        s.m_nPointStyle = pointStyle;
        s.m_crPlotColor = colour;
        s.m_bAutoOpen = 1;
        return s;
    }

    // Gives the stored order, which is not the order in which Settings assigns the fields. The
    // histogram start and the auto-open flag stand last because later versions added them:
    // OlderFile writes the start from version 17 on and has no auto-open flag up to 23.
    static FileBytes SettingsBytes(const CV7DisplaySettings& s)
    {
        FileBytes b;
        b.Int(s.m_nPlotType).Double(s.m_dHistPeriod).Int(s.m_nLatencyUnits).Int(s.m_nLatencyRefID);
        b.Str(s.m_strUnits).Int(s.m_nPointStyle).UInt(s.m_crPlotColor).Double(s.m_dHistStart).Int(s.m_bAutoOpen);
        return b;
    }

    // Puts a regularly sampled waveform into the store under a fixed ID. The samples are 1 ms
    // apart and the trigger lies 0.5 ms after the start, so a start of 1.5 gives a trigger at
    // 1.5005. The store owns the element after the move; the pointer returned holds as long as the
    // store keeps it.
    CWaveformElement* AddWaveform(CV7RunData& runData, std::uint32_t id, double start, std::vector<float> samples)
    {
        auto waveform = std::make_unique<CWaveformElement>();
        waveform->SetTimebase(start, 0.001, 2.5, start + 0.0005, 7);
        waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
        waveform->SetID(id);
        CWaveformElement* raw = waveform.get();
        runData.GetStore().AddElement(std::move(waveform));
        return raw;
    }

    // Returns the stored element so that a caller can still set its reference, as
    // MakeSmallDocument does. Ownership is with the store.
    CTextElement* AddText(CV7RunData& runData, std::uint32_t id, double time, const std::string& text)
    {
        auto element = std::make_unique<CTextElement>(time, text);
        element->SetID(id);
        CTextElement* raw = element.get();
        runData.GetStore().AddElement(std::move(element));
        return raw;
    }

    // One waveform (ID 5) in "Spikes" and one text (ID 6) in "Events", with fixed node IDs and settings.
    void MakeSmallDocument(CV7RunData& runData)
    {
        // Node IDs are part of the stored bytes, so the root and both substreams get fixed ones.
        runData.GetRootFolder().SetNodeID(1);
        AddWaveform(runData, 5, 1.5, {0.5f, -1.0f, 2.0f});
        AddText(runData, 6, 2.0, "mark")->SetReferenceID(5);
        // A new node goes in front of its siblings. Events is therefore added first, so that the
        // file lists Spikes before it, as SmallDocumentBytes has it.
        CV7Substream* events = runData.GetRootFolder().AddSubstream(3, 0, "Events");
        CV7Substream* spikes = runData.GetRootFolder().AddSubstream(2, 0, "Spikes");
        spikes->SetNodeID(2);
        events->SetNodeID(3);
        spikes->GetDisplaySettings() = Settings(21, 0x00FF00);
        events->GetDisplaySettings() = Settings(-1, 0x0000FF);
        // The substreams hold IDs only; the elements themselves are in the store and are written
        // once, ahead of the tree.
        spikes->AddElementID(5, 0, 0);
        events->AddElementID(6, 0, 0);
    }

    static FileBytes SmallDocumentBytes()
    {
        FileBytes b = DocumentHead();
        b.Count(2);
        // Type 2 is a waveform. After its ID 5 comes the reference, where 0xFFFFFFFF stands for
        // none, then the three samples.
        b.Int(2).UInt(5).UInt(0xFFFFFFFF).Count(3).Float(0.5f).Float(-1.0f).Float(2.0f);
        // Regular timing stores one time, the start, and then the period. The 2 marks this kind
        // (per-sample times have 3), 1.5005 is the trigger time and 7 the source code.
        b.Count(1).Double(1.5).Double(0.001).Double(2.5).Int(2).Double(1.5005).Int(7);
        // Type 3 is a text. This one has ID 6 and refers to waveform 5; its end time equals its
        // start because none was given.
        b.Int(3).UInt(6).UInt(5).Str("mark").Double(2.0).Double(2.0);
        // The tree follows the store: the root with node ID 1 and two children, each child with
        // its settings and the list of its element IDs.
        b.Str("Live Data").Str("").Int(1).Count(2);
        b.Int(2).Str("Spikes").Str("").Int(2).Int(2).Append(SettingsBytes(Settings(21, 0x00FF00))).Count(1).UInt(5);
        b.Int(2).Str("Events").Str("").Int(3).Int(3).Append(SettingsBytes(Settings(-1, 0x0000FF))).Count(1).UInt(6);
        return b.Str("8.0.0");
    }

    // Every call writes to the same path, so a later save replaces the earlier file. A failed save
    // is recorded but does not end the calling test.
    std::string Save(CV7RunData& runData, const ExperimentTexts& texts, const CKVXSubsetFilter* subset = nullptr)
    {
        const std::string path = m_env.Dir() / "saved.kvx";
        std::string error;
        EXPECT_TRUE(SaveExperimentFile(path, runData, texts, subset, error)) << error;
        return kivex_test::ReadFile(path);
    }

    kivex_test::AppEnvironment m_env;
    // Collects the message boxes that a load or save raises, so that tests can demand none or
    // compare their texts.
    platform::MessageBoxResponder m_boxes;
};

} // namespace

TEST_F(ExperimentFileTest, AnEmptyLiveDocumentIsStoredAsTheLayoutGivesIt)
{
    CV7RunData runData("Live Data");
    runData.GetRootFolder().SetNodeID(1);
    FileBytes expected = DocumentHead();
    // No elements, then a root with node ID 1 and no children, then the build text. The root's
    // stored name is the one given to the CV7RunData constructor.
    expected.Count(0).Str("Live Data").Str("").Int(1).Count(0).Str("8.0.0");
    EXPECT_EQ(Save(runData, LiveTexts()), expected.Bytes());
}

TEST_F(ExperimentFileTest, ASmallDocumentIsStoredAsTheLayoutGivesItAndReadsBack)
{
    CV7RunData runData("Live Data");
    MakeSmallDocument(runData);
    std::string bytes = Save(runData, LiveTexts());
    // This comparison fixes the layout itself; the reload below alone would also pass if saver and
    // loader agreed on a wrong one.
    EXPECT_EQ(bytes, SmallDocumentBytes().Bytes());

    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    std::string error;
    ASSERT_TRUE(LoadExperimentImage(bytes, "small.kvx", opened, texts, error)) << error;
    EXPECT_EQ(DumpRunData(opened), DumpRunData(runData));
    EXPECT_EQ(texts.m_nFileVersion, 24);
    EXPECT_EQ(texts.m_CreationInfo.Get(), kCreated);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

namespace
{

// A document with nested folders, both timing kinds, references, node texts and varied display settings.
class RichDocumentTest : public ExperimentFileTest
{
protected:
    // Waveforms 100 to 105 start at 1 to 6 s, and texts 200 to 205 at 1.5 to 6.5 s, each referring
    // to the waveform with the same last digit. The expected trees of the subset test follow from
    // these numbers, so a change here has to be carried over there.
    void SetUp() override
    {
        CV7Folder& root = m_runData.GetRootFolder();
        CV7Folder* unit = root.AddFolder(0, "Unit 1");
        unit->SetText("left leg");
        m_spikes = unit->AddSubstream(2, 0, "Spikes");
        m_marks = root.AddSubstream(3, 0, "Marks");
        m_other = root.AddSubstream(2, 0, "Other");
        m_spikes->GetDisplaySettings() = Settings(10, 0x123456);
        for (std::uint32_t k = 0; k < 6; ++k)
        {
            AddWaveform(m_runData, 100 + k, 1.0 + k, {float(k), 0.25f, -3.5f});
            m_spikes->AddElementID(100 + k, 0, 0);
            AddText(m_runData, 200 + k, 1.5 + k, "mark " + std::to_string(k))->SetReferenceID(100 + k);
            m_marks->AddElementID(200 + k, 0, 0);
        }
        auto points = std::make_unique<CWaveformElement>();
        // Samples with times of their own, at 0.5 and 0.75 s. This element needs the per-sample
        // timing record, and it lies before the 2 to 4 s range of the subset test.
        points->BeginPoints(1.0f, 0.5, -1, -1);
        points->AppendPoint(2.0f, 0.75);
        points->SetID(300);
        m_runData.GetStore().AddElement(std::move(points));
        m_other->AddElementID(300, 0, 0);
        // Waveform 105 is now listed by two substreams, Spikes and Other, while the store holds it
        // once.
        m_other->AddElementID(105, 0, 0);
        m_texts = LiveTexts();
        // These texts and the cleared raw-data flag differ from the defaults, so a field that is
        // not carried through the file shows up after loading.
        m_texts.m_strNotes = "two units";
        m_texts.m_strRecordingStart = "Mon Jan 15 14:30:00 2001";
        m_texts.m_strSecondNotes = "second";
        m_texts.m_bRawData = false;
    }

    // Saves with the filter and opens the file again.
    std::string RoundTrip(const CKVXSubsetFilter* subset, CV7RunData& opened, ExperimentTexts& texts)
    {
        // Going through the bytes on disk means that the opened document can hold nothing except
        // what the file carries.
        std::string bytes = Save(m_runData, m_texts, subset);
        std::string error;
        EXPECT_TRUE(LoadExperimentImage(bytes, "rich.kvx", opened, texts, error)) << error;
        return DumpRunData(opened);
    }

    CV7RunData m_runData{"Live Data"};
    // The tree in m_runData owns these three substreams. A test that takes one out and deletes it
    // has to reset the pointer.
    CV7Substream* m_spikes = nullptr;
    CV7Substream* m_marks = nullptr;
    CV7Substream* m_other = nullptr;
    ExperimentTexts m_texts;
};

} // namespace

TEST_F(RichDocumentTest, SavingAndOpeningGivesAnEqualDocument)
{
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    // The dump covers the tree and elements; the texts travel in a separate object and are
    // compared one by one below.
    EXPECT_EQ(RoundTrip(nullptr, opened, texts), DumpRunData(m_runData));
    EXPECT_EQ(texts.m_strNotes, m_texts.m_strNotes);
    EXPECT_EQ(texts.m_strRecordingStart, m_texts.m_strRecordingStart);
    EXPECT_EQ(texts.m_strSecondNotes, m_texts.m_strSecondNotes);
    EXPECT_EQ(texts.m_bRawData, false);
    EXPECT_EQ(texts.m_strBuildInformation, "8.0.0");
    EXPECT_EQ(texts.m_CreationInfo.Get(), kCreated);
}

// Each case fills a filter, saves and reopens, then flattens the opened tree into one line of text
// to compare. That shows in one place which streams, folders and IDs were kept and in what order.
TEST_F(RichDocumentTest, ASubsetKeepsTheChosenStreamsTheirFoldersAndTheElementsInTheTimeRange)
{
    struct Case
    {
        const char* what;
        bool timeRange;
        std::vector<CV7Substream*> streams;
        std::string tree;
    };
    // Waveforms start at 1.0 + k, so 101, 102 and 103 (2, 3 and 4 s) are in range with both ends
    // counted. Texts start at 1.5 + k, which leaves 201 and 202 (2.5 and 3.5 s). Other lists 300
    // at 0.5 s and 105 at 6 s, so it stays as an empty substream. Later siblings stand first.
    const Case cases[] = {
        {"one substream in a sub-folder", false, {m_spikes}, "Unit 1/Spikes: 100 101 102 103 104 105"},
        {"time range 2 to 4 inclusive", true, {}, "Other: | Marks: 201 202 | Unit 1/Spikes: 101 102 103"},
        {"both", true, {m_other, m_spikes}, "Other: | Unit 1/Spikes: 101 102 103"},
    };
    for (const auto& c : cases)
    {
        CKVXSubsetFilter filter;
        filter.m_bTimeRange = c.timeRange;
        filter.m_dStartTime = 2.0;
        filter.m_dEndTime = 4.0;
        // With the selection off, the empty list does not mean "no streams": the second case keeps
        // all three.
        filter.m_bStreamSelection = !c.streams.empty();
        filter.m_SelectedStreams.assign(c.streams.begin(), c.streams.end());
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        RoundTrip(&filter, opened, texts);

        // The tree as "path: ids" per substream, and every element the file holds listed by some substream.
        std::string tree;
        std::set<std::uint32_t> listed;
        // A std::function rather than auto, because the lambda calls itself. The parameter "at"
        // carries the path of the enclosing folders, so Spikes comes out as "Unit 1/Spikes".
        std::function<void(CV7Folder&, const std::string&)> walk = [&](CV7Folder& folder, const std::string& at) {
            for (CV7TreeNode* child : folder.GetChildren())
            {
                if (child->IsFolder())
                {
                    walk(static_cast<CV7Folder&>(*child), at + child->GetName() + "/");
                    continue;
                }
                tree += (tree.empty() ? "" : " | ") + at + child->GetName() + ":";
                for (std::uint32_t id : static_cast<CV7Substream*>(child)->GetElementIDs())
                {
                    tree += ' ';
                    tree += std::to_string(id);
                    listed.insert(id);
                }
            }
        };
        walk(opened.GetRootFolder(), "");
        EXPECT_EQ(tree, c.tree) << c.what;
        int stored = 0;
        opened.GetStore().ForEachElement([&](const CStreamElement& e) {
            ++stored;
            if (c.timeRange)
            {
                EXPECT_TRUE(e.GetStartTime() >= 2.0 && e.GetStartTime() <= 4.0) << c.what << " " << e.GetID();
            }
        });
        // The set counts an ID once even if two substreams list it. Elements that no kept
        // substream lists are allowed in the file, but a listed one without its element is not.
        EXPECT_GE(stored, static_cast<int>(listed.size())) << c.what;
    }
}

// The save dialogs run nested event loops: a chosen substream can be deleted before the subset is saved.
TEST_F(RichDocumentTest, AChosenSubstreamDeletedBeforeTheSaveIsLeftOut)
{
    CKVXSubsetFilter filter;
    filter.m_bStreamSelection = 1;
    filter.m_SelectedStreams = {m_other, m_spikes};
    CV7Folder* unit = m_spikes->GetParent();
    // ExtractChild takes the node out of the tree without destroying it, so the test owns the
    // substream and deletes it itself.
    ASSERT_EQ(unit->ExtractChild(m_spikes, 0), 0);
    // The filter still holds the old address. A save may compare it with the nodes now in the
    // tree, but following it would read freed memory.
    delete m_spikes;
    m_spikes = nullptr;

    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    RoundTrip(&filter, opened, texts);
    EXPECT_NE(opened.GetRootFolder().GetChild("Other"), nullptr);
    // Unit 1 was in the subset just because it contained Spikes, so with Spikes gone the folder is
    // not written either.
    EXPECT_EQ(opened.GetRootFolder().GetChild("Unit 1"), nullptr);
}

TEST_F(RichDocumentTest, NodesWhoseNamesCollideOnOpeningKeepTheirSubtreesUnderNewNames)
{
    // Two folders stored under names that only differ in case (the new one stands first): the later one in
    // the file is renamed with its subtree, not dropped.
    CV7Folder* first = m_runData.GetRootFolder().AddFolder(0, "First");
    // A substream of its own lets the checks below tell this folder's subtree from that of the
    // original Unit 1.
    first->AddSubstream(3, 0, "Inner")->AddElementID(201, 0, 0);
    // Gives the folder a name that clashes with the "Unit 1" beside it, since names are compared
    // without regard to case.
    first->SetLoadedName("unit 1");
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    std::string dump = RoundTrip(nullptr, opened, texts);
    auto* kept = dynamic_cast<CV7Folder*>(opened.GetRootFolder().GetChild("unit 1"));
    // The later folder takes the first name with a number added, here "Unit 1" plus " 1", and
    // keeps its text and children.
    auto* renamed = dynamic_cast<CV7Folder*>(opened.GetRootFolder().GetChild("Unit 1 1"));
    ASSERT_TRUE(kept && renamed) << dump;
    EXPECT_NE(kept->GetChild("Inner"), nullptr);
    EXPECT_EQ(renamed->GetName(), "Unit 1 1");
    EXPECT_EQ(renamed->GetText(), "left leg");
    EXPECT_NE(renamed->GetChild("Spikes"), nullptr);
    EXPECT_EQ(opened.GetRootFolder().GetChildCount(), m_runData.GetRootFolder().GetChildCount());
    EXPECT_NE(texts.m_strNotes.find("\"\\Unit 1\" was renamed \"Unit 1 1\""), std::string::npos) << texts.m_strNotes;
    // rfind with position 0 tests for a prefix: the saved notes stay in front and the notice of
    // the renaming comes after them.
    EXPECT_EQ(texts.m_strNotes.rfind(m_texts.m_strNotes, 0), 0u);
}

namespace
{

// A file of the given version with one waveform (ID 10) in "Spikes" and one text (ID 11, referring to 10) in
// "Marks", laid out with exactly the fields that version has. ambiguousMark writes 20 in the version field.
std::string OlderFile(int v, int versionField)
{
    // The first parameter decides which fields are written, the second just the number put in
    // front. They differ for a file laid out as version 21 but marked 20.
    FileBytes head;
    head.Int(versionField).Str("notes").Str("Mon Jan 15 14:30:00 2001").Byte(1).Str("");
    head.Str("");
    // Up to version 18 a double stands here as well as one near the end of the file. The zero
    // differs from the kCreated + 1 written there, so the test can see which of the two the loader
    // takes.
    if (v <= 18)
        head.Double(0.0);
    head.Int(1).Int(0);
    head.Str("");
    // Versions 19 and 20 get neither this time nor the one near the end, so they carry no creation
    // time at all.
    if (v >= 21)
        head.Double(kCreated);

    FileBytes store;
    store.Int(2);
    store.Int(2).UInt(10);
    // Versions before 22 have no reference field; the loader then has to report -1 for an
    // element's reference.
    if (v >= 22)
        store.UInt(0xFFFFFFFF);
    // A trigger time 7 s after the start is dropped on loading.
    store.Int(2).Float(1.0f).Float(2.0f).Int(1).Double(1.0).Double(0.5).Double(-1).Int(2).Double(8.0).Int(4);
    store.Int(3).UInt(11);
    if (v >= 22)
        store.UInt(10);
    store.Str("mark").Double(2.0);
    // The end time 2.5 differs from the start 2.0, so the test can tell a stored end from one
    // filled in from the start.
    if (v >= 23)
        store.Double(2.5);

    // Writes the settings as these versions have them, without the auto-open flag, which therefore
    // has to read as 0. Version 16 also lacks the histogram start.
    auto settings = [v](FileBytes& b) {
        b.Int(1).Double(0.5).Int(0).Int(0).Str("mV").Int(9).UInt(0xFF);
        if (v >= 17)
            b.Double(0.25);
    };
    FileBytes tree;
    tree.Str("Live Data").Str("").Int(1).Int(2);
    tree.Int(2).Str("Spikes").Str("").Int(2).Int(2);
    settings(tree);
    tree.Int(1).UInt(10);
    tree.Int(2).Str("Marks").Str("").Int(3).Int(3);
    settings(tree);
    tree.Int(1).UInt(11);

    FileBytes file = head;
    // Version 20 alone has the tree ahead of the elements, so its substreams list IDs whose
    // elements are not yet read.
    if (v == 20)
        file.Append(tree).Append(store);
    else
        file.Append(store).Append(tree);
    // Here the creation time follows both tree and store; the extra second sets it apart from
    // kCreated in the head.
    if (v <= 18)
        file.Double(kCreated + 1);
    if (v >= 18)
        file.Str("old build");
    return file.Bytes();
}

} // namespace

TEST_F(ExperimentFileTest, OlderVersionsReadWithTheFieldsTheyLackAtTheirDefaults)
{
    for (int v = 16; v <= 23; ++v)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        ASSERT_TRUE(LoadExperimentImage(OlderFile(v, v), "old.kvx", opened, texts, error)) << error;
        EXPECT_EQ(texts.m_nFileVersion, v);
        EXPECT_EQ(texts.m_strNotes, "notes");
        EXPECT_EQ(texts.m_strBuildInformation, v >= 18 ? "old build" : "");
        // Versions 16 to 18 give the time from the end of the file, 21 to 23 the one from the
        // head, and 19 and 20 give zero.
        double created = v <= 18 ? kCreated + 1 : v >= 21 ? kCreated : 0.0;
        EXPECT_EQ(texts.m_CreationInfo.Get(), created);
        // For versions 19 and 20 the loader puts a fixed sentence in place of the recording start,
        // although the file does hold a text there.
        EXPECT_EQ(texts.m_strRecordingStart,
                  v == 19 || v == 20 ? "Not stored. See Windows file time stamp." : "Mon Jan 15 14:30:00 2001");

        auto* wave = dynamic_cast<CWaveformElement*>(opened.GetStore().GetElement(10));
        auto* text = dynamic_cast<CTextElement*>(opened.GetStore().GetElement(11));
        ASSERT_TRUE(wave && text);
        // The file has the start at 1.0 and the trigger at 8.0, and a trigger that far from its
        // waveform is read as 0.
        EXPECT_EQ(wave->GetStoredTriggerTime(), 0.0);
        EXPECT_EQ(wave->GetSourceCode(), 4);
        EXPECT_EQ(text->GetReferenceID(), v >= 22 ? 10 : -1);
        EXPECT_EQ(text->GetStoredEndTime(), v >= 23 ? 2.5 : 2.0);

        auto* spikes = dynamic_cast<CV7Substream*>(opened.GetRootFolder().GetChild("Spikes"));
        auto* marks = dynamic_cast<CV7Substream*>(opened.GetRootFolder().GetChild("Marks"));
        ASSERT_TRUE(spikes && marks);
        EXPECT_EQ(spikes->GetElementIDs(), std::vector<std::uint32_t>{10});
        EXPECT_EQ(marks->GetElementIDs(), std::vector<std::uint32_t>{11});
        const CV7DisplaySettings& s = spikes->GetDisplaySettings();
        EXPECT_EQ(s.m_dHistStart, v >= 17 ? 0.25 : 0.0);
        EXPECT_EQ(s.m_bAutoOpen, 0);
        EXPECT_EQ(s.m_nPointStyle, 9);
        EXPECT_EQ(s.m_strUnits, "mV");
    }
}

TEST_F(ExperimentFileTest, AFileMarked20IsToldApartByWhatFollowsTheOlderFolderRecord)
{
    // After the older folder record, version 21 goes on with the creation time and the store,
    // version 20 with the tree. The loader has to tell from those bytes which layout it has, and
    // reports 21 for the first of them.
    CV7RunData later("Root Folder");
    ExperimentTexts texts;
    std::string error;
    ASSERT_TRUE(LoadExperimentImage(OlderFile(21, 20), "20b.kvx", later, texts, error)) << error;
    EXPECT_EQ(texts.m_nFileVersion, 21);
    EXPECT_EQ(texts.m_CreationInfo.Get(), kCreated);
    EXPECT_NE(later.GetStore().GetElement(11), nullptr);

    CV7RunData earlier("Root Folder");
    // The same texts object is used again, so the creation time from the first load has to be
    // replaced by 0 and not left standing.
    ASSERT_TRUE(LoadExperimentImage(OlderFile(20, 20), "20a.kvx", earlier, texts, error)) << error;
    EXPECT_EQ(texts.m_nFileVersion, 20);
    EXPECT_EQ(texts.m_CreationInfo.Get(), 0.0);
    auto* marks = dynamic_cast<CV7Substream*>(earlier.GetRootFolder().GetChild("Marks"));
    ASSERT_NE(marks, nullptr);
    // The tree read before the store still lists the elements once the store is read.
    EXPECT_EQ(marks->GetElementIDs(), std::vector<std::uint32_t>{11});
    EXPECT_EQ(earlier.GetRootFolder().GetChildCount(), 2);
}

TEST_F(ExperimentFileTest, FilesThatCannotBeReadGiveOneMessageAndOpenNothing)
{
    // The root announces one child, and its kind is 7; the rest of that node is well formed, so
    // the kind alone is the reason for refusal.
    FileBytes unknownKind = DocumentHead();
    unknownKind.Count(0).Str("Live Data").Str("").Int(1).Count(1).Int(7).Str("x").Str("").Int(2).Count(0).Str("");
    FileBytes unknownType = DocumentHead();
    unknownType.Count(1).Int(4).UInt(1);
    // The waveform has two samples and regular timing but a count of zero times, so nothing gives
    // its start.
    FileBytes badTiming = DocumentHead();
    badTiming.Count(1).Int(2).UInt(1).UInt(0xFFFFFFFF).Count(2).Float(1).Float(2).Count(0);
    badTiming.Double(0.1).Double(-1).Int(2).Double(0).Int(-1);
    std::string trailing = SmallDocumentBytes().Bytes() + "x";
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Each message is searched for as a part of the error. The last four cases ask just for the
    // file name, while the first two fix the wording: 99 is an unknown version, but 15 is a known
    // one and its file counts as damaged.
    const Case cases[] = {
        {"unknown version", FileBytes().Int(99).Int(0).Bytes(), "Unknown file type: bad.kvx\n"},
        {"an older version cut off after its version", FileBytes().Int(15).Bytes(),
         "bad.kvx\nThe file is damaged or incomplete"},
        {"an unknown child kind", unknownKind.Bytes(), "bad.kvx"},
        {"an unknown element type", unknownType.Bytes(), "bad.kvx"},
        {"a waveform without a time", badTiming.Bytes(), "bad.kvx"},
        {"bytes after the document", trailing, "bad.kvx"},
    };
    for (const auto& c : cases)
    {
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        // Shows that the texts are not touched by a load that fails, even one that fails late, as
        // with the byte after the document.
        texts.m_strNotes = "untouched";
        std::string error;
        EXPECT_FALSE(LoadExperimentImage(c.bytes, "bad.kvx", opened, texts, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(IsEmptyRunData(opened)) << c.what;
        EXPECT_EQ(texts.m_strNotes, "untouched") << c.what;
    }
}

TEST_F(ExperimentFileTest, ATruncatedFileNeverOpensWhereverItEnds)
{
    const std::string bytes = SmallDocumentBytes().Bytes();
    // Tries each length from the empty file up to one byte short of the whole. The build text is
    // the last field, so even the shortest cut has to be noticed.
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        ASSERT_FALSE(LoadExperimentImage(bytes.substr(0, size), "cut.kvx", opened, texts, error)) << size;
        ASSERT_NE(error.find("cut.kvx"), std::string::npos) << size << ": " << error;
        ASSERT_TRUE(IsEmptyRunData(opened)) << size;
    }
}

TEST_F(ExperimentFileTest, DamagedCountsNeverOpenAndNoDamagedByteCrashes)
{
    const FileBytes file = SmallDocumentBytes();
    const std::string& bytes = file.Bytes();
    // Counts are tried apart from the other bytes because a wrong one shifts everything read after
    // it, so the load has to fail and not just end cleanly.
    for (std::size_t at : file.CountOffsets())
    {
        for (std::uint8_t value : {0x01, 0x7F, 0x80, 0xFF})
        {
            for (std::size_t byte = 0; byte < 4; ++byte)
            {
                std::string damaged = bytes;
                // XOR with a mask that is not zero always changes the byte: one holding 2 becomes
                // 3, 0x7D, 0x82 or 0xFD. Plain assignment could leave it as it was.
                damaged[at + byte] = static_cast<char>(damaged[at + byte] ^ value);
                CV7RunData opened("Root Folder");
                ExperimentTexts texts;
                std::string error;
                ASSERT_FALSE(LoadExperimentImage(damaged, "flip.kvx", opened, texts, error))
                    << "count at " << at << " byte " << byte << " ^ " << int(value);
                ASSERT_TRUE(IsEmptyRunData(opened));
            }
        }
    }
    // Any other byte (a text length too) may hold a legal value when changed; whatever it becomes, the load
    // ends cleanly.
    for (std::size_t at = 0; at < bytes.size(); ++at)
    {
        for (std::uint8_t value : {0x00, 0x80, 0xFF})
        {
            std::string damaged = bytes;
            // Assignment may write the value already there, for example 0 over 0, so a successful
            // load is allowed here. After a refused one the document has to be empty.
            damaged[at] = static_cast<char>(value);
            CV7RunData opened("Root Folder");
            ExperimentTexts texts;
            std::string error;
            if (!LoadExperimentImage(damaged, "flip.kvx", opened, texts, error))
            {
                ASSERT_TRUE(IsEmptyRunData(opened)) << at;
            }
        }
    }
}

TEST_F(RichDocumentTest, RepeatedNodeIDsAreRepairedOnOpeningWithOneMessage)
{
    m_marks->SetNodeID(m_other->GetNodeID());
    // Three nodes now share one ID, so two of them need a new one, yet the user should be asked
    // once.
    m_spikes->SetNodeID(m_other->GetNodeID());
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    RoundTrip(nullptr, opened, texts);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Found duplicate IDs in this file. Press OK to repair."});
    std::list<CV7TreeNode*> nodes;
    opened.GetRootFolder().CollectNodes(nodes);
    std::set<int> ids;
    for (CV7TreeNode* node : nodes)
        ids.insert(node->GetNodeID());
    // A set drops repeats, so equal sizes mean that each node ended up with an ID of its own.
    EXPECT_EQ(ids.size(), nodes.size());
}

TEST_F(RichDocumentTest, ARepeatedNodeIDBecomesTheLargestInTheTreePlusOne)
{
    // However many nodes are read before the repeated one, the repair counts only the stored IDs.
    CV7Folder& root = m_runData.GetRootFolder();
    // New siblings go in front, so these five are read before Marks and Other, which share the
    // repeated ID.
    for (int k = 0; k < 5; ++k)
        root.AddSubstream(3, 0, "Extra " + std::to_string(k))->SetNodeID(20 + k);
    m_marks->SetNodeID(9999);
    m_other->SetNodeID(9999);
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    RoundTrip(nullptr, opened, texts);
    EXPECT_EQ(opened.GetRootFolder().GetMaxNodeID(), 10101);
    // The repair keeps the stored ID on one of the nodes, so a lookup by it still finds something.
    EXPECT_NE(opened.GetRootFolder().FindNodeByID(9999), nullptr);
}

TEST_F(RichDocumentTest, ANodeWithTheLargestPossibleIDLeavesRoomForNewNodes)
{
    // Adding one to this ID would overflow a signed int, so new IDs cannot simply be the largest
    // plus one.
    m_other->SetNodeID(std::numeric_limits<int>::max());
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    RoundTrip(nullptr, opened, texts);
    // Taken before the new nodes are added, so that it holds the IDs in use at that point.
    std::set<int> ids;
    std::list<CV7TreeNode*> nodes;
    opened.GetRootFolder().CollectNodes(nodes);
    for (CV7TreeNode* node : nodes)
        ids.insert(node->GetNodeID());
    // Two new nodes made before either joins the tree get IDs of their own that no node has.
    CV7Substream* a = opened.GetRootFolder().AddSubstream(3, 0, "New A");
    CV7Substream* b = opened.GetRootFolder().AddSubstream(3, 0, "New B");
    for (const CV7Substream* fresh : {a, b})
    {
        ASSERT_NE(fresh, nullptr);
        // An ID that had wrapped round would be negative and fail here.
        EXPECT_GT(fresh->GetNodeID(), 0);
        EXPECT_EQ(ids.count(fresh->GetNodeID()), 0u) << fresh->GetNodeID();
    }
    EXPECT_NE(a->GetNodeID(), b->GetNodeID());
}

TEST_F(ExperimentFileTest, ValuesThatTheProgramCannotCarryOnAreRefusedAsDamaged)
{
    struct Case
    {
        const char* what;
        double created;
        std::uint32_t elementID;
        bool opens;
    };
    // The limits are tried from both sides: 253402300799 is 9999-12-31 23:59:59 and opens, one
    // second more does not. An element ID of 0xFFFFFFFF is refused, the same number that means
    // "none" in the reference field, while the ID just below it opens.
    const Case cases[] = {
        {"a creation time with a fraction", kCreated + 0.25, 5, true},
        {"the last second of year 9999", 253402300799.0, 5, true},
        {"the first moment past year 9999", 253402300800.0, 5, false},
        {"a creation time of NaN", std::nan(""), 5, false},
        {"an infinite creation time", -std::numeric_limits<double>::infinity(), 5, false},
        {"a huge creation time", 1e300, 5, false},
        {"the next-to-last element ID", kCreated, 0xFFFFFFFE, true},
        {"the last element ID", kCreated, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
    {
        CV7RunData runData("Live Data");
        AddWaveform(runData, c.elementID, 1.0, {1.0f});
        runData.GetRootFolder().AddSubstream(2, 0, "Spikes")->AddElementID(c.elementID, 0, 0);
        // The save itself refuses a creation time it could not read back: the file's is changed afterwards.
        std::string bytes = Save(runData, LiveTexts());
        // Finds the creation time by its bytes in memory order. The replacement has the same eight
        // bytes of length, so all later fields keep their places.
        const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&kCreated), sizeof kCreated));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, sizeof c.created, reinterpret_cast<const char*>(&c.created), sizeof c.created);
        CV7RunData opened("Root Folder");
        ExperimentTexts read;
        std::string error;
        // The bytes come from a real save, and one field at most differs from a good file, so a
        // refusal can be put down to the value of the case.
        EXPECT_EQ(LoadExperimentImage(bytes, "odd.kvx", opened, read, error), c.opens) << c.what << ": " << error;
        if (c.opens)
            EXPECT_EQ(read.m_CreationInfo.Get(), c.created) << c.what;
        else
            EXPECT_TRUE(IsEmptyRunData(opened)) << c.what;
    }
}

// A save reads its own file's document record back before the file replaces any other: one that would not
// open is never written, and the file of that name stays as it was.
TEST_F(ExperimentFileTest, ASaveWhoseRecordWouldNotReadBackIsRefusedAndChangesNothing)
{
    CV7RunData runData("Live Data");
    AddWaveform(runData, 5, 1.0, {1.0f});
    runData.GetRootFolder().AddSubstream(2, 0, "Spikes")->AddElementID(5, 0, 0);
    // A good file is put in place first, so that each refused save below has something it could
    // have damaged.
    const std::string before = Save(runData, LiveTexts());
    for (double created : {1.03e16, std::nan(""), -std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(created);
        ExperimentTexts texts = LiveTexts();
        // The value is too large, not a number, or infinite. SaveExperimentFile has to return
        // false and give the reason together with the file name.
        texts.m_CreationInfo.Set(created);
        std::string error;
        EXPECT_FALSE(SaveExperimentFile(m_env.Dir() / "saved.kvx", runData, texts, nullptr, error));
        EXPECT_NE(error.find("saved.kvx"), std::string::npos) << error;
        EXPECT_NE(error.find("a creation time that no date can hold"), std::string::npos) << error;
        EXPECT_EQ(kivex_test::ReadFile(m_env.Dir() / "saved.kvx"), before);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_env.Dir().Path()))
            names.push_back(entry.path().filename().string());
        // Counts every directory entry whose name contains "saved.kvx". Exactly one means that the
        // refused save left no second file under a name built from it.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.find("saved.kvx") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(names);
    }
}

TEST_F(ExperimentFileTest, AnyOlderNoStreamFlagButZeroMeansNoStream)
{
    // Just 0 counts as "a stream follows" and is refused; 2 and -1 are accepted in the same way as
    // 1.
    for (const std::int32_t flag : {0, 1, 2, -1})
    {
        FileBytes b;
        b.Int(24).Str("").Str("Unknown").Byte(1).Str("");
        b.Str("").Int(flag).Count(0).Str("");
        // The rest is a complete empty document, so the flag alone decides the result.
        b.Double(kCreated).Count(0).Str("Live Data").Str("").Int(1).Count(0).Str("8.0.0");
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        EXPECT_EQ(LoadExperimentImage(b.Bytes(), "flag.kvx", opened, texts, error), flag != 0) << flag << error;
    }
}

// What a storage shortcut stores is saved and read back whole, for every kind of stream a file can hold; a
// shortcut made for any other kind stores nothing (and says so), so that the document still saves and opens.
TEST_F(ExperimentFileTest, EveryKindAStorageShortcutStoresReadsBackFromTheFile)
{
    struct Case
    {
        int kind;
        bool stores;
    };
    // Kinds 2 and 3 are the waveform and text types of the file layout; the others have to be
    // turned away at the shortcut.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // Closed for each kind, so that the check of HasErrorLog below sees this round's entry and
        // not one from an earlier round.
        m_env.App().CloseErrorLog();
        CV7RunData live("Live Data");
        // The shortcut is given no document, so it stores into whichever one is live.
        CV7RunData::SetLive(&live);
        CStorageShortcut shortcut("Unit 1", "Stored", c.kind, "Stored kind");
        const std::vector<float> samples(333, 0.25f);
        std::unique_ptr<CStreamElement> element;
        if (c.kind == 2)
        {
            auto waveform = std::make_unique<CWaveformElement>();
            waveform->SetTimebase(1.0, 5e-5, 0.0, 1.0005, 1);
            waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
            element = std::move(waveform);
        }
        else
            element = std::make_unique<CTextElement>(1.0, "mark");
        const std::uint32_t id = shortcut.AddElement(std::move(element), 0);
        // The live document is a local of this round and has to be unset before it goes out of
        // scope.
        CV7RunData::SetLive(nullptr);
        // AddElement returns 0 when it stored nothing, which is why 0 cannot be used as the ID of
        // a stored element.
        EXPECT_EQ(id != 0, c.stores);
        EXPECT_EQ(m_env.App().HasErrorLog(), !c.stores);

        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        ASSERT_TRUE(LoadExperimentImage(Save(live, LiveTexts()), "kinds.kvx", opened, texts, error)) << error;
        EXPECT_EQ(DumpRunData(opened), DumpRunData(live));
        // A kind that is turned away must leave no element behind, neither in the live store nor
        // in the file.
        EXPECT_EQ(opened.GetStore().GetCount(), c.stores ? 1 : 0);
    }
}

// The live document is saved (whole, or a subset) while a storing thread goes on storing into it: the file
// opens and holds whole spikes, each listed once.
TEST_F(ExperimentFileTest, TheLiveDocumentSavesWhileAThreadStoresIntoIt)
{
    CV7RunData live("Live Data");
    CV7RunData::SetLive(&live);
    CStorageShortcut shortcut("Unit 1", "Spikes", 2, "Spikes");
    // Both are shared between the test and the producer without a lock, so they are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    std::thread producer([&] {
        const std::vector<float> samples(333, 0.25f);
        for (int k = 0; !stop; ++k)
        {
            auto waveform = std::make_unique<CWaveformElement>();
            waveform->SetTimebase(k * 0.001, 5e-5, 0.0, k * 0.001 + 0.0005, 1);
            waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
            // Without this the shortcut could add the samples to its current element; clearing it
            // makes each waveform a new element of 333 samples.
            shortcut.ClearCurrentElement();
            if (shortcut.AddElement(std::move(waveform), 0) != 0)
                ++stored;
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a busy recording's pace
        }
    });
    // The counter is compared again at the end, so a stream read without the store's lock at any
    // time in between fails the test.
    const int unlocked = CV7Stream::UnlockedReads();
    // Lets the producer get ahead, so that the save has a document of some size to write while
    // more is stored.
    ASSERT_TRUE(kivex_test::WaitFor([&] { return stored > 200; }));
    CKVXSubsetFilter subset;
    subset.m_bTimeRange = 1;
    // The end lies far past the spikes, so the time filter is in use but should drop none of them.
    subset.m_dEndTime = 1e9;
    const CKVXSubsetFilter* filters[] = {nullptr, &subset};
    for (const CKVXSubsetFilter* filter : filters)
    {
        SCOPED_TRACE(filter ? "subset" : "whole");
        // Read before the save begins. The producer counts a spike after it is stored, so the file
        // has to hold at least this many.
        const int before = stored;
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        ASSERT_TRUE(LoadExperimentImage(Save(live, LiveTexts(), filter), "live.kvx", opened, texts, error)) << error;
        std::set<std::uint32_t> listed;
        std::function<void(CV7Folder&)> walk = [&](CV7Folder& folder) {
            // Inserting an ID a second time gives false, so a spike listed twice, even in
            // different substreams, is reported with its ID.
            for (CV7TreeNode* child : folder.GetChildren())
                if (child->IsFolder())
                    walk(static_cast<CV7Folder&>(*child));
                else
                    for (std::uint32_t id : static_cast<CV7Substream*>(child)->GetElementIDs())
                        EXPECT_TRUE(listed.insert(id).second) << id;
        };
        walk(opened.GetRootFolder());
        EXPECT_GE(static_cast<int>(listed.size()), before);
        // Equal numbers mean that no element was stored in the file without being listed, and none
        // listed without being stored.
        EXPECT_EQ(opened.GetStore().GetCount(), static_cast<int>(listed.size()));
        opened.GetStore().ForEachElement([](const CStreamElement& e) { EXPECT_EQ(e.GetCount(), 333); });
    }
    // The producer has to be finished before the live document is unset, because its shortcut
    // stores into that document.
    stop = true;
    producer.join();
    CV7RunData::SetLive(nullptr);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
}

namespace
{

// Makes a waveform with samples 50 microseconds apart, so 1000 of them last 0.05 s. Tests use this
// to work out where the next piece of a recording starts.
std::unique_ptr<CWaveformElement> Spike(double start, int samples = 333, float value = 0.25f)
{
    auto waveform = std::make_unique<CWaveformElement>();
    waveform->SetTimebase(start, 5e-5, 0.0, start + 0.0005, 1);
    const std::vector<float> values(static_cast<std::size_t>(samples), value);
    waveform->AppendSamples(values.data(), samples, false);
    return waveform;
}

// Fixture whose own document is live for the whole test. The destructor unsets it in its body,
// which runs before the member m_live is destroyed.
class SnapshotSaveTest : public ExperimentFileTest
{
protected:
    SnapshotSaveTest() { CV7RunData::SetLive(&m_live); }
    ~SnapshotSaveTest() override { CV7RunData::SetLive(nullptr); }

    // The run-data record alone, as a save writes it; betweenHolds runs between every two holds of the lock.
    std::string RunDataRecord(std::function<void()> betweenHolds = {})
    {
        return kvx_test::RunDataRecord(m_live, m_env.Dir() / "record.kvx", std::move(betweenHolds));
    }

    CStreamElement* Stored(std::uint32_t id)
    {
        // The lock covers the lookup alone and is released on return, so the pointer is fit for
        // use while no other thread is storing.
        const CStoreLock lock = m_live.GetStore().Lock(__LINE__, "test");
        return m_live.GetStore().GetElement(id);
    }

    CV7RunData m_live{"Live Data"};
};

} // namespace

// Whatever storing threads do between the holds of a save (store, grow, split, replace, list, make a
// substream), the save writes the document as it was when it began, byte for byte, and drops only what
// nothing referred to then.
TEST_F(SnapshotSaveTest, ASaveWritesTheDocumentAsItWasWhenItBegan)
{
    CStorageShortcut spikes("Unit 1", "Spikes", 2, "Snapshot spikes");
    CStorageShortcut continuous("Unit 1", "Continuous", 2, "Snapshot continuous");
    CStorageShortcut responses("Unit 1", "Responses", 2, "Snapshot responses");
    CStorageShortcut marks("", "Marks", 3, "Snapshot marks");
    // More spikes than one hold writes.
    for (int k = 0; k < 400; ++k)
        StoreNew(spikes, Spike(k * 0.01));
    // This element grows: the next piece starts at 10.0 + 1000 * 5e-5 = 10.05 s, right where the
    // first ends, and joins it to make 2000 samples.
    const std::uint32_t recording = StoreNew(continuous, Spike(10.0, 1000, 1.0f));
    continuous.AddElement(Spike(10.0 + 1000 * 5e-5, 1000, 2.0f), 0);
    const std::uint32_t response = StoreNew(responses, Spike(11.0, 400, 3.0f));
    StoreNew(marks, std::make_unique<CTextElement>(12.0, "mark"));
    // The reference record, taken while nothing else is stored.
    const std::string before = RunDataRecord();

    // Nothing refers to these two; the first is listed during the save.
    const std::uint32_t listedLater = StoreNew(spikes, Spike(20.0), 0);
    const std::uint32_t loose = StoreNew(spikes, Spike(21.0), 0);
    CStorageShortcut filter("Unit 2", "Filtered", 2, "Snapshot filter");
    int holds = 0;
    std::vector<std::uint32_t> storedDuring;
    // The first gap between holds brings one change of each sort; every gap, the first included,
    // also stores a new spike. None of it may appear in the record.
    const std::string during = RunDataRecord([&] {
        if (holds++ == 0)
        {
            // The 2000 samples end at 10.1 s, so these 500 join on and make 2500.
            continuous.AddElement(Spike(10.1, 500, 4.0f), 0);
            // The cut falls at 10.0 + 1500 * 5e-5 = 10.075 s. The recording keeps its first 1500
            // samples, as checked below, although the save has to write all 2000 it had at the
            // start.
            continuous.SplitCurrentElementAt(10.0 + 1500 * 5e-5);
            responses.ReplaceElement(Spike(11.0, 100, 3.0f), 0);
            // The listing comes after the save began, so the file leaves this spike out, but the
            // save must not drop it from the live document.
            filter.AddElementID(listedLater, 0);
            // Earlier in time than the mark already stored, so it tests a list that changes ahead
            // of its old entries and not just at the end.
            marks.AddElement(std::make_unique<CTextElement>(0.5, "early mark"), 0);
        }
        // The counter has already gone up, so these spikes start at 0.001, 0.002 s and so on,
        // among the earliest in the document.
        storedDuring.push_back(StoreNew(spikes, Spike(holds * 0.001)));
    });
    // Makes sure that the save really let go of the lock several times; otherwise the comparison
    // below would prove little.
    EXPECT_GT(holds, 3);
    EXPECT_EQ(during, before);

    // The live document kept everything stored meanwhile, and what was listed meanwhile.
    for (std::uint32_t id : storedDuring)
        EXPECT_NE(Stored(id), nullptr) << id;
    EXPECT_NE(Stored(listedLater), nullptr);
    // Nothing listed this spike before, during or after the save began, so the save removed it
    // from the live store.
    EXPECT_EQ(Stored(loose), nullptr);
    ASSERT_NE(Stored(recording), nullptr);
    EXPECT_EQ(Stored(recording)->GetCount(), 1500);
    EXPECT_EQ(Stored(response)->GetCount(), 100);
    // The next save holds it all.
    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    std::string error;
    ASSERT_TRUE(LoadExperimentImage(Save(m_live, LiveTexts()), "next.kvx", opened, texts, error)) << error;
    EXPECT_EQ(DumpRunData(opened), DumpRunData(m_live));
}

// A save while a thread stores 333-sample spikes at 2,000 per second and another grows a continuous
// recording: the file opens, every listed element is in it whole, and it is byte for byte the save of the
// same document with nothing storing.
TEST_F(SnapshotSaveTest, ASaveWhileThreadsStoreIsAQuietSaveOfWhatItHolds)
{
    CStorageShortcut spikes("Unit 1", "Spikes", 2, "Producer spikes");
    CStorageShortcut continuous("Unit 1", "Continuous", 2, "Producer continuous");
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    // Set by the recorder thread and read by the test, which takes 0 to mean that the recording
    // has not begun.
    std::atomic<std::uint32_t> recording{0};
    std::thread spikeProducer([&] {
        for (int k = 0; !stop; ++k)
        {
            if (StoreNew(spikes, Spike(k * 5e-4)) != 0)
                ++stored;
            std::this_thread::sleep_for(std::chrono::microseconds(500)); // 2,000 spikes per second
        }
    });
    std::thread recorder([&] {
        // The first piece creates the element and fixes its ID; the pieces after it make that same
        // element longer.
        recording = StoreNew(continuous, Spike(0.0, 100, 0.0f));
        for (int k = 1; !stop; ++k)
        {
            // Piece k starts at k * 0.005 s, exactly where the one before ends, so the shortcut
            // joins it on. Its samples all have the value k, so a lost or misplaced piece shows in
            // the sample comparison.
            continuous.AddElement(Spike(k * 100 * 5e-5, 100, static_cast<float>(k)), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    ASSERT_TRUE(kivex_test::WaitFor([&] { return stored > 400 && recording != 0; }));
    const int unlocked = CV7Stream::UnlockedReads();
    // The one save made while both threads run. They are stopped after it, so the live document
    // goes on to hold more than the file.
    const std::string saved = Save(m_live, LiveTexts());
    stop = true;
    spikeProducer.join();
    recorder.join();

    CV7RunData opened("Root Folder");
    ExperimentTexts texts;
    std::string error;
    ASSERT_TRUE(LoadExperimentImage(saved, "live.kvx", opened, texts, error)) << error;
    CV7Folder& root = opened.GetRootFolder();
    auto* openedSpikes = static_cast<CV7Substream*>(root.FindNode(root.GetName() + "\\Unit 1\\Spikes"));
    ASSERT_NE(openedSpikes, nullptr);
    EXPECT_GE(openedSpikes->GetElementCount(), 400);
    // The one element more is the continuous recording.
    EXPECT_EQ(opened.GetStore().GetCount(), openedSpikes->GetElementCount() + 1);
    // The -1 stands for a listed ID without an element, so that case fails the comparison instead
    // of following a null pointer.
    for (std::uint32_t id : openedSpikes->GetElementIDs())
        ASSERT_EQ(opened.GetStore().GetElement(id) ? opened.GetStore().GetElement(id)->GetCount() : -1, 333) << id;
    const auto* openedRecording = static_cast<const CWaveformElement*>(opened.GetStore().GetElement(recording));
    ASSERT_NE(openedRecording, nullptr);

    // The document cut back to what the file holds saves to the same bytes.
    {
        // The threads have ended, but reads of the live streams without the lock would still count
        // against the check at the end. The braces end the lock before the next save.
        const CStoreLock lock = m_live.GetStore().Lock(__LINE__, "test");
        auto* liveSpikes = static_cast<CV7Substream*>(spikes.GetSubstream(false));
        std::list<std::uint32_t> later;
        // The IDs are gathered first and removed afterwards, because removing them inside the loop
        // would change the list being walked.
        for (std::uint32_t id : liveSpikes->GetElementIDs())
            if (!opened.GetStore().GetElement(id))
                later.push_back(id);
        // Some spikes must have come too late for the file, or the test would not have saved
        // during storing.
        EXPECT_FALSE(later.empty());
        liveSpikes->RemoveElementIDs(later, 0, 0);
        auto* liveRecording = static_cast<CWaveformElement*>(m_live.GetStore().GetElement(recording));
        const int kept = openedRecording->GetCount();
        ASSERT_LT(kept, liveRecording->GetCount());
        // The file must hold the beginning of the live recording unchanged, not just the right
        // number of samples.
        EXPECT_TRUE(std::equal(openedRecording->GetSamples(), openedRecording->GetSamples() + kept,
                               liveRecording->GetSamples()));
        // SampleTime(kept) is the time of the first sample that the file does not hold, so cutting
        // there leaves exactly the kept ones; the next line confirms it.
        liveRecording->TruncateAfter(liveRecording->SampleTime(kept));
        ASSERT_EQ(liveRecording->GetCount(), kept);
    }
    // The removed spikes are still in the store, but nothing lists them now, so the save leaves
    // them out and the bytes agree.
    EXPECT_EQ(Save(m_live, LiveTexts()), saved);
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
}

namespace
{
// The small document's two elements with the numbers a case gives: a waveform (ID 5) of three samples, regular or
// with per-sample times, and a text (ID 6).
struct RecordNumbers
{
    // The defaults give a sound document, so a case spells out its values up to the one it
    // changes.
    const char* what;
    double start = 1.5;
    double period = 0.001;
    float sample = 0.5f;
    bool perSample = false;
    double textStart = 2.0;
    double textEnd = 2.0;
    // The element left out, or 0 when the whole file opens.
    std::uint32_t leftOut = 0;
};

// Has the layout of SmallDocumentBytes, with the numbers of the case put in. Both substreams share
// the given settings.
FileBytes DocumentWith(const RecordNumbers& r, const FileBytes& settings)
{
    FileBytes b;
    b.Int(24).Str("").Str("Unknown").Byte(1).Str("").Str("").Int(1).Count(0).Str("").Double(kCreated);
    b.Count(2);
    b.Int(2).UInt(5).UInt(0xFFFFFFFF).Count(3).Float(r.sample).Float(-1.0f).Float(2.0f);
    // With per-sample times there is one time for each of the three samples, the period is zero
    // and the kind is 3. Just the first time comes from the case. Regular timing has the start
    // alone, then the period, and kind 2.
    if (r.perSample)
        b.Count(3).Double(r.start).Double(1.6).Double(1.7).Double(0.0).Double(2.5).Int(3).Double(0.0).Int(7);
    else
        b.Count(1).Double(r.start).Double(r.period).Double(2.5).Int(2).Double(0.0).Int(7);
    b.Int(3).UInt(6).UInt(5).Str("mark").Double(r.textStart).Double(r.textEnd);
    b.Str("Live Data").Str("").Int(1).Count(2);
    b.Int(2).Str("Spikes").Str("").Int(2).Int(2).Append(settings).Count(1).UInt(5);
    b.Int(2).Str("Events").Str("").Int(3).Int(3).Append(settings).Count(1).UInt(6);
    return b.Str("8.0.0");
}
} // namespace

// Every time, period and sample of a record is checked at load: a record holding one that no recording has is left
// out and named in one message, the rest opens, and what opened saves and reopens whole without a word.
TEST_F(ExperimentFileTest, ARecordWithNumbersOutOfRangeIsLeftOutAndNamed)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The accepted cases mark the range: times from -1e7 to 1e7 s, periods of 1e-7 and 100 s,
    // samples up to the largest float. An end counts as well as a start: from 1e7 - 0.001 with a
    // period of 0.001, the third sample falls at 1e7 + 0.001. A period of zero is refused for
    // regular timing.
    const RecordNumbers cases[] = {
        {"a sound document"},
        {"the shortest period", 1.5, 1e-7},
        {"the longest period", 1.5, 100.0},
        {"the earliest start", -1e7},
        {"the latest text", 1.5, 0.001, 0.5f, false, 1e7, 1e7},
        {"the largest sample", 1.5, 0.001, std::numeric_limits<float>::max()},
        {"a sample period of 1e5 s", 1.5, 1e5, 0.5f, false, 2.0, 2.0, 5},
        {"a sample period of 1e-300 s", 1.5, 1e-300, 0.5f, false, 2.0, 2.0, 5},
        {"a sample period of NaN", 1.5, nan, 0.5f, false, 2.0, 2.0, 5},
        {"a negative sample period", 1.5, -0.001, 0.5f, false, 2.0, 2.0, 5},
        {"no period between three samples", 1.5, 0.0, 0.5f, false, 2.0, 2.0, 5},
        {"an end past the range", 1e7 - 0.001, 0.001, 0.5f, false, 2.0, 2.0, 5},
        {"a start of NaN", nan, 0.001, 0.5f, false, 2.0, 2.0, 5},
        {"a start of 1e308", 1e308, 0.001, 0.5f, false, 2.0, 2.0, 5},
        {"a start of -inf", -inf, 0.001, 0.5f, false, 2.0, 2.0, 5},
        {"a sample of NaN", 1.5, 0.001, std::nanf(""), false, 2.0, 2.0, 5},
        {"an infinite sample", 1.5, 0.001, std::numeric_limits<float>::infinity(), false, 2.0, 2.0, 5},
        {"a per-sample time of NaN", nan, 0.0, 0.5f, true, 2.0, 2.0, 5},
        {"a per-sample time of 1e308", 1e308, 0.0, 0.5f, true, 2.0, 2.0, 5},
        {"a text time of NaN", 1.5, 0.001, 0.5f, false, nan, 2.0, 6},
        {"a text end of inf", 1.5, 0.001, 0.5f, false, 2.0, inf, 6},
        {"a text time past the range", 1.5, 0.001, 0.5f, false, 1.0000001e7, 2.0, 6},
    };
    for (const RecordNumbers& c : cases)
    {
        CV7RunData opened("Root Folder");
        ExperimentTexts texts;
        std::string error;
        ASSERT_TRUE(LoadExperimentImage(DocumentWith(c, SettingsBytes({})).Bytes(), "odd.kvx", opened, texts, error)) << c.what << error;
        // The element the case does not spoil. When waveform 5 is left out, text 6 still refers to
        // it, and the text has to open all the same.
        const std::uint32_t kept = c.leftOut == 5 ? 6 : 5;
        EXPECT_NE(opened.GetStore().GetElement(kept), nullptr) << c.what;
        if (c.leftOut)
        {
            EXPECT_EQ(opened.GetStore().GetElement(c.leftOut), nullptr) << c.what;
            EXPECT_EQ(opened.GetStore().GetCount(), 1) << c.what;
            // The message names the element by its ID, for instance "(ID 5)", so that the user can
            // tell what is missing.
            EXPECT_NE(texts.m_strLeftOut.find("(ID " + std::to_string(c.leftOut) + ")"), std::string::npos)
                << c.what << ": " << texts.m_strLeftOut;
        }
        else
            EXPECT_EQ(texts.m_strLeftOut, "") << c.what;
        int listed = 0;
        // An element left out has to vanish from its substream's list too, while the substream
        // itself stays in the tree.
        for (const char* name : {"Spikes", "Events"})
            listed += static_cast<CV7Substream*>(opened.GetRootFolder().GetChild(name))->GetElementCount();
        EXPECT_EQ(listed, c.leftOut ? 1 : 2) << c.what;
        // What opened saves and reopens whole.
        CV7RunData reopened("Root Folder");
        ExperimentTexts again;
        // Saves with the texts from the load, which may hold the message about what was left out.
        // The second load has to find nothing more to complain of.
        ASSERT_TRUE(LoadExperimentImage(Save(opened, texts), "saved.kvx", reopened, again, error)) << c.what << error;
        EXPECT_EQ(again.m_strLeftOut, "") << c.what;
        EXPECT_EQ(DumpRunData(reopened), DumpRunData(opened)) << c.what;
    }
    // What was left out is reported through the texts, so no message box may appear.
    EXPECT_EQ(m_boxes.Count(), 0u);
}
