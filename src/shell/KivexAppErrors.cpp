// The internal-error report of the application object: the error-log file and the ring of the last 20 reports.
#include "shell/KivexApp.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "shell/DirectoryPath.h"

#include <ctime>

namespace
{
constexpr long kErrorLogWrap = 100000;
constexpr int kRingSlots = 20;

std::string SlotKey(int slot) { return platform::FormatC("Assertion #%02d", slot); }
} // namespace

bool CKivexApp::LogAssertion(const char* file, int line)
{
    std::lock_guard lock(m_errorMutex);
    std::string text = platform::FormatC("Kivex Time: %.1f  (%s Line: %d) %s\n", GetExperimentTime(), file, line,
                                         GetLocalTimeString().c_str());
    if (text.size() > 999)
        text.resize(999);
    WriteErrorLog(text);

    int number = GetSettingInt("Debug", "Number", 0) + 1;
    if (number > kRingSlots)
        number = 1;
    WriteSettingInt("Debug", "Number", number);
    WriteSettingString("Debug", SlotKey(number),
                       platform::FormatC("Kivex Time: %.1f  (%s Line: %d) %s", GetExperimentTime(), file, line,
                                         GetLocalTimeString().c_str()));
    return true;
}

void CKivexApp::WriteErrorLog(const std::string& text)
{
    std::lock_guard lock(m_errorMutex);
    if (!m_pErrorLog)
    {
        m_pErrorLog = std::fopen(GetErrorLogPath().c_str(), "w");
        if (!m_pErrorLog)
            return;
    }
    const long position = std::ftell(m_pErrorLog);
    if (position < 0)
        ShowStatusMessage("Error writing to error log", -1, -1);
    else if (position > kErrorLogWrap)
        std::fseek(m_pErrorLog, 0, SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), m_pErrorLog);
    std::fflush(m_pErrorLog);
}

std::string CKivexApp::GetErrorLogPath()
{
    std::lock_guard lock(m_errorMutex);
    if (!m_strErrorLogPath.empty())
        return m_strErrorLogPath;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    m_strErrorLogPath = GetInstallFolder() + "/Log/" +
                        platform::FormatC("%d-%02d-%02d_%02d-%02d-%02d.txt", utc.tm_year + 1900, utc.tm_mon + 1,
                                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    CreateDirectoryPath(m_strErrorLogPath);
    return m_strErrorLogPath;
}

bool CKivexApp::HasErrorLog() const
{
    std::lock_guard lock(m_errorMutex);
    return m_pErrorLog != nullptr;
}

std::string CKivexApp::CloseErrorLog()
{
    std::lock_guard lock(m_errorMutex);
    if (!m_pErrorLog)
        return std::string();
    std::fclose(m_pErrorLog);
    m_pErrorLog = nullptr;
    return m_strErrorLogPath;
}

void CKivexApp::ViewErrorRing()
{
    const int number = GetSettingInt("Debug", "Number", 1);
    std::string text;
    for (int i = 0; i < kRingSlots; ++i)
    {
        const std::string slot = GetSettingString("Debug", SlotKey(((i + number) % kRingSlots) + 1), "");
        if (!slot.empty())
            text += slot + "\n";
    }
    if (text.empty())
    {
        KivexMessageBox("No errors", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (m_pUi)
        m_pUi->CopyTextToClipboard(text);
    KivexMessageBox("Error Log Copied to Clipboard\n" + text, MB_OK | MB_ICONINFORMATION);
}

void CKivexApp::ClearErrorRing()
{
    for (int slot = 1; slot <= kRingSlots; ++slot)
        WriteSettingString("Debug", SlotKey(slot), "");
}
