// A modeless progress bar with a status line, shown while a long operation runs on the UI thread. The creator
// keeps the object and deletes it when the operation ends; the dialog never closes itself.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;

class CProgressDlg : public QDialog
{
    Q_OBJECT

public:
    // Shown at once with the title as caption, owned by the parent or else the main window; bar at 0 of
    // 0..100.
    explicit CProgressDlg(const std::string& title, QWidget* parent = nullptr);

    // 0 to 100.
    void SetPos(int position);
    void SetStatus(const std::string& text);
    const std::string& GetStatus() const { return m_strStatus; }

private:
    std::string m_strStatus;
    QProgressBar* m_pBar = nullptr;
    QLabel* m_pStatus = nullptr;
};
