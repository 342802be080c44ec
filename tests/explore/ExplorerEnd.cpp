// The end of an exploration: the tool windows a user may have open, then File > Exit until the program ends.
#include "Explorer.h"

#include "browser/BrowserMessages.h"
#include "browser/BrowserResource.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>

namespace
{
// Once File > Exit has closed the main frame, the event loop ends at once; this allows for a loaded machine.
constexpr qint64 kExitMs = 10000;
} // namespace

void CExplorer::End()
{
    if (QApplication::activePopupWidget())
    {
        Log("end: close the popup");
        QApplication::activePopupWidget()->close();
        return;
    }
    // A closing document asks for its name: it gets one, so that the close goes on.
    if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        files && files->acceptMode() == QFileDialog::AcceptSave)
    {
        const QString name = NewSaveName("kvx");
        Log("end: save as " + name);
        AcceptFileName(files, name);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
    {
        Log("end: cancel " + Describe(dialog));
        dialog->reject();
        return;
    }
    if (!std::exchange(m_toolsOpenedForExit, true))
    {
        OpenToolWindowsForExit();
        return;
    }
    QWidget* frame = MainFrame();
    if (frame && frame->isVisible())
    {
        ChooseExit();
        return;
    }
    // The main frame has closed: the program ends with it, whatever windows were open.
    if (m_frameClosedAt < 0)
        m_frameClosedAt = m_clock.elapsed();
    else if (m_clock.elapsed() - m_frameClosedAt > kExitMs)
        m_options.fail("the program kept running after File > Exit closed its main frame; still open: " +
                       OpenWindowsText().toStdString());
}

void CExplorer::ChooseExit()
{
    // One Exit a second: the frame may ask, and the boxes' answers may refuse.
    if (m_clock.elapsed() - m_lastExit < 1000)
        return;
    m_lastExit = m_clock.elapsed();
    QAction* exit = MainFrame()->findChild<QAction*>(kFileExit);
    if (!exit)
    {
        m_options.fail("the main frame has no File > Exit");
        return;
    }
    Log("end: File > Exit with " + OpenWindowsText() + " open");
    exit->trigger();
}

namespace
{
CV7Substream* FirstSubstream(const CV7Folder& folder)
{
    for (CV7TreeNode* child : folder.GetChildren())
    {
        if (child->IsSubstream())
            return static_cast<CV7Substream*>(child);
        if (child->IsFolder())
            if (CV7Substream* found = FirstSubstream(*static_cast<CV7Folder*>(child)))
                return found;
    }
    return nullptr;
}
} // namespace

// The tool windows a user may have open when choosing Exit: device windows, a browser with its "Create Latency
// Tracks" and "Manual Classification" and a "Copy Properties" window.
void CExplorer::OpenToolWindowsForExit()
{
    Log("end: open tool windows before File > Exit");
    for (int k = 0; k < 3; ++k)
        OpenTool();
    for (CV7TreeView* found : MainFrame() ? MainFrame()->findChildren<CV7TreeView*>() : QList<CV7TreeView*>())
    {
        QPointer<CV7TreeView> tree = found;
        CV7Substream* stream = nullptr;
        {
            // Device threads add streams to the live document meanwhile.
            CStoreLock lock = tree->GetRunData().GetStore().Lock(__LINE__, "Explorer");
            stream = FirstSubstream(tree->GetRunData().GetRootFolder());
        }
        if (!stream || !tree->SelectNode(stream))
            continue;
        Log("end: browse and copy \"" + QString::fromStdString(stream->GetName()) + "\"");
        tree->OnCommand(ID_NODE_BROWSE);
        if (tree)
            tree->OnCommand(ID_COPY_TO_EXCEL);
        break;
    }
    std::vector<QPointer<CV7BrowserDlg>> browsers;
    for (QWidget* window : Windows())
        if (auto* browser = qobject_cast<CV7BrowserDlg*>(window))
            browsers.emplace_back(browser);
    for (const QPointer<CV7BrowserDlg>& browser : browsers)
        if (browser)
        {
            Log("end: Create Latency Tracks and Manual Classification in " + Describe(browser));
            browser->OnCommand(ID_CREATE_LATENCY_TRACKS);
            if (browser)
                browser->OnCommand(ID_BROWSER_MANUAL_CLASSIFICATION);
        }
}
