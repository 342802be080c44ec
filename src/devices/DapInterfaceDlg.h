// CDapInterfaceDlg: the DAP console, a small modeless window in which the user sends DAPL command lines to the
// board and reads everything the board writes to its text output. UI thread only.
#pragma once

#include <QDialog>
#include <string>

class CVDAP;
class QLineEdit;
class QPlainTextEdit;

class CDapInterfaceDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CDapInterfaceDlg(QWidget* parent = nullptr);

    // Appends the board's text lines that arrived since the last drain, each followed by a line feed.
    void Drain();
    // Sends the command line, unless it would stop the board's routines while they run.
    void OnSend();
    void OnClear();
    // A console line whose command, or the command of any line the board would read in it, stops or clears
    // the board's processing.
    static bool StopsTheBoard(const std::string& line);
    // Whether the text holds a character that is not part of one command line (a tab is).
    static bool HasControlCharacter(const std::string& line);

signals:
    // The close box was used; the application destroys the console.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the console as its close box does.
    void reject() override { close(); }
    void timerEvent(QTimerEvent* event) override;

private:
    QPlainTextEdit* m_pOutput = nullptr;
    QLineEdit* m_pCommand = nullptr;
    CVDAP* m_pDap = nullptr;
    int m_nTimer = 0;
};
