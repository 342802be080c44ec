// Dialog controls are found by their resource identifier, which each control carries as its objectName.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace platform
{

inline QString ControlName(int id) { return QString::number(id); }

// Gives the widget its identifier and returns it, for use while a dialog builds its controls.
template <typename W>
W* WithId(W* widget, int id)
{
    widget->setObjectName(ControlName(id));
    return widget;
}

template <typename W>
W* FindControl(const QWidget* dialog, int id)
{
    return dialog->findChild<W*>(ControlName(id));
}

// Makes the edit refuse text holding a control character (a line break pasted with the text, a tab): a value that
// goes into a line-based file must stay one line.
void RefuseControlCharacters(QLineEdit* edit);

// The application's main window, or nullptr before it exists.
QWidget* FindMainWindow();

} // namespace platform
