/*
 * Supplies the tree view with callbacks that open a browser, a display settings dialog or a copy
 * dialog on a node; the two dialogs ignore a null node and folders.
 */
#include "browser/TreeOpeners.h"

#include "browser/CopyDlg.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7DisplaySettingsDlg.h"
#include "platform/qt/Controls.h"
#include "run_data/V7Substream.h"

namespace
{
void OpenDisplaySettings(CV7RunData& runData, CV7TreeNode* node)
{
    if (!node || !node->IsSubstream())
        return;
    CV7DisplaySettingsDlg dialog(&runData, {}, false, platform::FindMainWindow());
    dialog.m_Streams.push_back(static_cast<CV7Substream*>(node));
    dialog.exec();
}

void OpenCopyDialog(CV7RunData& runData, CV7TreeNode* node)
{
    if (node && node->IsSubstream())
        CCopyDlg::Show(runData, {static_cast<CV7Substream*>(node)}, -1.0, -1.0, nullptr);
}
} // namespace

CV7TreeView::Openers MakeTreeOpeners()
{
    CV7TreeView::Openers openers;
    // The node is passed on unchecked because a folder may be browsed too; CV7BrowserDlg's
    // constructor raises an internal error on null.
    openers.browse = [](CV7RunData& runData, CV7TreeNode* node) { CV7BrowserDlg::Open(runData, node); };
    openers.displaySettings = OpenDisplaySettings;
    openers.copyDialog = OpenCopyDialog;
    return openers;
}
