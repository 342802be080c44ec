// Folders of the older model that files of versions 12 to 15 store: each may hold one stream and any number
// of sub-folders. Under the root, each top-level folder holds a root stream; every stream further down is a
// child stream of the nearest stream above it. The classifications of a stream are its folder's sub-folders,
// whose sub-folders hold the bins. The tree exists only while a file is opened: the document fills it (by
// reading, or from an older run), converts it into the run-data tree and deletes it.
#pragma once

#include "run_data/conversion/KivexBaseClass.h"
#include "run_data/conversion/OrderingInfo.h"

#include <string>
#include <vector>

class CRunData;
class CStream;

class CKVXFolder : public CKivexBaseClass
{
public:
    explicit CKVXFolder(const std::string& name) : CKivexBaseClass(name) {}
    // Deletes the sub-folders and the stream, never an element.
    virtual ~CKVXFolder();

    int GetType() const override { return KVX_FOLDER; }
    // "Root folder" for a root without stream; the stream's name for a folder with a stream.
    std::string GetName() const override;
    void SetName(const std::string& name) override;
    void Serialize(COlderArchive& ar) override { Serialize(ar, false, nullptr); }
    void RemoveObserver(HWND window, bool recursive) override;
    // The folder record, both directions. Loading stops at the first damage, which the archive records; the
    // sub-folders read so far stay in the tree for its owner to delete.
    virtual void Serialize(COlderArchive& ar, bool ordering, CStream* parentStream);

    // One sub-folder entry (int32 folder type, then its record). Loading adds the new sub-folder to the
    // parent before reading it.
    static void SerializeChild(COlderArchive& ar, CKVXFolder*& child, CKVXFolder* parent, bool ordering,
                               CStream* parentStream);
    static CKVXFolder* NewTextFolder(CStream* parentStream, const std::string& name, COLORREF colour);
    static CKVXFolder* NewWaveformFolder(CStream* parentStream, const std::string& name, COLORREF colour,
                                         const std::string& units);

    CStream* GetStream() const { return m_pStream; }
    // Takes the stream over; the folder must not have one yet.
    void SetStream(CStream* stream);
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    CKVXFolder* GetChild(int index) const { return m_Children[static_cast<std::size_t>(index)]; }
    CKVXFolder* GetParentFolder() const { return m_pParentFolder; }
    const std::string& GetText() const { return m_strText; }
    void SetText(const std::string& text) { m_strText = text; }
    // Adopts the folder and returns its index.
    int AddChild(CKVXFolder* folder);
    // The ancestor (or the folder itself) right under the root; null for the root.
    CKVXFolder* GetTopLevelFolder();
    CStream* GetTopStream();

    // Builds, under this root, one folder per root stream of the run, with a sub-folder per classification
    // and a bin folder per bin. The streams take the run's element objects over.
    void ImportRunData(CRunData& run);

    // The classification support below serves only the older classification code.
    void RemoveChild(CKVXFolder* folder);
    // Folders without stream first, each group by name.
    void SortChildren();
    void DeleteEmptyStream();
    // A sub-folder "Unclassified" whose stream holds the nearest stream's elements that no sub-folder holds.
    CKVXFolder* CreateUnclassifiedFolder();
    bool IsPartition();
    void BuildOrdering();
    const COrderingInfo& GetOrdering() const { return m_Ordering; }
    // The share of element pairs the two classifications disagree on.
    double CompareClassification(CKVXFolder& other);
    CKVXFolder* FindChildByName(const std::string& name) const;
    int GetChildElementCount() const;
    int GetStorageSize();
    void CollectStreams(std::vector<CStream*>& streams);
    CKVXFolder* GetRootFolder();
    CKVXFolder* FindFolderWithStreamChild();
    double GetLatestEndTime();
    double GetEarliestStartTime();
    double GetWeightedMeanSD();

private:
    // The stream of the nearest folder on the way up (this one included) that has one.
    CStream* FindNearestStream();

    std::string m_strText;
    std::vector<CKVXFolder*> m_Children;
    CKVXFolder* m_pParentFolder = nullptr;
    CStream* m_pStream = nullptr;
    COrderingInfo m_Ordering;
};

class CTextFolder : public CKVXFolder
{
public:
    explicit CTextFolder(const std::string& name) : CKVXFolder(name) {}
    int GetType() const override { return TEXT_FOLDER; }
};

class CWaveformFolder : public CKVXFolder
{
public:
    explicit CWaveformFolder(const std::string& name) : CKVXFolder(name) {}
    int GetType() const override { return WAVEFORM_FOLDER; }
};

// Orders two waveform streams by their mean deviation, smaller first.
bool LessMeanSD(CStream* a, CStream* b);
