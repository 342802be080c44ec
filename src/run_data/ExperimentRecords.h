// The records of the run data inside an experiment file: element store, elements, folders, substreams and
// their display settings. Each record has one routine for both directions, but for the element store's and
// the run data's own, which saving writes in pieces (CRunDataImage). Loading builds nodes and elements from
// what it reads, refuses nothing silently (a node whose name a sibling already has is kept under a unique
// name and reported) and stops at the first sign of damage, which the archive records.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CKVXArchive;
class CStreamElement;
class CTextElement;
class CV7DisplaySettings;
class CV7Folder;
class CV7RunData;
class CV7Stream;
class CV7Substream;
class CV7TreeNode;
class CWaveformElement;
class CCreationInfo;
struct WaveformRecord;

// Element type codes and child kinds as the file stores them.
enum class StoredElementType : std::int32_t
{
    Waveform = 2,
    Text = 3,
};
enum class StoredChildKind : std::int32_t
{
    Folder = 1,
    Substream = 2,
};

void SerializeDisplaySettings(CKVXArchive& archive, CV7DisplaySettings& settings);

class CExperimentRecords
{
public:
    CExperimentRecords(CKVXArchive& archive, CV7RunData& runData);

    // Loads the run-data record: element store and root folder (in file order), and for files that carry it
    // there, the creation time, which goes to creationInfo.
    void LoadRunData(CCreationInfo& creationInfo);
    // Stores the root folder's record (the tree after the element store).
    void StoreTree() { SerializeRootFolder(); }
    // Stores the next part of one element's record with its first sampleCount samples (a waveform may have
    // grown since the snapshot being saved): done counts the bytes of its sample and time arrays written so far
    // (0 for a new record), and at most budget more of them go into this part. True once the record is
    // complete; a text record is written whole. Between parts the element may move in memory (a growing
    // waveform), but its first sampleCount samples must stay as they were.
    bool StoreElementPart(CStreamElement& element, int sampleCount, std::int64_t& done, std::int64_t budget);
    // After a complete load: one text per node that had to be renamed, naming it by its path.
    std::vector<std::string> DescribeRenamedNodes() const;
    // After a complete load: one text naming the element records left out because a time, period or sample lay
    // outside its range (IsElementInRange); empty when none was.
    std::string DescribeLeftOutElements() const;
    // One element record with its int32 type code, both directions, for the older models that keep elements
    // inside their own records. Loading passes null and gets the element, or null once the file proved
    // damaged.
    std::unique_ptr<CStreamElement> TransferElement(CStreamElement* stored) { return SerializeElement(stored); }
    // A waveform's own record, without type code.
    void TransferWaveformRecord(CWaveformElement& waveform) { SerializeWaveformElement(waveform); }

private:
    // The head of every folder and substream record.
    struct NodeHead
    {
        std::string name;
        std::string text;
        std::int32_t nodeID = 0;
    };

    void LoadElementStore(CV7Stream& store);
    // Storing passes the element and gets null back; loading passes null and gets the element read, or null
    // when the file proved damaged. Likewise for children and substreams below.
    std::unique_ptr<CStreamElement> SerializeElement(CStreamElement* stored);
    void SerializeElementBase(CStreamElement& element);
    void SerializeTextElement(CTextElement& element);
    void SerializeWaveformElement(CWaveformElement& element);
    void LoadWaveform(CWaveformElement& element, WaveformRecord record, int count);
    bool StoreWaveformPart(CWaveformElement& element, int sampleCount, std::int64_t& done, std::int64_t budget);
    // Bytes [from, to) of the time array as stored, zero past the times held.
    void WriteTimeBytes(std::span<const double> times, std::int64_t from, std::int64_t to);

    void TransferNodeHead(NodeHead& head);
    // The folder's own fields and its children; the head has been transferred already.
    void SerializeFolderBody(CV7Folder& folder);
    std::unique_ptr<CV7TreeNode> SerializeChild(CV7TreeNode* stored);
    // The head has been transferred already.
    std::unique_ptr<CV7TreeNode> SerializeSubstream(CV7Substream* stored, const NodeHead& head);
    void SerializeSubstreamIDs(CV7Substream& substream);
    // Links a loaded child at the end of the folder, under a unique name when a sibling already has its name.
    void AppendLoadedChild(CV7Folder& folder, std::unique_ptr<CV7TreeNode> child);
    void SerializeRootFolder();
    void ApplyHead(CV7TreeNode& node, const NodeHead& head);

    CKVXArchive& m_Archive;
    CV7RunData& m_RunData;
    int m_nDepth = 0;
    std::vector<float> m_SampleBuffer;
    // Renamed nodes with the names they were stored under.
    std::vector<std::pair<CV7TreeNode*, std::string>> m_RenamedNodes;
    // IDs of the element records left out, in file order.
    std::vector<std::uint32_t> m_LeftOut;
};
