/*
 * Decides whether a text may become a tool's name and returns the message of the first broken
 * rule. CheckToolNameText looks at the text alone; CheckNewToolName runs it first and then adds
 * reserved names, numbered endings and names already in the list. Neither trims, so callers pass
 * the name through TrimToolName beforehand.
 */
#include "shell/prefs/ToolNames.h"

#include "res/PreferencesResource.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace
{
constexpr std::size_t kMaxToolName = 150;
constexpr std::string_view kForbidden = "\\/:*?\"'<>|";
constexpr std::string_view kBlanks = " \t";

bool IsControlOrUnassigned(unsigned char c)
{
    // Windows-1252 leaves five bytes of its upper half unassigned.
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool IsReserved(const std::string& name)
{
    const std::string lower = Lower(name);
    if (lower == "ni usb stimulator")
        return true;
    constexpr std::string_view prefix = "discriminator ";
    // The size test demands at least one character after the prefix; without it all_of would
    // accept an empty rest. "Discriminator 12" is reserved, "Discriminator 2b" is not.
    if (lower.size() <= prefix.size() || lower.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(lower.begin() + prefix.size(), lower.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A discriminator's filter windows keep their settings under "<tool key>_<n>": a tool named "<name>_<n>" would
// share them with the filter window of a tool named "<name>" that held its menu place in another run.
bool EndsLikeAFilterSection(const std::string& name)
{
    // Only the part after the last underscore counts: "Probe_1_2" and "Probe_7" match, "Probe_7a"
    // does not, and neither does "Probe_", where no digit follows.
    const std::size_t underscore = name.find_last_of('_');
    return underscore != std::string::npos && underscore + 1 < name.size() &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, name.end(),
                       [](unsigned char c) { return std::isdigit(c); });
}
} // namespace

std::string TrimToolName(const std::string& name)
{
    const std::size_t first = name.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    // The last position is inclusive, hence the + 1: for two blanks, "ab" and a blank, first is 2,
    // last is 3 and the length is 2.
    return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

const char* CheckToolNameText(const std::string& name, bool representable)
{
    if (name.empty())
        return IDS_TOOL_NAME_EMPTY;
    if (name.size() > kMaxToolName)
        return IDS_TOOL_NAME_TOO_LONG;
    if (!representable || std::any_of(name.begin(), name.end(), [](char c) { return IsControlOrUnassigned(c); }))
        return IDS_TOOL_NAME_CHARACTERS;
    if (name.find_first_of(kForbidden) != std::string::npos)
        return IDS_TOOL_NAME_FORBIDDEN;
    return nullptr;
}

const char* CheckNewToolName(const std::string& name, const std::vector<CToolIdentity>& tools, bool representable)
{
    if (const char* problem = CheckToolNameText(name, representable))
        return problem;
    if (IsReserved(name))
        return IDS_TOOL_NAME_RESERVED;
    if (EndsLikeAFilterSection(name))
        return IDS_TOOL_NAME_NUMBERED;
    // Both sides are lowered for the comparison only; the stored names keep their capitals.
    const std::string lower = Lower(name);
    const bool taken = std::any_of(tools.begin(), tools.end(),
                                   [&lower](const CToolIdentity& tool) { return Lower(tool.m_strName) == lower; });
    return taken ? IDS_TOOL_NAME_TAKEN : nullptr;
}
