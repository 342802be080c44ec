// What the exploration checks about the names it gives: the program keeps a name outside ASCII as given, in the
// files it writes and in the messages that name them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The folder every file of the exploration lives in: home, settings, runtime folder and documents.
inline const char* const kExplorationFolder = "Daten Müll Боль";

class QString;

// Why a text shows a name other than the one given: UTF-8 read as Windows-1252 ("MÃ¼ll", "Ð‘Ð¾Ð»ÑŒ"), a
// character that could not be converted, or the exploration's folder cut short ("Daten Müll ????"). Empty when
// none of them shows.
std::string GarbledText(const QString& text);
// The same of a path's bytes, which must be UTF-8.
std::string GarbledPath(const std::string& path);

// The files under root that lie outside root/kExplorationFolder, the paths under it whose names are garbled, and
// the files of the documents' folder whose names neither are nor derive from one among before or given (full
// paths).
std::vector<std::string> StrayFiles(const std::filesystem::path& root, const std::filesystem::path& documents,
                                    const std::set<std::string>& before, const std::set<std::string>& given);

// The files of a folder, as full paths.
std::set<std::string> FilesIn(const std::filesystem::path& folder);
