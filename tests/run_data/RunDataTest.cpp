/*
 * Drives a run-data document through its clipboard, undo history, tree and stream cursors, and
 * checks what each leaves behind. The store holds the elements while streams list their IDs, so
 * tests mostly compare ID lists rather than element contents. An edit or paste changes those
 * lists, and its outcome is read back from the notices and beeps gathered by the recording host
 * and the texts gathered by the message-box responder. Answers to boxes must be queued before the
 * call that asks. One test makes its document live for a while and has to undo that before it
 * ends.
 */
#include "RunDataTestSupport.h"
#include "run_data/StreamCursor.h"

#include <gtest/gtest.h>

using namespace kivex_test;

namespace
{
// An opened (not live) document with a waveform substream of three elements and an empty one.
struct Document
{
    // Adds made with a last argument of 0 leave no undo record, so each test starts with an empty
    // history: after two cuts, the third Undo already fails.
    Document() : runData("Root Folder")
    {
        waves = runData.GetRootFolder().AddSubstream(2, 0, "Waves");
        target = runData.GetRootFolder().AddSubstream(2, 0, "Target");
        for (double start : {1.0, 2.0, 3.0})
        {
            ids.push_back(StoreWave(runData, start, 0.1, {1, 2}));
            waves->AddElementID(ids.back(), 0, 0);
        }
    }
    // Builds a selection in the form the clipboard takes. A cursor holds its ID as an int, since
    // -1 marks one that is not on an element.
    std::list<CStreamCursor> Select(CV7Substream* s, std::initializer_list<std::uint32_t> selected)
    {
        std::list<CStreamCursor> cursors;
        for (std::uint32_t id : selected)
            cursors.emplace_back(s, static_cast<int>(id));
        return cursors;
    }
    // Declared before runData so that the recording host is installed before the document is built
    // and removed after it is destroyed.
    RunDataEnvironment env;
    CV7RunData runData;
    CV7Substream* waves = nullptr;
    CV7Substream* target = nullptr;
    // Filled by rising start time, which is also the order a stream lists its elements in, so it
    // can be compared directly with GetElementIDs().
    std::vector<std::uint32_t> ids;
};
} // namespace

TEST(Clipboard, CutShowsCountsAndUndoRestores)
{
    Document doc;
    CV7Clipboard& clipboard = doc.runData.GetClipboard();
    EXPECT_TRUE(clipboard.CutElements(doc.Select(doc.waves, {doc.ids[0]})));
    EXPECT_EQ(doc.env.host.infos.back(), "1 element cut and placed into clipboard. Undo with Ctrl-Z.");
    EXPECT_TRUE(clipboard.CutElements(doc.Select(doc.waves, {doc.ids[1], doc.ids[2]})));
    // The count is that of this cut alone: 2, not the 3 elements cut so far.
    EXPECT_EQ(doc.env.host.infos.back(), "2 elements cut and placed into clipboard. Undo with Ctrl-Z.");
    EXPECT_TRUE(doc.waves->IsEmpty());
    EXPECT_EQ(doc.env.host.beeps, (std::vector<UINT>{MB_ICONINFORMATION, MB_ICONINFORMATION}));

    // Each cut is one step however many elements it took: the first Undo brings back two elements,
    // the second one.
    EXPECT_TRUE(doc.runData.GetUndoManager().Undo());
    EXPECT_TRUE(doc.runData.GetUndoManager().Undo());
    EXPECT_EQ(doc.waves->GetElementIDs(), doc.ids);
    EXPECT_FALSE(doc.runData.GetUndoManager().Undo()); // at the start of the history: a beep
    EXPECT_EQ(doc.env.host.beeps.back(), MB_OK);
    EXPECT_TRUE(doc.runData.GetUndoManager().Redo());
    // Redo repeats the earlier cut, that of one element, so 2 of 3 remain.
    EXPECT_EQ(doc.waves->GetElementCount(), 2);
}

TEST(Clipboard, CopyRefusesMixedOrMissingElementsAndPasteChecksTheKind)
{
    Document doc;
    CV7Clipboard& clipboard = doc.runData.GetClipboard();
    CV7Substream* texts = doc.runData.GetRootFolder().AddSubstream(3, 0, "Texts");
    const std::uint32_t text = StoreText(doc.runData, 1.5);
    texts->AddElementID(text, 0, 0);
    // One waveform from a stream of kind 2 and one text from a stream of kind 3. The copy is
    // refused as a whole, and the content type stays 0 instead of taking the part that would fit.
    std::list<CStreamCursor> mixed = doc.Select(doc.waves, {doc.ids[0]});
    mixed.emplace_back(texts, static_cast<int>(text));
    EXPECT_FALSE(clipboard.CopyElements(mixed, false));
    EXPECT_EQ(doc.env.boxes.Texts().back(),
              "Type mismatch in selection. Unable to copy the selection into the clipboard");
    EXPECT_EQ(clipboard.GetContentType(), 0);
    // The cursor is made while the element is still listed and goes stale with the removal below,
    // as a selection does when its element is removed before the copy.
    std::list<CStreamCursor> gone = doc.Select(doc.waves, {doc.ids[0]});
    doc.waves->RemoveElementID(doc.ids[0], 0, 0);
    EXPECT_FALSE(clipboard.CopyElements(gone, false));
    EXPECT_EQ(doc.env.boxes.Texts().back(), "Unable to copy the selection into the clipboard");

    EXPECT_TRUE(clipboard.CopyElements(doc.Select(doc.waves, {doc.ids[1], doc.ids[2]}), false));
    EXPECT_EQ(doc.env.host.infos.back(), "2 elements copied to clipboard");
    // The content type is the kind of the stream the elements came from. Paste compares it with
    // the target's kind: 2 against 3 is refused and leaves the target as it was, 2 against 2 goes
    // through.
    EXPECT_EQ(clipboard.GetContentType(), 2);
    EXPECT_FALSE(clipboard.Paste(texts));
    EXPECT_EQ(doc.env.boxes.Texts().back(), "You cannot paste elements into a stream\nof a different type");
    EXPECT_EQ(texts->GetElementCount(), 1);
    EXPECT_TRUE(clipboard.Paste(doc.target));
    EXPECT_EQ(doc.env.host.infos.back(), "2 elements pasted into Target");
    // Pasting shares the elements.
    EXPECT_EQ(doc.target->GetElementIDs(), (std::vector<std::uint32_t>{doc.ids[1], doc.ids[2]}));
}

TEST(Clipboard, StreamsPasteAsOwnCopiesAndElementsIntoNewStreams)
{
    Document doc;
    CV7Clipboard& clipboard = doc.runData.GetClipboard();
    EXPECT_TRUE(clipboard.CopyStream(doc.waves));
    CV7Folder* a = doc.runData.GetRootFolder().AddFolder(0, "A");
    CV7Folder* b = doc.runData.GetRootFolder().AddFolder(0, "B");
    EXPECT_TRUE(clipboard.PasteStream(a));
    EXPECT_TRUE(clipboard.PasteStream(b));
    // Two pastes of one copy make two stream objects, which list the same element IDs.
    EXPECT_NE(a->GetChild("Waves"), b->GetChild("Waves"));
    EXPECT_FALSE(clipboard.PasteStream(a)); // a child of that name exists
    EXPECT_EQ(doc.env.host.infos.back(), "Error: Unable to insert stream");
    EXPECT_EQ(static_cast<CV7Substream*>(b->GetChild("Waves"))->GetElementIDs(), doc.ids);

    CV7DisplaySettings settings = doc.waves->GetDisplaySettings();
    settings.m_strUnits = "mV";
    doc.waves->SetDisplaySettings(settings, 0);
    // This replaces the copied stream in the clipboard with a single element. The new stream made
    // from it takes its display settings, here the units, from the stream the element was copied
    // from.
    clipboard.CopyElements(doc.Select(doc.waves, {doc.ids[0]}), true);
    CV7Substream* pasted = clipboard.PasteIntoNewStream();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetName(), "Pasted Elements");
    EXPECT_EQ(pasted->GetDisplaySettings().m_strUnits, "mV");
    EXPECT_EQ(pasted->GetElementIDs(), (std::vector<std::uint32_t>{doc.ids[0]}));

    // The clipboard now holds elements, not a stream, so PasteStream asks first. With Yes it puts
    // them into a new stream "Pasted Elements" in the folder.
    doc.env.boxes.Answer(IDYES);
    EXPECT_TRUE(clipboard.PasteStream(a));
    EXPECT_NE(a->GetChild("Pasted Elements"), nullptr);
}

// A failed open empties the store; copied elements that went with it leave nothing to paste, and no fault.
TEST(Clipboard, ElementsGoneFromTheStorePasteNothing)
{
    Document doc;
    CV7Clipboard& clipboard = doc.runData.GetClipboard();
    ASSERT_TRUE(clipboard.CopyElements(doc.Select(doc.waves, {doc.ids[0]}), true));
    // The set names the elements to keep; an empty one removes them all, while the clipboard still
    // has the ID it copied.
    doc.runData.GetStore().RemoveElementsNotIn({});
    // Answered with Yes, so that the paste fails for want of elements and not because the user
    // declined.
    doc.env.boxes.Answer(IDYES);
    EXPECT_FALSE(clipboard.PasteStream(&doc.runData.GetRootFolder()));
    EXPECT_EQ(clipboard.PasteIntoNewStream(), nullptr);
    // Neither attempt may leave an empty stream behind.
    EXPECT_EQ(doc.runData.GetRootFolder().GetChild("Pasted Elements"), nullptr);
    EXPECT_FALSE(doc.env.app.App().HasErrorLog());
}

// After a cut, a save's purge must keep what the clipboard and the undo history still refer to.
TEST(Clipboard, PurgeBeforeSavingKeepsWhatUndoAndTheClipboardReferTo)
{
    Document doc;
    doc.runData.GetClipboard().CutElements(doc.Select(doc.waves, {doc.ids[0]}));
    // In the store but in no stream, clipboard or undo record, so it is the one element the purge
    // removes. The cut element is in no stream either, yet must stay, or the Undo below would have
    // nothing to restore.
    const std::uint32_t loose = StoreWave(doc.runData, 9.0, 0.1, {1});
    EXPECT_EQ(doc.runData.RemoveUnreferencedElements(), 1);
    EXPECT_EQ(doc.runData.GetStore().GetElement(loose), nullptr);
    ASSERT_NE(doc.runData.GetStore().GetElement(doc.ids[0]), nullptr);
    EXPECT_TRUE(doc.runData.GetUndoManager().Undo());
    EXPECT_EQ(doc.waves->GetElementIDs(), doc.ids);

    // Elements a window keeps survive while the window exists.
    LogWindow window(doc.runData);
    const std::uint32_t kept = StoreWave(doc.runData, 8.0, 0.1, {1});
    doc.runData.KeepElementForWindow(window.log.GetWindow(), kept);
    EXPECT_EQ(doc.runData.RemoveUnreferencedElements(), 0);
    // Closing the window ends its claim on the element, and the next purge takes it.
    window.Close();
    EXPECT_EQ(doc.runData.RemoveUnreferencedElements(), 1);
}

TEST(UndoManager, NewChangesDropTheRedoTailAndDragsUndoInOneStep)
{
    Document doc;
    CV7UndoManager& undo = doc.runData.GetUndoManager();
    // A last argument of 1 records the change for undo.
    doc.target->AddElementID(doc.ids[0], 0, 1);
    doc.target->AddElementID(doc.ids[1], 0, 1);
    undo.Undo();
    undo.Undo();
    // Both earlier adds are undone and wait to be redone. This new change drops them, which leaves
    // one record and nothing to redo.
    doc.target->AddElementID(doc.ids[2], 0, 1);
    EXPECT_EQ(undo.GetRecords().size(), 1u);
    EXPECT_FALSE(undo.Redo());

    // A drag: added to the target, removed from the source, merged into one record.
    doc.target->AddElementIDs({doc.ids[0], doc.ids[1]}, 1, 1);
    doc.waves->RemoveElementIDs({doc.ids[0], doc.ids[1]}, 1, 1);
    // Merges the two newest records, so the add and the removal must come directly before it with
    // no other recorded change between them.
    EXPECT_TRUE(undo.MergeLastAsDrag());
    EXPECT_EQ(undo.GetRecords().back().m_nKind, CEditInfo::kDrag);
    EXPECT_TRUE(undo.Undo());
    EXPECT_EQ(doc.waves->GetElementIDs(), doc.ids);
    // The add of the third element came before the drag and is a step of its own, so it stays.
    EXPECT_EQ(doc.target->GetElementIDs(), (std::vector<std::uint32_t>{doc.ids[2]}));
    // The stream that received the elements is named first and the one they came from second.
    const std::string drag =
        "-->Drag Target  to Waves " + std::to_string(doc.ids[0]) + " " + std::to_string(doc.ids[1]) + "\n";
    EXPECT_NE(undo.Dump().find(drag), std::string::npos) << undo.Dump();

    // A record of a deleted substream is skipped.
    undo.Redo();
    // Both records left, the add and the drag, involve this stream. With it gone, Undo finds
    // nothing it can apply and returns false. The fixture's pointer dangles from here on.
    delete doc.target;
    EXPECT_FALSE(undo.Undo());
}

TEST(UndoManager, TheLiveDocumentRecordsNoUndo)
{
    Document doc;
    CV7RunData::SetLive(&doc.runData);
    doc.target->AddElementID(doc.ids[0], 1, 1);
    // Reset before the document goes out of scope, or the live pointer would outlast it.
    CV7RunData::SetLive(nullptr);
    EXPECT_TRUE(doc.runData.GetUndoManager().GetRecords().empty());
}

TEST(RunData, TextElementsFindOrMakeTheirStream)
{
    RunDataEnvironment env;
    CV7RunData runData("Live Data");
    // The name asked for is already a folder's, so the text cannot go into a stream of exactly
    // that name beside it; the stream is found below as "System Log 1".
    runData.GetRootFolder().AddFolder(0, "System Log");
    CTextElement* entry = runData.AddTextElement("System Log", "started", 5.0, 1);
    ASSERT_NE(entry, nullptr);
    auto* stream = static_cast<CV7Substream*>(runData.GetRootFolder().GetChild("System Log 1"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetKind(), 3);
    EXPECT_EQ(stream->GetElementIDs(), (std::vector<std::uint32_t>{entry->GetID()}));
    runData.AddTextElement("System Log", "again", 6.0, 1);
    EXPECT_EQ(stream->GetElementCount(), 2);
    // The folder and one stream: the second text went into the stream the first one made.
    EXPECT_EQ(runData.GetRootFolder().GetChildCount(), 2);
}

TEST(RunData, DuplicateNodeIDsAreRepairedAfterOneMessage)
{
    RunDataEnvironment env;
    CV7RunData runData("Root Folder");
    CV7Folder* a = runData.GetRootFolder().AddFolder(0, "A");
    CV7Folder* b = runData.GetRootFolder().AddFolder(0, "B");
    CV7Folder* c = runData.GetRootFolder().AddFolder(0, "C");
    a->SetNodeID(42);
    b->SetNodeID(42);
    c->SetNodeID(42);
    runData.CheckDuplicateIDs();
    // Compares the whole list of texts: three nodes share the ID, yet one box is shown.
    EXPECT_EQ(env.boxes.Texts(),
              (std::vector<std::string>{"Found duplicate IDs in this file. Press OK to repair."}));
    // The root is included, so a repaired ID that clashed with the root's would also show, as a
    // set smaller than 4.
    std::set<int> ids{runData.GetRootFolder().GetNodeID(), a->GetNodeID(), b->GetNodeID(), c->GetNodeID()};
    EXPECT_EQ(ids.size(), 4u);
}

TEST(RunData, InstanceNumbersNeverRepeat)
{
    RunDataEnvironment env;
    // Each document is a temporary, gone at the end of its statement. The second is made after the
    // first was destroyed and must still get a higher number.
    const int first = CV7RunData("A").GetInstanceNumber();
    EXPECT_GT(CV7RunData("B").GetInstanceNumber(), first);
}

TEST(StreamCursor, SurvivesTheRemovalOfItsElement)
{
    Document doc;
    CStreamCursor cursor(doc.waves, static_cast<int>(doc.ids[1]));
    EXPECT_TRUE(cursor.IsValid());
    EXPECT_EQ(cursor.GetTime(), 2.0);
    doc.waves->RemoveElementID(doc.ids[1], 0, 0);
    EXPECT_FALSE(cursor.IsValid());
    // The cursor keeps the time of its lost element. That is its place in the stream: from 2.0,
    // MoveNext reaches the element at 3.0.
    EXPECT_EQ(cursor.GetTime(), 2.0);
    CStreamCursor back = cursor;
    back.Set(doc.waves, static_cast<int>(doc.ids[1])); // no longer listed: invalid, ID -1, time 0
    EXPECT_EQ(back.GetElementID(), -1);
    EXPECT_EQ(back.GetTime(), 0.0);

    EXPECT_TRUE(cursor.MoveNext());
    EXPECT_EQ(cursor.GetElementID(), static_cast<int>(doc.ids[2]));
    EXPECT_TRUE(cursor.IsLast());
    // At the end a move fails and leaves the cursor where it was.
    EXPECT_FALSE(cursor.MoveNext());
    EXPECT_EQ(cursor.GetElementID(), static_cast<int>(doc.ids[2]));

    CStreamCursor lost;
    lost.Set(doc.waves, static_cast<int>(doc.ids[2]));
    doc.waves->RemoveElementID(doc.ids[2], 0, 0);
    // The element at 2.0 went earlier, so from 3.0 the step back lands on the one at 1.0, the last
    // one left.
    EXPECT_TRUE(lost.MovePrevious());
    EXPECT_EQ(lost.GetElementID(), static_cast<int>(doc.ids[0]));
    EXPECT_TRUE(lost.IsFirst());
    EXPECT_FALSE(lost.MovePrevious());
}

TEST(StreamCursor, FlagsAndPointer)
{
    Document doc;
    CStreamCursor cursor;
    EXPECT_EQ(cursor.GetStateFlag(), 1);
    EXPECT_EQ(cursor.GetChangedFlag(), 0);
    EXPECT_FALSE(cursor.IsSet());
    cursor.Set(doc.waves, static_cast<int>(doc.ids[0]));
    EXPECT_TRUE(cursor.IsSet());
    EXPECT_EQ(cursor.GetChangedFlag(), 1);
    // Clearing the state flag takes the changed flag raised by Set back to 0.
    cursor.ClearStateFlag();
    EXPECT_EQ(cursor.GetChangedFlag(), 0);
    cursor.SetPointerX(3.5).SetPointerY(-1.0);
    EXPECT_EQ(cursor.GetPointerX(), 3.5);
    EXPECT_EQ(cursor.GetPointerY(), -1.0);
    CStreamCursor other(doc.waves, static_cast<int>(doc.ids[0]));
    // One cursor was given a pointer position and the other was not; they are equal all the same,
    // being on the same element of the same stream.
    EXPECT_TRUE(cursor == other);
    cursor.Reset();
    EXPECT_FALSE(cursor.IsSet());
    EXPECT_EQ(cursor.GetSubstream(), nullptr);
}

TEST(StreamCursor, DescribeByPlotType)
{
    Document doc;
    CV7Substream* marks = doc.runData.GetRootFolder().AddSubstream(3, 0, "Marks");
    const std::uint32_t mark = StoreText(doc.runData, 1.0123);
    marks->AddElementID(mark, 0, 0);
    CV7DisplaySettings settings = marks->GetDisplaySettings();
    settings.m_nPlotType = PLOT_LATENCY;
    // The latency is measured from an element of the stream with this node ID: the mark at 1.0123
    // follows the waveform at 1.0 by 0.0123 s, which is 12.3 ms, or 1 / 0.0123 = 81.3 Hz. The
    // cursor is not set again between the cases, since Describe reads the stream's current
    // settings.
    settings.m_nLatencyRefID = doc.waves->GetNodeID();
    marks->SetDisplaySettings(settings, 0);
    CStreamCursor cursor(marks, static_cast<int>(mark));
    EXPECT_EQ(cursor.Describe(-1.0, -1.0), "Marks at 1.0123 seconds    Latency = 12.3 ms");
    settings.m_nLatencyUnits = LATENCY_UNITS_HZ;
    marks->SetDisplaySettings(settings, 0);
    EXPECT_EQ(cursor.Describe(-1.0, -1.0), "Marks at 1.0123 seconds    Latency = 81.3 Hz");
    settings.m_nPlotType = PLOT_HISTOGRAM;
    marks->SetDisplaySettings(settings, 0);
    EXPECT_EQ(cursor.Describe(1.0, -1.0), "");
    // In a histogram the time and the count come from the arguments, not from the element at
    // 1.0123. A negative count, as above, gives no text.
    EXPECT_EQ(cursor.Describe(1.0, 4.0), "Marks at 1.0000 seconds  Bin Count = 4");

    CStreamCursor wave(doc.waves, static_cast<int>(doc.ids[0]));
    settings = doc.waves->GetDisplaySettings();
    settings.m_strUnits = "mV";
    doc.waves->SetDisplaySettings(settings, 0);
    // For a waveform too, the time and value shown are those passed in, followed by the stream's
    // units.
    EXPECT_EQ(wave.Describe(1.05, 0.25), "Waves at 1.0500 seconds  0.2500 mV");
    settings = marks->GetDisplaySettings();
    // Back from the histogram, so that the element's own time and its quoted text are shown.
    settings.m_nPlotType = PLOT_NORMAL;
    marks->SetDisplaySettings(settings, 0);
    const std::uint32_t hello = StoreText(doc.runData, 2.0, "hello");
    marks->AddElementID(hello, 0, 0);
    EXPECT_EQ(CStreamCursor(marks, static_cast<int>(hello)).Describe(-1.0, -1.0),
              "Marks at 2.0000 seconds  \"hello\"");
    EXPECT_EQ(CStreamCursor().Describe(-1.0, -1.0), "");
}

// A copied stream of a document that a device thread stores into is read under the store's lock as it is pasted.
TEST(Clipboard, PastingACopiedStreamOfARecordedDocumentReadsItUnderTheLock)
{
    Document doc;
    CV7Clipboard& clipboard = doc.runData.GetClipboard();
    ASSERT_TRUE(clipboard.CopyStream(doc.waves));
    // Comes after the copy and starts the counting of reads made without the lock. It also gives
    // the source a fourth element, at 9.0 + 3 = 12.0.
    RecordWave(doc.runData, *doc.waves);
    // The counter is shared by all stores, so the test compares it with its value before the paste
    // rather than with zero.
    const int unlocked = CV7Stream::UnlockedReads();
    EXPECT_TRUE(clipboard.Paste(doc.target));
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
    const CStoreLock lock = doc.runData.GetStore().Lock(__LINE__, "test");
    // Three, not four: the paste brings the stream as it was when copied, without the element
    // recorded since.
    EXPECT_EQ(doc.target->GetElementCount(), 3);
}
