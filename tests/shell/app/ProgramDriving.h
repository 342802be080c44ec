// Driving the running program's main window in tests: answering its file dialog and choosing its commands.
#pragma once

#include "shell/KivexFileDialogV2.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>

namespace kivex_test
{
// Chooses the path in the next file dialog once it shows.
inline void AnswerNextFileDialog(const std::string& path)
{
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<CKivexFileDialogV2*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Chooses the menu command whose action carries the identifier as its objectName.
inline void Trigger(QWidget* frame, const char* command)
{
    auto* action = frame->findChild<QAction*>(command);
    ASSERT_NE(action, nullptr) << command;
    action->setEnabled(true);
    action->trigger();
}
} // namespace kivex_test
