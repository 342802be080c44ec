/*
 * Edits the window's array of stimulus definitions, one at a time, and keeps it in step with a
 * definition file. The selector picks the definition, ShowDefinition copies it into the controls,
 * and ReadControls copies the controls back. A pulse edit passes from OnChanged through
 * CheckControls to StoreDefinition, after which the window is told and, for most edits, asked to
 * requeue the stimulus in progress. m_bUpdating is set while code fills the controls, so that
 * their change signals are not taken for the user's edits. Loading, saving and closing go through
 * m_file, which also holds the modified mark shown in the title.
 */
#include "stimulators/PulseTrainDefDlg.h"

#include "app_core/KivexApp.h"
#include "browser/SelectStreams.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/QtStrings.h"
#include "res/PulseTrainResource.h"
#include "run_data/V7RunData.h"
#include "run_data/V7TreeNode.h"
#include "stimulators/GenericStimConfig.h"
#include "stimulators/PulseTrainStimDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

namespace
{
// The order matters: after "Disable" the entries alternate between output 1 and output 2, because
// PulseEntry and ReadControls derive the channel from the entry's parity. A new pulse shape needs
// two entries in that order, the same two in kPulseTypes, and a higher limit in the loops that
// stop at 7.
const char* const kPulseNames[] = {"Disable",
                                   "Square Pulse (Output 1)",
                                   "Square Pulse (Output 2)",
                                   "Ramp Pulse (Output 1)",
                                   "Ramp Pulse (Output 2)",
                                   "Sine Pulse (Output 1)",
                                   "Sine Pulse (Output 2)"};
// Parallel to kPulseNames. Both outputs of a shape share one type, so the type alone does not
// identify an entry; the channel is needed as well.
const int kPulseTypes[] = {0, 100, 100, 101, 101, 501, 501};

// The type travels as the item's data, where ReadControls picks it up again.
void FillPulseList(QComboBox* list)
{
    list->clear();
    for (int k = 0; k < 7; ++k)
        list->addItem(kPulseNames[k], kPulseTypes[k]);
}

// The first entry of the type on the output (odd entries output 1); "Disable" when there is none.
int PulseEntry(int type, int channel)
{
    // Channel 0 is output 1 and channel 1 is output 2. For type 101 on channel 1, k = 3 gives 4 %
    // 2 = 0 and is passed over, then k = 4 gives 5 % 2 = 1 and returns "Ramp Pulse (Output 2)".
    for (int k = 0; k < 7; ++k)
        if (kPulseTypes[k] == type && (k + 1) % 2 == channel)
            return k;
    // Also reached by type 0 on channel 0, since entry 0 has the parity of channel 1. A type that
    // is not in the table shows as "Disable", and the next ReadControls then stores type 0.
    return 0;
}

CCWNumEdit* Edit(QWidget* parent, int id, StimDefRange range, double increment = 1.0)
{
    auto* edit = WithId(new CCWNumEdit(parent), id);
    edit->SetMinMax(range.minimum, range.maximum);
    edit->SetIncrement(increment);
    return edit;
}

void SetValue(CCWNumEdit* edit, double value) { edit->SetValue(value); }
} // namespace

// MakeConnections looks up and connects the controls, so MakeControls has to run first; LoadState
// comes last because it fills them.
CPulseTrainDefDlg::CPulseTrainDefDlg(CPulseTrainStimDlg& window) : QDialog(&window), m_window(window)
{
    setObjectName(platform::ControlName(IDD_PULSE_TRAIN_DEFS));
    setWindowFlag(Qt::Window);
    // The questions to the user are replaceable functions. The callers check each one and treat an
    // unset function like a cancelled dialog.
    m_questions.askPath = [this](bool save, const std::string& folder) {
        return platform::AskFileName(this, save, folder, tr("Stimulus Definition File (*.sdf);;All files (*.*)"),
                                     "sdf");
    };
    m_questions.chooseStreams = [this](std::list<CV7TreeNode*>& ticked) {
        CSelectStreams chooser(std::string(), this);
        chooser.m_pRunData = CV7RunData::GetLive();
        if (chooser.exec() != QDialog::Accepted)
            return false;
        // The caller's list is written only after the chooser was accepted, so a cancel leaves it
        // as it was.
        ticked = chooser.m_Selected;
        return true;
    };
    MakeControls();
    MakeConnections();
    m_pSelector->SetMinMax(1, CStimDef::kCount);
    m_pNext->SetMinMax(0, CStimDef::kCount);
    // Counts and definition numbers are whole: what the edit shows is what the definition uses.
    for (CCWNumEdit* edit : {m_pSelector, m_pNext, m_pIterations, m_pCPNum, m_pMPNum})
        edit->SetFormat("#");
    LoadState();
}

void CPulseTrainDefDlg::MakeControls()
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Captures row by reference, so each ++row below moves the controls that follow to the next
    // line. The label takes the given column and the control the one after it, which is why the
    // columns go up in twos.
    auto add = [&](const QString& label, QWidget* control, int column = 0) {
        grid->addWidget(new QLabel(label, this), row, column);
        grid->addWidget(control, row, column + 1);
    };
    m_pSelector = Edit(this, IDC_PTD_SELECTOR, {1.0, CStimDef::kCount});
    add(tr("Stimulus Definition"), m_pSelector);
    m_pLabel = WithId(new QLineEdit(this), IDC_PTD_LABEL);
    platform::RefuseControlCharacters(m_pLabel);
    add(tr("Label"), m_pLabel, 2);
    ++row;
    m_pTotDur = Edit(this, IDC_PTD_TOTDUR, stimdef_range::kTotDur, 0.1);
    add(tr("Time to next\nmain pulse (sec)"), m_pTotDur);
    m_pIterations = Edit(this, IDC_PTD_ITERATIONS, stimdef_range::kRepetitions);
    add(tr("Iterations"), m_pIterations, 2);
    m_pNext = Edit(this, IDC_PTD_NEXT, {0.0, CStimDef::kCount});
    add(tr("Next Stimulus"), m_pNext, 4);
    ++row;
    m_pCPList = WithId(new QComboBox(this), IDC_PTD_CP_LIST);
    FillPulseList(m_pCPList);
    add(tr("Conditioning pulses"), m_pCPList);
    m_pCPStart = Edit(this, IDC_PTD_CP_START, stimdef_range::kStart);
    add(tr("Final pulse\nprior to main (ms)"), m_pCPStart, 2);
    ++row;
    m_pCPNum = Edit(this, IDC_PTD_CP_NUM, stimdef_range::kNum);
    add(tr("Number of\npulses"), m_pCPNum);
    // Ten volts either way is only the starting range for both amplitude edits; SetAmplitudeRange
    // replaces it.
    m_pCPAmp = Edit(this, IDC_PTD_CP_AMP, {-10.0, 10.0}, 0.1);
    add(tr("Amplitude (v)"), m_pCPAmp, 2);
    m_pCPWidth = Edit(this, IDC_PTD_CP_WIDTH, stimdef_range::kWidth, 0.1);
    add(tr("Pulse Width (ms)"), m_pCPWidth, 4);
    m_pCPFreq = Edit(this, IDC_PTD_CP_FREQ, stimdef_range::kFreq);
    add(tr("Pulse Freq (Hz)"), m_pCPFreq, 6);
    ++row;
    m_pMPList = WithId(new QComboBox(this), IDC_PTD_MP_LIST);
    FillPulseList(m_pMPList);
    add(tr("Main pulses"), m_pMPList);
    m_pTriggerList = WithId(new QComboBox(this), IDC_PTD_TRIGGER_LIST);
    add(tr("Onset trigger"), m_pTriggerList, 2);
    ++row;
    m_pMPNum = Edit(this, IDC_PTD_MP_NUM, stimdef_range::kNum);
    add(tr("Number of\npulses"), m_pMPNum);
    m_pMPAmp = Edit(this, IDC_PTD_MP_AMP, {-10.0, 10.0}, 0.1);
    add(tr("Amplitude (v)"), m_pMPAmp, 2);
    m_pMPWidth = Edit(this, IDC_PTD_MP_WIDTH, stimdef_range::kWidth, 0.1);
    add(tr("Pulse Width (ms)"), m_pMPWidth, 4);
    m_pMPFreq = Edit(this, IDC_PTD_MP_FREQ, stimdef_range::kFreq);
    add(tr("Pulse Freq (Hz)"), m_pMPFreq, 6);
    ++row;
    grid->addWidget(new QLabel(tr("Active Digital Outputs"), this), row, 0);
    for (int k = 0; k < 3; ++k)
    {
        // The three check boxes take consecutive ids from IDC_PTD_DIGOUT1 on, so the resource
        // header must keep these ids together.
        m_pDigOut[k] = WithId(new QCheckBox(QString::number(k + 1), this), IDC_PTD_DIGOUT1 + k);
        grid->addWidget(m_pDigOut[k], row, 1 + k);
    }
    ++row;
    m_pTrackSource = WithId(new QComboBox(this), IDC_PTD_TRACK_SOURCE);
    add(tr("Threshold tracking"), m_pTrackSource);
    m_pMaxStim = Edit(this, IDC_PTD_MAX_STIM, stimdef_range::kMaxStim, 0.1);
    add(tr("Max stimulus amplitude"), m_pMaxStim, 2);
    ++row;
    m_pTrackPercent = Edit(this, IDC_PTD_TRACK_PERCENT, stimdef_range::kPercent);
    add(tr("Track to ... % of response"), m_pTrackPercent);
    m_pTrackDelta = Edit(this, IDC_PTD_TRACK_DELTA, stimdef_range::kDelta, 0.01);
    add(tr("Adjust amplitude  +/-"), m_pTrackDelta, 2);
    ++row;
    const std::pair<int, const char*> buttons[] = {{IDC_PTD_LOAD, "Load..."},
                                                   {IDC_PTD_SAVE, "Save"},
                                                   {IDC_PTD_SAVE_AS, "Save As..."},
                                                   {IDC_PTD_DEFAULTS, "Default Settings"}};
    int column = 0;
    for (auto [id, caption] : buttons)
        grid->addWidget(WithId(new QPushButton(tr(caption), this), id), row, column++);
    // The edits apply as they are made: the dialog is done with a Close, as with its close box or Esc.
    grid->addWidget(WithId(new QPushButton(tr("Close"), this), IDCANCEL), row, grid->columnCount() - 1);
}

void CPulseTrainDefDlg::MakeConnections()
{
    // Builds a slot without parameters, which Qt accepts for signals that carry more arguments, so
    // one slot serves lists, boxes and edits. The flag is captured by value because the slot
    // outlives this function.
    auto changed = [this](bool requeue) { return [this, requeue] { OnChanged(requeue); }; };
    // currentIndexChanged is also emitted when code sets the index, so these connections depend on
    // the m_bUpdating check in OnChanged.
    for (QComboBox* list : {m_pCPList, m_pMPList, m_pTriggerList})
        connect(list, &QComboBox::currentIndexChanged, this, changed(true));
    for (QCheckBox* box : m_pDigOut)
        connect(box, &QCheckBox::clicked, this, changed(true));
    // The "Max stimulus amplitude" edit is handled like the others: it limits a running tracking at once.
    for (CCWNumEdit* edit : {m_pTotDur, m_pCPAmp, m_pCPNum, m_pCPWidth, m_pCPFreq, m_pMPAmp, m_pMPNum, m_pMPFreq,
                             m_pMPWidth, m_pCPStart, m_pIterations, m_pTrackPercent, m_pTrackDelta, m_pMaxStim})
        connect(edit, &CCWNumEdit::ValueChanged, this, changed(true));
    // A new "Next Stimulus" is stored and reported like other edits, but the definition in
    // progress is not queued again for it.
    connect(m_pNext, &CCWNumEdit::ValueChanged, this, changed(false));
    connect(m_pLabel, &QLineEdit::editingFinished, this, [this] {
        if (m_bUpdating)
            return;
        // The definition file holds Western European text: a label it would change is refused, not saved
        // with question marks.
        bool representable = true;
        FromQString(m_pLabel->text(), &representable);
        if (!representable)
        {
            // The old label goes back before the box opens. The box takes the focus, which can end
            // the edit once more, and that second signal then finds the stored label instead of
            // the refused one.
            m_pLabel->setText(ToQString(Current().Label));
            KivexMessageBox("A label can hold only characters of Western European languages (Windows-1252).",
                            MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        StoreDefinition(-1);
        m_window.RenameDefinitionStreams();
    });
    // activated comes only from the user's choice, and also when the same entry is chosen again,
    // so "Select Stream..." can be repeated.
    connect(m_pTrackSource, &QComboBox::activated, this, &CPulseTrainDefDlg::OnSelchangeTrackingSource);
    connect(m_pSelector, &CCWNumEdit::ValueChanged, this,
            [this](double value, double, bool) { OnDefinitionChanged(value); });
    auto click = [this](int id, void (CPulseTrainDefDlg::*handler)()) {
        connect(platform::FindControl<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    };
    click(IDC_PTD_LOAD, &CPulseTrainDefDlg::OnLoad);
    click(IDC_PTD_SAVE, &CPulseTrainDefDlg::OnSave);
    click(IDC_PTD_SAVE_AS, &CPulseTrainDefDlg::OnSaveAs);
    click(IDC_PTD_DEFAULTS, &CPulseTrainDefDlg::OnDefaults);
    click(IDCANCEL, &CPulseTrainDefDlg::Close);
}

int CPulseTrainDefDlg::GetCurrentIndex() const
{
    // Turns the selector's number, counted from 1, into an array index: 3 becomes 2. The clamp
    // keeps the index inside the array whatever the edit holds, so 0 becomes index 0 and not -1.
    return std::clamp(static_cast<int>(m_pSelector->GetValue()) - 1, 0, CStimDef::kCount - 1);
}

// A reference into the window's own array, not a copy: writing to it changes the definition the
// window works with. It follows the selector, so the next call may return another definition.
CStimDef& CPulseTrainDefDlg::Current() { return m_window.Definitions()[GetCurrentIndex()]; }

// Limits only what can be entered here. CheckControls takes its voltage limits from the window's
// configuration, so the two ranges need to agree.
void CPulseTrainDefDlg::SetAmplitudeRange(double minimum, double maximum)
{
    m_pCPAmp->SetMinMax(minimum, maximum);
    m_pMPAmp->SetMinMax(minimum, maximum);
}

void CPulseTrainDefDlg::LoadState()
{
    // Setting the selector would otherwise call OnDefinitionChanged; the two steps it takes are
    // done directly below.
    m_bUpdating = true;
    const int number = KivexApp().GetSettingInt(m_window.GetDeviceName(), "CurrentStimDef", 1, {1, CStimDef::kCount});
    m_pSelector->SetValue(number);
    // SetShownDefinition takes the number counted from 1, ShowDefinition the index counted from 0.
    m_window.SetShownDefinition(number);
    ShowDefinition(number - 1);
    m_bUpdating = false;
}

void CPulseTrainDefDlg::SaveState()
{
    KivexApp().WriteSettingInt(m_window.GetDeviceName(), "CurrentStimDef", static_cast<int>(m_pSelector->GetValue()));
}

void CPulseTrainDefDlg::Close()
{
    // The prompt below runs an event loop in which a second close could arrive; the flag makes the
    // saving and the message to the window happen once.
    if (m_bClosed)
        return;
    m_bClosed = true;
    // Cancel cannot keep the dialog open: it only skips the saving.
    PrepareToClose();
    m_file.CloseWithPrompt();
    SaveState();
    hide();
    // A direct call, made after the file and the settings are dealt with. Neither this method nor
    // closeEvent touches the dialog after it.
    m_window.OnWindowMessage(WM_DEFINITIONS_CLOSED, 0, reinterpret_cast<LPARAM>(this));
}

void CPulseTrainDefDlg::closeEvent(QCloseEvent* event)
{
    // Qt must not close the dialog itself: Close asks about the file, hides the dialog and tells
    // the window.
    event->ignore();
    Close();
}

// An index below 0 means the definition the selector shows. Any other index must match the
// selector, because FillTriggerList and FillTrackingSources read Current() and not the definition
// chosen here.
void CPulseTrainDefDlg::ShowDefinition(int index)
{
    // The previous value is put back at the end instead of false: within LoadState the flag was
    // already set and has to stay set until LoadState clears it.
    const bool updating = std::exchange(m_bUpdating, true);
    const CStimDef& d = index < 0 ? Current() : m_window.Definitions()[index];
    SetValue(m_pTotDur, d.TotDur);
    m_pCPList->setCurrentIndex(PulseEntry(d.CPType, d.CPChannel));
    SetValue(m_pCPStart, d.CPStart);
    SetValue(m_pCPNum, d.CPNum);
    SetValue(m_pCPAmp, d.CPAmp);
    SetValue(m_pCPWidth, d.CPWidth);
    SetValue(m_pCPFreq, d.CPFreq);
    m_pMPList->setCurrentIndex(PulseEntry(d.MPType, d.MPChannel));
    // Has to follow the setting of the main pulse list, whose entry decides whether there are
    // triggers to offer. An empty list gets index -1.
    FillTriggerList();
    m_pTriggerList->setCurrentIndex(m_pTriggerList->count() > 0 ? (d.MPTrig ? 1 : 0) : -1);
    SetValue(m_pMPAmp, d.MPAmp);
    SetValue(m_pMPNum, d.MPNum);
    SetValue(m_pMPWidth, d.MPWidth);
    SetValue(m_pMPFreq, d.MPFreq);
    // The edit counts definitions from 1, so index 4 shows as 5, and 0 stands for index -1, no
    // definition.
    SetValue(m_pNext, d.NextStimDef + 1);
    SetValue(m_pIterations, d.Repetitions);
    EnableEdits();
    m_pLabel->setText(ToQString(d.Label));
    m_pDigOut[0]->setChecked(d.DigOut1 != 0);
    m_pDigOut[1]->setChecked(d.DigOut2 != 0);
    m_pDigOut[2]->setChecked(d.DigOut3 != 0);
    FillTrackingSources();
    const int mode = d.GetTrackingMode();
    // Mode 1 uses the percentage, mode 2 the amplitude step, and both use the maximum. A disabled
    // edit keeps its value and ReadControls still reads it, so switching tracking off and on again
    // loses no setting.
    m_pMaxStim->setEnabled(mode != 0);
    m_pTrackPercent->setEnabled(mode == 1);
    m_pTrackDelta->setEnabled(mode == 2);
    SetValue(m_pMaxStim, d.TTMaxStim);
    SetValue(m_pTrackPercent, d.TTPercent);
    SetValue(m_pTrackDelta, d.TTStimDelta);
    UpdateTitle();
    m_bUpdating = updating;
}

void CPulseTrainDefDlg::EnableEdits()
{
    // Entry 0 is "Disable". The pulse lists themselves stay enabled, as they are the way to switch
    // the pulses on again.
    const bool conditioning = m_pCPList->currentIndex() != 0;
    for (CCWNumEdit* edit : {m_pCPAmp, m_pCPNum, m_pCPWidth, m_pCPStart, m_pCPFreq})
        edit->setEnabled(conditioning);
    const bool main = m_pMPList->currentIndex() != 0;
    for (QWidget* control : std::initializer_list<QWidget*>{m_pMPAmp, m_pMPNum, m_pMPWidth, m_pMPFreq, m_pTriggerList})
        control->setEnabled(main);
}

void CPulseTrainDefDlg::FillTriggerList()
{
    const QSignalBlocker block(m_pTriggerList);
    m_pTriggerList->clear();
    const CStimDef& d = Current();
    // With the main pulse disabled the list stays empty, and ReadControls then stores MPTrig as 0.
    if (m_pMPList->currentIndex() == 0 || d.MPType == 0)
        return;
    m_pTriggerList->addItem(tr("No Onset Trigger"));
    // The trigger goes to the output the main pulse does not use: channel 0 is output 1, so the
    // text names 2.
    m_pTriggerList->addItem(tr("Send Onset Trigger to %1").arg(d.MPChannel == 0 ? 2 : 1));
}

void CPulseTrainDefDlg::FillTrackingSources()
{
    const QSignalBlocker block(m_pTrackSource);
    const CStimDef& d = Current();
    m_pTrackSource->clear();
    m_pTrackSource->addItem(tr("Disable"));
    for (int k = 1; k <= CStimDef::kCount; ++k)
        m_pTrackSource->addItem(tr("Track Stim Def %1").arg(k));
    // Shows the last part of the path only: "\Live Data\Spikes" becomes "Track Spikes". A source
    // without a slash, such as an empty one, gets the placeholder text.
    const std::size_t slash = d.TTEventSource.find_last_of("\\/");
    m_pTrackSource->addItem(slash != std::string::npos ? "Track " + ToQString(d.TTEventSource.substr(slash + 1))
                                                       : tr("(No event stream selected)"));
    m_pTrackSource->addItem(tr("Select Stream..."));
    if (d.TTStimDefSource < -1 || d.TTStimDefSource > CStimDef::kEventSource)
        KVX_INTERNAL_ERROR();
    // The entries are shifted by one: source -1 is "Disable" and source 0 is "Track Stim Def 1".
    // The stream entry stands at kCount + 1, so kEventSource has to equal kCount for this to
    // select it.
    m_pTrackSource->setCurrentIndex(d.TTStimDefSource + 1);
}

// As in ShowDefinition, an index below 0 means the current definition. The values are not checked
// here; OnChanged does that before it calls this.
void CPulseTrainDefDlg::StoreDefinition(int index)
{
    ReadControls(index < 0 ? Current() : m_window.Definitions()[index]);
    m_file.SetModified(true);
}

// The counterpart of ShowDefinition: a field added to one belongs in the other, or an edit is lost
// or overwritten. TTEventSource has no control that holds its full path, so it is left alone here
// and set by SelectEventStream.
void CPulseTrainDefDlg::ReadControls(CStimDef& d) const
{
    d.TotDur = m_pTotDur->GetValue();
    // A list without a selection has index -1 and counts as "Disable".
    const int cp = std::max(0, m_pCPList->currentIndex());
    d.CPType = m_pCPList->itemData(cp).toInt();
    // The same parity rule as in PulseEntry: entry 3, a ramp on output 1, gives 4 % 2 = 0, and
    // entry 4 gives 1.
    d.CPChannel = (cp + 1) % 2;
    d.CPStart = m_pCPStart->GetValue();
    d.CPNum = static_cast<int>(m_pCPNum->GetValue());
    d.CPAmp = m_pCPAmp->GetValue();
    d.CPWidth = m_pCPWidth->GetValue();
    d.CPFreq = m_pCPFreq->GetValue();
    const int mp = std::max(0, m_pMPList->currentIndex());
    d.MPType = m_pMPList->itemData(mp).toInt();
    d.MPChannel = (mp + 1) % 2;
    d.MPTrig = m_pTriggerList->currentIndex() > 0 ? 1 : 0;
    d.MPNum = static_cast<int>(m_pMPNum->GetValue());
    d.MPAmp = m_pMPAmp->GetValue();
    d.MPWidth = m_pMPWidth->GetValue();
    d.MPFreq = m_pMPFreq->GetValue();
    d.NextStimDef = static_cast<int>(m_pNext->GetValue()) - 1;
    d.Repetitions = static_cast<int>(m_pIterations->GetValue());
    d.Label = FromQString(m_pLabel->text());
    d.DigOut1 = m_pDigOut[0]->isChecked();
    d.DigOut2 = m_pDigOut[1]->isChecked();
    d.DigOut3 = m_pDigOut[2]->isChecked();
    d.TTStimDefSource = m_pTrackSource->currentIndex() - 1;
    d.TTMaxStim = m_pMaxStim->GetValue();
    d.TTPercent = m_pTrackPercent->GetValue();
    d.TTStimDelta = m_pTrackDelta->GetValue();
}

std::string CPulseTrainDefDlg::CheckControls()
{
    // The controls are read into a copy, so that a refused value never reaches the definition
    // itself. An empty result means that the values may be stored.
    CStimDef edited = Current();
    ReadControls(edited);
    const CGenericStimConfig& config = m_window.GetStimConfig();
    return CheckDefinition(edited, GetCurrentIndex(), config.m_dMinVolts, config.m_dMaxVolts);
}

void CPulseTrainDefDlg::OnChanged(bool requeue)
{
    if (m_bUpdating)
        return;
    // Each edit is limited to its own range; what depends on two of them is checked here, as a loaded file is.
    if (const std::string problem = CheckControls(); !problem.empty())
    {
        // The controls go back to the definition, which stays as it was (and so does a running stimulus). The
        // box comes last: nothing here runs after its event loop.
        ShowDefinition(-1);
        KivexMessageBox("The change was not made: " + problem + ".", MB_OK | MB_ICONWARNING);
        return;
    }
    StoreDefinition(-1);
    // Shows the stored definition again because other controls depend on it: a new main pulse, for
    // example, changes the trigger texts and which edits are enabled.
    ShowDefinition(-1);
    m_window.OnDefinitionsChanged();
    if (requeue)
        m_window.RequeueCurrentDefinition();
}

void CPulseTrainDefDlg::OnDefinitionChanged(double value)
{
    if (m_bUpdating)
        return;
    // Nothing is stored for the definition being left, since the edits apply as they are made.
    ShowDefinition(static_cast<int>(value) - 1);
    m_window.SetShownDefinition(static_cast<int>(value));
}

void CPulseTrainDefDlg::OnSelchangeTrackingSource()
{
    if (m_bUpdating)
        return;
    CStimDef& d = Current();
    // The last entry is a command, not a source. When no stream results from it, the list returns
    // to the source the definition still has, so that ReadControls never stores the command's own
    // position.
    if (m_pTrackSource->currentIndex() == m_pTrackSource->count() - 1 && !SelectEventStream(d))
    {
        const QSignalBlocker block(m_pTrackSource);
        m_pTrackSource->setCurrentIndex(d.TTStimDefSource + 1);
        return;
    }
    // After a successful stream choice the list already stands on the stream entry, because
    // SelectEventStream has shown the definition again; reading the controls therefore keeps
    // kEventSource.
    StoreDefinition(-1);
    ShowDefinition(-1);
    m_window.OnDefinitionsChanged();
}

bool CPulseTrainDefDlg::SelectEventStream(CStimDef& d)
{
    std::list<CV7TreeNode*> ticked;
    // No function, a cancel and an empty choice all end here with the definition unchanged.
    if (!m_questions.chooseStreams || !m_questions.chooseStreams(ticked) || ticked.empty())
        return false;
    if (ticked.size() > 1)
    {
        KivexMessageBox("Only one stream can be selected.", MB_OK);
        return false;
    }
    // The chooser's path is put below the live document's root, the form in which the controller's
    // environment expects stream paths: "\Spikes" becomes "\Live Data\Spikes".
    d.TTEventSource = "\\Live Data" + ticked.front()->GetPath();
    d.TTStimDefSource = CStimDef::kEventSource;
    m_file.SetModified(true);
    ShowDefinition(-1);
    m_window.OnDefinitionsChanged();
    return true;
}

void CPulseTrainDefDlg::UpdateTitle()
{
    QString title = tr("Stimulus Definitions");
    // Without a path the title stays plain, even when the definitions were changed.
    if (!m_file.GetPath().empty())
    {
        title += ": " + platform::ToQPath(m_file.GetFileName());
        if (m_file.IsModified())
            title += " [modified]";
    }
    setWindowTitle(title);
}

// Takes the index counted from 0: index 2 with the label "Test" gives "Stim Def: 3 (Test)", and
// without a label "Stim Def: 3".
std::string CPulseTrainDefDlg::GetDefinitionName(int index) const
{
    std::string name = "Stim Def: " + std::to_string(index + 1);
    const std::string& label = m_window.Definitions()[index].Label;
    return label.empty() ? name : name + " (" + label + ")";
}

std::string CPulseTrainDefDlg::DefaultFolder() const
{
    return platform::FolderToChooseIn(KivexApp().GetInstallFolder() + "/SDF");
}

// A "Yes" to the save question must save the definitions as they are now, not as the file last held them.
void CPulseTrainDefDlg::PrepareToClose()
{
    if (m_file.IsModified() && !m_file.GetPath().empty())
        m_window.SaveDefinitions("SDF", &m_file);
}

void CPulseTrainDefDlg::OnLoad()
{
    PrepareToClose();
    // False stops the loading before a new path is asked for, and the definitions stay as they
    // are.
    if (!m_file.CloseWithPrompt())
        return;
    const std::string path = m_questions.askPath ? m_questions.askPath(false, DefaultFolder()) : std::string();
    if (!path.empty())
        LoadFile(path);
}

bool CPulseTrainDefDlg::LoadFile(const std::string& path)
{
    // A file that cannot be read leaves every definition, and so the running stimulus, as it was.
    const CGenericStimConfig& config = m_window.GetStimConfig();
    if (!LoadDefinitionFile(path, m_file, m_window.Definitions(),
                            CPulseTrainStimDlg::StoredSweepMs(m_window.GetDeviceName()), config.m_dMinVolts,
                            config.m_dMaxVolts))
        return false;
    // The controls and the window take over the new values first, then the streams get the names
    // that follow from the loaded labels, and last the definition in progress is queued again with
    // its new values.
    ShowDefinition(-1);
    m_window.OnDefinitionsChanged();
    m_window.RenameDefinitionStreams();
    m_window.RequeueCurrentDefinition();
    return true;
}

void CPulseTrainDefDlg::OnSave()
{
    // Definitions that have no file yet need a path first, so Save then acts as Save As.
    if (m_file.GetPath().empty())
        OnSaveAs();
    else
        SaveFile(m_file.GetPath());
}

void CPulseTrainDefDlg::OnSaveAs()
{
    const std::string path = m_questions.askPath ? m_questions.askPath(true, DefaultFolder()) : std::string();
    if (!path.empty())
        SaveFile(path);
}

bool CPulseTrainDefDlg::SaveFile(const std::string& path)
{
    // Puts the current definitions into m_file, which Save then writes to the path. In the other
    // order the file would get the contents of the previous save.
    m_window.SaveDefinitions("SDF", &m_file);
    const bool saved = m_file.Save(path);
    // Done whether or not the save succeeded: the title follows the path and the modified mark
    // that m_file has afterwards.
    UpdateTitle();
    m_window.OnDefinitionsChanged();
    return saved;
}

void CPulseTrainDefDlg::OnDefaults()
{
    if (KivexMessageBox("Do you wish to reset all of these stimulus\ndefinitions to their default values?", MB_YESNO) !=
        IDYES)
        return;
    m_window.ResetDefinitions();
    // The definitions no longer match the open file, so it counts as modified and PrepareToClose
    // will bring it up to date.
    m_file.SetModified(true);
    ShowDefinition(-1);
    m_window.RequeueCurrentDefinition();
}
