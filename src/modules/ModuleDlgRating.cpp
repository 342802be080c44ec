// The rating modules' part of the module dialog: scale, prompt, trace colour and stream name, with the
// rating-scale editor behind "Select/Edit..." and a colour chooser behind the colour button; AutoSample adds its
// sample period and triggering.
#include "modules/ModuleDlg.h"

#include "devices/SoftTriggerCtrl.h"
#include "modules/AutoSampleDlg.h"
#include "modules/VASBase.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/ProfileResource.h"
#include "res/SubjectResource.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

namespace
{
// Empty until SetScaleEditor is called; the "Select/Edit..." button then does nothing when
// clicked.
CModuleDlg::ScaleEditor g_scaleEditor;

// A cancelled colour dialog returns an invalid QColor; color is then left as it was and false is
// returned.
bool ChooseWithDialog(COLORREF& color)
{
    const QColor chosen = QColorDialog::getColor(platform::ToQColor(color));
    if (!chosen.isValid())
        return false;
    color = platform::FromQColor(chosen);
    return true;
}

// Starts with the Qt dialog, so the colour button works without any set-up; SetColorChooser
// replaces it for the whole process.
CModuleDlg::ColorChooser g_chooseColor = ChooseWithDialog;

// A check run on OK: the first entry of the edit's list must not be empty.
bool FirstEntryGiven(QLineEdit* edit, const char* message)
{
    // Only entry 0 is looked at, so a list whose later entries are empty still passes.
    if (!CModuleBase::GetListItem(FromQString(edit->text()), 0).empty())
        return true;
    KivexMessageBox(message, MB_OK);
    edit->setFocus();
    return false;
}
} // namespace

// The click handler reads the editor when it runs, so a change also reaches dialogs that are
// already open.
void CModuleDlg::SetScaleEditor(ScaleEditor editor) { g_scaleEditor = std::move(editor); }

void CModuleDlg::SetColorChooser(ColorChooser chooser) { g_chooseColor = std::move(chooser); }

// Builds the controls shared by the rating kinds and registers their OK checks. The lambdas keep a
// reference to the module and pointers to the edits, so the module must outlive the dialog.
void CModuleDlg::MakeRatingControls()
{
    // An unchecked cast: call this only when the dialog's module is a CVASBase.
    auto& v = static_cast<CVASBase&>(m_module);
    const bool autoSample = v.GetModuleType() == ModuleType::AutoSample;
    // An AutoSample always runs for a time.
    if (!autoSample)
        m_form->addRow(new QLabel("(Enter 0 for untimed)", this));
    QLineEdit* scale = AddText(
        IDC_VAS_SCALE, "VAS Scale", "VAS Scale", [&v] { return v.GetScaleNameList(); },
        [&v](const std::string& s) { v.SetScaleName(s); });
    auto* selectEdit = WithId(new QPushButton("Select/Edit...", this), IDC_VAS_SELECT_EDIT);
    m_form->addRow(selectEdit);
    connect(selectEdit, &QPushButton::clicked, this, [this, scale] {
        // The editor works on a copy of the first entry, so the field changes only when it returns
        // true.
        std::string name = CModuleBase::GetListItem(FromQString(scale->text()), 0);
        if (g_scaleEditor && g_scaleEditor(name, this))
            scale->setText(ToQString(name));
    });
    QLineEdit* prompt = AddText(
        IDC_MODULE_PROMPT, "Prompt for Subject", "Prompt for Subject", [&v] { return v.GetPromptList(); },
        [&v](const std::string& s) { v.SetPrompt(s); });
    QLineEdit* color = AddText(
        IDC_VAS_TRACE_COLOR, "Trace Color", "Trace Color", [&v] { return v.GetColorList(); },
        [&v](const std::string& s) { v.SetColor(s); });
    auto* colorButton = WithId(new CCWButton(this), IDC_VAS_COLOR_BUTTON);
    colorButton->SetMode(CCWButton::Mode::Command);
    colorButton->SetOnCaption("Choose Color...");
    colorButton->SetOffCaption("Choose Color...");
    m_form->addRow(colorButton);
    connect(colorButton, &CCWButton::Click, this, [color, autoSample] {
        // The chooser starts from black, not from the colour now in the field.
        COLORREF chosen = 0;
        if (!g_chooseColor || !g_chooseColor(chosen))
            return;
        // One colour per stream: the last entry is replaced; an AutoSample has one colour.
        const std::string value = std::to_string(static_cast<int>(chosen));
        // The colour is stored as the decimal COLORREF, red in the lowest byte: pure red gives
        // 255, pure green 65280.
        color->setText(
            ToQString(autoSample ? value : CModuleBase::ReplaceLastListItem(FromQString(color->text()), value)));
    });
    QLineEdit* stream = AddText(
        IDC_VAS_STREAM, "Data Stream Name", "Data Stream Name", [&v] { return v.GetStreamNameList(); },
        [&v](const std::string& s) { v.SetStreamName(s); });
    // Checks the text in the edit, not the module, because nothing has been saved yet when the
    // checks run.
    m_checks.push_back(
        [scale] { return FirstEntryGiven(scale, "You must enter a valid Visual Analog Scale (VAS) file name."); });
    m_checks.push_back([stream] { return FirstEntryGiven(stream, "You must enter a valid Data Stream Name."); });
    if (v.GetModuleType() == ModuleType::MultiButtonSample)
        m_checks.push_back([prompt] {
            // Exactly kMaxSliders prompts still pass. The message spells out the limit as 5, so
            // change both together.
            if (CModuleBase::GetListCount(FromQString(prompt->text())) <= CVASBase::kMaxSliders)
                return true;
            KivexMessageBox("A MultiButtonSample module can have at most 5 prompts: the rating window has 5 sliders.",
                            MB_OK);
            prompt->setFocus();
            return false;
        });
    if (autoSample)
        MakeAutoSampleControls();
}

void CModuleDlg::MakeAutoSampleControls()
{
    // Valid only because the caller has tested for ModuleType::AutoSample.
    auto& a = static_cast<CAutoSampleDlg&>(m_module);
    auto* period = WithId(new CCWNumEdit(this), IDC_AUTO_PERIOD);
    period->SetFormat("#.####");
    // The module holds milliseconds and the edit shows seconds: 1500 appears as 1.5. Dividing by
    // 1000.0 keeps the fraction that an integer division would drop.
    period->SetValue(a.GetSamplePeriod() / 1000.0);
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(period);
    periodRow->addWidget(new QLabel("seconds between samples", this));
    m_form->addRow("Sample Period", periodRow);
    // Its milliseconds are an int: a longer period is refused before it is converted.
    CheckOnOK(period, &CAutoSampleDlg::SamplePeriodRefusal);
    // The dialog truncates the period, as it always has; the profile parser rounds.
    m_savers.push_back([&a, period] { a.SetSamplePeriod(static_cast<int>(std::trunc(period->GetValue() * 1000.0))); });

    auto* use = WithId(new QCheckBox("Use Triggering Parameters", this), IDC_AUTO_USE_TRIGGERING);
    use->setChecked(a.GetUseTriggering());
    m_form->addRow(use);
    m_savers.push_back([&a, use] { a.SetUseTriggering(use->isChecked()); });
    AddNumber(
        IDC_AUTO_THRESHOLD, "Trigger Threshold (0-100)", "", [&a] { return a.GetThreshold(); },
        [&a](double t) { a.SetThreshold(t); });
    AddLine(
        IDC_AUTO_LINE, "Trigger to Send", false, [&a] { return a.GetTriggerLine(); },
        [&a](int line) { a.SetTriggerLine(line); });
    AddOnOff(
        IDC_AUTO_RISING, "Pos", "Neg", [&a] { return a.GetRising() ? 1 : 0; }, [&a](int on) { a.SetRising(on != 0); });
    // A count, as the profile holds it: what the edit shows is the whole number the module gets.
    CCWNumEdit* triggers = AddNumber(
        IDC_AUTO_MAX_TRIGGERS, "Max Triggers", "", [&a] { return a.GetMaxTriggers(); },
        [&a](double n) { a.SetMaxTriggers(static_cast<int>(n)); });
    // With no negative values and no decimals in the edit, the cast to int in the setter has no
    // fraction to lose.
    triggers->SetMinimum(0);
    triggers->SetFormat("#");
    // Looks the controls up by id at each call, so it must first run after the four have been
    // created; an id that is not found is skipped.
    const auto enable = [this, use] {
        for (int id : {IDC_AUTO_THRESHOLD, IDC_AUTO_LINE, IDC_AUTO_RISING, IDC_AUTO_MAX_TRIGGERS})
            if (QWidget* control = platform::FindControl<QWidget>(this, id))
                control->setEnabled(use->isChecked());
    };
    // The signal comes only when the box changes, and its initial state was set before this
    // connection, so enable is also called once directly.
    connect(use, &QCheckBox::toggled, this, enable);
    enable();
}
