#include "shell/ConversionDlg.h"

#include "run_data/KVXArchive.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

CConversionDlg::CConversionDlg(QWidget* parent) : QDialog(parent), m_pProgress(new QProgressBar(this))
{
    setObjectName("130");
    setWindowTitle("Conversion Progress");
    m_pProgress->setObjectName(QString::number(IDC_PROGRESS));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Converting run data...", this));
    layout->addWidget(m_pProgress);
    setModal(false);
    show();
}

void CConversionDlg::SetProgress(const CKVXArchive& archive)
{
    const std::int64_t length = archive.GetLength();
    m_pProgress->setValue(length > 0 ? static_cast<int>(archive.GetPosition() * 100 / length) : 0);
    // The box is shown during a long read on this thread: let it paint.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int CConversionDlg::GetProgress() const { return m_pProgress->value(); }
