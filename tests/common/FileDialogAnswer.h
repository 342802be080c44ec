// Answers the next file dialog as a user would: types a name into it, presses its accept button and answers
// the question it may ask before replacing a file (a No leaves the user in the dialog, who then cancels it).
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

namespace kivex_test
{

class FileDialogAnswer : public QObject
{
public:
    FileDialogAnswer(const QString& typed, QMessageBox::StandardButton replace) : m_typed(typed), m_replace(replace)
    {
        connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswer::Poll);
        m_timer.start(5);
    }
    // The texts of the questions the dialog asked.
    const std::vector<std::string>& Questions() const { return m_questions; }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
        {
            m_questions.push_back(box->text().toStdString());
            box->button(m_replace)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        if (!m_bAccepted)
        {
            m_bAccepted = true;
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(m_typed);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
        else if (!m_questions.empty())
            dialog->reject();
    }

    QString m_typed;
    QMessageBox::StandardButton m_replace;
    std::vector<std::string> m_questions;
    bool m_bAccepted = false;
    QTimer m_timer;
};

} // namespace kivex_test
