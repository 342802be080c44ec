#include "modules/VASBase.h"

#include "app_core/KivexApp.h"
#include "modules/SettingsNames.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>
#include <utility>

namespace
{
constexpr const char* kColorSection = "[COLOR_SETTINGS]";
constexpr std::string_view kScaleExtension = ".vas";

bool HasScaleExtension(std::string_view fileName)
{
    return fileName.size() >= kScaleExtension.size() &&
           std::equal(kScaleExtension.begin(), kScaleExtension.end(), fileName.end() - kScaleExtension.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::filesystem::path ScaleFolder() { return std::filesystem::path(KivexApp().GetInstallFolder()) / "VAS"; }

bool ScaleFileExists(const std::filesystem::path& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// Longest label or name kept; the rest of a longer line is skipped.
constexpr std::size_t kMaxLine = 999;

// Reads a ".vas" file line by line, never keeping more than kMaxLine characters of a line.
class LineReader
{
public:
    explicit LineReader(std::istream& in) : m_in(in) {}

    // The next line without its line end (LF or CRLF); false at the end of the file.
    bool Next(std::string& line)
    {
        line.clear();
        char c;
        bool any = false;
        while (m_in.get(c))
        {
            any = true;
            if (c == '\n')
                break;
            if (line.size() < kMaxLine + 1) // one extra to see a trailing CR of a full-length line
                line += c;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLine)
            line.resize(kMaxLine);
        return any;
    }

    // The next line that holds more than blanks, with its leading blanks removed.
    bool NextNonBlank(std::string& line)
    {
        while (Next(line))
        {
            const std::size_t first = line.find_first_not_of(" \t\v\f");
            if (first != std::string::npos)
            {
                line.erase(0, first);
                return true;
            }
        }
        return false;
    }

private:
    std::istream& m_in;
};

// A label that reads as the colour section's line would end the marks. Such a label, and the section's text
// followed by blanks, is written with one more blank and read back without it; older readers show that blank.
// Leading blanks count too: the reader takes them off every label.
bool IsSectionWithBlanks(const std::string& label)
{
    const std::string_view section(kColorSection);
    const std::size_t first = label.find_first_not_of(" \t\v\f");
    return first != std::string::npos && label.compare(first, section.size(), section) == 0 &&
           label.find_first_not_of(' ', first + section.size()) == std::string::npos;
}

std::string EscapedLabel(const std::string& label)
{
    if (label.empty())
        return " ";
    return IsSectionWithBlanks(label) ? label + ' ' : label;
}

std::string UnescapedLabel(std::string line)
{
    if (line.size() > std::string_view(kColorSection).size() && IsSectionWithBlanks(line))
        line.pop_back();
    return line;
}

const char* SkipBlanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
        ++p;
    return p;
}

// "rating side": the rating as a single-precision number, as the format has always been read; false for a
// malformed line or a rating off the scale.
bool ParseRatingLine(const std::string& line, CVASItem& item)
{
    const char* p = line.data();
    const char* end = p + line.size();
    p = SkipBlanks(p, end);
    if (p < end && *p == '+')
        ++p;
    float rating = 0.0f;
    auto r = std::from_chars(p, end, rating);
    // The scale runs from 0 to 100; any other rating (NaN included) would put its mark anywhere on the screen.
    if (r.ec != std::errc() || !(rating >= 0.0f && rating <= 100.0f))
        return false;
    p = SkipBlanks(r.ptr, end);
    if (p < end && *p == '+')
        ++p;
    int side = 0;
    if (std::from_chars(p, end, side).ec != std::errc())
        return false;
    item.rating = rating;
    item.side = side;
    return true;
}

// Up to three colours after the colour section's line; each that is read replaces its default.
void ReadColors(LineReader& reader, CVASColors& colors)
{
    COLORREF* targets[] = {&colors.thermometer, &colors.background, &colors.text};
    int next = 0;
    std::string line;
    while (next < 3 && reader.NextNonBlank(line))
    {
        const char* p = line.data();
        const char* end = p + line.size();
        while (next < 3 && p < end)
        {
            COLORREF value = 0;
            const auto r = std::from_chars(p, end, value);
            if (r.ec != std::errc())
                return;
            *targets[next++] = value;
            p = SkipBlanks(r.ptr, end);
        }
    }
}
} // namespace

CVASBase::~CVASBase() = default;

int CVASBase::GetPromptCount() const
{
    return GetModuleType() == ModuleType::MultiButtonSample ? GetListCount(m_strPrompts) : 1;
}

bool CVASBase::HasMatchingLists() const
{
    if (GetModuleType() != ModuleType::MultiButtonSample)
        KVX_INTERNAL_ERROR();
    const int prompts = GetListCount(m_strPrompts);
    return prompts == GetListCount(m_strStreamNames) && prompts == GetListCount(m_strColors);
}

std::vector<std::string> CVASBase::QuotedLists() const
{
    return {Quoted(m_strScaleNames), Quoted(m_strPrompts), Quoted(m_strColors), Quoted(m_strStreamNames),
            Quoted(GetSoundList())};
}

bool CVASBase::UsesBlankScreen() const { return KivexApp().GetSettingInt("VAS", "Use Blank Screen", 1) != 0; }

void CVASBase::Start(double startTime, HWND owner)
{
    CModuleBase::Start(startTime, owner);
    m_nScaleIndex = 0;
    ShowRatingPopup();
    if (!UsesBlankScreen() && GetModuleHost())
        GetModuleHost()->HideBlankScreen();
}

void CVASBase::ShowRatingPopup()
{
    if (m_pRatingWindow)
    {
        KVX_INTERNAL_ERROR();
        m_pRatingWindow.reset();
    }
    // The runner plays the first scale's sound as it starts the module.
    if (m_nScaleIndex > 0)
    {
        SetSound(GetSoundName(m_nScaleIndex));
        PlaySoundOnce();
    }
    // A missing file shows the subject a scale without marks in the default colours; the experimenter is told.
    const std::string scale = GetScaleName(m_nScaleIndex);
    if (!LoadVASFile(scale, m_marks, m_colors))
        if (IKivexAppUi* ui = KivexApp().GetUi())
            ui->ShowStatusLineText("Unable to read the rating scale " +
                                   platform::PathToText(GetVASPath(scale).string()) +
                                   ": the subject sees a scale without marks.");
    if (IModuleHost* host = GetModuleHost())
        m_pRatingWindow = host->OpenRatingWindow(*this);
}

void CVASBase::OnRatingDone(bool continueWithNext)
{
    if (UsesBlankScreen() && GetModuleHost())
        GetModuleHost()->ShowBlankScreen(GetOwner());
    if (!m_pRatingWindow)
        return;
    m_pRatingWindow.reset();
    ++m_nScaleIndex;
    const ModuleType type = GetModuleType();
    if (continueWithNext && type == ModuleType::ButtonSample && m_nScaleIndex < GetScaleCount())
    {
        ShowRatingPopup();
        return;
    }
    // Timed modules, and every AutoSample, end when the runner moves on.
    if ((type == ModuleType::ButtonSample || type == ModuleType::MultiButtonSample) && m_dDuration == 0.0)
        platform::PostMessage(GetOwner(), WM_NEXT_MODULE);
}

void CVASBase::ApplyChosenColor(COLORREF color)
{
    const std::string value = std::to_string(static_cast<int>(color));
    m_strColors = GetModuleType() == ModuleType::AutoSample ? value : ReplaceLastListItem(m_strColors, value);
}

void CVASBase::PrepareForPreview(const std::vector<CVASItem>& marks, const CVASColors& colors)
{
    m_nScaleIndex = 0;
    m_marks = marks;
    m_strScaleNames.clear();
    m_dDuration = 0.0;
    m_strPrompts = "The Prompt Will Appear Here.";
    m_colors = colors;
}

void CVASBase::Preview(const std::vector<CVASItem>& marks, const CVASColors& colors)
{
    PrepareForPreview(marks, colors);
    IModuleHost* host = GetModuleHost();
    const double rating = host ? host->RunRatingPreview(*this) : -1.0;
    KivexMessageBox(platform::FormatC("The rating was %.1f", rating), MB_OK | MB_ICONINFORMATION);
}

// ---- ".vas" files
// -----------------------------------------------------------------------------------------------

bool CVASBase::IsScaleName(const std::string& name)
{
    return name.empty() || platform::IsPlainFileName(name + std::string(kScaleExtension));
}

std::filesystem::path CVASBase::GetVASPath(const std::string& name)
{
    if (!IsScaleName(name))
        return {};
    const std::filesystem::path folder = ScaleFolder();
    const std::string stem = platform::TextToPath(name);
    const std::filesystem::path exact = folder / (stem + std::string(kScaleExtension));
    if (ScaleFileExists(exact))
        return exact;
    // Files copied from a system that ignores case may end in ".VAS"; the list shows them by the same rule.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string entry = it->path().filename().string();
        if (HasScaleExtension(entry) && entry.compare(0, entry.size() - kScaleExtension.size(), stem) == 0 &&
            entry.size() == stem.size() + kScaleExtension.size())
            return it->path();
    }
    return exact;
}

std::string CVASBase::FindScaleName(const std::string& name)
{
    if (ScaleFileExists(GetVASPath(name)))
        return name;
    const std::string stripped = RemoveSettingsExtension(name);
    return stripped != name && ScaleFileExists(GetVASPath(stripped)) ? stripped : name;
}

bool CVASBase::LoadVASFile(const std::string& name, std::vector<CVASItem>& marks, CVASColors& colors)
{
    marks.clear();
    colors = CVASColors();
    const std::filesystem::path path = GetVASPath(FindScaleName(name));
    std::string bytes;
    std::string error;
    if (path.empty() || !platform::ReadRegularFile(path, platform::kMaxScaleFileBytes, bytes, error))
        return false;
    std::istringstream file(std::move(bytes));
    LineReader reader(file);
    std::string line;
    std::string ratingLine;
    // Blank lines between items are skipped. A line of blanks is a mark with an empty label (the save writes one
    // blank for it) only when a rating line comes next; otherwise it was a blank line too.
    bool blankLabel = false;
    while (reader.Next(line))
    {
        const std::size_t first = line.find_first_not_of(" \t\v\f");
        if (first == std::string::npos)
        {
            blankLabel = blankLabel || !line.empty();
            continue;
        }
        line.erase(0, first);
        if (std::exchange(blankLabel, false))
        {
            CVASItem item("");
            if (ParseRatingLine(line, item))
            {
                marks.push_back(item);
                continue;
            }
        }
        if (line == kColorSection)
        {
            ReadColors(reader, colors);
            break;
        }
        CVASItem item(UnescapedLabel(line));
        if (!reader.NextNonBlank(ratingLine) || !ParseRatingLine(ratingLine, item))
            break;
        marks.push_back(item);
    }
    return true;
}

bool CVASBase::SaveVASFile(const std::string& fileName, const std::vector<CVASItem>& marks, const CVASColors& colors,
                           std::string* refusal)
{
    for (const CVASItem& mark : marks)
    {
        const bool control = std::any_of(mark.label.begin(), mark.label.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 32 || byte == 127;
        });
        if (control || mark.label.size() > kMaxLine)
        {
            if (refusal)
                *refusal = control ? "a label holds a line break or another control character"
                                   : "a label is longer than " + std::to_string(kMaxLine) + " characters";
            return false;
        }
    }
    // Lines end with CR LF, as the files have always been written. An empty label is written as one blank, so
    // that it reads back as an empty label instead of vanishing as a blank line.
    std::string text;
    for (const CVASItem& mark : marks)
    {
        text += EscapedLabel(mark.label);
        text += "\r\n";
        text += platform::FormatC("%f %d\r\n", mark.rating, mark.side);
    }
    text += kColorSection;
    text += "\r\n";
    text += platform::FormatC("%u\r\n%u\r\n%u\r\n", colors.thermometer, colors.background, colors.text);
    const std::filesystem::path folder = ScaleFolder();
    std::error_code error;
    if (!platform::IsPlainFileName(fileName) || !std::filesystem::is_directory(folder, error))
        return false;
    return platform::WriteFileAtomically(folder / fileName, text);
}
