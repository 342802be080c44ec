/*
 * Keeps a sample range, a bin count and a threshold in step with the dialog's controls. The fields
 * hold 0-based samples while the controls show them from 1, and the conversion happens only in
 * ShowValues and ReadValues. When an end of the range is edited, its handler reads the controls,
 * restores a span of at least three samples and shows the result. A flag keeps the handlers from
 * reacting to values the code itself sets. The caller must fill in the range and period before
 * exec.
 */
#include "discrimination/SONParamDlg.h"

#include "app_core/KivexApp.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

using platform::WithId;

CSONParamDlg::CSONParamDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Neural Network Classification Parameters");
    setObjectName(platform::ControlName(IDD));
    auto* grid = new QGridLayout(this);
    auto* range = new QGroupBox("Set Sample Range for Classification (default is all samples)");
    auto* rangeGrid = new QGridLayout(range);
    rangeGrid->addWidget(new QLabel("From sample"), 0, 0);
    rangeGrid->addWidget(m_pFrom = WithId(new CCWNumEdit, IDC_FROM_SAMPLE), 0, 1);
    rangeGrid->addWidget(new QLabel("to sample"), 0, 2);
    rangeGrid->addWidget(m_pTo = WithId(new CCWNumEdit, IDC_TO_SAMPLE), 0, 3);
    rangeGrid->addWidget(m_pFromTime = WithId(new QLabel, IDC_FROM_TIME), 1, 1);
    rangeGrid->addWidget(m_pToTime = WithId(new QLabel, IDC_TO_TIME), 1, 3);
    grid->addWidget(range, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Number of classifications bins"), 1, 0);
    grid->addWidget(m_pBins = WithId(new CCWNumEdit, IDC_BINS), 1, 1);
    grid->addWidget(new QLabel("Deviation threshold for the unclassified bin"), 2, 0);
    grid->addWidget(m_pThreshold = WithId(new CCWNumEdit, IDC_THRESHOLD), 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 3, 0, 1, 2);
    for (CCWNumEdit* edit : {m_pFrom, m_pTo, m_pBins})
        edit->SetFormat("#");
    m_pFrom->SetMinimum(1);
    m_pTo->SetMinimum(1);
    m_pBins->SetMinMax(1, kMaxBins);
    m_pThreshold->SetMinMax(0, kMaxThreshold);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSONParamDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSONParamDlg::reject);
    // Connected after the limits are set, so setting them cannot run the handlers on fields not
    // yet filled in.
    connect(m_pFrom, &CCWNumEdit::ValueChanged, this, &CSONParamDlg::OnFromSampleChanged);
    connect(m_pTo, &CCWNumEdit::ValueChanged, this, &CSONParamDlg::OnToSampleChanged);
}

void CSONParamDlg::OnInitDialog()
{
    if (m_nLastSample - m_nFirstSample < 2)
        KVX_INTERNAL_ERROR();
    // Written as a negation so that NaN is caught as well as the default of -1.0.
    if (!(m_dSamplePeriod > 0.0))
        KVX_INTERNAL_ERROR();
    // Derived from the caller's last sample, so any count the caller stored is overwritten.
    m_nSampleCount = m_nLastSample + 1;
    m_bUpdating = true;
    // Leaves room for two samples after the start. With 32 samples From stops at 30, so the push
    // in OnToSampleChanged never goes past sample 32.
    m_pFrom->SetMaximum(m_nSampleCount - 2);
    m_pTo->SetMaximum(m_nSampleCount);
    m_bUpdating = false;
    ShowValues();
}

void CSONParamDlg::ShowValues()
{
    m_bUpdating = true;
    m_pFrom->SetValue(m_nFirstSample + 1);
    m_pTo->SetValue(m_nLastSample + 1);
    m_pBins->SetValue(m_nBins);
    m_pThreshold->SetValue(m_dThreshold);
    // Times count from the first sample, which is 0.0 ms: at a period of 0.00004 s, sample 31 has
    // index 30 and shows 1.2 ms.
    m_pFromTime->setText(QString::asprintf("%.1f ms", m_nFirstSample * m_dSamplePeriod * 1000.0));
    m_pToTime->setText(QString::asprintf("%.1f ms", m_nLastSample * m_dSamplePeriod * 1000.0));
    m_bUpdating = false;
}

void CSONParamDlg::ReadValues()
{
    m_nFirstSample = static_cast<int>(m_pFrom->GetValue()) - 1;
    m_nLastSample = static_cast<int>(m_pTo->GetValue()) - 1;
    m_nBins = static_cast<int>(m_pBins->GetValue());
}

void CSONParamDlg::OnFromSampleChanged()
{
    if (m_bUpdating)
        return;
    ReadValues();
    // The end being edited gives way, not the other one: with To at 31, entering 31 in From brings
    // it back to 29.
    if (m_nLastSample - m_nFirstSample < 2)
        m_nFirstSample = m_nLastSample - 2;
    ShowValues();
}

void CSONParamDlg::OnToSampleChanged()
{
    if (m_bUpdating)
        return;
    ReadValues();
    // The mirror case: with From at 1, entering 1 in To moves it up to 3.
    if (m_nLastSample - m_nFirstSample < 2)
        m_nLastSample = m_nFirstSample + 2;
    ShowValues();
}

// Initialises on each run, so values the caller set after construction reach the controls.
int CSONParamDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// The bin count and threshold have no change handler, so they are collected here. The range fields
// already change while the dialog is open, so the caller should use them only after OK.
void CSONParamDlg::accept()
{
    ReadValues();
    m_dThreshold = m_pThreshold->GetValue();
    QDialog::accept();
}
