// The one conversion between model text (Windows-1252 bytes) and user-interface text.
#pragma once

#include <QString>
#include <string>

namespace platform
{

QString ToQString(const std::string& text);
std::string FromQString(const QString& text, bool* lossless = nullptr);

} // namespace platform
