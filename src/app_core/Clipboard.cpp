#include "app_core/Clipboard.h"

#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"

namespace
{
void ReportNoClipboard() { KivexMessageBox("Unable to open the clipboard.", MB_OK); }
} // namespace

void CopyTextToClipboard(const std::string& text)
{
    IKivexAppUi* ui = KivexApp().GetUi();
    if (!ui || !ui->CopyTextToClipboard(text))
        ReportNoClipboard();
}

std::string GetClipboardText()
{
    IKivexAppUi* ui = KivexApp().GetUi();
    std::string text;
    if (!ui || !ui->GetClipboardText(text))
    {
        ReportNoClipboard();
        return std::string();
    }
    return text;
}
