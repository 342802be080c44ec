/*
 * Turns the run data of an experiment, an element store and a folder tree, into archive records
 * and back. Loading enters at LoadRunData, which normally reads the store before the tree, because
 * substreams list elements by ID and drop IDs the store lacks. Most routines serve both
 * directions: values are copied to locals, passed through the archive's Transfer calls and set
 * back when loading, so the order of the calls is the file layout. Where a routine takes a stored
 * pointer, null means read and return a new object. Damage is kept in the archive, and loops and
 * callers stop by testing it.
 */
#include "run_data/ExperimentRecords.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/CreationInfo.h"
#include "run_data/KVXArchive.h"
#include "run_data/TextElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <algorithm>
#include <limits>

namespace
{

// The smallest records, for checking counts against the bytes that remain.
constexpr std::int64_t kMinElementBytes = 4 + 4 + 4 + 8;   // type, ID, text length, start time
// An empty folder reaches this minimum: kind, two empty strings with their lengths, node ID and a
// child count of 0 make 20 bytes, so 50 children need at least 1000 bytes.
constexpr std::int64_t kMinChildBytes = 4 + 4 + 4 + 4 + 4; // kind, name, text, node ID, count or kind
// Deeper trees than this are not made by the program; refusing them keeps a damaged file from exhausting the
// stack.
constexpr int kMaxFolderDepth = 1000;
// Stands in the file for a negative reference ID. Read back and cast to a signed number it gives
// -1, so a reference of -5 also returns as -1.
constexpr std::uint32_t kNoReference = 0xFFFFFFFFu;
// The "With" versions from here to the source code's are lower bounds that matter on loading only;
// saving writes those fields whatever the version.
constexpr std::int32_t kVersionWithHistogramStart = 17;
constexpr std::int32_t kVersionWithAutoOpen = 24;
constexpr std::int32_t kVersionWithReferenceID = 22;
constexpr std::int32_t kVersionWithTextEndTime = 23;
constexpr std::int32_t kVersionWithSourceCode = 13;
// LoadDocument has already set the later form of version 20 to 21, so a file that still compares
// equal here has its tree before its store.
constexpr std::int32_t kVersionTreeFirst = 20;
constexpr std::int32_t kLastVersionWithRunDataTime = 18;
// Older element records: a flag up to this version, a time in the next one, both read and dropped; counts in
// the older form up to version 7.
constexpr std::int32_t kLastVersionWithElementFlag = 14;
constexpr std::int32_t kVersionWithElementTime = 15;
constexpr std::int32_t kLastVersionWithOldCounts = 7;

} // namespace

// Leaves a field that the file's version lacks as the caller set it, so settings must hold the
// wanted defaults beforehand. A version 16 file sets neither of the last two fields, versions 17
// to 23 set the histogram start only, and from 24 on both are read.
void SerializeDisplaySettings(CKVXArchive& archive, CV7DisplaySettings& settings)
{
    archive.TransferInt(settings.m_nPlotType);
    archive.TransferDouble(settings.m_dHistPeriod);
    archive.TransferInt(settings.m_nLatencyUnits);
    archive.TransferInt(settings.m_nLatencyRefID);
    archive.TransferString(settings.m_strUnits);
    archive.TransferInt(settings.m_nPointStyle);
    archive.TransferULong(settings.m_crPlotColor);
    int version = archive.GetVersion();
    if (!archive.IsLoading() || version >= kVersionWithHistogramStart)
        archive.TransferDouble(settings.m_dHistStart);
    if (!archive.IsLoading() || version >= kVersionWithAutoOpen)
        archive.TransferInt(settings.m_bAutoOpen);
}

// The archive and run data are used in place and must outlive this object. Renamed nodes and
// left-out IDs gather in it during a load, so each load needs an object of its own.
CExperimentRecords::CExperimentRecords(CKVXArchive& archive, CV7RunData& runData)
    : m_Archive(archive), m_RunData(runData)
{
}

// Call this after a load that succeeded and while the tree still stands, since the list holds
// plain pointers to nodes. The paths are built here and not at the renaming, because a folder's
// children are read before the folder itself is attached to its parent.
std::vector<std::string> CExperimentRecords::DescribeRenamedNodes() const
{
    std::vector<std::string> texts;
    for (const auto& [node, stored] : m_RenamedNodes)
    {
        std::string folderPath = node->GetParent() ? node->GetParent()->GetPath() : std::string();
        texts.push_back(platform::FormatC("\"%s\\%s\" was renamed \"%s\" on opening, because another item in "
                                          "its folder has that name.",
                                          folderPath.c_str(), stored.c_str(), node->GetName().c_str()));
    }
    return texts;
}

std::string CExperimentRecords::DescribeLeftOutElements() const
{
    // The closing sentence depends on the same list, so that a load that left nothing out does not
    // produce a message of its own.
    return DescribeOutOfRange(m_LeftOut) + (m_LeftOut.empty() ? "" : " They were left out; the rest was opened.");
}

// Fills the store and the root folder, and touches creationInfo only for versions that keep the
// time at the end of the run data. The caller must have settled the version and read the document
// texts, so that the archive stands at the first byte of the run data.
void CExperimentRecords::LoadRunData(CCreationInfo& creationInfo)
{
    CV7Stream& store = m_RunData.GetStore();
    int version = m_Archive.GetVersion();
    if (version == kVersionTreeFirst)
    {
        // The tree comes first, but its substreams resolve their IDs against the store: read past the tree,
        // read the store, then read the tree again and go on after the store.
        std::int64_t treeStart = m_Archive.GetPosition();
        // Nothing gives the tree's length, so the only way to find the store behind it is to read
        // the tree in full. The nodes made here serve no other purpose.
        SerializeRootFolder();
        // Left in place, these children would hold their names during the second pass, and the
        // same nodes read again would be renamed beside them.
        m_RunData.GetRootFolder().DeleteAllChildren();
        // The entries point to nodes just deleted, and the second pass notes the same renames
        // again.
        m_RenamedNodes.clear();
        LoadElementStore(store);
        std::int64_t afterStore = m_Archive.GetPosition();
        if (!m_Archive.IsDamaged())
        {
            // The second pass ends where the store begins, so the position must then jump to the
            // store's end; LoadDocument reads the build information from there and takes any bytes
            // left after it as damage.
            m_Archive.SetPosition(treeStart);
            SerializeRootFolder();
            m_Archive.SetPosition(afterStore);
        }
    }
    else
    {
        LoadElementStore(store);
        SerializeRootFolder();
    }
    if (version <= kLastVersionWithRunDataTime)
        creationInfo.Serialize(m_Archive);
}

// ---- elements

void CExperimentRecords::LoadElementStore(CV7Stream& store)
{
    std::int32_t count = 0;
    m_Archive.TransferInt(count);
    // Checked before the loop, so that a damaged count is refused at once: 1000 elements need at
    // least 20000 bytes.
    if (!m_Archive.CheckCount(count, kMinElementBytes, "element count"))
        return;
    for (std::int32_t i = 0; i < count && !m_Archive.IsDamaged(); ++i)
    {
        std::unique_ptr<CStreamElement> element = SerializeElement(nullptr);
        // Null comes back only with the archive marked damaged. Elements already added stay in the
        // store; FinishLoad clears them.
        if (!element)
            break;
        // A record read whole but holding numbers no recording has is left out; the substreams then drop its ID.
        if (!IsElementInRange(*element))
        {
            // Only the ID is kept, for the message. It stays free in the store, so a later record
            // in range with the same ID would still be added.
            m_LeftOut.push_back(element->GetID());
            continue;
        }
        if (store.GetElement(element->GetID()))
        {
            // The store keeps the first element of an ID; the file should never repeat one.
            KVX_INTERNAL_ERROR();
            continue;
        }
        store.AddElement(std::move(element), 0);
    }
}

// Writes stored and returns null, or with null reads one record and returns the new element. Null
// therefore signals a failure only when loading; after writing, the archive's state tells the
// outcome.
std::unique_ptr<CStreamElement> CExperimentRecords::SerializeElement(CStreamElement* stored)
{
    std::int32_t type = stored ? stored->GetType() : 0;
    m_Archive.TransferInt(type);
    if (m_Archive.IsDamaged())
        return nullptr;
    std::unique_ptr<CStreamElement> loaded;
    switch (static_cast<StoredElementType>(type))
    {
    case StoredElementType::Waveform:
        if (!stored)
            loaded = std::make_unique<CWaveformElement>();
        // The cast trusts the type code, so an element's GetType must agree with its class.
        SerializeWaveformElement(static_cast<CWaveformElement&>(stored ? *stored : *loaded));
        return m_Archive.IsDamaged() ? nullptr : std::move(loaded);
    case StoredElementType::Text:
        if (!stored)
            loaded = std::make_unique<CTextElement>(-1.0, std::string());
        SerializeTextElement(static_cast<CTextElement&>(stored ? *stored : *loaded));
        return m_Archive.IsDamaged() ? nullptr : std::move(loaded);
    }
    // The length of an unknown record cannot be known, so nothing after it can be read.
    if (stored)
        KVX_INTERNAL_ERROR();
    else
        m_Archive.MarkDamaged("an unknown element type " + std::to_string(type));
    return nullptr;
}

// The part that element records share, right after the type code. Older files may have one more
// field in front, which has to be read to reach the ID.
void CExperimentRecords::SerializeElementBase(CStreamElement& element)
{
    if (m_Archive.IsLoading() && m_Archive.GetVersion() <= kLastVersionWithElementFlag)
    {
        bool dropped = false;
        m_Archive.TransferBool(dropped);
    }
    else if (m_Archive.IsLoading() && m_Archive.GetVersion() == kVersionWithElementTime)
    {
        double dropped = 0;
        m_Archive.TransferDouble(dropped);
    }
    std::uint32_t id = element.GetID();
    m_Archive.TransferULong(id);
    std::uint32_t reference =
        element.GetReferenceID() < 0 ? kNoReference : static_cast<std::uint32_t>(element.GetReferenceID());
    // When the file has no reference, the value taken from the new element above is simply set
    // again, so its own default survives.
    if (!m_Archive.IsLoading() || m_Archive.GetVersion() >= kVersionWithReferenceID)
        m_Archive.TransferULong(reference);
    if (m_Archive.IsLoading())
    {
        // The program numbers new elements on from the largest ID: the last one leaves it no number.
        if (id == std::numeric_limits<std::uint32_t>::max())
            m_Archive.MarkDamaged("an element ID that no new element could follow");
        element.SetID(id);
        element.SetReferenceID(static_cast<std::int32_t>(reference));
    }
}

// A text from a version before 23 has no end time and gets its start as its end: one that starts
// at 12.5 also ends at 12.5.
void CExperimentRecords::SerializeTextElement(CTextElement& element)
{
    SerializeElementBase(element);
    std::string text = element.GetText();
    double start = element.GetStartTime();
    double end = element.GetStoredEndTime();
    m_Archive.TransferString(text);
    m_Archive.TransferDouble(start);
    if (!m_Archive.IsLoading() || m_Archive.GetVersion() >= kVersionWithTextEndTime)
        m_Archive.TransferDouble(end);
    else
        end = start;
    if (m_Archive.IsLoading())
    {
        element.SetText(text);
        element.SetTimes(start, end);
    }
}

void CExperimentRecords::SerializeWaveformElement(CWaveformElement& element)
{
    if (!m_Archive.IsLoading())
    {
        std::int64_t done = 0;
        // With the largest budget and done at 0 the whole record goes out in one call, so the
        // result needs no test.
        StoreWaveformPart(element, element.GetCount(), done, std::numeric_limits<std::int64_t>::max());
        return;
    }
    SerializeElementBase(element);
    WaveformRecord record;
    const bool oldCounts = m_Archive.GetVersion() <= kLastVersionWithOldCounts;
    std::uint32_t count = 0;
    if (oldCounts)
        count = m_Archive.ReadCount();
    else
        m_Archive.TransferULong(count);
    // The count is handed on as an int, so INT32_MAX and above are refused even if the file had
    // that many bytes.
    if (!m_Archive.CheckCount(count, sizeof(float), "sample count") || count >= INT32_MAX)
    {
        m_Archive.MarkDamaged("an impossible sample count");
        return;
    }
    // Loading reads the samples into a buffer kept for the whole load, so each waveform costs one allocation.
    if (m_SampleBuffer.size() < count)
        m_SampleBuffer.resize(count);
    // The buffer only grows and may hold samples of an earlier, longer waveform past count, so the
    // length comes from count and not from the buffer's size.
    m_Archive.TransferBytes(m_SampleBuffer.data(),
                            static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(float)));
    std::int32_t timeCount = 0;
    if (oldCounts)
        timeCount = static_cast<std::int32_t>(m_Archive.ReadCount());
    else
        m_Archive.TransferInt(timeCount);
    if (!m_Archive.CheckCount(timeCount, sizeof(double), "time count"))
        return;
    record.times.resize(static_cast<std::size_t>(timeCount));
    m_Archive.TransferBytes(record.times.data(), static_cast<std::int64_t>(timeCount) * 8);
    std::int32_t periodType = record.periodType;
    m_Archive.TransferDouble(record.period);
    m_Archive.TransferDouble(record.sourceValue);
    m_Archive.TransferInt(periodType);
    m_Archive.TransferDouble(record.triggerTime);
    if (m_Archive.GetVersion() >= kVersionWithSourceCode)
        m_Archive.TransferInt(record.sourceCode);
    // After a failed read the fields mean nothing, so the timing is not judged on them.
    if (m_Archive.IsDamaged())
        return;
    // Timing the element's own operations could not make would break every later use of the element.
    bool regular = periodType == PT_FIXED && timeCount == 1;
    // A fixed period goes with exactly one stored time, whatever the sample count. Per-sample
    // timing of 500 samples needs 500 times.
    bool perSample = periodType == PT_PER_SAMPLE && timeCount >= 1 && static_cast<std::uint32_t>(timeCount) == count;
    if (!regular && !perSample)
    {
        m_Archive.MarkDamaged("a waveform with inconsistent timing");
        return;
    }
    record.periodType = periodType;
    LoadWaveform(element, std::move(record), static_cast<int>(count));
}

// Writes the next part of an element's record and returns true once the record is complete. Start
// with done at 0, then pass it back unchanged with the same sampleCount until then. The budget
// limits array bytes only and must be above 0: otherwise done stays 0 and the next call writes the
// type and head again. Elements other than waveforms go out whole, whatever the budget.
bool CExperimentRecords::StoreElementPart(CStreamElement& element, int sampleCount, std::int64_t& done,
                                          std::int64_t budget)
{
    if (element.GetType() != static_cast<int>(StoredElementType::Waveform))
    {
        SerializeElement(&element);
        return true;
    }
    if (done == 0)
    {
        std::int32_t type = element.GetType();
        m_Archive.TransferInt(type);
    }
    return StoreWaveformPart(static_cast<CWaveformElement&>(element), sampleCount, done, budget);
}

// The record's arrays (samples, then times) count as one run of bytes: a part goes on where the last one
// stopped, and the fields before, between and after them go with the part that reaches them.
bool CExperimentRecords::StoreWaveformPart(CWaveformElement& element, int sampleCount, std::int64_t& done,
                                           std::int64_t budget)
{
    // The element may hold more samples than are to be written: with 1200 held and a sampleCount
    // of 1000, the record gets the first 1000. A negative sampleCount counts as 0.
    const std::int64_t count = std::max(0, std::min(sampleCount, element.GetCount()));
    const std::span<const double> times = element.GetStoredTimes();
    // Per-sample timing has one time per written sample; times it lacks are written as zero.
    const std::int64_t timeCount =
        element.GetPeriodType() == PT_PER_SAMPLE ? count : static_cast<std::int64_t>(times.size());
    const std::int64_t sampleBytes = count * static_cast<std::int64_t>(sizeof(float));
    // For 1000 samples with per-sample times this is 4000 + 8000 = 12000. A budget of 5000 then
    // takes three parts: 0 to 5000 (head, samples, time count, first 1000 time bytes), 5000 to
    // 10000, and 10000 to 12000 with the closing fields.
    const std::int64_t end = sampleBytes + timeCount * static_cast<std::int64_t>(sizeof(double));
    const std::int64_t from = done;
    // Comparing the remainder with the budget avoids the sum from + budget, which would overflow
    // for the unlimited budget once from is above 0.
    const std::int64_t to = end - from > budget ? from + budget : end;
    if (from == 0)
    {
        SerializeElementBase(element);
        std::uint32_t stored = static_cast<std::uint32_t>(count);
        m_Archive.TransferULong(stored);
    }
    if (from < sampleBytes)
        m_Archive.WriteBytes(reinterpret_cast<const char*>(element.GetSamples()) + from,
                             std::min(to, sampleBytes) - from);
    // True for exactly one part, the one that reaches the end of the samples. A part that starts
    // right at that end finds the count already written by the one before; from == 0 covers a
    // waveform without samples.
    if ((from < sampleBytes || from == 0) && to >= sampleBytes)
    {
        std::int32_t stored = static_cast<std::int32_t>(timeCount);
        m_Archive.TransferInt(stored);
    }
    // Offsets are now counted from the first time. In the example above the first part passes 0 to
    // 1000 and the second 1000 to 6000.
    if (to > sampleBytes)
        WriteTimeBytes(times, std::max(from, sampleBytes) - sampleBytes, to - sampleBytes);
    done = to;
    // Only the part that reaches the end goes on to the closing fields, whose order must match the
    // reading in SerializeWaveformElement.
    if (to < end)
        return false;
    double period = element.GetPeriod();
    double sourceValue = element.GetSourceValue();
    std::int32_t periodType = element.GetPeriodType();
    double triggerTime = element.GetStoredTriggerTime();
    std::int32_t sourceCode = element.GetSourceCode();
    m_Archive.TransferDouble(period);
    m_Archive.TransferDouble(sourceValue);
    m_Archive.TransferInt(periodType);
    m_Archive.TransferDouble(triggerTime);
    m_Archive.TransferInt(sourceCode);
    return true;
}

// Writes bytes from up to, but not including, to of the time array, with zeros past the times
// held. With 3 times (24 bytes) and the range 16 to 40, the last time goes out, then 16 zero
// bytes, which read back as two times of 0.
void CExperimentRecords::WriteTimeBytes(std::span<const double> times, std::int64_t from, std::int64_t to)
{
    const std::int64_t held = static_cast<std::int64_t>(times.size_bytes());
    if (from < held)
        m_Archive.WriteBytes(reinterpret_cast<const char*>(times.data()) + from, std::min(to, held) - from);
    static constexpr char kZeros[256] = {};
    // Starts at the end of the held times or later, so it does nothing when the range lies within
    // them. 300 missing bytes go out as 256 and then 44.
    for (std::int64_t at = std::max(from, held); at < to; at += static_cast<std::int64_t>(sizeof(kZeros)))
        m_Archive.WriteBytes(kZeros, std::min<std::int64_t>(to - at, sizeof(kZeros)));
}

// Expects count samples at the start of m_SampleBuffer. Per-sample timing hands samples and times
// to the element together in the record; with a fixed period the record carries the timing alone,
// and the samples are appended straight from the buffer.
void CExperimentRecords::LoadWaveform(CWaveformElement& element, WaveformRecord record, int count)
{
    if (record.periodType != PT_FIXED)
    {
        record.samples.assign(m_SampleBuffer.begin(), m_SampleBuffer.begin() + count);
        element.LoadRecord(std::move(record));
        return;
    }
    // The timing first, then exactly the room for the samples.
    element.LoadRecord(std::move(record));
    if (count > 0)
    {
        element.Reserve(count);
        element.AppendSamples(m_SampleBuffer.data(), count, false);
    }
}

// ---- tree

void CExperimentRecords::TransferNodeHead(NodeHead& head)
{
    m_Archive.TransferString(head.name);
    m_Archive.TransferString(head.text);
    m_Archive.TransferInt(head.nodeID);
}

// A new child has no parent yet at this point, so a name that clashes with a sibling's is dealt
// with later, in AppendLoadedChild.
void CExperimentRecords::ApplyHead(CV7TreeNode& node, const NodeHead& head)
{
    node.SetLoadedName(head.name);
    node.SetText(head.text);
    node.SetNodeID(head.nodeID);
}

// The root exists already, so it is filled in place, and its record has no kind field in front as
// a child's has.
void CExperimentRecords::SerializeRootFolder()
{
    CV7Folder& root = m_RunData.GetRootFolder();
    NodeHead head{root.GetName(), root.GetText(), root.GetNodeID()};
    TransferNodeHead(head);
    if (m_Archive.IsLoading())
    {
        ApplyHead(root, head);
    }
    SerializeFolderBody(root);
}

void CExperimentRecords::SerializeFolderBody(CV7Folder& folder)
{
    if (!m_Archive.IsLoading())
    {
        const CKVXSubsetFilter& filter = m_Archive.m_SubsetFilter;
        // The count precedes the children in the file, so the selection must be settled before
        // anything is written. Without a stream selection all children go out, and a filter can
        // still thin their element IDs in SerializeSubstreamIDs.
        std::vector<CV7TreeNode*> written;
        for (CV7TreeNode* child : folder.GetChildren())
            if (!filter.m_bStreamSelection || filter.IsNodeSelected(*child))
                written.push_back(child);
        std::int32_t count = static_cast<std::int32_t>(written.size());
        m_Archive.TransferInt(count);
        for (CV7TreeNode* child : written)
            SerializeChild(child);
        return;
    }
    std::int32_t count = 0;
    m_Archive.TransferInt(count);
    if (!m_Archive.CheckCount(count, kMinChildBytes, "child count"))
        return;
    // The root's own body counts as depth 1, so 1000 nested bodies load and the next one is
    // refused. The loop then does not run and the decrement below still balances; the return above
    // comes before the increment for the same reason.
    if (++m_nDepth > kMaxFolderDepth)
        m_Archive.MarkDamaged("folders nested too deeply");
    for (std::int32_t i = 0; i < count && !m_Archive.IsDamaged(); ++i)
    {
        std::unique_ptr<CV7TreeNode> child = SerializeChild(nullptr);
        if (child)
            AppendLoadedChild(folder, std::move(child));
    }
    --m_nDepth;
}

// Follows the convention of SerializeElement: a node to write, or null to read one. Folders
// recurse through SerializeFolderBody, so a folder returns with its subtree complete but not yet
// attached.
std::unique_ptr<CV7TreeNode> CExperimentRecords::SerializeChild(CV7TreeNode* stored)
{
    std::int32_t kind = static_cast<std::int32_t>(stored && stored->IsSubstream() ? StoredChildKind::Substream
                                                                                  : StoredChildKind::Folder);
    m_Archive.TransferInt(kind);
    NodeHead head;
    if (stored)
        head = {stored->GetName(), stored->GetText(), stored->GetNodeID()};
    TransferNodeHead(head);
    if (m_Archive.IsDamaged())
        return nullptr;
    switch (static_cast<StoredChildKind>(kind))
    {
    case StoredChildKind::Folder:
    {
        std::unique_ptr<CV7Folder> loaded;
        if (!stored)
        {
            loaded = std::make_unique<CV7Folder>(head.name, &m_RunData);
            ApplyHead(*loaded, head);
        }
        SerializeFolderBody(stored ? static_cast<CV7Folder&>(*stored) : *loaded);
        // On damage the partly read folder is destroyed here together with the children it has.
        return m_Archive.IsDamaged() ? nullptr : std::move(loaded);
    }
    // The cast keeps a null pointer null, so the callee still sees that it is to load.
    case StoredChildKind::Substream: return SerializeSubstream(static_cast<CV7Substream*>(stored), head);
    }
    // As with elements, a record of unknown kind has no known length, so reading cannot skip it.
    m_Archive.MarkDamaged("an unknown tree node kind " + std::to_string(kind));
    return nullptr;
}

std::unique_ptr<CV7TreeNode> CExperimentRecords::SerializeSubstream(CV7Substream* stored, const NodeHead& head)
{
    std::int32_t kind = stored ? stored->GetKind() : 0;
    m_Archive.TransferInt(kind);
    std::unique_ptr<CV7Substream> loaded;
    if (!stored)
    {
        // Tested before the kind, so that a failed read is not reported as an unknown kind 0.
        if (m_Archive.IsDamaged())
            return nullptr;
        if (kind != static_cast<std::int32_t>(StoredElementType::Waveform) &&
            kind != static_cast<std::int32_t>(StoredElementType::Text))
        {
            m_Archive.MarkDamaged("an unknown substream kind " + std::to_string(kind));
            return nullptr;
        }
        // A substream's kind is the type code of the elements it lists. It is given the run data,
        // whose store its IDs are resolved against.
        loaded = std::make_unique<CV7Substream>(head.name, kind, &m_RunData);
        ApplyHead(*loaded, head);
    }
    // Fields an older file lacks take the record's own defaults, not what the new substream chose for its
    // name.
    CV7DisplaySettings settings = stored ? stored->GetDisplaySettings() : CV7DisplaySettings();
    SerializeDisplaySettings(m_Archive, settings);
    if (loaded)
        loaded->GetDisplaySettings() = settings;
    SerializeSubstreamIDs(stored ? *stored : *loaded);
    return m_Archive.IsDamaged() ? nullptr : std::move(loaded);
}

// The layout is a count and then 4 bytes per ID in each of the three cases: writing the full list,
// writing a filtered one and loading.
void CExperimentRecords::SerializeSubstreamIDs(CV7Substream& substream)
{
    if (!m_Archive.IsLoading() && m_Archive.m_SubsetFilter.IsEmpty())
    {
        // Saving holds the store's lock here: the list goes out as it is, without a copy.
        const std::vector<std::uint32_t>& ids = substream.GetElementIDs();
        std::int32_t count = static_cast<std::int32_t>(ids.size());
        m_Archive.TransferInt(count);
        m_Archive.WriteBytes(ids.data(), static_cast<std::int64_t>(ids.size()) * 4);
        return;
    }
    if (!m_Archive.IsLoading())
    {
        const CKVXSubsetFilter& filter = m_Archive.m_SubsetFilter;
        std::vector<std::uint32_t> ids;
        // Room for the full list, so that filtering needs one allocation at most. The count
        // written below is that of the IDs kept, in their original order.
        ids.reserve(substream.GetElementIDs().size());
        for (std::uint32_t id : substream.GetElementIDs())
            if (filter.ContainsElement(id))
                ids.push_back(id);
        std::int32_t count = static_cast<std::int32_t>(ids.size());
        m_Archive.TransferInt(count);
        m_Archive.TransferBytes(ids.data(), static_cast<std::int64_t>(ids.size()) * 4);
        return;
    }
    std::int32_t count = 0;
    m_Archive.TransferInt(count);
    // Must pass before the vector is sized, or a damaged count could ask for a huge allocation.
    if (!m_Archive.CheckCount(count, sizeof(std::uint32_t), "element ID count"))
        return;
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(count));
    m_Archive.TransferBytes(ids.data(), static_cast<std::int64_t>(count) * 4);
    // After a failed read the vector may still hold its initial zeros, which must not be taken for
    // element IDs.
    if (m_Archive.IsDamaged())
        return;
    // IDs whose element is missing are dropped and a repeated ID is listed once, as the substream decides.
    for (std::uint32_t id : ids)
        substream.AddElementID(id, false, false);
}

void CExperimentRecords::AppendLoadedChild(CV7Folder& folder, std::unique_ptr<CV7TreeNode> child)
{
    // A copy, because the renaming below changes the node's name while the message needs the one
    // from the file.
    std::string stored = child->GetName();
    if (folder.GetChild(stored))
    {
        // Keep the node and its subtree under the first free "%s %d" name, within the length a name may have.
        for (int n = 1;; ++n)
        {
            std::string suffix = platform::FormatC(" %d", n);
            // Only a name too long for the suffix is cut; a shorter one is kept whole. If "Trace"
            // and "Trace 1" are taken, the node becomes "Trace 2". The search ends because a
            // folder has a finite number of children.
            std::string candidate = stored.substr(0, kMaxNodeNameLength - suffix.size()) + suffix;
            if (!folder.GetChild(candidate))
            {
                child->SetLoadedName(candidate);
                break;
            }
        }
        // Noted before the insertion, while child surely still holds the node.
        m_RenamedNodes.emplace_back(child.get(), stored);
    }
    // Name clashes are settled by now, so a result other than 0 is unexpected and reported as an
    // internal error.
    if (folder.InsertChild(child, folder.ChildEnd(), 0, 0) != 0)
        KVX_INTERNAL_ERROR();
}
