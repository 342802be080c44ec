// Where the program keeps its data, and what it knows of itself.
#pragma once

#include <filesystem>
#include <string>

namespace platform
{

// $KIVEX_HOME, else ~/Kivex. No trailing separator.
std::filesystem::path GetInstallFolder();

// Creates the install folder with "Data", "Data/Temp", "Log" and "Settings". False when one cannot be made.
bool CreateInstallFolders();

// Makes the folder and those above it. Empty when the folder is there; else the user's message naming it, with
// the system's reason (a plain file in its place, a name too long, no permission).
std::string MakeFolder(const std::filesystem::path& folder);
// The folder a file dialog opens in: made when missing. When it cannot be made the user is told why, and the
// dialog opens in the folder above it, so that the user may still choose a file elsewhere.
std::string FolderToChooseIn(const std::string& folder);

// Empty when the program can write in each of the install folder's folders; else the user's message naming the
// first one it cannot write in, with the system's reason.
std::string InstallFolderProblem();

// The running executable's full path (empty when unknown).
std::filesystem::path GetExecutablePath();

// What an installer would tell of the installed program. Without an installer the running build stands in:
// its version and build date, installed in the install folder. An empty field is unknown.
struct InstalledProduct
{
    std::string productCode;
    std::string installedProductName; // "Kivex 8"
    std::string installDate;          // "YYYYMMDD"
    std::string installLocation;
    std::string versionString;
    std::string urlInfoAbout;
};
InstalledProduct GetInstalledProduct();

// The product as the build describes it.
std::string GetProductName();    // "Kivex 8"
std::string GetProductVersion(); // the project version, e.g. "8.0.0"
std::string GetBuildDate();      // "YYYYMMDD"

} // namespace platform
