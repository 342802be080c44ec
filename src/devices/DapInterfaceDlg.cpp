#include "devices/DapInterfaceDlg.h"

#include "devices/DeviceServices.h"
#include "devices/VDAP.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/DevicesResource.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

CDapInterfaceDlg::CDapInterfaceDlg(QWidget* parent) : QDialog(parent)
{
    using platform::WithId;
    setObjectName(platform::ControlName(IDD_DAP_INTERFACE));
    setWindowTitle("DAP Interface");
    setModal(false);
    m_pCommand = WithId(new QLineEdit(this), IDC_DAP_COMMAND);
    auto* send = WithId(new QPushButton("Send to DAP", this), IDC_DAP_SEND);
    send->setDefault(true);
    auto* clear = WithId(new QPushButton("Clear", this), IDC_DAP_CLEAR);
    m_pOutput = WithId(new QPlainTextEdit(this), IDC_DAP_OUTPUT);
    m_pOutput->setReadOnly(true);
    m_pOutput->setUndoRedoEnabled(false);
    m_pOutput->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_pCommand, 0, 0);
    layout->addWidget(send, 0, 1);
    layout->addWidget(clear, 0, 2);
    layout->addWidget(m_pOutput, 1, 0, 1, 3);
    resize(600, 366);
    connect(send, &QPushButton::clicked, this, &CDapInterfaceDlg::OnSend);
    connect(clear, &QPushButton::clicked, this, &CDapInterfaceDlg::OnClear);

    m_pDap = DeviceServices() ? DeviceServices()->GetDapDevice() : nullptr;
    m_nTimer = startTimer(1000);
    Drain();
}

void CDapInterfaceDlg::Drain()
{
    // Without a DAP board there is nothing to show.
    if (!m_pDap)
        return;
    CTransferList<std::string>& lines = m_pDap->GetTextLines();
    while (!lines.IsEmpty())
    {
        QTextCursor cursor = m_pOutput->textCursor();
        cursor.clearSelection();
        cursor.insertText(platform::ToQString(lines.RemoveHead() + "\n"));
        m_pOutput->setTextCursor(cursor);
    }
}

void CDapInterfaceDlg::OnSend()
{
    if (m_pDap)
        m_pDap->SendCommand(platform::FromQString(m_pCommand->text()));
}

void CDapInterfaceDlg::OnClear() { m_pOutput->clear(); }

void CDapInterfaceDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    emit closeRequested();
}

void CDapInterfaceDlg::timerEvent(QTimerEvent* event)
{
    Drain();
    QDialog::timerEvent(event);
}
