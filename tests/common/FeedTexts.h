// Feeds what users type and paste to every text field of a real window (names, labels, prompts, texts, file
// names), found by its identifier: each input is refused (the edit does not take it, or the window says why in a
// message) or the window reads it back unchanged after it saved and reopened it. Every field the window has must
// be read back or be listed among the fields that write nothing, so that a new field cannot hide.
#pragma once

#include "platform/MessageBoxResponder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QWidget;

namespace kivex_test
{
// A line break, a tab, letters outside ASCII, a relative path up, a path into a folder and a long text (of
// Latin letters that every stored text can hold, longer in UTF-8 than a file name may be).
std::vector<QString> TextInputs();

// A reader saves what the field holds, reopens it as the program does and returns the field's text then; it
// returns nothing, or the text the field had, where the window refused the text (FeedEveryText checks that a
// message said so).
using TextReaders = std::map<QString, std::function<std::optional<QString>()>>;

// Every field a user can type text into: line edits (not those of number edits or spin boxes), editable combo
// boxes and text edits that are not read-only.
std::vector<QWidget*> TextFields(const QWidget& window);
QString FieldText(const QWidget& field);

// Feeds every input to every text field of the window, each field alone (it gets its text back afterwards).
void FeedEveryText(QWidget& window, const char* name, const TextReaders& readers, const QStringList& writeNothing,
                   platform::MessageBoxResponder& boxes);
} // namespace kivex_test
