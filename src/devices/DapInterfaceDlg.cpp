#include "devices/DapInterfaceDlg.h"

#include "devices/DeviceServices.h"
#include "devices/VDAP.h"
#include "platform/MessageBox.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/DevicesResource.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <sstream>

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

bool CDapInterfaceDlg::HasControlCharacter(const std::string& line)
{
    // A tab separates words like a blank; every other control character may end or change the line.
    return std::any_of(line.begin(), line.end(), [](unsigned char c) { return c != '\t' && (c < 0x20 || c == 0x7F); });
}

bool CDapInterfaceDlg::StopsTheBoard(const std::string& line)
{
    // The board reads up to each line break: every line it would read is checked.
    for (std::size_t begin = 0; begin <= line.size();)
    {
        const std::size_t end = std::min(line.find_first_of("\r\n", begin), line.size());
        std::istringstream words(line.substr(begin, end - begin));
        begin = end + 1;
        std::string word;
        words >> word;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
        if (word == "STOP" || word == "RESET" || word == "ERASE")
            return true;
    }
    return false;
}

void CDapInterfaceDlg::OnSend()
{
    if (!m_pDap)
        return;
    const std::string line = platform::FromQString(m_pCommand->text());
    // A pasted line break would make the board read two commands, the second one unchecked.
    if (HasControlCharacter(line))
    {
        KivexMessageBox("The command was not sent: it holds a line break or another control character.\nThe DAP "
                        "board takes one command line at a time.",
                        MB_OK | MB_ICONWARNING);
        return;
    }
    // The program's routines run on the board: a line that stops them would end acquisition with no notice
    // anywhere, and nothing but a restart of the board brings them back.
    if (m_pDap->IsRunning() && StopsTheBoard(line))
    {
        KivexMessageBox("\"" + line +
                            "\" was not sent: it would stop the routines that Kivex runs on the DAP board, and "
                            "acquisition with them.\nTo stop the board, close Kivex (File > Exit); to keep it "
                            "stopped at the next start, first clear \"Use Microstar DAP board\" in the Preferences.",
                        MB_OK | MB_ICONWARNING);
        return;
    }
    m_pDap->SendCommand(line);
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
