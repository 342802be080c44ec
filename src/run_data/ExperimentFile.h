// Loading and saving experiment files (".kvx"): the document record with its texts and creation time around
// the run data. Files are written in the current version; versions 16 and later are read.
#pragma once

#include "run_data/CreationInfo.h"
#include "run_data/KVXArchive.h"

#include <filesystem>
#include <string>
#include <string_view>

class CV7RunData;
struct SaveHolds;

// What an experiment file carries besides the run data.
struct ExperimentTexts
{
    std::string m_strNotes;
    // A text form of the time recording started.
    std::string m_strRecordingStart = "Unknown";
    // True for data recorded by this program (the live document).
    bool m_bRawData = true;
    std::string m_strSecondNotes;
    // The version text of the program that wrote the file.
    std::string m_strBuildInformation;
    CCreationInfo m_CreationInfo;
    // The version of the file read; the current version for a new document.
    int m_nFileVersion = CKVXArchive::CURRENT_VERSION;
    // After loading: the message naming the element records left out of range; empty when none was.
    std::string m_strLeftOut;
};

// The recording-start text of files that store no creation time.
inline constexpr const char* kCreationTimeNotStored = "Not stored. See Windows file time stamp.";

// Reads a file into runData, which must be freshly made. On failure returns false with one message naming the
// file in error, leaves runData empty and texts unchanged. The caller raises the element-ID counter and
// appends its own remarks (conversion) to the notes.
bool LoadExperimentFile(const std::filesystem::path& path, CV7RunData& runData, ExperimentTexts& texts,
                        std::string& error);
// The same from bytes in memory; name stands for the file in messages.
bool LoadExperimentImage(std::string_view bytes, const std::string& name, CV7RunData& runData,
                         ExperimentTexts& texts, std::string& error);

// Writes the run data, or the part the subset selects (null or empty: all), crash-safely: a failure leaves
// any existing file untouched and returns false with the message in error. Saving drops the elements nothing
// refers to, as every save does. holds, when given, receives what the holds of the store's lock came to.
bool SaveExperimentFile(const std::filesystem::path& path, CV7RunData& runData, const ExperimentTexts& texts,
                        const CKVXSubsetFilter* subset, std::string& error, SaveHolds* holds = nullptr);
