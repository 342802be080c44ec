/*
 * Checks typed names, finds the folder for each mode and lists the names in it. NameRefusal joins
 * the single checks into one answer for the user, following the NameRule it is given.
 * GetSettingsFolder supplies the path that ListSettingsNames reads; modes other than 1 and 2 must
 * be kept out before listing, because the listing treats every mode but 1 as rating scales.
 */
#include "modules/SettingsNames.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string TrimSettingsName(const std::string& name)
{
    // The unsigned parameter matters: std::isspace is undefined for negative values, which
    // accented letters can have as plain char.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(name.begin(), name.end(), blank);
    // The backward search stops at begin, so a name of blanks alone gives an empty string instead
    // of crossing over. "  Pain " becomes "Pain".
    auto end = std::find_if_not(name.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    return std::string(begin, end);
}

bool IsValidSettingsName(const std::string& name)
{
    const std::string trimmed = TrimSettingsName(name);
    if (trimmed.empty() || trimmed == "." || trimmed == "..")
        return false;
    return std::none_of(trimmed.begin(), trimmed.end(), [](char c) {
        // Without the cast, bytes from 128 up could be negative and count as control characters;
        // accented letters are allowed here.
        return static_cast<unsigned char>(c) < 32 || c == 127 ||
               std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    });
}

bool IsProfileText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 126 && c != '"';
    });
}

std::string NameRefusal(const std::string& name, bool lossless, NameRule rule, const std::string& subject)
{
    // Tested first because it is the narrower rule: a lossy name meant for profiles gets this
    // message, not the Windows-1252 one.
    if (rule.inProfiles && !(lossless && IsProfileText(name)))
        return subject + " is written into profiles, which hold only plain letters (A-Z and a-z, no accented letters "
                         "such as \xE4 or \xFC and no other scripts), digits, blanks and signs other than double "
                         "quotes.";
    if (!lossless)
        return subject + " can hold only characters of Western European languages (Windows-1252).";
    if (rule.namesFile && !IsValidSettingsName(name))
        return subject + " must be a valid Windows file name.";
    return {};
}

std::string RemoveSettingsExtension(const std::string& name)
{
    std::string text = name.substr(0, 999);
    const std::size_t dot = text.rfind('.');
    const std::size_t component = text.find_last_of("\\/");
    // Only a dot after the last separator starts an extension: "Pain.v2.vas" becomes "Pain.v2",
    // while "a.b/Pain" stays whole.
    if (dot != std::string::npos && (component == std::string::npos || dot > component))
        text.erase(dot);
    return text;
}

std::string GetSettingsFolder(int mode, const std::string& typeName)
{
    const std::string install = KivexApp().GetInstallFolder();
    std::string folder;
    if (mode == 1)
        folder = install + "/Settings/" + typeName;
    else if (mode == 2)
        folder = install + "/VAS";
    else
    {
        KVX_INTERNAL_ERROR();
        return {};
    }
    std::error_code error;
    // A failure is not reported here; the path is returned all the same, and listing a folder that
    // cannot be read gives no names.
    fs::create_directories(folder, error);
    return folder;
}

std::vector<std::string> ListSettingsNames(int mode, const std::string& folder)
{
    std::vector<std::string> names;
    const std::string extension = mode == 1 ? ".cal" : ".vas";
    std::error_code error;
    // The error-code forms do not throw; an error in opening or advancing ends the loop with the
    // names gathered so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const bool wanted = mode == 1 ? it->is_directory(error) : it->is_regular_file(error);
        const std::string entry = it->path().filename().string();
        // An entry no longer than the extension would leave an empty name, and a shorter one would
        // make the subtraction below wrap.
        if (!wanted || entry.size() <= extension.size())
            continue;
        const std::string tail = entry.substr(entry.size() - extension.size());
        // Only the entry's side is lowered, so the extensions above must stay in lower case.
        // "Pain.VAS" is listed as "Pain".
        if (!std::equal(tail.begin(), tail.end(), extension.begin(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            continue;
        // A rating scale's name is its file's name without ".vas", dots and all, so that the name listed opens
        // the file listed. A name is model text: one that text cannot hold would name another file.
        bool lossless = true;
        std::string name = platform::Utf8ToCp1252(entry.substr(0, entry.size() - extension.size()), &lossless);
        if (lossless)
            names.push_back(std::move(name));
    }
    // Byte order puts capitals first: "Zoom" comes before "ache".
    std::sort(names.begin(), names.end());
    return names;
}
