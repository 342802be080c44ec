/*
 * Moves one set of pulse train settings between the stored values, the window's controls and the
 * text generator. The constructor builds the controls and fills them from the store. Insert reads
 * them back, has CheckPulseTrain judge them against the runner's output limits, and passes the
 * built statements to the pane. A successful Insert and a close both write the controls' values
 * back, so the next builder opens with them.
 */
#include "profile/PulseTrainBuilderDlg.h"

#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "profile/ProfileChild.h"
#include "res/ProfileResource.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using platform::WithId;

CPulseTrainBuilderDlg::CPulseTrainBuilderDlg(CProfileChild& pane, HWND paneWindow)
    : QDialog(&pane, Qt::Window), m_pane(pane), m_hPane(paneWindow)
{
    setObjectName(platform::ControlName(IDD_PULSE_TRAIN_BUILDER));
    setWindowTitle("Pulse Train Builder");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* shape = new QGroupBox("Pulse Shape", this);
    auto* shapeRow = new QHBoxLayout(shape);
    const char* const shapeNames[] = {"Square", "Ramp", "Sine"};
    const int shapeIds[] = {IDC_PTB_SQUARE, IDC_PTB_RAMP, IDC_PTB_SINE};
    for (int i = 0; i < 3; ++i)
        shapeRow->addWidget(m_shapes[i] = WithId(new QRadioButton(shapeNames[i], shape), shapeIds[i]));
    layout->addWidget(shape);
    auto* unitRow = new QHBoxLayout;
    m_units[0] = WithId(new QRadioButton("duration (ms)", this), IDC_PTB_DURATION);
    m_units[1] = WithId(new QRadioButton("slope (v/s)", this), IDC_PTB_SLOPE);
    // The shape buttons exclude each other through their common parent, the group box. The unit
    // buttons sit directly on the dialog and get a group of their own.
    auto* unitGroup = new QButtonGroup(this);
    for (QRadioButton* unit : m_units)
    {
        unitGroup->addButton(unit);
        unitRow->addWidget(unit);
    }
    layout->addLayout(unitRow);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_contact = WithId(new QCheckBox("Detect skin contact position at", this), IDC_PTB_CONTACT);
    m_form->addRow(m_contact);
    namespace range = pulse_train_range;
    // AddEdit appends to m_form, so the form must exist before these calls, and their order is the
    // order of the rows. The last argument marks the whole-number counts.
    m_force = AddEdit(IDC_PTB_FORCE, "", "grams", range::kTouchForce, false);
    m_initial = AddEdit(IDC_PTB_INITIAL, "Initial Voltage", "millivolts", range::kInitialVoltage, false);
    m_interval = AddEdit(IDC_PTB_IPI, "Inter-pulse Interval", "ms between each pulse onset", range::kInterval, false);
    m_width = AddEdit(IDC_PTB_WIDTH, "Pulse Width", "", range::kPulseWidth, false);
    m_pulses = AddEdit(IDC_PTB_PPS, "Pulses per Step", "", range::kPulsesPerStep, true);
    m_step = AddEdit(IDC_PTB_STEP, "Voltage Step", "millivolts added each step", range::kVoltageStep, false);
    m_steps = AddEdit(IDC_PTB_STEPS, "Number of Steps", "", range::kNumSteps, true);
    m_reverse = WithId(new QCheckBox("Reverse Steps", this), IDC_PTB_REVERSE);
    m_form->addRow(m_reverse);
    m_reps = AddEdit(IDC_PTB_REPS, "Repetitions", "", range::kRepetitions, true);
    auto* buttons = new QHBoxLayout;
    auto* insert = WithId(new QPushButton("Insert", this), IDC_PTB_INSERT);
    auto* close = WithId(new QPushButton("Close", this), IDC_PTB_CLOSE);
    buttons->addWidget(insert);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(insert, &QPushButton::clicked, this, &CPulseTrainBuilderDlg::OnInsert);
    connect(close, &QPushButton::clicked, this, &CPulseTrainBuilderDlg::reject);

    // Comes last because ShowSettings writes to every control made above.
    PulseTrainBuilderSettings settings;
    settings.Load();
    ShowSettings(settings);
}

// The limits come from the same constants that CheckPulseTrain tests, so edit and check agree. The
// whole flag changes only the display format; ReadControls does the cut to an integer.
CCWNumEdit* CPulseTrainBuilderDlg::AddEdit(int id, const QString& label, const QString& unit,
                                           const PulseTrainRange& range, bool whole)
{
    auto* edit = WithId(new CCWNumEdit(this), id);
    edit->SetFormat(whole ? "#" : "#.####");
    edit->SetMinMax(range.minimum, range.maximum);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    if (!unit.isEmpty())
        row->addWidget(new QLabel(unit, this));
    m_form->addRow(label, row);
    return edit;
}

void CPulseTrainBuilderDlg::ShowSettings(const PulseTrainBuilderSettings& s)
{
    // The clamp keeps a type outside 0 to 2 from indexing past the three buttons.
    m_shapes[std::clamp(s.pulseType, 0, 2)]->setChecked(true);
    m_units[s.pulseUnit == PulseTrainBuilderSettings::RampSlope ? 1 : 0]->setChecked(true);
    m_contact->setChecked(s.contact);
    m_force->SetValue(s.touchForce);
    m_initial->SetValue(s.initialVoltage);
    m_interval->SetValue(s.interval);
    m_width->SetValue(s.pulseWidth);
    m_pulses->SetValue(s.pulsesPerStep);
    m_step->SetValue(s.voltageStep);
    m_steps->SetValue(s.numSteps);
    m_reverse->setChecked(s.reverseSteps);
    m_reps->SetValue(s.repetitions);
}

PulseTrainBuilderSettings CPulseTrainBuilderDlg::ReadControls() const
{
    PulseTrainBuilderSettings s;
    // The indexes mirror those in ShowSettings: 0 square, 1 ramp, 2 sine. Square is also the
    // result when neither of the other two is checked.
    s.pulseType = m_shapes[1]->isChecked() ? 1 : m_shapes[2]->isChecked() ? 2 : 0;
    s.pulseUnit = m_units[1]->isChecked() ? 1 : 0;
    s.contact = m_contact->isChecked();
    s.touchForce = m_force->GetValue();
    s.initialVoltage = m_initial->GetValue();
    s.interval = m_interval->GetValue();
    s.pulseWidth = m_width->GetValue();
    // The cast drops decimals instead of rounding, so 3.7 would become 3.
    s.pulsesPerStep = static_cast<int>(m_pulses->GetValue());
    s.voltageStep = m_step->GetValue();
    s.numSteps = static_cast<int>(m_steps->GetValue());
    s.reverseSteps = m_reverse->isChecked();
    s.repetitions = static_cast<int>(m_reps->GetValue());
    return s;
}

void CPulseTrainBuilderDlg::OnInsert()
{
    const PulseTrainBuilderSettings settings = ReadControls();
    // The running profile's lines are the ones being put out: none is added until the run ends.
    if (m_pane.GetEditor().AreLinesLocked())
    {
        KivexMessageBox(kInsertWhileRunningMessage, MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string text;
    // The limits are fetched at each click, so a configuration changed while the builder is open
    // counts for the next Insert.
    if (const std::string refusal = CheckPulseTrain(settings, m_pane.GetRunner().GetOutputLimits()); !refusal.empty())
    {
        KivexMessageBox(refusal, MB_OK);
        // Only the refusal about the pulse length points at one particular edit, so only that one
        // moves the focus.
        if (refusal == kPulseTooLongMessage)
            m_width->setFocus();
        return;
    }
    // The result needs no test: the check above has just passed the same settings, and it covers
    // all that the build checks again.
    BuildPulseTrainText(settings, text);
    m_pane.InsertBuiltText(text);
    settings.Save();
}

// Escape, the Close button and the title bar all end here. The values are saved as they stand,
// without the check Insert makes. The base class version is not called; hiding is enough, as the
// pane does the deleting.
void CPulseTrainBuilderDlg::reject()
{
    ReadControls().Save();
    hide();
    // Posted, not sent: the pane deletes this object in answer, which must not happen while this
    // method is still running on it.
    platform::PostMessage(m_hPane, WM_CHILD_CLOSING);
}

void CPulseTrainBuilderDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window itself, so that reject alone hides it,
    // saves and tells the pane.
    event->ignore();
    reject();
}
