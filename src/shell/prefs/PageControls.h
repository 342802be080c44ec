// Small helpers the preference pages share to build their controls.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QStringList>

class QBoxLayout;
class QWidget;

namespace prefs_ui
{

// Radio buttons for the values 0 to n - 1, with the identifiers firstId, firstId + 1, ...; laid out in the layout.
QButtonGroup* MakeRadioGroup(QWidget* parent, QBoxLayout* layout, const QStringList& texts, int firstId);
// Checks the button of the value; a value without a button leaves none checked.
void SetRadio(QButtonGroup* group, int value);
// The checked value, or the fallback when none is checked.
int GetRadio(const QButtonGroup* group, int fallback);

QCheckBox* MakeCheck(QWidget* parent, const QString& text, int id);
QComboBox* MakeCombo(QWidget* parent, int id);
// The item data of the current entry, or the fallback with none.
int CurrentData(const QComboBox* combo, int fallback);

} // namespace prefs_ui
