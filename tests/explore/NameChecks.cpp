#include "NameChecks.h"

#include <QString>

#include <algorithm>

std::string GarbledText(const QString& text)
{
    if (text.contains(QChar::ReplacementCharacter))
        return "a character that could not be converted";
    // The first byte of a two-byte UTF-8 sequence read as Windows-1252: Latin letters start with C3, Cyrillic
    // ones with D0 or D1. None of them is in a name or text the exploration gives.
    for (const QChar lead : {QChar(0xC3), QChar(0xD0), QChar(0xD1)})
        if (text.contains(lead))
            return std::string("UTF-8 read as Windows-1252 (") + QString(lead).toStdString() + ")";
    const QString folder = QString::fromUtf8(kExplorationFolder);
    if (text.contains(folder.left(7)) && !text.contains(folder))
        return "the folder's name cut short";
    return {};
}

std::string GarbledPath(const std::string& path)
{
    const QString decoded = QString::fromUtf8(path);
    if (decoded.toUtf8().toStdString() != path)
        return "not UTF-8";
    return GarbledText(decoded);
}

std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.insert(entry.path().string());
    return files;
}

std::vector<std::string> StrayFiles(const std::filesystem::path& root, const std::filesystem::path& documents,
                                    const std::set<std::string>& before, const std::set<std::string>& given)
{
    std::vector<std::string> stray;
    const std::filesystem::path inside = root / kExplorationFolder;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
    {
        const std::filesystem::path& path = entry->path();
        const auto [end, unused] = std::mismatch(inside.begin(), inside.end(), path.begin(), path.end());
        if (end != inside.end())
        {
            if (!entry->is_directory())
                stray.push_back(path.string() + ": outside " + inside.string());
        }
        else if (const std::string why = GarbledPath(path.filename().string()); !why.empty())
            stray.push_back(path.string() + ": " + why);
    }
    // The program derives names from the ones given: a profile loaded from another file is saved as ".prf", a
    // converted file as "name_est.kvx". Their stems begin with a given name's stem.
    std::set<std::string> known = before;
    known.insert(given.begin(), given.end());
    const auto derived = [&known](const std::filesystem::path& file) {
        const std::string stem = file.stem().string();
        return std::any_of(known.begin(), known.end(), [&stem](const std::string& name) {
            return stem.starts_with(std::filesystem::path(name).stem().string());
        });
    };
    for (const std::string& file : FilesIn(documents))
        if (!derived(file))
            stray.push_back(file + ": a name the exploration did not give");
    return stray;
}
