// Model text helpers: Windows-1252 <-> UTF-8, and numbers written and read with '.' whatever the user's
// locale.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{

std::string Cp1252ToUtf8(std::string_view text);
// Characters Windows-1252 cannot hold become '?'; *lossless (when given) says whether any did.
std::string Utf8ToCp1252(std::string_view text, bool* lossless = nullptr);
// File paths are the system's bytes (UTF-8 file names); model text is Windows-1252. A path shown in a message or
// title, or written into a stored text, becomes model text; a file name read from model text becomes a path.
// A path's characters that Windows-1252 has no byte for ("Боль") are kept in its text, so that the text shows the
// path as it is spelled (ToQString) and turns back into the same path; Utf8ToCp1252 alone would make them '?'.
std::string PathToText(std::string_view path);
inline std::string TextToPath(std::string_view name) { return Cp1252ToUtf8(name); }

// printf-style formatting under the C locale, for numbers that go into files, settings and scripts.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strftime under the C locale (English day and month names whatever the user's locale).
std::string FormatTimeC(const char* format, const std::tm& time);

// "%d"-style reading: leading blanks skipped, stops at the first character that is not part of the number.
// Empty when the text does not start with a number.
std::optional<int> ScanInt(std::string_view text);
// "%f"-style reading into a double, accepting '.' or ',' as the decimal separator. Empty when the text does
// not start with a finite number ("nan", "inf" and numbers beyond the double range are none).
std::optional<double> ScanDouble(std::string_view text);

} // namespace platform
