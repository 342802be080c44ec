// The one checked way in for files a user, a setting or a profile names. Every reader asks here before it opens
// such a file: a named pipe would block the open for as long as no writer comes, a device such as /dev/zero never
// ends, and a folder opens like an empty file. Qt-free; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform
{

// The bounds of the readers, one per kind of file.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 16u << 20; // stimulus definitions, calibrations, settings
inline constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;
inline constexpr std::uintmax_t kMaxSoundFileBytes = 8u << 20;
inline constexpr std::uintmax_t kMaxScaleFileBytes = 1u << 20;
inline constexpr std::uintmax_t kMaxFormFileBytes = 16u << 20;             // forms are a few items
inline constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t(4) << 30; // CSV waveforms, read as a stream
inline constexpr std::uintmax_t kNoSizeLimit = UINTMAX_MAX;                // experiment files, read in windows

inline constexpr const char* kNotARegularFile = "Not a regular file";

// Empty when path (links followed) is a regular file of at most maxBytes; else the reason, in the system's words
// ("No such file or directory", "Is a directory", "File too large") or kNotARegularFile.
std::string CheckRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

// Reads a whole file that passes CheckRegularFile. The file is opened without waiting and checked again once
// open, so one that was swapped for a pipe in between is refused too. False with the reason in error.
bool ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& bytes,
                     std::string& error);

// A name that stays inside the folder it is joined to: not empty, not "." or "..", no "/" or "\", no control
// character.
bool IsPlainFileName(std::string_view name);

} // namespace platform
