// The in-memory run of an older run file (versions 1 to 11): its root streams of the PreVer12 model, notes,
// run type, start time and raw flag. Versions 6 to 10 are archive records read here; versions 1 to 5 are
// compressed formats that the converters turn into the same run; version 11 is refused. The run exists only
// while such a file is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKVXArchive;
class COlderArchive;

namespace PreVer12
{
class CStream;
}

class CRunData
{
public:
    using StreamList = std::vector<std::unique_ptr<PreVer12::CStream>>;

    CRunData();
    // Deletes the streams; the elements too unless the import took them over.
    virtual ~CRunData();
    CRunData(const CRunData&) = delete;
    CRunData& operator=(const CRunData&) = delete;

    // Reads or converts the whole run from a loading archive and always ends by handing its message to the
    // archive's error text (empty: success). A storing archive changes nothing.
    virtual void Load(COlderArchive& ar);

    const std::string& GetNotes() const { return m_Notes; }
    const StreamList& GetStreams() const { return m_Streams; }
    // The C library's asctime text of the local start time (with its newline), or "Unknown".
    std::string GetStartTimeText() const;
    bool IsRawData() const { return m_RawData || m_RunType == 2 || m_RunType == 3; }
    int GetRunType() const { return m_RunType; }
    const std::string& GetMessage() const { return m_Message; }

    // For the converters.
    void AppendLog(const std::string& text) { m_Notes += text; }
    void SetStartTime(std::int32_t seconds);
    bool IsStartTimeKnown() const { return m_StartTimeKnown; }
    std::int32_t GetStartTime() const { return m_StartTime; }
    void SetRawData(bool raw) { m_RawData = raw; }
    // The first root stream of exactly that name, or null.
    PreVer12::CStream* FindStream(const std::string& name) const;
    // Appends a root stream and returns it.
    PreVer12::CStream* AppendStream(std::unique_ptr<PreVer12::CStream> stream);

    // The import took the elements over: the run no longer deletes them.
    void ReleaseElements() { m_bOwnsElements = false; }

private:
    void LoadRunRecord(COlderArchive& ar);

    StreamList m_Streams;
    std::string m_Message;
    std::string m_Notes;
    std::int32_t m_RunType = 1;
    std::int32_t m_StartTime = 0;
    bool m_StartTimeKnown = false;
    bool m_RawData = false;
    bool m_bOwnsElements = true;
};

// The stream list: an int32 count, then the stream entries, appended in file order. Stops at the first damage.
void LoadStreamList(COlderArchive& ar, CRunData::StreamList& streams, PreVer12::CStream* parent);
