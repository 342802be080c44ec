// The internal-error report of the application object: the error-log file and the ring of the last 20
// reports.
#include "app_core/KivexApp.h"

#include "app_core/Clipboard.h"
#include "app_core/DirectoryPath.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <ctime>
#include <filesystem>

#ifndef KIVEX_SUPPORT_ADDRESS
#define KIVEX_SUPPORT_ADDRESS "support@kivex.org"
#endif

namespace
{
constexpr long kErrorLogWrap = 100000;
constexpr int kRingSlots = 20;
constexpr std::size_t kMaxReportLength = 999;

std::string SlotKey(int slot) { return platform::FormatC("Assertion #%02d", slot); }

// The source file as the tree names it: the compiler may have been given its absolute path or one relative to
// the build folder, neither of which means anything on another machine.
std::string SourceName(const char* file)
{
    std::string name = file ? file : "";
#ifdef KIVEX_SOURCE_DIR
    const std::string tree = KIVEX_SOURCE_DIR;
    if (name.compare(0, tree.size(), tree) == 0)
        return name.substr(tree.size());
#endif
    // Each pass removes one leading step, three characters for "../" or two for "./", so
    // "../../src/a.cpp" ends as "src/a.cpp".
    while (name.compare(0, 3, "../") == 0 || name.compare(0, 2, "./") == 0)
        name.erase(0, name[1] == '.' ? 3 : 2);
    return name;
}

// One report without its line end, cut so that the line with its line end stays within the limit.
std::string ReportText(double time, const char* file, int line)
{
    std::string text = platform::FormatC("Kivex Time: %.1f  (%s Line: %d) %s", time, SourceName(file).c_str(), line,
                                         CKivexApp::GetLocalTimeString().c_str());
    // One character is left for the line end that LogAssertion adds: 998 characters of text and
    // the line end make 999.
    if (text.size() > kMaxReportLength - 1)
        text.resize(kMaxReportLength - 1);
    return text;
}
} // namespace

bool CKivexApp::LogAssertion(const char* file, int line)
{
    // Held over both the log and the ring, so that two threads cannot take the same slot. The
    // mutex must be recursive, because WriteErrorLog locks it again.
    std::lock_guard lock(m_errorMutex);
    // Formatted once: the log and the ring slot tell the same time.
    const std::string report = ReportText(GetExperimentTime(), file, line);
    WriteErrorLog(report + "\n");

    // The stored number is the slot written last. With no usable number it reads as 0 and slot 1
    // comes next; after slot 20 the count reaches 21 and wraps to 1, over the oldest report.
    int number = GetSettingInt("Debug", "Number", 0, {0, kRingSlots}) + 1;
    if (number > kRingSlots)
        number = 1;
    WriteSettingInt("Debug", "Number", number);
    WriteSettingString("Debug", SlotKey(number), report);
    return true;
}

void CKivexApp::WriteErrorLog(const std::string& text)
{
    std::lock_guard lock(m_errorMutex);
    if (!m_pErrorLog)
    {
        // Opened by the first text, so no file is made before there is something to write. When
        // opening fails the text is dropped and the next call tries again.
        m_pErrorLog = std::fopen(GetErrorLogPath().c_str(), "we");
        if (!m_pErrorLog)
            return;
    }
    // Past the limit, writing resumes at the start without truncating: if the last write ended at
    // 100200, the next text overwrites the oldest lines and the rest of the old text stays behind
    // it.
    const long position = std::ftell(m_pErrorLog);
    if (position < 0)
        ShowStatusMessage("Error writing to error log", -1, -1);
    else if (position > kErrorLogWrap)
        std::fseek(m_pErrorLog, 0, SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), m_pErrorLog);
    // Flushed at once, so that a report is not lost in the buffer if the program crashes next.
    std::fflush(m_pErrorLog);
}

std::string CKivexApp::GetErrorLogPath()
{
    std::lock_guard lock(m_errorMutex);
    if (!m_strErrorLogPath.empty())
        return m_strErrorLogPath;
    // The name comes from the UTC time of the first call and then stays the same for this object.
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
    // Cleared so that a second call returns an empty path, which ReportErrorLogAtExit takes as
    // nothing to report.
    m_pErrorLog = nullptr;
    return m_strErrorLogPath;
}

std::string CKivexApp::GetExitReportText(const std::string& logPath)
{
    return "Internal errors were logged during the run.\nPlease send the file: \n" + platform::PathToText(logPath) +
           "\nto " + KIVEX_SUPPORT_ADDRESS + ".\n\nPress OK to open the folder containing this file.";
}

void CKivexApp::ReportErrorLogAtExit()
{
    const std::string path = CloseErrorLog();
    if (path.empty())
        return;
    KivexMessageBox(GetExitReportText(path), MB_OK);
    if (m_pUi)
        m_pUi->OpenFolder(std::filesystem::path(path).parent_path().string());
}

void CKivexApp::ViewErrorRing()
{
    const int number = GetSettingInt("Debug", "Number", 1, {0, kRingSlots});
    std::string text;
    // Runs from the oldest report to the newest: with number 3, i = 0 reads slot 4 and i = 19
    // reads (22 % 20) + 1 = slot 3, the one written last.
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
    CopyTextToClipboard(text);
    KivexMessageBox("Error Log Copied to Clipboard\n" + text, MB_OK | MB_ICONINFORMATION);
}

void CKivexApp::ClearErrorRing()
{
    // "Number" is kept: the next report goes on after it, and ViewErrorRing skips the emptied
    // slots.
    for (int slot = 1; slot <= kRingSlots; ++slot)
        WriteSettingString("Debug", SlotKey(slot), "");
}
