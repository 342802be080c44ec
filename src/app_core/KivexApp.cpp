#include "app_core/KivexApp.h"

#include "app_core/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/InstallFolder.h"
#include "platform/InternalError.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace
{
std::atomic<CKivexApp*> g_pCurrentApp{nullptr};

// The longest value a one-line file gives back; the rest of a longer line is not read.
constexpr std::size_t kLineFileChars = 1000;

// Turns a one-line-file section and key into a path; '\' separators of settings written on Windows become
// '/'.
std::string LineFilePath(const std::string& section, const std::string& key)
{
    std::string path = section + key;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

double ReadSinglePrecision(const std::string& text, double def)
{
    if (text.empty())
        return def;
    const std::optional<double> value = platform::ScanDouble(text);
    // A number beyond the single-precision range is not a value either.
    const float single = value ? static_cast<float>(*value) : 0.0f;
    return value && std::isfinite(single) ? static_cast<double>(single) : def;
}
} // namespace

class CKivexApp::MessageTarget : public platform::IMessageTarget
{
public:
    explicit MessageTarget(CKivexApp& app) : m_app(app) {}
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KIVEX_STATUS)
            m_app.OnStatusMessage(wParam, lParam);
        return 0;
    }

private:
    CKivexApp& m_app;
};

CKivexApp::CKivexApp(std::filesystem::path registryFile)
    : m_registry(std::move(registryFile)), m_dTimeOrigin(std::numeric_limits<double>::quiet_NaN()),
      m_pMessageTarget(std::make_unique<MessageTarget>(*this))
{
    m_strFormFolder = GetInstallFolder() + "/FRM";
    m_hAppWindow = platform::RegisterWindow(m_pMessageTarget.get());
    g_pCurrentApp = this;
    // The platform's reports join the application's own; KivexApp() outlives every application object.
    platform::SetInternalErrorReport([](const char* file, int line) { KivexApp().LogAssertion(file, line); });
}

CKivexApp::~CKivexApp()
{
    platform::UnregisterWindow(m_hAppWindow);
    CloseErrorLog();
    CKivexApp* self = this;
    g_pCurrentApp.compare_exchange_strong(self, nullptr);
}

CKivexApp& KivexApp()
{
    if (CKivexApp* app = g_pCurrentApp.load())
        return *app;
    static CKivexApp fallback;
    return fallback;
}

// ---- Settings ---------------------------------------------------------------------------------------------

bool CKivexApp::IsLineFileSection(const std::string& section)
{
    return !section.empty() && (section.back() == '\\' || section.back() == '/');
}

int CKivexApp::GetSettingInt(const std::string& section, const std::string& key, int def, CSettingsFile* file)
{
    if (file)
    {
        const std::string text = file->GetValue(section, key);
        return text.empty() ? def : platform::ScanInt(text).value_or(def);
    }
    if (IsLineFileSection(section))
    {
        std::string line;
        if (!ReadLineFile(section, key, line))
            return def;
        return platform::ScanInt(line).value_or(def);
    }
    const std::optional<std::uint32_t> value = m_registry.GetDword(section, key);
    return value ? static_cast<int>(*value) : def;
}

int CKivexApp::GetSettingCount(const std::string& section, const std::string& key, int maximum, CSettingsFile* file)
{
    const int count = GetSettingInt(section, key, 0, file);
    if (count >= 0 && count <= maximum)
        return count;
    WriteErrorLog(platform::FormatC("Setting %s %s = %d is not a count from 0 to %d: ignored.\n", section.c_str(),
                                    key.c_str(), count, maximum));
    return 0;
}

int CKivexApp::GetSettingInt(const std::string& section, const std::string& key, int def, SettingRange range,
                             CSettingsFile* file)
{
    return static_cast<int>(WithinRange(section, key, GetSettingInt(section, key, def, file), def, range));
}

double CKivexApp::GetSettingDouble(const std::string& section, const std::string& key, double def,
                                   SettingRange range, CSettingsFile* file)
{
    const double value = GetSettingDouble(section, key, std::nan(""), file);
    // Missing, it reads as def; text that is no number (an infinity, "nan", beyond single precision) is outside
    // every range.
    if (std::isnan(value) && GetSettingString(section, key, "", file).empty())
        return def;
    return WithinRange(section, key, value, def, range);
}

double CKivexApp::WithinRange(const std::string& section, const std::string& key, double value, double def,
                              SettingRange range)
{
    if (value >= range.minimum && value <= range.maximum)
        return value;
    WriteErrorLog(platform::FormatC("Setting %s %s = %g is not from %g to %g: read as %g.\n", section.c_str(),
                                    key.c_str(), value, range.minimum, range.maximum, def));
    return def;
}

bool CKivexApp::WriteSettingInt(const std::string& section, const std::string& key, int value, CSettingsFile* file)
{
    if (file)
    {
        file->SetValue(section, key, platform::FormatC("%d", value));
        return true;
    }
    if (IsLineFileSection(section))
        return WriteLineFile(section, key, platform::FormatC("%d", value)) > 0;
    return m_registry.SetDword(section, key, static_cast<std::uint32_t>(value));
}

double CKivexApp::GetSettingDouble(const std::string& section, const std::string& key, double def, CSettingsFile* file)
{
    if (file)
        return ReadSinglePrecision(file->GetValue(section, key), def);
    const std::string text = GetSettingString(section, key, platform::FormatC("%f", def), nullptr);
    return ReadSinglePrecision(text, def);
}

bool CKivexApp::WriteSettingDouble(const std::string& section, const std::string& key, double value,
                                   CSettingsFile* file)
{
    return WriteSettingString(section, key, platform::FormatC("%f", value), file);
}

std::string CKivexApp::GetSettingString(const std::string& section, const std::string& key, const std::string& def,
                                        CSettingsFile* file)
{
    if (file)
    {
        std::string text = file->GetValue(section, key);
        return text.empty() ? def : text;
    }
    if (IsLineFileSection(section))
    {
        std::string line;
        return ReadLineFile(section, key, line) ? line : def;
    }
    return m_registry.GetString(section, key).value_or(def);
}

bool CKivexApp::WriteSettingString(const std::string& section, const std::string& key, const std::string& value,
                                   CSettingsFile* file)
{
    if (file)
    {
        file->SetValue(section, key, value);
        return true;
    }
    if (IsLineFileSection(section))
        return WriteLineFile(section, key, value) > 0;
    return m_registry.SetString(section, key, value);
}

bool CKivexApp::ReadLineFile(const std::string& section, const std::string& key, std::string& value)
{
    std::string bytes;
    std::string error;
    if (!platform::ReadRegularFile(LineFilePath(section, key), platform::kMaxSettingsFileBytes, bytes, error))
        return false;
    std::string line = bytes.substr(0, std::min(bytes.find('\n'), kLineFileChars));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return false;
    value = line;
    return true;
}

int CKivexApp::WriteLineFile(const std::string& section, const std::string& key, const std::string& text)
{
    // Replaced in one step, so a crash never leaves a half-written setting; the folder is not created. A text that
    // would not read back as it is (a line break would end it, a longer line be cut) is not written.
    if (text.find_first_of("\r\n") != std::string::npos || text.size() > kLineFileChars)
        return 0;
    if (!platform::WriteFileAtomically(LineFilePath(section, key), text + "\n"))
        return 0;
    return static_cast<int>(text.size() + 1);
}

// ---- Time bases -------------------------------------------------------------------------------------------

double CKivexApp::GetAbsoluteTime() const
{
    const std::int64_t counter = platform::QueryPerformanceCounter();
    return static_cast<double>(counter) / static_cast<double>(platform::kCounterFrequency);
}

double CKivexApp::GetExperimentTime() const
{
    const double now = GetAbsoluteTime();
    const double origin = m_dTimeOrigin.load();
    return std::isnan(origin) ? now : now - origin;
}

void CKivexApp::SetTimeOrigin(double origin) { m_dTimeOrigin = origin; }

void CKivexApp::ClearTimeOrigin() { m_dTimeOrigin = std::numeric_limits<double>::quiet_NaN(); }

std::string CKivexApp::GetLocalTimeString()
{
    // The system's own conversion knows when daylight-saving time applies, also for dates in the other
    // season.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The long date and time form, "Wednesday, December 16, 2026 05:10:53", in English so that logs sent to
    // support read the same everywhere.
    return platform::FormatTimeC("%A, %B %-d, %Y %H:%M:%S", local);
}

// ---- Event marks and sound cues ---------------------------------------------------------------------------

void CKivexApp::SetEventMarkStore(EventMarkStore store)
{
    std::lock_guard lock(m_hookMutex);
    m_fnEventMarkStore = std::move(store);
}

bool CKivexApp::AddEventMark(const std::string& markText)
{
    const double time = GetExperimentTime();
    EventMarkStore store;
    {
        std::lock_guard lock(m_hookMutex);
        store = m_fnEventMarkStore;
    }
    if (!store || !store(markText, time))
        return false;
    PlaySoundCue("niceding.wav");
    return true;
}

void CKivexApp::SetSoundCuePlayer(SoundCuePlayer player)
{
    std::lock_guard lock(m_hookMutex);
    m_fnSoundCuePlayer = std::move(player);
}

void CKivexApp::PlaySoundCue(const std::string& fileName)
{
    SoundCuePlayer player;
    {
        std::lock_guard lock(m_hookMutex);
        player = m_fnSoundCuePlayer;
    }
    if (player)
        player(fileName);
}

// ---- Folders ----------------------------------------------------------------------------------------------

std::string CKivexApp::GetInstallFolder() const { return platform::GetInstallFolder().string(); }

std::string CKivexApp::GetInstalledProductCode() { return platform::GetInstalledProduct().productCode; }

std::string CKivexApp::GetExeFolder() const
{
    const std::filesystem::path exe = platform::GetExecutablePath();
    if (exe.empty() || !exe.has_parent_path())
    {
        KVX_INTERNAL_ERROR();
        return std::string();
    }
    return exe.parent_path().string();
}

std::string CKivexApp::GetFormFolder() const
{
    std::lock_guard lock(m_folderMutex);
    return m_strFormFolder;
}

void CKivexApp::SetFormFolder(const std::string& folder)
{
    std::lock_guard lock(m_folderMutex);
    m_strFormFolder = folder;
}

std::string CKivexApp::GetLastDataFolder() { return GetSettingString("KVX", "LastKVXDir", GetInstallFolder() + "/"); }

void CKivexApp::SetLastDataFolder(const std::string& folder) { WriteSettingString("KVX", "LastKVXDir", folder); }

// ---- Status box -------------------------------------------------------------------------------------------

void CKivexApp::ShowStatusMessage(const std::string& text, int x, int y)
{
    {
        std::lock_guard lock(m_statusMutex);
        m_strStatusText = text;
        m_nStatusX = x;
        m_nStatusY = y;
    }
    platform::PostMessage(m_hAppWindow, WM_KIVEX_STATUS, 5, 0);
}

void CKivexApp::HideStatusMessage() { platform::PostMessage(m_hAppWindow, WM_KIVEX_STATUS, 9, 0); }

void CKivexApp::OnStatusMessage(WPARAM wParam, LPARAM)
{
    switch (wParam)
    {
    case 5:
    {
        std::string text;
        int x, y;
        {
            std::lock_guard lock(m_statusMutex);
            text = m_strStatusText;
            x = m_nStatusX;
            y = m_nStatusY;
        }
        if (m_pUi)
            m_pUi->ShowStatusBox(text, x, y);
        break;
    }
    case 9:
        if (m_pUi)
            m_pUi->HideStatusBox();
        break;
    case 2: break;
    default: LogAssertion(__FILE__, __LINE__);
    }
}
