#include "platform/qt/QtStrings.h"

#include "platform/Text.h"

#include <QFile>

namespace platform
{

QString ToQString(const std::string& text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

std::string FromQString(const QString& text, bool* lossless) { return Utf8ToCp1252(text.toStdString(), lossless); }

QString ToQPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string FromQPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string FromQPath(const QString& path, const std::string& proposed)
{
    return !proposed.empty() && path == ToQPath(proposed) ? proposed : FromQPath(path);
}

} // namespace platform
