// CDapInterfaceDlg: the DAP console, a small modeless window in which the user sends DAPL command lines to the
// board and reads everything the board writes to its text output. UI thread only.
#pragma once

#include <QDialog>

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
    void OnSend();
    void OnClear();

signals:
    // The close box was used; the application destroys the console.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QPlainTextEdit* m_pOutput = nullptr;
    QLineEdit* m_pCommand = nullptr;
    CVDAP* m_pDap = nullptr;
    int m_nTimer = 0;
};
