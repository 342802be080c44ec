/*
 * Builds the pulse-train stimulator window and ties its controls to a controller, which does the
 * stimulating and the recording. A click on a numbered button takes a free control routine and a
 * free input routine from the host device, copies the controls into the controller's settings and
 * asks the controller for that definition. Routine messages come back through OnWindowMessage to
 * the controller, which reports to the window through its view interface, and the window then
 * repaints buttons, progress line and dialog. The controller works on copies, so SyncSettings has
 * to run before it acts on anything the user can edit. Opening goes in the order sound, settings,
 * routines, configuration; Shutdown stops the run, saves and then releases the routines.
 */
#include "stimulators/PulseTrainStimDlg.h"

#include "app_core/KivexApp.h"
#include "devices/KivexHostDevice.h"
#include "devices/MessagePair.h"
#include "devices/ToolHostDevice.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "res/PulseTrainResource.h"
#include "run_data/RunDataHost.h"
#include "run_data/StorageShortcut.h"
#include "run_data/V7Substream.h"
#include "shell/Sound.h"
#include "stimulators/GenericStimConfigDlg.h"
#include "stimulators/PulseTrainDefDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <limits>

using platform::WithId;

namespace
{
// The progress line is polled, not pushed: at 25 ms it is rewritten about 40 times a second, and
// only while a run lasts.
constexpr int kTimerMs = 25;
// The ranges of the window's edits, which its stored settings are read with: values (volts), the sweep and where
// it starts (ms), and the latency percentage.
constexpr CKivexApp::SettingRange kValueRange{-1000, 1000};
// The lower limit of 1 keeps a stored sweep above zero. The edit itself is made wider than this
// and also accepts negative numbers.
constexpr CKivexApp::SettingRange kSweepRange{1, 10000};
constexpr CKivexApp::SettingRange kSweepStartRange{-10000, 10000};
constexpr CKivexApp::SettingRange kHistoryRange{1, CSpikeHistory::kCapacity};
constexpr CKivexApp::SettingRange kLatencyPercentRange{0, 1000};
// Pixels either side of a window cursor's line within which a press grabs it.
constexpr double kWindowCursorGrip = 8.0;
// How long CloseChannel drains before it first asks the user, and below it how long it goes on
// after each Yes, both on the clock of GetAbsoluteTime.
constexpr double kDrainWarning = 5.0;
constexpr double kDrainMore = 10.0;
constexpr COLORREF kWhite = 0xFFFFFF;

// The program's click, found whatever the case of its name: beside the executable, else in the install folder.
std::string FindClickSound()
{
    namespace fs = std::filesystem;
    // The order matters: a click sound beside the executable wins over one in the install folder,
    // as the first match returns.
    for (const std::string& folder : {KivexApp().GetExeFolder(), KivexApp().GetInstallFolder()})
    {
        // With an error code the iterator does not throw: a folder that is missing or cannot be
        // read ends the loop and the search moves on to the next one.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            std::string name = it->path().filename().string();
            // std::tolower is undefined for negative values, which a plain char can hold for
            // letters outside ASCII, hence the cast to unsigned char.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "click.wav")
                return it->path().string();
        }
    }
    // An empty path is a normal result: LoadClickSound then creates no sound, and the places that
    // use it test the pointer.
    return {};
}

// Makes an edit with its limits and step but no value; the values come later, from LoadSettings or
// SetShownDefinition.
CCWNumEdit* NumEdit(QWidget* parent, int id, double minimum, double maximum, double increment = 1.0)
{
    auto* edit = WithId(new CCWNumEdit(parent), id);
    edit->SetMinMax(minimum, maximum);
    edit->SetIncrement(increment);
    return edit;
}

void SendWindowConnected(CRoutineCommChannel* channel, int connected)
{
    // Disconnect passes both channels without looking, and either may be null when its routine was
    // never taken.
    if (!channel)
        return;
    MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
    // The flag goes at offset 16 of the header: 1 when the window takes the routine, 0 when it
    // lets it go.
    header.SetInt(16, connected);
    channel->SendHeader(header);
}

} // namespace

CPulseTrainStimDlg::CPulseTrainStimDlg(const CToolIdentity& identity, PulseTrainContext context, QWidget* parent)
    : CKivexDevice(identity, IDD_PULSE_TRAIN_STIM, nullptr, parent), m_context(std::move(context))
{
    setObjectName(platform::ControlName(IDD_PULSE_TRAIN_STIM));
    setWindowTitle(tr("Pulse Train Stimulator"));
    // Without a parent: its controls keep identifiers of their own, apart from this window's.
    auto config = std::make_unique<CGenericStimConfigDlg>(identity, GetDeviceName());
    // The plain pointer has to be taken before the move, which leaves the local unique_ptr empty.
    // From the next line on the base class holds the configuration and m_pConfig only refers to
    // it.
    m_pConfig = config.get();
    SetConfiguration(std::move(config));
    PulseTrainEnvironment env;
    env.toolName = identity.m_strName;
    env.toolKey = identity.GetKey();
    env.shortcuts = m_context.shortcuts;
    m_controller = std::make_unique<CPulseTrainController>(std::move(env), static_cast<IPulseTrainView&>(*this));
    // Set once here from the identity, as SyncSettings does not touch this field.
    m_controller->Settings().niBox = identity.m_nHostDevice == static_cast<int>(HostDeviceType::NiBox);
    MakeControls();
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CPulseTrainStimDlg::OnTimer);
}

// The pointer is still set if the window goes before the dialog's closing message has been
// handled. Otherwise OnDefinitionsDialogClosed has cleared it, and deleting null does nothing.
CPulseTrainStimDlg::~CPulseTrainStimDlg() { delete m_pDefDlg; }

void CPulseTrainStimDlg::MakeControls()
{
    m_pGraph = WithId(new CCWGraph(this), IDC_PT_GRAPH);
    m_pGraph->SetCursorCount(5);
    m_pGraph->SetPlotAreaColor(0);
    m_pGraph->SetAxisCaption(CWAxis::X, "Time from main pulse (ms)");
    m_pGraph->SetAxisCaption(CWAxis::Y, "Response (V)");
    // The user sets the latency and zero windows by dragging their cursors: time markers, grabbed anywhere along
    // their height, with a grip wider than the graph's usual one.
    m_pGraph->SetTrackMode(CWTrackMode::DragCursor);
    // Cursors 2 to 5 bound the two draggable windows. Cursor 1 is left out: LoadSettings puts it
    // at time 0, the main pulse.
    for (int cursor = 2; cursor <= 5; ++cursor)
        m_pGraph->SetCursorCrosshairStyle(cursor, CWCrosshair::Vertical);
    m_pGraph->SetCursorHitRadius(kWindowCursorGrip);
    m_pGraph->Events().cursorChange = [this](int cursor, double x, double, bool) { OnGraphCursorChange(cursor, x); };
    m_pReport = WithId(new QTextEdit(this), IDC_PT_HISTORY_REPORT);
    m_pReport->setReadOnly(true);
    m_pReport->setMinimumWidth(200);
    auto* top = new QHBoxLayout;
    top->addWidget(MakeLeftColumn());
    top->addWidget(m_pGraph, 1);
    top->addWidget(m_pReport);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(MakeStartGroup());
    layout->addWidget(MakeMeasurementGroup());
    // Comes after MakeLeftColumn, which creates the five edits connected here; before it their
    // pointers do not yet point to controls.
    ConnectEdits();
    resize(1000, 560);
}

QWidget* CPulseTrainStimDlg::MakeLeftColumn()
{
    auto* column = new QWidget(this);
    auto* grid = new QGridLayout(column);
    m_pYMax = NumEdit(column, IDC_PT_YMAX, kValueRange.minimum, kValueRange.maximum, 0.5);
    m_pYMin = NumEdit(column, IDC_PT_YMIN, kValueRange.minimum, kValueRange.maximum, 0.5);
    m_pSweep = NumEdit(column, IDC_PT_SWEEP, -kSweepRange.maximum, kSweepRange.maximum);
    m_pShownDef = NumEdit(column, IDC_PT_SHOWN_DEF, 1, CStimDef::kCount);
    m_pHistoryLength = NumEdit(column, IDC_PT_HISTORY_LENGTH, kHistoryRange.minimum, kHistoryRange.maximum);
    // The controller takes the sweep in whole milliseconds, as it takes numbers and lengths: what each edit shows
    // is what the window uses.
    for (CCWNumEdit* edit : {m_pSweep, m_pShownDef, m_pHistoryLength})
        edit->SetFormat("#");
    m_pShowAll = WithId(new QCheckBox(tr("Show All"), column), IDC_PT_SHOW_ALL);
    auto* clear = WithId(new QPushButton(tr("Clear"), column), IDC_PT_CLEAR_HISTORY);
    m_pVolume = WithId(new CCWSlide(Qt::Horizontal, column), IDC_PT_VOLUME);
    m_pVolume->SetRange(static_cast<int>(CKivexApp::kVolume.minimum), static_cast<int>(CKivexApp::kVolume.maximum));
    grid->addWidget(m_pYMax, 0, 0);
    grid->addWidget(m_pYMin, 1, 0);
    grid->addWidget(new QLabel(tr("Sweep (ms)"), column), 2, 0);
    grid->addWidget(m_pSweep, 3, 0);
    grid->addWidget(new QLabel(tr("Stim Def"), column), 4, 0);
    grid->addWidget(m_pShownDef, 5, 0);
    grid->addWidget(m_pShowAll, 6, 0);
    grid->addWidget(new QLabel(tr("History"), column), 7, 0);
    grid->addWidget(m_pHistoryLength, 8, 0);
    grid->addWidget(clear, 9, 0);
    grid->addWidget(new QLabel(tr("Volume"), column), 10, 0);
    grid->addWidget(m_pVolume, 11, 0);
    grid->setRowStretch(12, 1);
    connect(clear, &QPushButton::clicked, this, &CPulseTrainStimDlg::OnClearHistory);
    // The clicked signal comes from the user's click and not from setChecked, so ticking the box
    // in OnInitDialog plots nothing. Clearing the box does nothing here; the controller learns of
    // it with the next SyncSettings.
    connect(m_pShowAll, &QCheckBox::clicked, this, [this] {
        if (m_pShowAll->isChecked())
        {
            PlotHistory(ShownDefinition());
            ShowDefinitionCursors(-1);
        }
    });
    // Moving the slide changes the volume at once. Without a click sound the slide still works and
    // its value is still saved.
    connect(m_pVolume, &CCWSlide::PointerValueChanged, this, [this](int, double value) {
        if (m_ClickSound)
            m_ClickSound->SetVolume(static_cast<long>(value));
    });
    return column;
}

QWidget* CPulseTrainStimDlg::MakeStartGroup()
{
    auto* group = new QGroupBox(tr("Start Stimulus"), this);
    auto* row = new QHBoxLayout(group);
    for (int i = 0; i < CStimDef::kCount; ++i)
    {
        // Definitions count from 0 in the code and from 1 on screen: button index 0 reads "1" and
        // index 13 reads "14".
        auto* button = WithId(new CCWButton(group), kPulseTrainButtonIds[i]);
        button->SetOffCaption(QString::number(i + 1));
        button->SetOnCaption(QString::number(i + 1));
        m_DefButtons[i] = button;
        row->addWidget(button);
        // The index is captured by value, since the loop variable is gone by the time the button
        // is clicked.
        connect(button, &CCWButton::Click, this, [this, i] { RequestDefinition(i); });
        connect(button, &CCWButton::MouseMove, this, [this, i](int, int, int, int) {
            RunDataHost().ShowElementInfo(DescribeDefinition(Definitions()[i], i), 0.5);
        });
    }
    m_pStop = WithId(new CCWButton(group), IDC_PT_STOP);
    m_pStop->SetOffCaption(tr("Stop"));
    m_pStop->SetOnCaption(tr("Stop"));
    row->addWidget(m_pStop);
    connect(m_pStop, &CCWButton::Click, this, &CPulseTrainStimDlg::OnStopClicked);
    m_pProgressLine = WithId(new QLabel(group), IDC_PT_PROGRESS);
    m_pProgressLine->setMinimumWidth(220);
    row->addWidget(m_pProgressLine);
    m_pOneShot = WithId(new QRadioButton(tr("One-shot stimulus"), group), IDC_PT_ONE_SHOT);
    m_pProgress = WithId(new QRadioButton(tr("Progress to next stimulus"), group), IDC_PT_PROGRESS_MODE);
    row->addWidget(m_pOneShot);
    row->addWidget(m_pProgress);
    // The two radio buttons write straight into the controller's settings, because SyncSettings
    // does not copy the progression. SaveSettings reads it back from there too.
    connect(m_pOneShot, &QRadioButton::clicked, this, [this] { m_controller->Settings().progression = false; });
    connect(m_pProgress, &QRadioButton::clicked, this, [this] { m_controller->Settings().progression = true; });
    // The neutral grey for definition buttons that are neither current nor upcoming, and for Stop
    // while nothing runs.
    m_crButtonColor = RGB(200, 200, 200);
    return group;
}

QWidget* CPulseTrainStimDlg::MakeMeasurementGroup()
{
    auto* group = new QGroupBox(tr("Signal Measurements"), this);
    auto* row = new QHBoxLayout(group);
    auto* settings = WithId(new QPushButton(tr("Stim Def Settings"), group), IDC_PT_DEF_SETTINGS);
    m_pMeasure = WithId(new QCheckBox(tr("Measure Peak-to-Peak"), group), IDC_PT_MEASURE);
    m_pManualZero = WithId(new QCheckBox(tr("Set zero window manually"), group), IDC_PT_MANUAL_ZERO);
    // This edit and the continuous recording box have no handler: SyncSettings reads them when the
    // controller next needs them.
    m_pLatencyPercent = NumEdit(group, IDC_PT_LATENCY_PERCENT, kLatencyPercentRange.minimum, kLatencyPercentRange.maximum);
    m_pContinuous = WithId(new QCheckBox(tr("Continuous Recording"), group), IDC_PT_CONTINUOUS);
    auto* io = WithId(new QPushButton(tr("I/O Settings"), group), IDC_PT_IO_SETTINGS);
    row->addWidget(settings);
    row->addWidget(m_pMeasure);
    row->addWidget(m_pManualZero);
    row->addWidget(new QLabel(tr("Compute latency at"), group));
    row->addWidget(m_pLatencyPercent);
    row->addWidget(new QLabel(tr("% response"), group));
    row->addWidget(m_pContinuous);
    row->addWidget(io);
    connect(settings, &QPushButton::clicked, this, &CPulseTrainStimDlg::OnStimDefSettings);
    connect(m_pMeasure, &QCheckBox::clicked, this, &CPulseTrainStimDlg::UpdateCursorVisibility);
    connect(m_pManualZero, &QCheckBox::clicked, this, &CPulseTrainStimDlg::UpdateCursorVisibility);
    connect(io, &QPushButton::clicked, this, &CPulseTrainStimDlg::OnIOSettings);
    return group;
}

void CPulseTrainStimDlg::ConnectEdits()
{
    connect(m_pYMax, &CCWNumEdit::ValueChanged, this, [this](double v, double, bool) { OnYMaxChanged(v); });
    connect(m_pYMin, &CCWNumEdit::ValueChanged, this, [this](double v, double, bool) { OnYMinChanged(v); });
    connect(m_pSweep, &CCWNumEdit::ValueChanged, this, [this](double v, double p, bool) { OnSweepChanged(v, p); });
    connect(m_pShownDef, &CCWNumEdit::ValueChanged, this,
            [this](double v, double, bool) { OnShownDefinitionChanged(v); });
    connect(m_pHistoryLength, &CCWNumEdit::ValueChanged, this,
            [this](double v, double, bool) { OnHistoryLengthChanged(v); });
}

// LoadSettings sets the sound's volume and ends by reading the Show All box, so both must be ready
// before it. SendConfiguration reaches only routines the window holds, so it has to follow
// Connect.
bool CPulseTrainStimDlg::OnInitDialog()
{
    LoadClickSound();
    m_pProgressLine->clear();
    m_pShownDef->SetMaximum(CStimDef::kCount);
    // Not a stored setting: the window starts with the box ticked, however it was left.
    m_pShowAll->setChecked(true);
    LoadSettings();
    ValidateCursorPositions();
    ShowDefinitionCursors(-1);
    UpdateCursorVisibility();
    Connect(true);
    SendConfiguration();
    UpdateDefinitionButtons();
    UpdateTitle();
    return true;
}

void CPulseTrainStimDlg::LoadClickSound()
{
    const std::string path = FindClickSound();
    if (path.empty() || !m_context.sounds)
        return;
    m_ClickSound = std::make_unique<CSound>();
    // A sound that could not be created is dropped, so that a set pointer means a sound that can
    // be played.
    if (!m_ClickSound->Create(path, m_context.sounds))
        m_ClickSound.reset();
}

void CPulseTrainStimDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter does not close the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    CKivexDevice::keyPressEvent(event);
}

// ---- settings ------------------------------------------------------------------------------------------------

double CPulseTrainStimDlg::StoredSweepMs(const std::string& section)
{
    // One reader for the sweep, default 20 ms, so that the graph's axis and the check of the
    // definitions start from the same number.
    return KivexApp().GetSettingDouble(section, "Sweep", 20, kSweepRange);
}

void CPulseTrainStimDlg::LoadSettings()
{
    CKivexApp& app = KivexApp();
    const std::string section = GetDeviceName();
    m_bInitialized = false;
    m_pVolume->SetValue(app.GetSettingInt(section, "Volume", -1000, CKivexApp::kVolume));
    if (m_ClickSound)
        m_ClickSound->SetVolume(static_cast<long>(m_pVolume->GetValue()));
    const double yMin = app.GetSettingDouble(section, "YMin", -10, kValueRange);
    const double yMax = app.GetSettingDouble(section, "YMax", 10, kValueRange);
    const double sweep = StoredSweepMs(section);
    const double pre = app.GetSettingDouble(section, "PreTrigTimeMS", 0, kSweepStartRange);
    m_pYMax->SetValue(yMax);
    m_pYMin->SetValue(yMin);
    m_pSweep->SetValue(sweep);
    m_pGraph->SetAxisRange(CWAxis::Y, yMin, yMax);
    // The start of the sweep has no edit of its own: the axis carries it. With nothing stored the
    // axis runs from 0 to 20 ms.
    m_pGraph->SetAxisRange(CWAxis::X, pre, sweep);
    m_pGraph->SetCursorX(1, 0.0);
    const int history = app.GetSettingInt(section, "HistoryLength", 1, kHistoryRange);
    m_pHistoryLength->SetValue(history);
    // The edit and the controller get the same number explicitly, so the stored length does not
    // depend on the edit's change signal.
    m_controller->SetHistoryLength(history);
    m_pContinuous->setChecked(app.GetSettingInt(section, "StoreContinuous", 0) != 0);
    const bool progression = app.GetSettingInt(section, "ProgStim", 0) != 0;
    m_controller->Settings().progression = progression;
    (progression ? m_pProgress : m_pOneShot)->setChecked(true);
    m_pMeasure->setChecked(app.GetSettingInt(section, "AlwaysShowCursors", 0) != 0);
    m_pLatencyPercent->SetValue(app.GetSettingDouble(section, "LatencyPercentage", 50, kLatencyPercentRange));
    m_pManualZero->setChecked(app.GetSettingInt(section, "ManualZero", 0) != 0);
    // LoadDefinitions replaces the contents of the array, so an open dialog, which still shows the
    // old values, has to be refreshed straight after.
    LoadDefinitions(section, nullptr);
    if (m_pDefDlg)
        m_pDefDlg->ShowDefinition(-1);
    RenameDefinitionStreams();
    CKivexDevice::LoadSettings();
    m_bInitialized = true;
    // Has to come last, as it reads the controls filled above.
    SyncSettings();
}

void CPulseTrainStimDlg::SaveSettings()
{
    CKivexApp& app = KivexApp();
    const std::string section = GetDeviceName();
    app.WriteSettingInt(section, "Volume", static_cast<int>(m_pVolume->GetValue()));
    app.WriteSettingDouble(section, "YMax", m_pYMax->GetValue());
    app.WriteSettingDouble(section, "YMin", m_pYMin->GetValue());
    app.WriteSettingDouble(section, "Sweep", m_pSweep->GetValue());
    // Written under the key that LoadSettings reads as the left end of the time axis; the two
    // names must stay the same.
    app.WriteSettingDouble(section, "PreTrigTimeMS", GetSweepStartMs());
    app.WriteSettingInt(section, "HistoryLength", static_cast<int>(m_pHistoryLength->GetValue()));
    app.WriteSettingInt(section, "AlwaysShowCursors", m_pMeasure->isChecked() ? 1 : 0);
    app.WriteSettingInt(section, "ManualZero", m_pManualZero->isChecked() ? 1 : 0);
    app.WriteSettingDouble(section, "LatencyPercentage", m_pLatencyPercent->GetValue());
    SaveDefinitions(section, nullptr);
    app.WriteSettingInt(section, "StoreContinuous", m_pContinuous->isChecked() ? 1 : 0);
    app.WriteSettingInt(section, "ProgStim", m_controller->Settings().progression ? 1 : 0);
    CKivexDevice::SaveSettings();
}

// The leading :: is needed: inside the class the plain name finds this member first and hides the
// free function that does the work.
void CPulseTrainStimDlg::SaveDefinitions(const std::string& section, CSettingsFile* file)
{
    ::SaveDefinitions(Definitions(), section, file);
}

void CPulseTrainStimDlg::LoadDefinitions(const std::string& section, CSettingsFile* file)
{
    // An amplitude beyond an output range narrowed since is kept: the controller refuses it should it run, and
    // refusing the stored definitions here would replace all fourteen with defaults at the next save.
    constexpr double kAnyVolts = std::numeric_limits<double>::max();
    // The sweep comes from the window's own section even when the definitions come from a file, so
    // a loaded file is checked against this window's sweep.
    LoadCheckedDefinitions(Definitions(), section, file, StoredSweepMs(GetDeviceName()),
                           -kAnyVolts, kAnyVolts);
}

CGenericStimConfig& CPulseTrainStimDlg::GetStimConfig() { return m_pConfig->GetConfig(); }

// The controller reads the user's settings as they are now.
void CPulseTrainStimDlg::SyncSettings()
{
    // These are copies: a box ticked during a run reaches the controller with the next call, which
    // DrainRoutineChannels makes for each routine data message. The progression and the device
    // type are not copied here; they are written to the settings directly.
    PulseTrainSettings& s = m_controller->Settings();
    s.sweepStartMs = GetSweepStartMs();
    s.sweepEndMs = GetSweepEndMs();
    s.measurePeakToPeak = m_pMeasure->isChecked();
    s.manualZero = m_pManualZero->isChecked();
    s.storeContinuous = m_pContinuous->isChecked();
    s.showAll = m_pShowAll->isChecked();
    s.shownDefinition = ShownDefinition();
    s.latencyPercent = m_pLatencyPercent->GetValue();
    const CGenericStimConfig& config = m_pConfig->GetConfig();
    // The voltage limits and the proportional term belong to the I/O configuration, not to this
    // window's controls, and are copied afresh each time as a new configuration may have changed
    // them.
    s.minVolts = config.m_dMinVolts;
    s.maxVolts = config.m_dMaxVolts;
    s.propTerm = config.m_dPropTerm;
}

// ---- routines ------------------------------------------------------------------------------------------------

void CPulseTrainStimDlg::Connect(bool send)
{
    TakeFreeRoutines(send);
    m_controller->ResetRecording();
}

// Fills only the empty places: a routine already held stays as it is. The result lists just the
// routines opened by this call, so that RequestDefinition can configure those and leave a
// recording input alone.
std::vector<CRoutineCommChannel*> CPulseTrainStimDlg::TakeFreeRoutines(bool send)
{
    CKivexHostDevice* device = FindHostDeviceOfType(GetIdentity().m_nHostDevice);
    // Without a host device of this type nothing is taken and the channels held so far do not
    // change.
    if (!device)
        return {};
    CRoutineCommChannel* control = m_controller->GetControlChannel();
    CRoutineCommChannel* input = m_controller->GetAnalogInputChannel();
    std::vector<CRoutineCommChannel*> taken;
    if (!control && (control = device->FindRoutineChannelByKind(RoutineKind::Control)))
        taken.push_back(control);
    if (!input && (input = device->FindRoutineChannelByKind(RoutineKind::AnalogInput)))
        taken.push_back(input);
    // The controller gets the channels before they are opened; ReleaseUnopened takes one out again
    // if its opening fails.
    m_controller->SetChannels(control, input);
    std::vector<CRoutineCommChannel*> opened;
    for (CRoutineCommChannel* channel : taken)
    {
        if (!channel->Open(GetHandle(), true))
        {
            ReleaseUnopened(channel);
            continue;
        }
        // The name lets another window tell its user who has the routine, as NoControlRoutineText
        // does.
        channel->SetHolder(GetToolName());
        if (send)
            SendWindowConnected(channel, 1);
        opened.push_back(channel);
    }
    return opened;
}

// A routine that did not answer the opening (the user was told) is not this window's: it is free again for a
// later start here or for another window. The controller is read anew, as the wait may have disconnected it.
void CPulseTrainStimDlg::ReleaseUnopened(CRoutineCommChannel* channel)
{
    channel->Close();
    CRoutineCommChannel* control = m_controller->GetControlChannel();
    CRoutineCommChannel* input = m_controller->GetAnalogInputChannel();
    // Clears only the place that holds this channel. If the input failed to open, the control
    // routine stays connected, and the other way round.
    m_controller->SetChannels(control == channel ? nullptr : control, input == channel ? nullptr : input);
}

void CPulseTrainStimDlg::Disconnect(bool send)
{
    // The order is stop, tell the routines, close and drain, and only then forget the channels:
    // the draining in CloseChannel goes through the controller, which needs them until both are
    // closed.
    m_controller->StopRun();
    CRoutineCommChannel* control = m_controller->GetControlChannel();
    CRoutineCommChannel* input = m_controller->GetAnalogInputChannel();
    if (send)
        for (CRoutineCommChannel* channel : {control, input})
            SendWindowConnected(channel, 0);
    for (CRoutineCommChannel* channel : {control, input})
        CloseChannel(channel);
    // Released routines are free for other windows; this one takes them anew when it connects.
    m_controller->SetChannels(nullptr, nullptr);
    m_controller->ResetRecording();
}

void CPulseTrainStimDlg::CloseChannel(CRoutineCommChannel* channel)
{
    if (!channel)
        return;
    channel->Close();
    double deadline = KivexApp().GetAbsoluteTime() + kDrainWarning;
    // Goes on until a pass handles no message. Closed at clock 100, the first question comes once
    // 105 is reached; a Yes given at 107 moves the next one to 117. A No leaves the remaining
    // messages unhandled and lets the closing go on.
    while (m_controller->ProcessDeviceMessages() > 0)
    {
        if (KivexApp().GetAbsoluteTime() < deadline)
            continue;
        if (KivexMessageBox("Device messages are still being processed. Continue waiting?", MB_YESNO) != IDYES)
            break;
        deadline = KivexApp().GetAbsoluteTime() + kDrainMore;
    }
}

void CPulseTrainStimDlg::SendConfiguration()
{
    // Runs first so that the controller has the new voltage limits before the routines get the new
    // configuration.
    SyncSettings();
    const CGenericStimConfig& config = m_pConfig->GetConfig();
    // An open dialog gets the same limits, so that its amplitude edits follow a changed output
    // range.
    if (m_pDefDlg)
        m_pDefDlg->SetAmplitudeRange(config.m_dMinVolts, config.m_dMaxVolts);
    for (CRoutineCommChannel* channel : {m_controller->GetControlChannel(), m_controller->GetAnalogInputChannel()})
        if (channel)
            m_pConfig->SendConfiguration(*channel);
}

LRESULT CPulseTrainStimDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ROUTINE_DATA)
    {
        // The message only signals that data is waiting; the controller fetches the data itself.
        DrainRoutineChannels();
        return 0;
    }
    if (message == WM_DEFINITIONS_CLOSED)
    {
        OnDefinitionsDialogClosed(reinterpret_cast<CPulseTrainDefDlg*>(lParam));
        return 1;
    }
    // A new configuration reconnects the routines, which ends a run: the user decides that, not the button. The
    // window may be closed while the question is open.
    const NestedLoopScope scope(*this);
    // The tests run left to right: an idle window asks nothing, and IsClosed is looked at only
    // after a Yes, when the question may have outlasted the window. A No or a closed window
    // returns 1, so the base class never sees the request and the run goes on undisturbed.
    if (message == WM_CONFIGURE_STIM && m_controller->IsRunning() &&
        (KivexMessageBox("The stimulus is running. Changing the I/O settings stops it.\n\nStop the stimulus and "
                         "change the settings?",
                         MB_YESNO) != IDYES ||
         IsClosed()))
        return 1;
    return CKivexDevice::OnWindowMessage(message, wParam, lParam);
}

void CPulseTrainStimDlg::DrainRoutineChannels()
{
    // Synchronised before the messages are handled, so that a measurement uses the cursors and
    // boxes as they stand now.
    SyncSettings();
    m_controller->ProcessDeviceMessages();
}

bool CPulseTrainStimDlg::Shutdown(int how)
{
    if (m_bShutDown)
        return true;
    // Set before the first step, so that a second call, for instance while the draining waits for
    // an answer, returns at once and does not save and disconnect again.
    m_bShutDown = true;
    m_timer.stop();
    if (m_controller->IsRunning())
        m_controller->StopRun();
    if (m_pDefDlg)
        m_pDefDlg->Close();
    // Saved before Disconnect, which can wait a long time for the device or the user.
    SaveSettings();
    Disconnect(true);
    return CKivexDevice::Shutdown(how);
}

// ---- runs ----------------------------------------------------------------------------------------------------

void CPulseTrainStimDlg::RequestDefinition(int i)
{
    // The window that held the control routine may have let it go since this one connected. Only the routines
    // taken now are configured: a new configuration restarts the input routine this window already records.
    if (!m_controller->GetControlChannel())
        for (CRoutineCommChannel* channel : TakeFreeRoutines(true))
            m_pConfig->SendConfiguration(*channel);
    // Without a control routine (no output port, or another window holds it) nothing would be stimulated.
    if (!m_controller->GetControlChannel())
    {
        KivexMessageBox(NoControlRoutineText(), MB_OK);
        return;
    }
    // A fault of the device stopped the response input: the next train starts it again, so that no pulse is
    // delivered unrecorded (when it cannot start, the fault's message says so and the train ends).
    if (CRoutineCommChannel* input = m_controller->GetAnalogInputChannel();
        input && input->IsInputHalted() && !m_controller->IsRunning())
        m_pConfig->SendConfiguration(*input);
    // Comes after the routines are settled and right before the request, so that the run starts
    // with what the controls show.
    SyncSettings();
    m_controller->RequestDefinition(i);
}

std::string CPulseTrainStimDlg::NoControlRoutineText() const
{
    const std::string missing = "Unable to find available instance of " + GetRoutineKindName(RoutineKind::Control);
    // Tells two cases apart. If the device has a control routine that is not available, the text
    // names its holder and asks the user to close that window; if it has none in use, the text
    // points to the output port in I/O Settings.
    if (const CKivexHostDevice* device = FindHostDeviceOfType(GetIdentity().m_nHostDevice))
        for (const auto& channel : device->GetRoutineChannels())
            if (channel->GetKind() == RoutineKind::Control && !channel->IsAvailable())
                return missing + ": it is in use by " + channel->GetHolderText() +
                       ". Close that window, then start the train again: this window takes the routine then.";
    return missing + ". Choose an output port in I/O Settings.";
}

void CPulseTrainStimDlg::RequeueCurrentDefinition()
{
    // The dialog calls this after an edit, so the queued definition goes out with the current
    // sweep and limits.
    SyncSettings();
    m_controller->RequeueCurrentDefinition();
}

void CPulseTrainStimDlg::OnStopClicked()
{
    if (!m_controller->IsRunning())
        return;
    // Coloured before StopRun: should the run end within that call, the repaint by
    // UpdateDefinitionButtons comes last and the button does not keep the waiting colour.
    SetButtonColor(m_pStop, kUpcomingColor);
    m_controller->StopRun();
}

void CPulseTrainStimDlg::OnTimer() { m_pProgressLine->setText(platform::ToQString(m_controller->GetProgressText())); }

void CPulseTrainStimDlg::OnRunStateChanged()
{
    UpdateDefinitionButtons();
    if (m_controller->IsRunning())
    {
        // Starting an active QTimer restarts its interval, so one that runs is left alone when the
        // state changes in the middle of a run.
        if (!m_timer.isActive())
            m_timer.start();
    }
    else
        m_timer.stop();
    // Called once more even after the timer has stopped, so that the line shows the text of the
    // new state and not that of the last tick.
    OnTimer();
}

void CPulseTrainStimDlg::SetButtonColor(CCWButton* button, COLORREF color)
{
    // The button draws either its on or its off state, so both get the colour and it looks the
    // same in each.
    button->SetOffColor(color);
    button->SetOnColor(color);
}

void CPulseTrainStimDlg::UpdateDefinitionButtons()
{
    // Either index may match no button; with no current definition the value is negative. When a
    // definition is both current and upcoming, the current colour wins, as it is tested first.
    const int current = m_controller->GetCurrentDefinition();
    const int upcoming = m_controller->GetUpcomingDefinition();
    for (int i = 0; i < CStimDef::kCount; ++i)
        SetButtonColor(m_DefButtons[i], i == current    ? kCurrentColor
                                        : i == upcoming ? kUpcomingColor
                                                        : m_crButtonColor);
    const bool running = m_controller->IsRunning();
    m_pStop->setEnabled(running);
    SetButtonColor(m_pStop, running ? kStopColor : m_crButtonColor);
}

void CPulseTrainStimDlg::PlayClick()
{
    if (m_ClickSound)
        m_ClickSound->Play();
}

void CPulseTrainStimDlg::ShowStatusMessage(const std::string& text) { KivexApp().ShowStatusMessage(text); }

void CPulseTrainStimDlg::OnStopTimedOut() { KivexMessageBox("Error stopping profile", MB_OK); }

// Shown without waiting: the end is found while draining, which a close or a settings change may be doing.
void CPulseTrainStimDlg::OnRoutineStopped()
{
    KivexMessageBoxNoWait("The DAP board's control routine stopped: the pulse train ended. Restart the board to run "
                          "pulse trains again.",
                          MB_OK);
}

// The number is not used: the dialog is refreshed whichever definition changed.
void CPulseTrainStimDlg::OnAmplitudeChanged(int)
{
    if (m_pDefDlg)
        m_pDefDlg->ShowDefinition(-1);
}

// ---- definitions dialog ----------------------------------------------------------------------------------------

void CPulseTrainStimDlg::OnStimDefSettings()
{
    // At most one dialog exists: a second click brings the open one to the front.
    if (m_pDefDlg)
    {
        m_pDefDlg->raise();
        m_pDefDlg->activateWindow();
        return;
    }
    m_pDefDlg = new CPulseTrainDefDlg(*this);
    const CGenericStimConfig& config = m_pConfig->GetConfig();
    m_pDefDlg->SetAmplitudeRange(config.m_dMinVolts, config.m_dMaxVolts);
    m_pDefDlg->show();
    // Centred on the window it lay over Start and Stop, so that a quick second click on Stop reached its "Save As...".
    platform::PlaceBeside(m_pDefDlg, this);
    UpdateTitle();
}

void CPulseTrainStimDlg::OnDefinitionsDialogClosed(CPulseTrainDefDlg* dialog)
{
    // A message from a dialog that is no longer the window's own is ignored, so it cannot close a
    // newer one.
    if (dialog != m_pDefDlg)
        return;
    // Deleted from the event loop and not here, as the dialog's own closing code may still be on
    // the call stack. Clearing the pointer lets the next click open a new dialog and keeps the
    // destructor from deleting this one again.
    m_pDefDlg->deleteLater();
    m_pDefDlg = nullptr;
    UpdateTitle();
}

void CPulseTrainStimDlg::ResetDefinitions()
{
    // Each definition gets its index, so its defaults can depend on its place. The title and
    // cursors are updated once, after the last one.
    for (int i = 0; i < CStimDef::kCount; ++i)
        Definitions()[i].Reset(i);
    OnDefinitionsChanged();
}

void CPulseTrainStimDlg::OnDefinitionsChanged()
{
    // Only a title that shows a file name can be out of date here; without a file the text is
    // constant.
    if (m_pDefDlg && !m_pDefDlg->GetFile().GetFileName().empty())
        UpdateTitle();
    UpdateCursorVisibility();
}

std::string CPulseTrainStimDlg::GetWindowTitleText() const
{
    std::string title = "Pulse Stimulator";
    // The file belongs to the dialog, so its name is in the title only while the dialog is open.
    // That is why opening and closing it both call UpdateTitle.
    if (m_pDefDlg && !m_pDefDlg->GetFile().GetFileName().empty())
        title += ": " + m_pDefDlg->GetFile().GetFileName();
    return title;
}

void CPulseTrainStimDlg::UpdateTitle()
{
    const std::string tool = GetToolName();
    // A tool called "Stim 1" gives "Stim 1   Pulse Stimulator"; without a tool name the leading
    // spaces go too.
    SetDeviceTitle(tool.empty() ? GetWindowTitleText() : tool + "   " + GetWindowTitleText());
}

void CPulseTrainStimDlg::SetShownDefinition(int number)
{
    // Up for the length of SetValue, so that a handler run by it can tell this change from the
    // user's. The flag is cleared afterwards, not put back, so do not call this from code that
    // still needs it set.
    m_bSuppressCursorEvents = true;
    m_pShownDef->SetValue(number);
    m_bSuppressCursorEvents = false;
}

// Sent through OnWindowMessage and not straight to the base class, so that the question about a
// running stimulus is asked for this button too.
void CPulseTrainStimDlg::OnIOSettings() { OnWindowMessage(WM_CONFIGURE_STIM, 0, 0); }

void CPulseTrainStimDlg::OnClearHistory()
{
    m_pGraph->RemoveAllPlots();
    // The index is negative while no definition is current and must not reach GetHistory then.
    if (m_controller->GetCurrentDefinition() >= 0)
        m_controller->GetHistory(m_controller->GetCurrentDefinition()).Clear();
}

IDeviceWindow* OpenPulseTrainWindow(const CToolIdentity& identity, PulseTrainContext context, QWidget* parent)
{
    // The constructor only builds controls and controller; settings are read and routines taken in
    // OnInitDialog.
    auto* window = new CPulseTrainStimDlg(identity, std::move(context), parent);
    window->CreateDeviceWindow();
    return window;
}

void CPulseTrainStimDlg::changeEvent(QEvent* event)
{
    // The event comes both when the window gains and when it loses activation, so the test below
    // also asks whether the window is active now.
    CKivexDevice::changeEvent(event);
    // The user stimulates from here: a fault's box concerns this window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::SetFaultBoxOwner(this);
}
