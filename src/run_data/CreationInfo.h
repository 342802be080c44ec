// When an experiment document was created, and the conversions of experiment times (seconds from that moment)
// into clock times, file stamps and spreadsheet dates. The creation time is the local wall-clock time counted
// as if it were UTC, in whole seconds since 1970-01-01 00:00:00; 0 means unknown. All calendar conversions
// use UTC rules, so they give back the wall-clock time that was stored.
#pragma once

#include <string>

class CKVXArchive;

// What a file whose creation time is not possible is refused for.
inline constexpr const char* kImpossibleCreationTime = "a creation time that no date can hold";

class CCreationInfo
{
public:
    enum class TimeFormat
    {
        Seconds = 0,
        ClockTime = 1,
        OleDate = 2,
    };

    void Set(double creationTime) { m_dCreationTime = creationTime; }
    // Whether the calendar can hold the time (years up to 9999): a file with any other value is damaged.
    bool IsPossible() const;
    // Loading: marks the archive damaged when the time read is not possible.
    void CheckLoaded(CKVXArchive& archive) const;
    double Get() const { return m_dCreationTime; }
    void SetNow();
    void Serialize(CKVXArchive& archive);
    static int GetStorageSize() { return 8; }

    // Reads the asctime form "Mon Jan 15 14:30:00 2001" or the long form "Monday, January 15, 2001 2:30:00
    // PM". False, and the time left as it was, when the text is neither or names no existing moment.
    bool Parse(const std::string& text);
    // The experiment time x in the given mode (an int code of TimeFormat); with no creation time always
    // seconds.
    std::string Format(double seconds, int mode) const;
    // The long form that Parse reads back.
    std::string FormatLong() const;
    // The recording-start text of a document: the long form when the creation time is known, else the text the
    // document stored.
    std::string RecordingStartText(const std::string& stored) const;
    std::string FileStamp() const;
    // Days since 1899-12-30 of the moment x seconds after creation; x itself when no creation time is known.
    double ToOleDate(double seconds) const;

    bool operator==(const CCreationInfo&) const = default;

private:
    double m_dCreationTime = 0.0;
};
