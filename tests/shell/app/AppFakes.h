// Small stand-ins for the parts of the program that the running program plugs in: host devices, device
// windows and the run data of a document.
#pragma once

// The run data first: its headers must come before Qt's keyword macros.
#include "TestSupport.h"
#include "app_core/AppInterfaces.h"
#include "run_data/TextElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"
#include "shell/RunDataContent.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace kivex_test
{

// Writes its calls to a log that several fakes can share, so a test can check the order across
// devices and windows. The test owns the log, which must outlive the device.
class FakeHostDevice : public IKivexHostDevice
{
public:
    // The count says how many starts fail before one succeeds: with 2, Start returns false, false,
    // then true.
    FakeHostDevice(std::string name, std::vector<std::string>* log, int failures = 0)
        : m_name(std::move(name)), m_log(log), m_failures(failures)
    {
    }
    bool Start() override
    {
        m_log->push_back("start " + m_name);
        if (m_failures > 0)
        {
            // A failed start is logged like a good one but leaves m_running as it was.
            --m_failures;
            return false;
        }
        m_running = true;
        return true;
    }
    void Stop() override
    {
        // Logged even when the device is not running, so a needless stop shows up in the log.
        m_log->push_back("stop " + m_name);
        m_running = false;
    }
    bool IsRunning() const override { return m_running; }
    std::string GetDeviceName() const override { return m_name; }
    void StopBufferedIO() override { m_log->push_back("stop buffered " + m_name); }
    std::vector<std::string> GetChannelTexts() const override { return {"Hub  (In use)"}; }
    void CloseHubChannel() override { m_log->push_back("close hub " + m_name); }
    void OpenHubChannel() override { m_log->push_back("open hub " + m_name); }
    std::string GetRoutinesLostText() const override { return m_strLost; }

    std::string m_name;
    std::string m_strLost;
    std::vector<std::string>* m_log;
    int m_failures;
    // Atomic, so that IsRunning may be asked from another thread. The log has no lock of its own.
    std::atomic<bool> m_running{false};
};

class FakeDeviceWindow : public IDeviceWindow
{
public:
    FakeDeviceWindow(std::string tool, std::vector<std::string>* log) : m_tool(std::move(tool)), m_log(log) {}
    // Shutdown just answers and deletes nothing; this entry shows when the owner really destroyed
    // the window. The log must therefore still exist at that point.
    ~FakeDeviceWindow() override { m_log->push_back("deleted " + m_tool); }
    bool Shutdown(int how) override
    {
        m_log->push_back("shutdown " + m_tool);
        // Set m_bAgree to false to play a window that refuses to close.
        return m_bAgree;
    }
    std::string GetToolName() const override { return m_tool; }
    HWND GetHandle() const override { return 0; }
    void ShowAndFocus() override { m_log->push_back("show " + m_tool); }

    std::string m_tool;
    std::vector<std::string>* m_log;
    bool m_bAgree = true;
};

// Run data that keeps its text elements in a list and writes them as lines.
class FakeContent : public IDocumentContent
{
public:
    struct Element
    {
        std::string folder, stream, text;
        double time;
    };
    void AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                        double time) override
    {
        m_elements.push_back({folderPath, stream, text, time});
    }
    bool HasElements() const override { return !m_elements.empty(); }
    // A number the test sets, independent of the elements, so a large recording can be imitated
    // without storing one.
    long long GetStorageSize() const override { return m_size; }
    bool Write(const std::string& path, const CKVXDoc&, const CKVXSubsetFilter*, std::string& error) override
    {
        std::ofstream out(path, std::ios::trunc);
        // One line for each element; a root element F2 at 1.0 becomes "|F2|F2|1". Read splits at
        // the bars, so the folder, stream and text must contain neither a bar nor a line break.
        for (const Element& e : m_elements)
            out << e.folder << '|' << e.stream << '|' << e.text << '|' << e.time << '\n';
        // A failed open leaves the stream in a failed state in which the output above does
        // nothing, so this one test covers opening as well.
        if (!out)
            error = "Unable to open file: " + path;
        return static_cast<bool>(out);
    }
    bool Read(const std::string& path, CKVXDoc&, std::string& error) override
    {
        // The elements read are added to those already in the list, which is not cleared first.
        std::ifstream in(path);
        if (!in)
        {
            error = "Unable to open file: " + path;
            return false;
        }
        std::string line;
        while (std::getline(in, line))
        {
            std::stringstream fields(line);
            Element e;
            std::string time;
            std::getline(fields, e.folder, '|');
            std::getline(fields, e.stream, '|');
            std::getline(fields, e.text, '|');
            std::getline(fields, time);
            // std::stod throws when the field holds no number, so each line needs its time.
            e.time = std::stod(time);
            m_elements.push_back(e);
        }
        return true;
    }

    std::vector<Element> m_elements;
    long long m_size = 0;
};

inline CKVXDoc::ContentFactory FakeContentFactory()
{
    // The argument is ignored: each call makes new, empty content.
    return [](const std::string&) { return std::make_unique<FakeContent>(); };
}

// The cast is unchecked, so the document must have content and it must come from
// FakeContentFactory. The document keeps ownership.
inline FakeContent& ContentOf(const CKVXDoc& doc) { return *static_cast<FakeContent*>(doc.GetContent()); }

// For documents with real run data: the elements of the text stream in the folder ("" the root), as
// "text@time".
inline std::vector<std::string> TextsIn(const CKVXDoc& doc, const std::string& folder, const std::string& stream)
{
    // Also unchecked: the content must be a CRunDataContent, not the fake above.
    CV7RunData& runData = static_cast<CRunDataContent*>(doc.GetContent())->GetRunData();
    CV7Folder* parent = &runData.GetRootFolder();
    if (!folder.empty())
    {
        CV7TreeNode* node = parent->GetChild(folder);
        // A missing folder, or a node of another kind under that name, gives an empty list, so the
        // caller's comparison fails instead of the cast going wrong.
        if (!node || !node->IsFolder())
            return {};
        parent = static_cast<CV7Folder*>(node);
    }
    CV7TreeNode* node = parent->GetChild(stream);
    if (!node || !node->IsSubstream())
        return {};
    std::vector<std::string> texts;
    for (std::uint32_t id : static_cast<CV7Substream*>(node)->GetElementIDs())
    {
        // Requires that the stream holds text elements and that the store still has each listed
        // id.
        const auto* element = static_cast<const CTextElement*>(runData.GetStore().GetElement(id));
        std::ostringstream text;
        // The time is printed in the stream's default format, so F2 at 1.0 reads "F2@1" and longer
        // times are cut to six significant digits.
        text << element->GetText() << "@" << element->GetStartTime();
        texts.push_back(text.str());
    }
    return texts;
}

} // namespace kivex_test
