#include "shell/KivexApp.h"

#include "platform/Clock.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "shell/SettingsFile.h"

#include <ctime>
#include <fstream>
#include <sys/time.h>

namespace
{
std::atomic<CKivexApp*> g_pCurrentApp{nullptr};

// Turns a one-line-file section and key into a path; '\' separators of settings written on Windows become '/'.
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
    return value ? static_cast<double>(static_cast<float>(*value)) : def;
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
    : m_registry(std::move(registryFile)), m_pMessageTarget(std::make_unique<MessageTarget>(*this))
{
    m_strFormFolder = GetInstallFolder() + "/FRM";
    m_hAppWindow = platform::RegisterWindow(m_pMessageTarget.get());
    g_pCurrentApp = this;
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

double CKivexApp::GetSettingDouble(const std::string& section, const std::string& key, double def,
                                   CSettingsFile* file)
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
    std::ifstream in(LineFilePath(section, key), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    char c;
    while (line.size() < 1000 && in.get(c) && c != '\n')
        line += c;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return false;
    value = line;
    return true;
}

int CKivexApp::WriteLineFile(const std::string& section, const std::string& key, const std::string& text)
{
    std::ofstream out(LineFilePath(section, key), std::ios::binary | std::ios::trunc);
    if (!out)
        return 0;
    out << text << '\n';
    out.flush();
    return out ? static_cast<int>(text.size() + 1) : 0;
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
    return m_bHasTimeOrigin ? now - m_dTimeOrigin.load() : now;
}

void CKivexApp::SetTimeOrigin(double origin)
{
    m_dTimeOrigin = origin;
    m_bHasTimeOrigin = true;
}

void CKivexApp::ClearTimeOrigin() { m_bHasTimeOrigin = false; }

std::string CKivexApp::GetLocalTimeString()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[500];
    // The long date and time form: "Wednesday, December 16, 2026 05:10:53".
    std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local);
    return text;
}

// ---- Folders ----------------------------------------------------------------------------------------------

std::string CKivexApp::GetInstallFolder() const { return platform::GetInstallFolder().string(); }

std::string CKivexApp::GetExeFolder() const
{
    const std::filesystem::path exe = platform::GetExecutablePath();
    if (exe.empty() || !exe.has_parent_path())
    {
        KivexApp().LogAssertion(__FILE__, __LINE__);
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
    case 2:
        break;
    default:
        LogAssertion(__FILE__, __LINE__);
    }
}
