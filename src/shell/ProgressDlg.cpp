#include "shell/ProgressDlg.h"

#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/Resource.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

CProgressDlg::CProgressDlg(const std::string& title, QWidget* parent)
    : QDialog(parent ? parent : platform::FindMainWindow())
{
    setObjectName(platform::ControlName(IDD_PROGRESS));
    setWindowTitle(platform::ToQString(title));
    setModal(false);

    m_pBar = platform::WithId(new QProgressBar(this), IDC_PROGRESS_BAR);
    m_pBar->setRange(0, 100);
    m_pBar->setValue(0);
    m_pStatus = platform::WithId(new QLabel(this), IDC_STATUS_TEXT);
    m_pStatus->setMinimumWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pStatus);
    show();
}

void CProgressDlg::SetPos(int position)
{
    m_pBar->setValue(position);
    // The operation runs on the UI thread: paint now rather than when it returns to the event loop.
    if (isVisible())
        m_pBar->repaint();
}

void CProgressDlg::SetStatus(const std::string& text)
{
    m_strStatus = text;
    m_pStatus->setText(platform::ToQString(text));
    if (isVisible())
        m_pStatus->repaint();
}
