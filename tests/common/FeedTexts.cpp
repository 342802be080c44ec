/*
 * Pastes a fixed set of awkward texts into the editable text fields of a window and checks that
 * the window's reader gets what the field then shows, or that a message explains the refusal.
 * FeedEveryText collects the fields, picks a reader by object name and hands both to FeedField,
 * which sets a starting text before each paste and puts the original back at the end. A field with
 * neither a reader nor an exemption fails, as does a listed name without a field.
 */
#include "FeedTexts.h"

#include "platform/cw/CWNumEdit.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace kivex_test
{
std::vector<QString> TextInputs()
{
    QString longText;
    while (longText.size() < 300)
        longText += QString::fromUtf8("Ölprobe ");
    // "Ölprobe " has 8 characters, so the loop stops at 304 after 38 rounds; the cut leaves 300,
    // ending in "Ölpr" rather than a space.
    longText.truncate(300);
    return {"first\nsecond", "first\tsecond", QString::fromUtf8("Ölprobe Боль"), "../x", "a/b", longText};
}

namespace
{
bool InsideNumberEdit(const QWidget& edit)
{
    // Climbs the whole parent chain, because the line edit may sit several levels below the number
    // edit.
    for (const QObject* parent = edit.parent(); parent; parent = parent->parent())
        if (qobject_cast<const QAbstractSpinBox*>(parent) || dynamic_cast<const CCWNumEdit*>(parent))
            return true;
    return false;
}
} // namespace

std::vector<QWidget*> TextFields(const QWidget& window)
{
    std::vector<QWidget*> fields;
    for (QWidget* widget : window.findChildren<QWidget*>())
    {
        if (auto* line = qobject_cast<QLineEdit*>(widget))
        {
            // An editable combo box is listed itself, so its inner line edit is left out to avoid
            // feeding it twice.
            if (!line->isReadOnly() && !qobject_cast<QComboBox*>(line->parent()) && !InsideNumberEdit(*line))
                fields.push_back(line);
        }
        else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->isEditable())
            fields.push_back(combo);
        else if (auto* text = qobject_cast<QTextEdit*>(widget); text && !text->isReadOnly())
            fields.push_back(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget); plain && !plain->isReadOnly())
            fields.push_back(plain);
    }
    return fields;
}

QString FieldText(const QWidget& field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(&field))
        return line->text();
    if (auto* combo = qobject_cast<const QComboBox*>(&field))
        return combo->currentText();
    if (auto* text = qobject_cast<const QTextEdit*>(&field))
        return text->toPlainText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(&field))
        return plain->toPlainText();
    return {};
}

namespace
{
// As a user pastes it over the whole text: the field's validator and length limit apply.
void Paste(QWidget& field, const QString& text)
{
    QLineEdit* line = qobject_cast<QLineEdit*>(&field);
    if (auto* combo = qobject_cast<QComboBox*>(&field))
        line = combo->lineEdit();
    if (line)
    {
        line->selectAll();
        line->insert(text); // validated, unlike setText
    }
    else if (auto* edit = qobject_cast<QTextEdit*>(&field))
    {
        edit->selectAll();
        edit->insertPlainText(text);
    }
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(&field))
    {
        plain->selectAll();
        plain->insertPlainText(text);
    }
}

// Unlike Paste, this bypasses a line edit's validator, so a starting text that could not be typed
// still comes back.
void SetBack(QWidget& field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(&field))
        line->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(&field))
        combo->setEditText(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(&field))
        edit->setPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(&field))
        plain->setPlainText(text);
}

void FeedField(QWidget& field, const std::function<std::optional<QString>()>& reader,
               platform::MessageBoxResponder& boxes)
{
    const QString before = FieldText(field);
    for (const QString& input : TextInputs())
    {
        SCOPED_TRACE(input.left(40).toStdString());
        // Pasting a text over itself would look like a refusal: a field already holding "a/b"
        // starts from "other" for that input.
        SetBack(field, before == input ? QString("other") : before);
        const QString previous = FieldText(field);
        Paste(field, input);
        // The reader is held to what the field kept, not to the input: with a length limit of 20,
        // the long text counts as its first 20 characters.
        const QString typed = FieldText(field);
        if (typed == previous)
            continue; // the edit refused it: the user sees the paste not taken
        // Leaves only the boxes raised by this read to be counted.
        boxes.Clear();
        // Refused: the window read nothing, or said why and kept the text it had.
        const std::optional<QString> read = reader();
        // With "Run 1" before and "a/b" typed, reading "Run 1" passes if a box appeared; without
        // one it is compared with "a/b" and fails.
        if (!read || (*read == previous && boxes.Count() > 0))
            EXPECT_GE(boxes.Count(), 1u) << "refused without a message";
        else
            EXPECT_EQ(read->toStdString(), typed.toStdString());
    }
    SetBack(field, before);
}
} // namespace

void FeedEveryText(QWidget& window, const char* name, const TextReaders& readers, const QStringList& writeNothing,
                   platform::MessageBoxResponder& boxes)
{
    // The pointers are collected once, so no reader may destroy a field while the loop runs.
    for (QWidget* field : TextFields(window))
    {
        const QString id = field->objectName();
        SCOPED_TRACE(std::string(name) + " field " + id.toStdString() + " (" + field->metaObject()->className() + ")");
        EXPECT_FALSE(id.isEmpty()) << "a text field without an identifier";
        if (writeNothing.contains(id))
            continue;
        const auto reader = readers.find(id);
        if (reader == readers.end())
        {
            ADD_FAILURE() << "a text field that is neither read back nor listed among the fields that write nothing";
            continue;
        }
        field->setEnabled(true);
        FeedField(*field, reader->second, boxes);
    }
    // Every field the lists name is still there.
    QStringList listed = writeNothing;
    for (const auto& [id, reader] : readers)
        listed << id;
    // Searches the window afresh, so a field that became read-only during the feeding also counts
    // as missing.
    for (const QString& id : listed)
    {
        bool found = false;
        for (QWidget* field : TextFields(window))
            found = found || field->objectName() == id;
        EXPECT_TRUE(found) << name << ": no text field " << id.toStdString();
    }
}
} // namespace kivex_test
