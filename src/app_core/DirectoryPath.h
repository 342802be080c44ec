// Folder helpers shared by the whole program.
#pragma once

#include <string>

// Creates the missing folders of a path. A path not ending in a separator names a file: its folder is made.
// True when all folders exist afterwards (also for an empty path).
bool CreateDirectoryPath(const std::string& path);
