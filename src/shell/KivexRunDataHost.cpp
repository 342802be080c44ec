/*
 * Carries requests from the run-data model to the application object, Qt and the storage
 * shortcuts, and links itself in as the model's host for as long as it lives.
 */
#include "shell/KivexRunDataHost.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "platform/qt/QtStrings.h"
#include "shell/StorageShortcuts.h"

#include <QApplication>

CKivexRunDataHost::CKivexRunDataHost() : m_pPrevious(SetRunDataHost(this)) {}

// Puts back the host found at construction, so hosts that overlap must go in the reverse order of
// their making.
CKivexRunDataHost::~CKivexRunDataHost() { SetRunDataHost(m_pPrevious); }

COLORREF CKivexRunDataHost::NextPlotColor() { return GetPlotColor(-1); }

void CKivexRunDataHost::ShowElementInfo(const std::string& text, double seconds)
{
    if (m_showElementInfo)
        m_showElementInfo(text, seconds);
}

void CKivexRunDataHost::PlayCue(const std::string& fileName) { KivexApp().PlaySoundCue(fileName); }

void CKivexRunDataHost::Beep(UINT) { QApplication::beep(); }

void CKivexRunDataHost::ReleaseStorageShortcut(CV7Substream* substream)
{
    StorageShortcuts().ReleaseStorageShortcut(substream);
}

void CKivexRunDataHost::SendToReaders(UINT message, WPARAM wParam, LPARAM lParam)
{
    KivexApp().SendToReaders(message, wParam, lParam);
}

bool CKivexRunDataHost::CopyTextToClipboard(const std::string& text)
{
    IKivexAppUi* ui = KivexApp().GetUi();
    // Without a user interface nothing is copied and the answer is false.
    return ui && ui->CopyTextToClipboard(text);
}
