/*
 * Fills one combo box for each serial setting from the tables of CSerialConfig, and on OK copies
 * the chosen positions back and saves them. Label, combo box, choice list and stored index are
 * tied together only by their shared position, so a reordering in one needs the same reordering in
 * the others.
 */
#include "shell/prefs/SerialConfigPage.h"

#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/PageControls.h"

#include <QFormLayout>

CSerialConfigPage::CSerialConfigPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(platform::ControlName(IDD_SERIAL_CONFIG));
    setWindowTitle("Serial Config");
    static const char* const kLabels[] = {"COM port", "Bits per second:", "Data bits:", "Parity:", "Stop bits:"};
    auto* form = new QFormLayout(this);
    // Loaded before the loop, because each combo box takes its initial selection from m_indices.
    m_config.Load();
    for (std::size_t i = 0; i < m_lists.size(); ++i)
    {
        const CSerialConfig::List& list = CSerialConfig::Lists()[i];
        m_lists[i] = prefs_ui::MakeCombo(this, list.id);
        for (const CSerialConfig::Choice& choice : list.choices)
            m_lists[i]->addItem(platform::ToQString(choice.text), choice.data);
        m_lists[i]->setCurrentIndex(m_config.m_indices[i]);
        form->addRow(kLabels[i], m_lists[i]);
    }
}

void CSerialConfigPage::OnOK()
{
    for (std::size_t i = 0; i < m_lists.size(); ++i)
        m_config.m_indices[i] = m_lists[i]->currentIndex();
    m_config.Save();
}
