/*
 * Builds the editing dialog of a module from its kind, reads the module's values into controls and
 * writes them back on OK. The Add helpers create a control and append a saver to m_savers, and
 * where input can be refused also a check to m_checks. On OK the checks run first, then the
 * savers, and last the optional check of the whole statement. The Browse buttons go through
 * ChooseFileIn, which accepts only files lying directly in the folder that the module reads from.
 * The savers hold references into the module, so it must outlive the dialog.
 */
#include "modules/ModuleDlg.h"

#include "app_core/KivexApp.h"
#include "devices/SoftTriggerCtrl.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/IdleDlg.h"
#include "modules/MessageBoxDlg.h"
#include "modules/OnOffModule.h"
#include "modules/PlateauDlg.h"
#include "modules/SRampDlg.h"
#include "modules/SettingsNames.h"
#include "modules/SinewaveDlg.h"
#include "modules/TTLDlg.h"
#include "modules/ThreshTrackDlg.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/ProfileResource.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

namespace
{
// A cancelled dialog returns an empty string, which ChooseFileIn takes as no choice.
QString ChooseWithFileDialog(QWidget* parent, const QString& start, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), start, filter);
}

// Shared by all module dialogs, so a chooser set through SetFileChooser applies to each of them
// until it is replaced.
CModuleDlg::FileChooser g_chooseFile = ChooseWithFileDialog;

// The cast is unchecked. It is valid only after GetModuleType has shown that the module is of
// class T, as the switches below do before they call it.
template <typename T>
T& As(CModuleBase& module)
{
    return static_cast<T&>(module);
}

// A browsed file's name goes into a statement, which holds plain characters only: a name with other letters
// would name another file, or none.
bool FitsStatement(const QString& fileName)
{
    bool lossless = true;
    // Two things must hold: the conversion from the Qt string loses no character, and the result
    // is text that a profile can carry.
    const std::string name = FromQString(fileName, &lossless);
    if (lossless && IsProfileText(name))
        return true;
    KivexMessageBox("A profile can name only files whose names hold plain letters, digits and signs (no accents, "
                    "other scripts or quotes). Please rename the file.",
                    MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// The refusal of a value that the module's setter would report as an internal error, in the profile's words.
CModuleDlg::NumberRefusal RefuseUnless(bool (*accepted)(double), const char* message)
{
    // The message is captured as a pointer and turned into a string only at the time of the check,
    // so it must outlive the dialog; string literals do.
    return [accepted, message](double v) { return accepted(v) ? std::string() : std::string(message); };
}

// A ThreshTrack pulse's refusal: below its own shortest, or beyond the longest pulse.
CModuleDlg::NumberRefusal PulseRefusal(bool (*longEnough)(double), const char* tooShort)
{
    // The pulse's own minimum is tested first, so that a value below it gets the message written
    // for this field; the shared length rule sees only values that passed. A NaN fails the minimum
    // as well.
    return [longEnough, tooShort](double ms) {
        return longEnough(ms) ? CThreshTrackDlg::PulseLengthRefusal(ms) : std::string(tooShort);
    };
}

// False for 0 and also for NaN.
bool IsPositive(double v) { return v > 0.0; }
constexpr const char* kFrequencyNotPositive = "The frequency must be greater than 0.";
} // namespace

// The form layout must exist before MakeControls runs, since the helpers add their rows to it. The
// buttons are added to the outer layout afterwards and so stand below all rows.
CModuleDlg::CModuleDlg(CModuleBase& module, QWidget* parent, StatementCheck check)
    : QDialog(parent), m_module(module), m_statementCheck(std::move(check))
{
    setWindowTitle(Caption(module));
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    MakeControls();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The object names come from the usual dialog ids, so the two buttons can be found among the
    // dialog's children by name.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(IDCANCEL));
    // OK leads to the accept of this class, which may refuse and keep the dialog open. Cancel goes
    // to reject, which runs neither checks nor savers.
    connect(buttons, &QDialogButtonBox::accepted, this, &CModuleDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CModuleDlg::reject);
    layout->addWidget(buttons);
}

QString CModuleDlg::Caption(const CModuleBase& module)
{
    switch (module.GetModuleType())
    {
    case ModuleType::ButtonSample: return "ButtonSample Module";
    case ModuleType::MultiButtonSample: return "MultiButtonSample Module";
    case ModuleType::AutoSample: return "AutoSample Module";
    case ModuleType::EnterData: return "EnterData Module";
    case ModuleType::Wait: return "Wait Module";
    case ModuleType::DTI: return "DTI Module";
    case ModuleType::Plateau: return "Plateau Module";
    case ModuleType::Dramp: return "Ramp Module";
    case ModuleType::SRamp: return "Slope Ramp Module";
    case ModuleType::SetCompressor: return "Turn On/Off Haake Compressor";
    case ModuleType::TriggerOut: return "Select a trigger to send";
    case ModuleType::StimOff: return "Stimulus Off Module";
    case ModuleType::Idle: return "Idle Module";
    case ModuleType::Sine: return "Sinewave Module";
    case ModuleType::MessageBox: return "MessageBox Module";
    case ModuleType::ThreshTrack: return "Threshold Tracking Module";
    case ModuleType::FileStorage: return "File Storage Module";
    case ModuleType::Contact: return "Contact Module";
    case ModuleType::TTL: return "TTL: Set the state of digital output lines";
    }
    // Reached only by a kind that has no case above.
    return "Module";
}

void CModuleDlg::MakeControls()
{
    // The lambdas capture this local reference by reference, which binds them to the module
    // itself; they stay valid after the function has returned.
    CModuleBase& m = m_module;
    // The shared fields frame the special ones: the duration comes first and the sound last, each
    // only if the module has it.
    if (m.HasDuration())
        AddNumber(
            IDC_MODULE_DURATION, "Duration", "seconds", [&m] { return m.GetDuration(); },
            [&m](double v) { m.SetDuration(v); }, &CModuleBase::DurationRefusal);
    switch (m.GetModuleType())
    {
    case ModuleType::TriggerOut: MakeTriggerOutControls(); break;
    case ModuleType::ThreshTrack: MakeThreshTrackControls(); break;
    case ModuleType::TTL: MakeTTLControls(); break;
    case ModuleType::ButtonSample:
    case ModuleType::AutoSample:
    case ModuleType::MultiButtonSample: MakeRatingControls(); break;
    case ModuleType::DTI:
        m_form->addRow(new QLabel("The DTI module creates a division between experiment trials. It has a 0 second "
                                  "duration."));
        break;
    // These kinds have nothing to edit beyond the shared fields.
    case ModuleType::Wait:
    case ModuleType::StimOff: break;
    case ModuleType::MessageBox:
    case ModuleType::EnterData:
    case ModuleType::SetCompressor:
    case ModuleType::FileStorage: MakeOutputControls(); break;
    // Takes Plateau, Dramp, SRamp, Sine, Idle and Contact.
    default: MakeStimulusControls(); break;
    }
    if (m.HasSound())
        MakeSoundControls();
}

void CModuleDlg::MakeStimulusControls()
{
    CModuleBase& m = m_module;
    // Each case casts to the class that belongs to its kind and lets the lambdas capture that
    // reference.
    switch (m.GetModuleType())
    {
    case ModuleType::Plateau:
    {
        auto& p = As<CPlateauDlg>(m);
        AddNumber(
            IDC_MODULE_VALUE, "Stimulus Value", "", [&p] { return p.GetLevel(); }, [&p](double v) { p.SetLevel(v); });
        break;
    }
    case ModuleType::Dramp:
    {
        auto& r = As<CDRampDlg>(m);
        AddNumber(
            IDC_MODULE_VALUE, "Stimulus Value", "at end of the module", [&r] { return r.GetFinalValue(); },
            [&r](double v) { r.SetFinalValue(v); });
        // The switch stands for a number in the module: on is saved as 1 and off as 0.
        AddOnOff(
            IDC_DRAMP_MEASURE, "Start ramp from final measured temperature of the previous module",
            "Start ramp from final desired temperature of previous module", [&r] { return r.GetMeasureStart(); },
            [&r](int v) { r.SetMeasureStart(v); });
        break;
    }
    case ModuleType::SRamp:
    {
        auto& r = As<CSRampDlg>(m);
        AddNumber(
            IDC_MODULE_VALUE, "Stimulus slope", "units per second", [&r] { return r.GetRate(); },
            [&r](double v) { r.SetRate(v); });
        break;
    }
    case ModuleType::Sine:
    {
        auto& s = As<CSinewaveDlg>(m);
        // Zero has to be refused here, before the saver hands the value to the module's setter.
        AddNumber(
            IDC_SINE_FREQUENCY, "Frequency", "Hz", [&s] { return s.GetFrequency(); },
            [&s](double v) { s.SetFrequency(v); }, RefuseUnless(IsPositive, kFrequencyNotPositive));
        AddNumber(
            IDC_MODULE_VALUE2, "Amplitude", "+ and - this value above and below Offset",
            [&s] { return s.GetAmplitude(); }, [&s](double v) { s.SetAmplitude(v); });
        AddNumber(
            IDC_SINE_OFFSET, "Offset", "The \"center\" value of the sinewave", [&s] { return s.GetOffset(); },
            [&s](double v) { s.SetOffset(v); });
        break;
    }
    case ModuleType::Idle:
    {
        auto& i = As<CIdleDlg>(m);
        // The list keeps its entry for no trigger, since an Idle module may have no line at all
        // (-1).
        AddLine(
            IDC_IDLE_LINE, "Trigger for End of Module", true, [&i] { return i.GetTriggerLine(); },
            [&i](int v) { i.SetTriggerLine(v); });
        break;
    }
    case ModuleType::Contact:
    {
        auto& c = As<CContactDlg>(m);
        AddNumber(
            IDC_MODULE_VALUE, "Maximum position voltage allowed to make contact", "",
            [&c] { return c.GetMaxPositionVoltage(); }, [&c](double v) { c.SetMaxPositionVoltage(v); });
        AddNumber(
            IDC_MODULE_VALUE2, "Force (grams) required to detect contact", "", [&c] { return c.GetForce(); },
            [&c](double v) { c.SetForce(v); });
        break;
    }
    default: break; // the rating modules' own fields are edited in their rating dialogs
    }
}

void CModuleDlg::MakeOutputControls()
{
    CModuleBase& m = m_module;
    switch (m.GetModuleType())
    {
    case ModuleType::MessageBox:
    {
        auto& b = As<CMessageBoxDlg>(m);
        m_form->addRow(new QLabel("(Enter 0 for untimed)"));
        AddText(
            IDC_MODULE_PROMPT, "Prompt to Display", "Prompt to Display", [&b] { return b.GetPrompt(); },
            [&b](const std::string& v) { b.SetPrompt(v); });
        break;
    }
    case ModuleType::EnterData:
    {
        auto& e = As<CEnterDataDlg>(m);
        // The edit box is kept so that the Browse button can start from its present text and write
        // the chosen name into it.
        QLineEdit* form = AddText(
            IDC_ENTERDATA_FORM, "Dataform to display", "Dataform to display", [&e] { return e.GetFormName(); },
            [&e](const std::string& v) { e.SetFormName(v); });
        auto* browse = WithId(new QPushButton("Browse...", this), IDC_ENTERDATA_BROWSE);
        m_form->addRow(browse);
        connect(browse, &QPushButton::clicked, this, [this, form] {
            const std::string name =
                ChooseFileIn("FRM", FromQString(form->text()), "Dataform (*.frm);;All files (*.*)");
            // An empty name means a cancelled or refused choice and leaves the text as it was.
            if (!name.empty())
                form->setText(ToQString(name));
        });
        break;
    }
    case ModuleType::SetCompressor:
    case ModuleType::FileStorage:
    {
        auto& o = As<COnOffModule>(m);
        // Both kinds are edited through their common base class, so only the control id and the
        // captions depend on the kind.
        const bool storage = m.GetModuleType() == ModuleType::FileStorage;
        AddOnOff(
            storage ? IDC_FILESTORAGE_STATE : IDC_COMPRESSOR_STATE,
            storage ? "Turn ON file storage" : "Turn Compressor On",
            storage ? "Turn OFF file storage" : "Turn Compressor Off", [&o] { return o.GetState(); },
            [&o](int v) { o.SetState(v); });
        break;
    }
    default: break;
    }
}

void CModuleDlg::MakeTriggerOutControls()
{
    auto& t = As<CDigitalOutDlg>(m_module);
    AddLine(
        IDC_TRIGGEROUT_LINE, "Trigger to Send", false, [&t] { return t.GetTriggerLine(); },
        [&t](int v) { t.SetTriggerLine(v); });
    m_form->addRow(new QLabel("There is always an immediate trigger signal."));
    m_form->addRow(new QLabel("Subsequent trigger times"));
    // Refers to the module's own vector and is used only while the rows are built; the saver below
    // works from the controls.
    const std::vector<double>& times = t.GetPulseTimes();
    std::vector<std::pair<QCheckBox*, CCWNumEdit*>> rows;
    for (int i = 0; i < CDigitalOutDlg::kMaxPulseTimes; ++i)
    {
        // The ids are computed from the row number, so the check box ids and the time ids must
        // each be consecutive for kMaxPulseTimes rows.
        auto* check = WithId(new QCheckBox(this), IDC_TRIGGEROUT_CHECK0 + i);
        auto* edit = WithId(new CCWNumEdit(this), IDC_TRIGGEROUT_TIME0 + i);
        // The module lasts until its last firing, which is no later than the longest module.
        edit->SetMinMax(0.0, kMaxModuleDuration * 1000.0);
        edit->SetFormat("#.###");
        // With two stored times, rows 0 and 1 are ticked and show them; the remaining rows are
        // unticked, show 0 and are disabled.
        const bool used = i < static_cast<int>(times.size());
        check->setChecked(used);
        edit->SetValue(used ? times[i] : 0.0);
        // The enabled state has to be set by hand once, because the check box got its first state
        // before the connection below was made.
        edit->setEnabled(used);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        auto* row = new QHBoxLayout;
        row->addWidget(check);
        row->addWidget(edit);
        row->addWidget(new QLabel("milliseconds after the start of the module"));
        m_form->addRow(row);
        rows.emplace_back(check, edit);
    }
    // The row list is copied into the saver because the local one ends with this function. Only
    // ticked rows count, and gaps close: ticking rows 0 and 2 passes two times to the module.
    m_savers.push_back([&t, rows] {
        std::vector<double> saved;
        for (const auto& [check, edit] : rows)
            if (check->isChecked())
                saved.push_back(edit->GetValue());
        t.SetPulseTimes(std::move(saved));
    });
}

void CModuleDlg::MakeThreshTrackControls()
{
    auto& t = As<CThreshTrackDlg>(m_module);
    // The entry for no trigger is left out here, so an input line has to be chosen.
    AddLine(
        IDC_THRESH_INPUT, "Input Trigger (action potentials)", false, [&t] { return t.GetInputLine(); },
        [&t](int v) { t.SetInputLine(v); });
    AddNumber(
        IDC_THRESH_FIRST, "Initial Stimulus", "volts", [&t] { return t.GetFirstStimulus(); },
        [&t](double v) { t.SetFirstStimulus(v); });
    AddNumber(
        IDC_THRESH_STEP, "Stimulus Delta", "volts added if no AP", [&t] { return t.GetStep(); },
        [&t](double v) { t.SetStep(v); });
    // A pre-pulse may have length 0, which turns it off, whereas the pulse itself needs at least
    // 0.1 ms. A value of 0.05 therefore passes the minimum here but not in the pulse field.
    AddNumber(
        IDC_THRESH_PRE_DURATION, "Pre-Pulse Duration", "ms (0 for no Pre-Pulse)",
        [&t] { return t.GetPrePulseDuration(); }, [&t](double v) { t.SetPrePulseDuration(v); },
        PulseRefusal([](double v) { return v >= 0.0; },
                     "The minimum pulse duration is 0 milliseconds (that is, no prepulse)"));
    AddNumber(
        IDC_THRESH_PRE_VALUE, "Pre-Pulse Stimulus", "volts", [&t] { return t.GetPrePulseValue(); },
        [&t](double v) { t.SetPrePulseValue(v); });
    AddNumber(
        IDC_THRESH_PULSE_DURATION, "Pulse Duration", "ms", [&t] { return t.GetPulseDuration(); },
        [&t](double v) { t.SetPulseDuration(v); },
        PulseRefusal([](double v) { return v >= 0.1; }, "The minimum pulse duration is 0.1 milliseconds"));
    AddNumber(
        IDC_THRESH_FREQUENCY, "Pulse Frequency", "Hz", [&t] { return t.GetPulseFrequency(); },
        [&t](double v) { t.SetPulseFrequency(v); }, RefuseUnless(IsPositive, kFrequencyNotPositive));
    // Unlike the input line, the output trigger may be absent, so the list keeps its entry for
    // none.
    AddLine(
        IDC_THRESH_ONSET, "Output Trigger (Sent at stimulus onset)", true, [&t] { return t.GetOnsetLine(); },
        [&t](int v) { t.SetOnsetLine(v); });
}

void CModuleDlg::MakeTTLControls()
{
    auto& t = As<CTTLDlg>(m_module);
    for (int line = 0; line < CTTLDlg::kLineCount; ++line)
    {
        // The ids of the slides must be consecutive, as the line number is added to the first one.
        auto* slide = WithId(new CCWSlide(Qt::Horizontal, this), IDC_TTL_LINE0 + line);
        slide->SetRange(-1.0, 1.0);
        slide->SetValue(t.GetSlideValue(line));
        m_form->addRow(QString("Line %1 (No Change / Off / On)").arg(line + 1), slide);
        // The line number is captured by value, so that each saver keeps its own line after the
        // loop has moved on.
        m_savers.push_back([&t, line, slide] { t.SetSlideValue(line, slide->GetValue()); });
    }
}

void CModuleDlg::MakeSoundControls()
{
    CModuleBase& m = m_module;
    // Kept in a member because OnBrowseSound reads the list from this box and writes it back
    // there.
    m_sound = AddText(
        IDC_MODULE_SOUND, "Sound", "Sound", [&m] { return m.GetSoundList(); },
        [&m](const std::string& v) { m.SetSoundList(v); });
    auto* browse = WithId(new QPushButton("Browse...", this), IDC_MODULE_SOUND_BROWSE);
    m_form->addRow(browse);
    connect(browse, &QPushButton::clicked, this, &CModuleDlg::OnBrowseSound);
}

void CModuleDlg::OnBrowseSound()
{
    const std::string list = FromQString(m_sound->text());
    // The file dialog starts at the first entry of the list, while the chosen file replaces the
    // last one: "a.wav|b.wav" and a choice of c.wav give "a.wav|c.wav".
    const std::string name =
        ChooseFileIn("Sound", CModuleBase::GetListItem(list, 0), "Sound File (*.wav);;All files (*.*)");
    if (name.empty())
        return;
    // Only the text box changes here; the module's sound list is written by the saver on OK.
    m_sound->setText(ToQString(CModuleBase::ReplaceLastListItem(list, name)));
    // A preview of the chosen sound, as it will play when the module starts.
    m_module.SetSound(name);
    // If the sound could not be loaded, this does nothing. A missing volume setting falls back to
    // -1000.
    m_module.PlaySound(KivexApp().GetSettingInt("GENERAL", "Module Sound", -1000, CKivexApp::kVolume));
}

void CModuleDlg::SetFileChooser(FileChooser chooser)
{
    // An empty chooser brings back the normal file dialog, so g_chooseFile can always be called.
    g_chooseFile = chooser ? std::move(chooser) : FileChooser(ChooseWithFileDialog);
}

// Returns the bare file name, or an empty string when nothing was chosen or the choice was
// refused. A refusal has already been shown to the user, so callers need no message of their own.
std::string CModuleDlg::ChooseFileIn(const std::string& folder, const std::string& current, const QString& filter)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::path(KivexApp().GetInstallFolder()) / folder;
    const QString chosen =
        g_chooseFile(this, platform::ToQPath((home / platform::TextToPath(current)).string()), filter);
    if (chosen.isEmpty())
        return {};
    const fs::path path = platform::FromQPath(chosen);
    std::error_code error;
    // The folder the file lies in, however named; a link inside the folder is the folder's file.
    const fs::path place = fs::weakly_canonical(path.parent_path(), error);
    // The error code is tested after each of the two calls, because a failed call returns an empty
    // path and two empty paths would compare equal. The test in front also keeps the second call
    // from overwriting an earlier error.
    if (!error && place == fs::weakly_canonical(home, error) && !error)
    {
        // The name is taken from the path as chosen, not from the resolved one, so a link keeps
        // the name under which it lies in the folder.
        const QString fileName = QFileInfo(chosen).fileName();
        return FitsStatement(fileName) ? FromQString(fileName) : std::string();
    }
    KivexMessageBox(platform::FormatC("%s is not in the %s folder (%s), where the module looks for it. Copy the file "
                                      "there and choose it again.",
                                      platform::PathToText(path.filename().string()).c_str(), folder.c_str(),
                                      platform::PathToText(home.string()).c_str()),
                    MB_OK | MB_ICONEXCLAMATION);
    return {};
}

// The box is read when OK is pressed, not when the check is added. A refusal shows its text and
// moves the focus to the box at fault.
void CModuleDlg::CheckOnOK(CCWNumEdit* edit, NumberRefusal refusal)
{
    m_checks.push_back([edit, refusal = std::move(refusal)] {
        const std::string text = refusal(edit->GetValue());
        if (text.empty())
            return true;
        KivexMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        edit->setFocus();
        return false;
    });
}

// Without a refusal no check is added and the value goes to the setter as it stands.
CCWNumEdit* CModuleDlg::AddNumber(int id, const QString& label, const QString& unit, std::function<double()> get,
                                  std::function<void(double)> set, NumberRefusal refusal)
{
    auto* edit = WithId(new CCWNumEdit(this), id);
    // Checked before anything is written into the module, whose setters take no value a profile could not carry.
    if (refusal)
        CheckOnOK(edit, std::move(refusal));
    edit->SetFormat("#.######");
    edit->SetValue(get());
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    // An empty unit adds no label, so the row holds just the edit box.
    if (!unit.isEmpty())
        row->addWidget(new QLabel(unit));
    m_form->addRow(label, row);
    // The setter is copied into the saver, since the parameter is gone by the time OK is pressed.
    m_savers.push_back([edit, set] { set(edit->GetValue()); });
    return edit;
}

// The field text names the box in a refusal, and the label stands beside it in the form.
QLineEdit* CModuleDlg::AddText(int id, const QString& label, const QString& field, std::function<std::string()> get,
                               std::function<void(const std::string&)> set)
{
    auto* edit = WithId(new QLineEdit(ToQString(get()), this), id);
    m_form->addRow(label, edit);
    // The text must survive the conversion from the Qt string without loss and meet the rules for
    // profile text, because it ends up inside a statement.
    m_checks.push_back([this, edit, field] {
        bool lossless = true;
        const std::string text = FromQString(edit->text(), &lossless);
        const std::string subject = platform::FormatC("\"%s\"", FromQString(field).c_str());
        const std::string refusal = NameRefusal(text, lossless, kProfileText, subject);
        if (refusal.empty())
            return true;
        KivexMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
        edit->setFocus();
        return false;
    });
    // Converted again without asking about losses, as the check above has passed before any saver
    // runs.
    m_savers.push_back([edit, set] { set(FromQString(edit->text())); });
    return edit;
}

void CModuleDlg::AddLine(int id, const QString& label, bool withDisable, std::function<int()> get,
                         std::function<void(int)> set)
{
    auto* list = WithId(new CSoftTriggerCtrl(this), id);
    list->DisableAutoUnsubscribe();
    list->SetNotifyWindow(0);
    list->FillList();
    // The first entry stands for no trigger. It can be removed only after FillList has made it,
    // and before the selection, so that the present line is selected in the final list.
    if (!withDisable)
        list->removeItem(0);
    list->SelectTrigger(get());
    m_form->addRow(label, list);
    m_savers.push_back([list, set] { set(list->GetSelectedTrigger()); });
}

void CModuleDlg::AddOnOff(int id, const QString& on, const QString& off, std::function<int()> get,
                          std::function<void(int)> set)
{
    auto* button = WithId(new CCWButton(this), id);
    button->SetOnCaption(on);
    button->SetOffCaption(off);
    // Any state above 0 shows as on; the saver writes back exactly 1 or 0.
    button->SetValue(get() > 0);
    m_form->addRow(button);
    m_savers.push_back([button, set] { set(button->GetValue() ? 1 : 0); });
}

void CModuleDlg::accept()
{
    // Checks run in the order in which the fields were added and stop at the first refusal, so the
    // user sees one message at a time.
    for (const auto& check : m_checks)
        if (!check())
            return;
    // No saver runs until each check has passed, so a refused field never leaves the module with
    // only some of the new values.
    for (const auto& save : m_savers)
        save();
    // The statement is built from the module's fields, so it can be checked only after the savers
    // have run. A refusal keeps the dialog open for another try.
    if (m_statementCheck)
        if (const std::string refusal = m_statementCheck(m_module.GetText()); !refusal.empty())
        {
            KivexMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    QDialog::accept();
}

// Runs the dialog modally. It lives on the stack, so its controls and the lambdas that refer to
// the module are gone when the function returns.
int EditModule(CModuleBase& module, QWidget* parent, CModuleDlg::StatementCheck check)
{
    CModuleDlg dialog(module, parent, std::move(check));
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
