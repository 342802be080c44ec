#include "browser/MainGraphCopyProgressDlg.h"

#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CMainGraphCopyProgressDlg::CMainGraphCopyProgressDlg(QWidget* parent)
    : QDialog(parent), m_pProgress(platform::WithId(new QProgressBar(this), IDC_COPY_PROGRESS))
{
    setObjectName(platform::ControlName(IDD_COPY_PROGRESS));
    setWindowTitle("Copying waveforms to clipboard...");
    setModal(false);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    auto* cancel = platform::WithId(new QPushButton("Cancel", this), 2);
    connect(cancel, &QPushButton::clicked, this, &CMainGraphCopyProgressDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pProgress);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
}

void CMainGraphCopyProgressDlg::SetProgress(int percent) { m_pProgress->setValue(percent); }

void CMainGraphCopyProgressDlg::PumpMessages() { QCoreApplication::processEvents(); }
