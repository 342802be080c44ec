#include "shell/prefs/PageControls.h"

#include "platform/qt/Controls.h"

#include <QBoxLayout>
#include <QRadioButton>

namespace prefs_ui
{

QButtonGroup* MakeRadioGroup(QWidget* parent, QBoxLayout* layout, const QStringList& texts, int firstId)
{
    auto* group = new QButtonGroup(parent);
    for (int value = 0; value < texts.size(); ++value)
    {
        auto* button = platform::WithId(new QRadioButton(texts[value], parent), firstId + value);
        group->addButton(button, value);
        layout->addWidget(button);
    }
    return group;
}

void SetRadio(QButtonGroup* group, int value)
{
    if (QAbstractButton* button = group->button(value))
    {
        button->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

int GetRadio(const QButtonGroup* group, int fallback)
{
    const int value = group->checkedId();
    return value < 0 ? fallback : value;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& text, int id)
{
    return platform::WithId(new QCheckBox(text, parent), id);
}

QComboBox* MakeCombo(QWidget* parent, int id)
{
    auto* combo = platform::WithId(new QComboBox(parent), id);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

int CurrentData(const QComboBox* combo, int fallback)
{
    return combo->currentIndex() < 0 ? fallback : combo->currentData().toInt();
}

} // namespace prefs_ui
