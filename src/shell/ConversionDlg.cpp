#include "shell/ConversionDlg.h"

#include "run_data/KVXArchive.h"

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
    // The box is shown during a long read on this thread: it paints now, without running other events (a
    // close or a queued call) in the middle of the read.
    if (isVisible())
        m_pProgress->repaint();
}

int CConversionDlg::GetProgress() const { return m_pProgress->value(); }
