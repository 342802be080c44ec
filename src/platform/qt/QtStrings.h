// The conversions between model text (Windows-1252 bytes), file paths (the system's own bytes, UTF-8 file
// names) and user-interface text.
#pragma once

#include <QString>
#include <string>

namespace platform
{

QString ToQString(const std::string& text);
std::string FromQString(const QString& text, bool* lossless = nullptr);

// A path goes from a dialog to the open call as the system spells it: never through Windows-1252, where any
// other letter would become '?' and two names could meet in one file.
QString ToQPath(const std::string& path);
std::string FromQPath(const QString& path);
// A path chosen in a dialog that proposed a path the system gave: the proposal itself when chosen, with its own
// bytes. A name that is not UTF-8 reaches Qt with replacement characters, and would otherwise come back as another
// file's name.
std::string FromQPath(const QString& path, const std::string& proposed);

} // namespace platform
