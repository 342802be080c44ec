// The names of named settings: which names are acceptable as file names, the one rule for a name the user types,
// how an entered name loses its extension, and the names found in a settings folder. Qt-free.
#pragma once

#include <string>
#include <vector>

// Trimmed of white space at both ends, the name must be non-empty, not "." or "..", and free of control characters
// and of / \ : * ? " < > | (so that it names a file inside the settings folder and nowhere else).
bool IsValidSettingsName(const std::string& name);
std::string TrimSettingsName(const std::string& name);

// Whether a profile statement can carry the text between its double quotes: printable ASCII without '"' (the
// profile scanner refuses any other byte in a string).
bool IsProfileText(const std::string& text);

// Where a typed name goes decides what it may hold. Every name is model text (Windows-1252); one that profiles
// carry (a rating scale's, a rating's stream, every text of a module) holds only profile text; a settings name also
// names a file in its settings folder.
struct NameRule
{
    bool inProfiles;
    bool namesFile;
};
inline constexpr NameRule kStimulatorSettingsName{false, true};
inline constexpr NameRule kRatingScaleName{true, true};
inline constexpr NameRule kProfileText{true, false};

// Why the name cannot be taken, for the user, starting with `subject` ("The settings name", "\"VAS Scale\""); empty
// when it can. `lossless` is false when the typed text held characters that model text cannot hold (they arrive
// as '?').
std::string NameRefusal(const std::string& name, bool lossless, NameRule rule, const std::string& subject);
// The name without its extension (the last "." of its last path component and what follows); at most 999
// characters are considered. A name typed for a new settings file or rating scale goes through it.
std::string RemoveSettingsExtension(const std::string& name);

// Mode 1: stimulator settings, one folder "<name>.cal" each in Settings/<type name>; mode 2: rating scales,
// "<name>.vas" files in VAS. The folder is made when missing.
std::string GetSettingsFolder(int mode, const std::string& typeName);
// The names in the mode's folder (each entry's name without the mode's extension, as model text), sorted; empty
// when the folder cannot be read. An entry whose name model text cannot hold (another script) is left out: no
// name the program keeps could open it.
std::vector<std::string> ListSettingsNames(int mode, const std::string& folder);
