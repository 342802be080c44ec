#include "platform/qt/QtStrings.h"

#include "platform/Text.h"

namespace platform
{

QString ToQString(const std::string& text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

std::string FromQString(const QString& text, bool* lossless) { return Utf8ToCp1252(text.toStdString(), lossless); }

} // namespace platform
