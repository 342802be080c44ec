/*
 * Draws incoming spikes on a graph with movable cursors, plays a sound and keeps a count for them,
 * and hands out the filter and latency settings as records. Edits of the axis fields go through
 * CDisplayCursors, which returns the value to keep, and SetField writes that back without a
 * signal. What concerns the parent leaves through Send as a message, mostly held back while
 * LoadSettings runs. Repainting is limited by a timer. The dialogs, the menu and the copy run
 * nested event loops in which this widget may be deleted, so they check a QPointer before going
 * on.
 */
#include "discrimination/DiscrimChildDlg.h"

#include "app_core/KivexApp.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTriggerCtrl.h"
#include "discrimination/DiscrimCopyProgressDlg.h"
#include "discrimination/DiscrimResource.h"
#include "platform/Text.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/WaveformElement.h"
#include "shell/Sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

using platform::WithId;

namespace
{
// Integer division: 33 ms between two repaints.
constexpr int kRepaintMs = 1000 / 30;
// The fields' ranges, which the stored settings are read with too: levels in volts, times in milliseconds.
constexpr CKivexApp::SettingRange kLevelRange{-100, 100};
// Also limits the stored x positions in LoadCursors, since the cursors lie on the same time axis.
constexpr CKivexApp::SettingRange kOffsetRange{-1e6, 1e6};
constexpr CKivexApp::SettingRange kSweepRange{0, 1000};
constexpr CKivexApp::SettingRange kHistoryRange{1, CSpikeHistory::kCapacity};
constexpr CKivexApp::SettingRange kLatencyWindowRange{0, 1e6};
// "None", then trigger lines 1 to 7.
constexpr CKivexApp::SettingRange kLatencyLineRange{0, 7};

// A COLORREF holds red in its lowest byte: 0x0000FF is pure red, and 0xFF0000 is blue. The
// channels are therefore taken out one by one.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Builds the name of a numbered setting: Key("Csr%d", 2, "x") gives "Csr2x", and Key("W%d", 1,
// "Enabled") gives "W1Enabled". Loading and saving must form the same names, or a saved value is
// not found again.
std::string Key(const char* format, int i, const char* suffix) { return platform::FormatC(format, i) + suffix; }
} // namespace

// The order of the steps matters: the display and the cursors are built on the graph that
// MakeControls creates, and the handlers set in ConnectControls use both. Connecting earlier could
// run a handler while m_display or m_cursors is still null.
CDiscrimChildDlg::CDiscrimChildDlg(bool primary, CV7DisplaySettings* settings, ParentMessage toParent, QWidget* parent)
    : QWidget(parent), m_bPrimary(primary), m_pSettings(settings), m_toParent(std::move(toParent)),
      m_sound(std::make_unique<CSound>())
{
    if (!settings || !parent)
        KVX_INTERNAL_ERROR();
    setObjectName(platform::ControlName(IDD_DISCRIM_CHILD));
    MakeControls();
    m_display = std::make_unique<CSpikeDisplay>(*m_pGraph);
    m_cursors =
        std::make_unique<CDisplayCursors>(*m_pGraph, primary, [this](CDisplayCursors::Notice n) { OnCursorNotice(n); });
    ConnectControls();
    m_pRepaint = new QTimer(this);
    m_pRepaint->setSingleShot(true);
    connect(m_pRepaint, &QTimer::timeout, this, &CDiscrimChildDlg::FlushRepaint);
    // ScheduleRepaint reads this clock at the first spike, so it must be running by then.
    m_sincePaint.start();
    // The offset moves a filter display's view only; the primary always shows the sweep from 0.
    m_pOffset->setVisible(!primary);
    m_pBack->setVisible(!primary);
    m_pForward->setVisible(!primary);
    ClearDisplay();
    ShowCount();
    UpdateColourButton();
}

// Defined here because unique_ptr needs the complete CSound to delete it, and this file includes
// its header.
CDiscrimChildDlg::~CDiscrimChildDlg() = default;

// Creates and places the controls but connects nothing, so the ranges and start values set here
// and in the three helpers cause no messages. All children belong to this widget through their Qt
// parents and are deleted with it.
void CDiscrimChildDlg::MakeControls()
{
    m_pGraph = WithId(new CCWGraph(this), IDC_DISPLAY_GRAPH);
    m_pGraph->setMinimumSize(360, 220);
    m_pGraph->SetAxisCaption(CWAxis::X, "Time (ms)");
    m_pGraph->SetAxisCaption(CWAxis::Y, "Level (V)");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_pGraph, 0, 1);
    layout->addWidget(MakeAxisFields(), 1, 1);
    layout->addWidget(MakeSpikeControls(), 0, 2);
    layout->addWidget(MakeFilterControls(), 2, 1, 1, 2);
    m_pYMax = WithId(new CCWNumEdit(this), IDC_YMAX);
    m_pYMin = WithId(new CCWNumEdit(this), IDC_YMIN);
    for (CCWNumEdit* field : {m_pYMax, m_pYMin})
    {
        field->SetMinMax(kLevelRange.minimum, kLevelRange.maximum);
        field->SetIncrement(0.1);
    }
    // The fields name the units of the axes they set: levels in volts, times in milliseconds.
    auto* levels = new QVBoxLayout;
    levels->addWidget(m_pYMax);
    levels->addStretch();
    levels->addWidget(new QLabel(tr("V"), this), 0, Qt::AlignCenter);
    levels->addStretch();
    levels->addWidget(m_pYMin);
    layout->addLayout(levels, 0, 0);
}

// The offset field and its two buttons are made for the primary display too; the constructor only
// hides them there. Loading and saving can therefore use m_pOffset without asking which kind of
// display this is.
QWidget* CDiscrimChildDlg::MakeAxisFields()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_pBack = WithId(new QPushButton("<<", box), IDC_OFFSET_BACK);
    m_pOffset = WithId(new CCWNumEdit(box), IDC_OFFSET);
    m_pForward = WithId(new QPushButton(">>", box), IDC_OFFSET_FORWARD);
    m_pSweep = WithId(new CCWNumEdit(box), IDC_SWEEP);
    m_pOffset->SetMinMax(kOffsetRange.minimum, kOffsetRange.maximum);
    m_pSweep->SetMinMax(kSweepRange.minimum, kSweepRange.maximum);
    row->addWidget(m_pBack);
    row->addWidget(m_pOffset);
    row->addWidget(m_pForward);
    row->addStretch();
    m_pRate = WithId(new QLabel(box), IDC_SPIKE_TIME);
    row->addWidget(new QLabel(tr("Spike Time:"), box));
    row->addWidget(m_pRate);
    row->addStretch();
    row->addWidget(m_pSweep);
    row->addWidget(new QLabel(tr("ms"), box));
    return box;
}

QWidget* CDiscrimChildDlg::MakeSpikeControls()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(tr("Ref Spike"), box), 0, 0, 1, 2);
    // The mode buttons take their IDs from this table, while the switches count up from
    // IDC_REF_SPIKE_1, so the three switch IDs must stay consecutive.
    const int modeIds[] = {IDC_REF_MODE_1, IDC_REF_MODE_2, IDC_REF_MODE_3};
    for (int k = 0; k < 3; ++k)
    {
        m_refSwitches[k] = WithId(new CCWButton(box), IDC_REF_SPIKE_1 + k);
        m_refModes[k] = WithId(new QPushButton("0", box), modeIds[k]);
        grid->addWidget(m_refSwitches[k], 1 + k, 0);
        grid->addWidget(m_refModes[k], 1 + k, 1);
    }
    m_pHistory = WithId(new CCWNumEdit(box), IDC_HISTORY);
    m_pHistory->SetMinMax(kHistoryRange.minimum, kHistoryRange.maximum);
    m_pHistory->SetFormat("#"); // a count: whole numbers
    grid->addWidget(new QLabel(tr("History"), box), 4, 0);
    grid->addWidget(m_pHistory, 4, 1);
    grid->addWidget(WithId(new QPushButton(tr("Clear"), box), IDC_CLEAR), 5, 0);
    m_pAve = WithId(new QCheckBox(tr("Ave"), box), IDC_SHOW_AVE);
    grid->addWidget(m_pAve, 5, 1);
    m_pVolume = WithId(new CCWSlide(Qt::Horizontal, box), IDC_VOLUME);
    m_pVolume->SetRange(static_cast<int>(CKivexApp::kVolume.minimum), static_cast<int>(CKivexApp::kVolume.maximum));
    grid->addWidget(new QLabel(tr("Volume"), box), 6, 0);
    grid->addWidget(m_pVolume, 6, 1);
    m_pColour = WithId(new CCWButton(box), IDC_COLOR);
    grid->addWidget(new QLabel(tr("Color"), box), 7, 0);
    grid->addWidget(m_pColour, 7, 1);
    grid->addWidget(WithId(new QPushButton(tr("Reset"), box), IDC_COUNT_RESET), 8, 0);
    m_pCount = WithId(new QLabel("0", box), IDC_COUNT_TEXT);
    grid->addWidget(new QLabel(tr("Count:"), box), 9, 0);
    grid->addWidget(m_pCount, 9, 1);
    m_pStorage = WithId(new QCheckBox(tr("File Storage On"), box), IDC_STORAGE_ON);
    grid->addWidget(m_pStorage, 10, 0, 1, 2);
    return box;
}

QWidget* CDiscrimChildDlg::MakeFilterControls()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Windows"), box));
    // Here too the IDs are counted up from the first one, and k is the window number that
    // OnWindowSwitch receives.
    for (int k = 0; k < 3; ++k)
        row->addWidget(m_windowSwitches[k] = WithId(new CCWButton(box), IDC_WINDOW_SWITCH_1 + k));
    row->addWidget(new QLabel(tr("Cursors"), box));
    row->addWidget(m_pCursorsSwitch = WithId(new CCWButton(box), IDC_CURSORS_SWITCH));
    row->addWidget(m_pReadout = WithId(new QLabel("0 ms 0 v", box), IDC_READOUT));
    row->addWidget(new QLabel(tr("Send Trigger Out to"), box));
    // The routine fires the line; the display only picks it.
    m_pTriggerOut = WithId(new CSoftTriggerCtrl(box), IDC_TRIGGER_OUT);
    m_pTriggerOut->DisableAutoUnsubscribe();
    m_pTriggerOut->FillList();
    row->addWidget(m_pTriggerOut);
    row->addWidget(new QLabel(tr("Latency Window"), box));
    m_pLatencyLine = WithId(new QComboBox(box), IDC_LATENCY_LINE);
    // The position in the list carries the meaning: index 0 is "None" and index n is trigger line
    // n. GetLatencyRecord computes with it and the settings store it, so entries must not be
    // inserted or moved.
    m_pLatencyLine->addItem(tr("None"));
    for (int line = 1; line <= 7; ++line)
        m_pLatencyLine->addItem(tr("Trigger %1").arg(line));
    row->addWidget(m_pLatencyLine);
    row->addWidget(new QLabel(tr("Min/Max (ms)"), box));
    row->addWidget(m_pLatencyMin = WithId(new CCWNumEdit(box), IDC_LATENCY_MIN));
    row->addWidget(m_pLatencyMax = WithId(new CCWNumEdit(box), IDC_LATENCY_MAX));
    for (CCWNumEdit* field : {m_pLatencyMin, m_pLatencyMax})
        field->SetMinMax(kLatencyWindowRange.minimum, kLatencyWindowRange.maximum);
    return box;
}

void CDiscrimChildDlg::ConnectControls()
{
    for (QWidget* hover : {static_cast<QWidget*>(m_refSwitches[0]), static_cast<QWidget*>(m_refSwitches[1]),
                           static_cast<QWidget*>(m_refSwitches[2]), static_cast<QWidget*>(m_pVolume)})
    {
        // Without tracking, a widget gets mouse moves only while a button is down. The filter lets
        // eventFilter show hints for these controls without subclassing them.
        hover->setMouseTracking(true);
        hover->installEventFilter(this);
    }
    if (m_bPrimary)
        m_pVolume->setToolTip(tr("Double-click to select a new sound"));
    CWGraphEvents& events = m_pGraph->Events();
    events.cursorChange = [this](int cursor, double x, double y, bool) {
        m_cursors->OnCursorChange(cursor, x, y);
        // Only cursors 3 and 4 feed the readout; moving another one leaves the text as it is.
        if (cursor == 3 || cursor == 4)
            m_pReadout->setText(platform::ToQString(m_cursors->GetReadout()));
    };
    events.mouseUp = [this](int button, int, int, int) {
        if (button & CWMouse::Right)
            OnGraphRightClick();
    };
    m_pGraph->SetTrackMode(CWTrackMode::DragCursor);
    // The four axis fields work alike: the cursors object receives the new value and returns the
    // one to keep. SetField then corrects the field if the two differ, without raising
    // ValueChanged again.
    connect(m_pYMax, &CCWNumEdit::ValueChanged, this,
            [this](double v, double, bool) { SetField(m_pYMax, m_cursors->OnYMaxChanged(v)); });
    connect(m_pYMin, &CCWNumEdit::ValueChanged, this,
            [this](double v, double, bool) { SetField(m_pYMin, m_cursors->OnYMinChanged(v)); });
    connect(m_pSweep, &CCWNumEdit::ValueChanged, this,
            [this](double v, double previous, bool) { SetField(m_pSweep, m_cursors->OnSweepChanged(v, previous)); });
    connect(m_pOffset, &CCWNumEdit::ValueChanged, this, [this](double v, double previous, bool) {
        SetField(m_pOffset, m_cursors->OnOffsetChanged(v, previous, m_pSweep->GetValue()));
    });
    connect(m_pBack, &QPushButton::clicked, this, [this] {
        // Set without a signal blocker, unlike in SetField, so that a step by button goes through
        // the offset handler above just as a typed offset does.
        m_pOffset->SetValue(CDisplayCursors::StepOffset(m_pOffset->GetValue(), m_pSweep->GetValue(), false));
    });
    connect(m_pForward, &QPushButton::clicked, this, [this] {
        m_pOffset->SetValue(CDisplayCursors::StepOffset(m_pOffset->GetValue(), m_pSweep->GetValue(), true));
    });
    for (int k = 0; k < 3; ++k)
    {
        connect(m_windowSwitches[k], &CCWButton::ValueChanged, this,
                [this, k](bool on) { m_cursors->OnWindowSwitch(k, on); });
        // The arrays here count from 0 and the display counts reference spikes from 1, so switch k
        // = 0 controls reference spike 1. OnReferenceMode and eventFilter add the same 1.
        connect(m_refSwitches[k], &CCWButton::ValueChanged, this, [this, k](bool on) {
            if (!m_bLoading)
                m_display->SetReferenceSpike(k + 1, on);
        });
        connect(m_refModes[k], &QPushButton::clicked, this, [this, k] { OnReferenceMode(k); });
    }
    connect(m_pCursorsSwitch, &CCWButton::ValueChanged, this,
            [this](bool on) { m_pReadout->setText(platform::ToQString(m_cursors->OnCursorsSwitch(on))); });
    connect(m_pHistory, &CCWNumEdit::ValueChanged, this, [this](double v, double, bool) { OnHistoryChanged(v); });
    // Clear and Reset are not kept in members, so they are looked up by the IDs given to them in
    // MakeSpikeControls.
    connect(platform::FindControl<QPushButton>(this, IDC_CLEAR), &QPushButton::clicked, this,
            &CDiscrimChildDlg::ClearDisplay);
    connect(platform::FindControl<QPushButton>(this, IDC_COUNT_RESET), &QPushButton::clicked, this, [this] {
        m_display->ResetCount();
        ShowCount();
    });
    connect(m_pAve, &QCheckBox::toggled, this, [this](bool on) { m_display->SetShowAverage(on); });
    connect(m_pStorage, &QCheckBox::toggled, this, &CDiscrimChildDlg::OnStorageSwitch);
    connect(m_pVolume, &CCWSlide::PointerValueChanged, this,
            [this](int, double v) { m_sound->SetVolume(static_cast<long>(v)); });
    connect(m_pColour, &CCWButton::Click, this, &CDiscrimChildDlg::OnColourButton);
    // Send lets WM_RESEND_CONFIG through even during loading, so this handler tests m_bLoading
    // itself. Otherwise selecting the stored trigger could make the parent reconfigure in the
    // middle of LoadSettings.
    connect(m_pTriggerOut, &CSoftTriggerCtrl::triggerChanged, this, [this] {
        if (!m_bLoading)
            Send(WM_RESEND_CONFIG);
    });
    // The latency controls do not test m_bLoading. LoadSettings blocks their signals instead,
    // through a blocker for the list and SetField for the two fields.
    connect(m_pLatencyLine, &QComboBox::currentIndexChanged, this, [this] { Send(WM_RESEND_CONFIG); });
    for (CCWNumEdit* field : {m_pLatencyMin, m_pLatencyMax})
        connect(field, &CCWNumEdit::ValueChanged, this, [this] { Send(WM_RESEND_CONFIG); });
}

// Writes a value without raising ValueChanged. The axis handlers call this from within that very
// signal, so an unblocked write would enter them again. The price is that no handler hears of the
// change: a caller that needs an effect beyond the field must bring it about itself, as
// LoadSettings does for the axes.
void CDiscrimChildDlg::SetField(CCWNumEdit* field, double value)
{
    if (field->GetValue() == value)
        return;
    const QSignalBlocker block(field);
    field->SetValue(value);
}

// With an empty callback the message is simply dropped.
void CDiscrimChildDlg::Send(UINT message, WPARAM wParam)
{
    // The latency window always reconfigures; everything else stays quiet while the settings load.
    if (m_toParent && (!m_bLoading || message == WM_RESEND_CONFIG))
        m_toParent(message, wParam);
}

// A moved cursor has a message of its own; any other notice asks the parent to send the
// configuration again.
void CDiscrimChildDlg::OnCursorNotice(CDisplayCursors::Notice notice)
{
    Send(notice == CDisplayCursors::Notice::CursorMoved ? WM_DISCRIM_CURSOR_MOVED : WM_RESEND_CONFIG);
}

// Takes over the spike and passes it on to the display. The sound and the adding happen for each
// spike; only the drawing is put off when spikes come fast.
void CDiscrimChildDlg::AddSpike(std::unique_ptr<CWaveformElement> spike)
{
    m_sound->Play();
    m_display->AddSpike(std::move(spike));
    ScheduleRepaint();
}

// Spikes may come thousands of times a second: the graph and texts are drawn at most 30 times a second.
void CDiscrimChildDlg::ScheduleRepaint()
{
    // A waiting timer covers this spike too, since FlushRepaint shows the state at the time it
    // runs.
    if (m_pRepaint->isActive())
        return;
    if (m_sincePaint.elapsed() >= kRepaintMs)
    {
        FlushRepaint();
        return;
    }
    // The graph stays frozen until FlushRepaint, so that adding plots does not paint it each time.
    // If the last repaint was 10 ms ago, the timer is started with 33 - 10 = 23 ms; from 33 ms on,
    // the branch above draws at once.
    m_pGraph->setUpdatesEnabled(false);
    m_pRepaint->start(static_cast<int>(kRepaintMs - m_sincePaint.elapsed()));
}

void CDiscrimChildDlg::FlushRepaint()
{
    m_pRepaint->stop();
    // Turning updates on again makes Qt schedule a repaint of the graph, which brings up whatever
    // was added while it was frozen.
    m_pGraph->setUpdatesEnabled(true);
    m_pRate->setText(platform::ToQString(m_display->GetRateText()));
    ShowCount();
    // Restarted last, so that the next interval is counted from the end of this refresh.
    m_sincePaint.restart();
}

void CDiscrimChildDlg::ShowCount() { m_pCount->setText(QString::number(m_display->GetCount())); }

void CDiscrimChildDlg::ClearDisplay()
{
    m_display->ClearDisplay();
    m_pRate->clear();
}

void CDiscrimChildDlg::OnHistoryChanged(double value)
{
    if (!m_bLoading)
        m_display->SetHistoryLength(static_cast<int>(value));
}

// The display holds the mode and returns the text for it, so the button's label is just a copy and
// must be set from that result.
void CDiscrimChildDlg::OnReferenceMode(int slot)
{
    m_refModes[slot]->setText(QString::fromLatin1(m_display->AdvanceReferenceMode(slot + 1).c_str()));
}

// Brings the flag, the graph's background and the parent into line with the check box. It reads
// the box itself, so it serves both the user's click and SetStorage.
void CDiscrimChildDlg::OnStorageSwitch()
{
    m_bStorage = m_pStorage->isChecked();
    m_display->SetStorageBackground(m_bStorage);
    Send(WM_DISCRIM_STORAGE, m_bStorage ? 1 : 0);
}

void CDiscrimChildDlg::SetStorage(bool on)
{
    {
        // With toggled blocked, the call below is the only one, and it also runs when the box
        // already has the wanted state, in which case toggled would not fire. The inner braces end
        // the block before that call.
        const QSignalBlocker block(m_pStorage);
        m_pStorage->setChecked(on);
    }
    OnStorageSwitch();
}

void CDiscrimChildDlg::UpdateColourButton()
{
    if (!m_pSettings)
        return;
    // Both states get the same colour, so the button shows the plot colour whether it is on or
    // off. The colour comes from the settings object, so a change made there appears only when
    // this runs again.
    m_pColour->SetOnColor(m_pSettings->m_crPlotColor);
    m_pColour->SetOffColor(m_pSettings->m_crPlotColor);
    m_display->SetColor(m_pSettings->m_crPlotColor);
}

void CDiscrimChildDlg::OnColourButton()
{
    // Not on the stack: the display's window may close during the dialog, deleting the dialog with the display.
    const QPointer<CDiscrimChildDlg> self(this);
    const QPointer<QColorDialog> dialog =
        new QColorDialog(ToQColor(m_pSettings ? m_pSettings->m_crPlotColor : 0), this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!self || !dialog)
        return;
    // Read before the dialog is deleted on the next line.
    const QColor chosen = dialog->selectedColor();
    delete dialog.data();
    // The choice only goes to the parent, packed as a COLORREF in wParam; the settings and the
    // display are not changed here.
    if (accepted && chosen.isValid())
        Send(WM_DISCRIM_COLOR, RGB(chosen.red(), chosen.green(), chosen.blue()));
}

void CDiscrimChildDlg::OnGraphRightClick()
{
    window()->activateWindow();
    // The menu's event loop, and the copy's within it, may see this display's window closed and the display
    // deleted: the menu is not on the stack, where the display's deletion would free it a second time.
    const QPointer<CDiscrimChildDlg> self(this);
    const QPointer<QMenu> menu = new QMenu(this);
    menu->addAction(tr("Copy in rows"), this, [this] { CopySpikes(false); });
    menu->addAction(tr("Copy in columns"), this, [this] { CopySpikes(true); });
    menu->exec(QCursor::pos());
    // Reached with a living display, the menu must be deleted by hand, or one more would stay
    // behind as a child after each right click.
    if (self)
        delete menu.data();
}

void CDiscrimChildDlg::CopySpikes(bool columns)
{
    // The progress window's pump lets the display's window close (the display deleted with it, the progress
    // window too as its child): each step re-checks the display and touches nothing of it once it is gone.
    const QPointer<CDiscrimChildDlg> self(this);
    // The pump below handles user input, so the display is disabled to keep a second copy from
    // being started during this one.
    setEnabled(false);
    const QPointer<CDiscrimCopyProgressDlg> progress = new CDiscrimCopyProgressDlg(this);
    progress->show();
    // Pumped before the text is built, so that the progress window can appear first.
    progress->PumpMessages();
    if (!self)
        return;
    const std::string text = m_display->CopyText(columns);
    progress->SetProgress(100);
    // Handles input that arrived while the text was being built. A cancel from that time is thus
    // still noticed below, and the clipboard keeps its old content.
    progress->PumpMessages();
    if (!self)
        return;
    if (!progress->IsCancelled())
        QApplication::clipboard()->setText(platform::ToQString(text));
    delete progress.data();
    setEnabled(true);
    window()->activateWindow();
}

bool CDiscrimChildDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
    {
        // Entering or moving over a reference switch shows the ID of the spike kept in that slot;
        // an empty slot gives a null pointer and shows nothing.
        for (int k = 0; k < 3; ++k)
            if (watched == m_refSwitches[k])
                if (const CWaveformElement* reference = m_display->GetReferenceSpike(k + 1))
                    RunDataHost().ShowElementInfo(
                        platform::FormatC("Ref Spike %d has ID: %d   ", k + 1, static_cast<int>(reference->GetID())),
                        kRefSpikeInfoSeconds);
        if (watched == m_pVolume && m_bPrimary)
            RunDataHost().ShowElementInfo("Double-click to select a new sound", kSoundInfoSeconds);
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_pVolume && m_bPrimary)
    {
        ChooseSound();
        // The double-click ends here and does not reach the slide. The hints above only watch, and
        // their events go on to the control as usual.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CDiscrimChildDlg::ChooseSound()
{
    // Not on the stack: the display's window may close during the dialog, deleting the dialog with the display.
    const QPointer<CDiscrimChildDlg> self(this);
    const QPointer<QFileDialog> dialog =
        new QFileDialog(this, tr("Open"), platform::ToQPath(GetSoundFile()), "Sound file (*.wav);;All files (*.*)");
    dialog->setObjectName("SoundFileDialog");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDefaultSuffix("wav");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!self || !dialog)
        return;
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    // The path is only reported to the m_soundChosen callback, and with none set the choice has no
    // effect. The sound itself changes when SetSound is called.
    if (accepted && !files.isEmpty() && m_soundChosen)
        m_soundChosen(platform::FromQPath(files.front()));
}

// The volume is applied again after Create, so that the new sound plays at the level the slide
// shows.
void CDiscrimChildDlg::SetSound(const std::string& path, double pitchFactor, CSoundGenerator* generator)
{
    m_sound->Create(path, generator, pitchFactor);
    m_sound->SetVolume(static_cast<long>(m_pVolume->GetValue()));
}

std::string CDiscrimChildDlg::GetSoundFile() const { return m_sound->GetFileName(); }

double CDiscrimChildDlg::GetSweep() const { return m_pSweep->GetValue(); }

// The cursors object fills the record; the trigger is passed in because it lives in a control that
// the cursors do not know.
void CDiscrimChildDlg::FillFilterRecord(DISCRIM_FILTER_TAG& record) const
{
    m_cursors->FillFilterRecord(record, m_pTriggerOut->GetSelectedTrigger());
}

DISCRIM_LATENCY_TAG CDiscrimChildDlg::GetLatencyRecord() const
{
    // Turns the list index into a line number counted from 0: "None" gives 0 - 1 = -1, and
    // "Trigger 3" gives 3 - 1 = 2.
    return DISCRIM_LATENCY_TAG::Make(m_pLatencyLine->currentIndex() - 1, m_pLatencyMin->GetValue(),
                                     m_pLatencyMax->GetValue());
}

// Restores the controls from one settings section and passes each value on to the cursors, display
// and sound where the silent writes do not. A missing entry gives the default named in the call.
void CDiscrimChildDlg::LoadSettings(const std::string& section)
{
    auto& app = KivexApp();
    // Two flags are needed: this one quiets the handlers and Send here, the other the cursors
    // object. Both are cleared at the end, so a return added in between would leave the display
    // mute.
    m_bLoading = true;
    m_cursors->SetLoading(true);
    const double yMin = app.GetSettingDouble(section, "YMin", -10, kLevelRange);
    const double yMax = app.GetSettingDouble(section, "YMax", 10, kLevelRange);
    const double offset = app.GetSettingDouble(section, "Offset", 0, kOffsetRange);
    const double sweep = app.GetSettingDouble(section, "Sweep", 4, kSweepRange);
    SetField(m_pYMax, yMax);
    SetField(m_pYMin, yMin);
    SetField(m_pOffset, offset);
    SetField(m_pSweep, sweep);
    // SetField raised no signal, so the axes are set directly. With the defaults the x axis runs
    // from 0 to 0 + 4 = 4 ms and the y axis from -10 to 10 V.
    m_pGraph->SetAxisRange(CWAxis::Y, yMin, yMax);
    m_pGraph->SetAxisRange(CWAxis::X, offset, offset + sweep);
    LoadCursors(section);
    // Set without a blocker and after LoadCursors, so that OnWindowSwitch can act on a stored
    // switch with the cursors already in place.
    for (int k = 0; k < 3; ++k)
        m_windowSwitches[k]->SetValue(app.GetSettingInt(section, Key("W%d", k + 1, "Enabled"), 0) != 0);
    m_pVolume->SetValue(app.GetSettingInt(section, "Volume", -1000, CKivexApp::kVolume));
    m_sound->SetVolume(static_cast<long>(m_pVolume->GetValue()));
    SetField(m_pHistory, app.GetSettingInt(section, "History", 1, kHistoryRange));
    // OnHistoryChanged does nothing during loading, so the length is given to the display here,
    // taken from the field after it was filled.
    m_display->SetHistoryLength(static_cast<int>(m_pHistory->GetValue()));
    m_pAve->setChecked(app.GetSettingInt(section, "Show Ave", 0) != 0);
    m_pTriggerOut->SelectTrigger(app.GetSettingInt(section, "TrigOut", -1));
    // Sets the flag and the background, but its message to the parent is held back by m_bLoading.
    // The parent has to ask for the storage state itself after loading.
    SetStorage(app.GetSettingInt(section, "FileStOn", 0) != 0);
    {
        const QSignalBlocker blockLine(m_pLatencyLine);
        m_pLatencyLine->setCurrentIndex(app.GetSettingInt(section, "LWTrigger", 0, kLatencyLineRange));
    }
    SetField(m_pLatencyMin, app.GetSettingDouble(section, "LWMin", 50, kLatencyWindowRange));
    SetField(m_pLatencyMax, app.GetSettingDouble(section, "LWMax", 100, kLatencyWindowRange));
    m_cursors->SetLoading(false);
    m_bLoading = false;
}

// Places the cursors and then repairs their order. All are switched off before the first is
// placed, so that none is moved while others are still on from an earlier load.
void CDiscrimChildDlg::LoadCursors(const std::string& section)
{
    auto& app = KivexApp();
    for (int c = 1; c <= CDisplayCursors::kCount; ++c)
        m_cursors->DisableCursor(c);
    for (int c = 1; c <= CDisplayCursors::kCount; ++c)
    {
        // A cursor without a stored position goes to its own default, asked for per cursor.
        const CDisplayCursors::Position def = m_cursors->DefaultPosition(c);
        m_cursors->SetCursorX(c, app.GetSettingDouble(section, Key("Csr%d", c, "x"), def.x, kOffsetRange), true);
        m_cursors->SetCursorY(c, app.GetSettingDouble(section, Key("Csr%d", c, "y"), def.y, kLevelRange), true);
        if (app.GetSettingInt(section, Key("Csr%d", c, "On"), 0) != 0)
            m_cursors->EnableCursor(c);
        else
            m_cursors->DisableCursor(c);
    }
    // Cursor 2 must lie to the right of cursor 1. Stored positions of 5 and 3, or of 5 and 5, put
    // cursor 2 at 5 + 10 = 15.
    if (m_cursors->GetCursorX(1) >= m_cursors->GetCursorX(2))
        m_cursors->SetCursorX(2, m_cursors->GetCursorX(1) + 10, true);
    // Taken after the repair, so the distance is positive; for the positions 5 and 15 it is 10.
    m_cursors->SetCursorDistance(m_cursors->GetCursorX(2) - m_cursors->GetCursorX(1));
}

// Writes the names that LoadSettings and LoadCursors read; a setting added to one side needs the
// other as well. The reference spikes, the cursors switch and the plot colour are not written
// here.
void CDiscrimChildDlg::SaveSettings(const std::string& section)
{
    auto& app = KivexApp();
    app.WriteSettingDouble(section, "YMax", m_pYMax->GetValue());
    app.WriteSettingDouble(section, "YMin", m_pYMin->GetValue());
    app.WriteSettingDouble(section, "Offset", m_pOffset->GetValue());
    app.WriteSettingDouble(section, "Sweep", m_pSweep->GetValue());
    for (int c = 1; c <= CDisplayCursors::kCount; ++c)
    {
        // Positions are written for cursors that are off as well, so that such a cursor is back in
        // its old place when it is switched on later.
        app.WriteSettingDouble(section, Key("Csr%d", c, "x"), m_cursors->GetCursorX(c));
        app.WriteSettingDouble(section, Key("Csr%d", c, "y"), m_cursors->GetCursorY(c));
        app.WriteSettingInt(section, Key("Csr%d", c, "On"), m_cursors->IsEnabled(c) ? 1 : 0);
    }
    for (int k = 0; k < 3; ++k)
        app.WriteSettingInt(section, Key("W%d", k + 1, "Enabled"), m_windowSwitches[k]->GetValue() ? 1 : 0);
    app.WriteSettingInt(section, "Volume", static_cast<int>(m_pVolume->GetValue()));
    app.WriteSettingInt(section, "History", static_cast<int>(m_pHistory->GetValue()));
    app.WriteSettingInt(section, "Show Ave", m_pAve->isChecked() ? 1 : 0);
    app.WriteSettingInt(section, "TrigOut", m_pTriggerOut->GetSelectedTrigger());
    // Stores the list index, 0 to 7, and not the line number that GetLatencyRecord passes on,
    // which is one lower.
    app.WriteSettingInt(section, "LWTrigger", m_pLatencyLine->currentIndex());
    app.WriteSettingDouble(section, "LWMin", m_pLatencyMin->GetValue());
    app.WriteSettingDouble(section, "LWMax", m_pLatencyMax->GetValue());
    m_bStorage = m_pStorage->isChecked();
    app.WriteSettingInt(section, "FileStOn", m_bStorage ? 1 : 0);
}
