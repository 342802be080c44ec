#include "shell/KivexAppUi.h"

#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "shell/AboutDlg.h"
#include "shell/EventMarkFilter.h"
#include "shell/ModelessMessageBox.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QMainWindow>
#include <QStatusBar>
#include <QGuiApplication>
#include <QUrl>

CKivexAppUi::CKivexAppUi(CKivexApp& app) : m_app(app), m_pEventMarks(std::make_unique<CEventMarkFilter>())
{
    m_app.SetUi(this);
    // The settings one action writes (a browser move writes several) reach the file in one write, queued on the
    // UI thread behind the action; a crash loses at most the values of the action under way.
    m_app.GetRegistry().SetFlushScheduler([this] {
        QMetaObject::invokeMethod(
            this, [this] { m_app.GetRegistry().Flush(); }, Qt::QueuedConnection);
    });
}

CKivexAppUi::~CKivexAppUi()
{
    m_app.GetRegistry().SetFlushScheduler(nullptr);
    m_app.SetUi(nullptr);
    if (m_pStatusBox)
        m_pStatusBox->DestroyWindow();
}

void CKivexAppUi::ShowStatusBox(const std::string& text, int x, int y)
{
    HideStatusBox();
    m_pStatusBox = new CModelessMessageBox(text, nullptr, &m_pStatusBox, 0, x, y);
}

void CKivexAppUi::HideStatusBox()
{
    if (m_pStatusBox)
        m_pStatusBox->DestroyWindow();
}

bool CKivexAppUi::CopyTextToClipboard(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(platform::ToQString(text));
    return true;
}

bool CKivexAppUi::GetClipboardText(std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    text = platform::FromQString(clipboard->text());
    return true;
}

void CKivexAppUi::OpenFolder(const std::string& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(platform::ToQPath(folder)));
}

void CKivexAppUi::ShowStatusLineText(const std::string& text)
{
    if (auto* frame = qobject_cast<QMainWindow*>(platform::FindMainWindow()))
        frame->statusBar()->showMessage(platform::ToQString(text));
}

void CKivexAppUi::OnAppAbout()
{
    CAboutDlg about;
    about.exec();
}
