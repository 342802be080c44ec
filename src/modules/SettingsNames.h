// The names of named settings: which names are acceptable as file names, how an entered name loses its
// extension, and the names found in a settings folder. Qt-free.
#pragma once

#include <string>
#include <vector>

// The message for a name that cannot name a file.
inline constexpr const char* kInvalidSettingsName = "The settings name must be a valid Windows file name.";

// Trimmed of white space at both ends, the name must be non-empty, not "." or "..", and free of control characters
// and of / \ : * ? " < > | (so that it names a file inside the settings folder and nowhere else).
bool IsValidSettingsName(const std::string& name);
std::string TrimSettingsName(const std::string& name);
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
