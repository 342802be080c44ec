#include "platform/qt/Controls.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QValidator>

namespace platform
{
namespace
{
class NoControlCharacters : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (const QChar c : input)
            if (c.category() == QChar::Other_Control)
                return Invalid;
        return Acceptable;
    }
};
} // namespace

void RefuseControlCharacters(QLineEdit* edit) { edit->setValidator(new NoControlCharacters(edit)); }

QWidget* FindMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace platform
