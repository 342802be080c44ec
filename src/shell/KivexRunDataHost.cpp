#include "shell/KivexRunDataHost.h"

#include "platform/qt/QtStrings.h"
#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "shell/StorageShortcuts.h"

#include <QApplication>
#include <QCursor>
#include <QToolTip>

CKivexRunDataHost::CKivexRunDataHost() : m_pPrevious(SetRunDataHost(this)) {}

CKivexRunDataHost::~CKivexRunDataHost() { SetRunDataHost(m_pPrevious); }

COLORREF CKivexRunDataHost::NextPlotColor() { return GetPlotColor(-1); }

void CKivexRunDataHost::ShowElementInfo(const std::string& text, double seconds)
{
    const int msec = seconds < 0.0 ? -1 : static_cast<int>(seconds * 1000.0);
    QToolTip::showText(QCursor::pos(), platform::ToQString(text), nullptr, QRect(), msec);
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
    return ui && ui->CopyTextToClipboard(text);
}
