/*
 * Builds a page of radio groups and a trigger row over a CDigitalInputs. The constructor creates
 * the controls and then loads them from that object; nothing flows back until Store copies the
 * controls into it. Writing the settings is left to the object's own Save.
 */
#include "shell/prefs/DigitalPropertiesPage.h"

#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/DigitalInputs.h"
#include "shell/prefs/PageControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace prefs_ui;

CDigitalPropertiesPage::CDigitalPropertiesPage(CDigitalInputs& inputs, QWidget* parent)
    : QWidget(parent), m_inputs(inputs)
{
    setObjectName(platform::ControlName(IDD_DIGITAL_PROPERTIES));
    auto* layout = new QVBoxLayout(this);
    auto* lines = new QGridLayout;
    // The page's m_lineModes has a fixed length of eight, so kLineCount must not grow past that
    // unless the array grows too.
    for (int line = 0; line < CDigitalInputs::kLineCount; ++line)
    {
        auto* group = new QGroupBox(QString("Line %1").arg(line + 1), this);
        auto* inner = new QVBoxLayout(group);
        // Each line has three buttons, so the ids advance by 3: line index 2 starts at
        // IDC_LINE_MODE0 + 6.
        m_lineModes[line] =
            MakeRadioGroup(this, inner, {"Disable", "Pulse Trigger", "Edge Trigger"}, IDC_LINE_MODE0 + 3 * line);
        // Four groups to a row: index 5 goes to row 1, column 1.
        lines->addWidget(group, line / 4, line % 4);
    }
    layout->addLayout(lines);

    auto* threshold = new QGroupBox("Frequency Threshold Triggering", this);
    auto* row = new QHBoxLayout(threshold);
    m_pTriggerActive = MakeCheck(this, "Send out the profile trigger when digital input", IDC_HF_TRIG_ACTIVE);
    m_pTriggerLine = platform::WithId(new CCWNumEdit(this), IDC_HF_TRIG_LINE);
    m_pTriggerLine->SetMinMax(CDigitalInputs::kMinTriggerLine, CDigitalInputs::kMaxTriggerLine);
    m_pTriggerLine->SetFormat("#"); // a line number
    m_pThreshold = platform::WithId(new CCWNumEdit(this), IDC_HF_TRIG_THRESH);
    m_pThreshold->SetMinMax(CDigitalInputs::kMinThreshold, CDigitalInputs::kMaxThreshold);
    m_pThreshold->SetFormat("#.##");
    row->addWidget(m_pTriggerActive);
    row->addWidget(m_pTriggerLine);
    row->addWidget(new QLabel("receives triggers faster than", this));
    row->addWidget(m_pThreshold);
    row->addWidget(new QLabel("Hz (reset after 1 second)", this));
    layout->addWidget(threshold);
    layout->addStretch();
    // The clicked signal comes from the user's clicks and not from setChecked, so Load has to call
    // OnThresholdTrigger itself.
    connect(m_pTriggerActive, &QCheckBox::clicked, this, &CDigitalPropertiesPage::OnThresholdTrigger);
    Load();
}

void CDigitalPropertiesPage::Load()
{
    // Modes are passed as button numbers, so the captions in the constructor must stay in the
    // order of LineMode.
    for (int line = 0; line < CDigitalInputs::kLineCount; ++line)
        SetRadio(m_lineModes[line], static_cast<int>(m_inputs.m_lineModes[line]));
    m_pTriggerActive->setChecked(m_inputs.m_bTriggerActive);
    m_pTriggerLine->SetValue(m_inputs.m_dTriggerLine);
    m_pThreshold->SetValue(m_inputs.m_dThreshold);
    OnThresholdTrigger();
}

void CDigitalPropertiesPage::Store()
{
    for (int line = 0; line < CDigitalInputs::kLineCount; ++line)
        m_inputs.m_lineModes[line] =
            static_cast<LineMode>(GetRadio(m_lineModes[line], static_cast<int>(m_inputs.m_lineModes[line])));
    m_inputs.m_bTriggerActive = m_pTriggerActive->isChecked();
    m_inputs.m_dTriggerLine = m_pTriggerLine->GetValue();
    m_inputs.m_dThreshold = m_pThreshold->GetValue();
}

// Only editing is blocked while the box is off; Store still copies the line and the threshold, so
// they are kept for when it is switched on again.
void CDigitalPropertiesPage::OnThresholdTrigger()
{
    const bool active = m_pTriggerActive->isChecked();
    m_pTriggerLine->setEnabled(active);
    m_pThreshold->setEnabled(active);
}
