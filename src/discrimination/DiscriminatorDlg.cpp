/*
 * Carries settings from a discriminator window out to the routine and spikes from the routine back
 * to the displays. Changes in the primary display arrive in OnDisplayMessage, and
 * SendConfiguration then builds the whole record afresh from the primary and the open filters. In
 * the other direction, a WM_ROUTINE_DATA message leads through ProcessDeviceMessages to short
 * drain slices, and accepted snippets pass through OnSnippet to the router. The m_bUpdating flag
 * holds configurations back while settings, or the routine itself, move the controls. OnInitDialog
 * loads, connects and sends in that order; Shutdown saves before it closes the filters and
 * disconnects.
 */
#include "discrimination/DiscriminatorDlg.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTriggerCtrl.h"
#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/DiscrimFilterDlg.h"
#include "discrimination/DiscrimResource.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/cw/CWButton.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/WaveformElement.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>

using platform::WithId;

namespace
{
// How long a snippet's remaining pieces are awaited between two looks at the channel.
constexpr int kPieceWaitMs = 5;
constexpr double kFirstDisconnectWait = 5.0;
constexpr double kFurtherDisconnectWait = 10.0;
constexpr double kHandshakeDrainSeconds = 1.0;

// A pipe or a device named as the sound would block the open or never end: it gets the default sound too.
bool CanRead(const std::string& path)
{
    // The order matters: the file check answers with an empty string when it has no complaint, and
    // && skips the open for whatever failed before it.
    return !path.empty() && platform::CheckRegularFile(path, platform::kMaxSoundFileBytes).empty() &&
           std::ifstream(path, std::ios::binary).good();
}

// Where the amplitude windows stand on the simulated board until the user moves them. Their usual place, a
// share of the axes, lies before the detection point where the signal is still at rest, so a window switched
// on there would reject every spike. These sit on the board's largest spike as the default axes (4 ms, +-10 V)
// and threshold (+3.6 V at 1.48 ms) show it: its peak of about +4.6 V 0.1 ms after the crossing, its
// after-phase of about -1.5 V 0.6 ms after it, and the rest that follows.
struct WindowPlace
{
    // Time is in ms and the levels are in V; high goes to the odd cursor of a pair and low to the
    // even one.
    double time, high, low;
};
constexpr WindowPlace kSimulatedSpikeWindows[] = {{1.58, 6.0, 3.5}, {2.11, -0.5, -2.5}, {3.6, 1.0, -1.0}};

// Writes those places as the windows' settings where the section holds none yet: on a first run.
void PlaceWindowsOnTheSimulatedSpike(const std::string& section)
{
    auto& app = KivexApp();
    for (int w = 0; w < 3; ++w)
    {
        // Window w owns cursors 2w + 5 and 2w + 6, the pairing CDisplayCursors uses too: window 0
        // has 5 and 6, window 2 has 9 and 10.
        const int first = 2 * w + 5;
        // NaN as the default tells a missing setting from a stored number, 0 included. The x of
        // the first cursor speaks for the whole window, so a place the user has saved is left
        // alone.
        if (!std::isnan(app.GetSettingDouble(section, platform::FormatC("Csr%dx", first), std::nan(""))))
            continue;
        const WindowPlace& place = kSimulatedSpikeWindows[w];
        for (const auto& [cursor, level] : {std::pair{first, place.high}, std::pair{first + 1, place.low}})
        {
            // Both cursors of a pair get the same time, since a window is one moment with an upper
            // and a lower level.
            app.WriteSettingDouble(section, platform::FormatC("Csr%dx", cursor), place.time);
            app.WriteSettingDouble(section, platform::FormatC("Csr%dy", cursor), level);
        }
    }
}
} // namespace

CDiscriminatorDlg::CDiscriminatorDlg(const CToolIdentity& identity, DiscriminatorContext context, QWidget* parent)
    : CKivexDevice(identity, IDD_DISCRIMINATOR, nullptr, parent), m_context(std::move(context))
{
    setObjectName(platform::ControlName(IDD_DISCRIMINATOR));
    setWindowTitle(tr("Spike Discriminator"));
    const int input = GetIdentity().m_routine[1];
    m_link = std::make_unique<CDiscrimLink>(m_context.hostDevice, input, static_cast<ISpikeReceiver&>(*this));
    const std::string name = GetToolName();
    m_pMainShortcut = GetShortcut(name, name, kWaveformKind, GetDeviceName());
    // The first-time defaults need a shortcut to act on. Without one the flag stays as it is, so
    // they are still applied when a later window of this tool has a shortcut.
    if (m_pMainShortcut && KivexApp().GetSettingInt(GetDeviceName(), "FirstTime", 1) != 0)
    {
        CV7DisplaySettings settings = m_pMainShortcut->GetDisplaySettings();
        settings.m_nPlotType = 1;
        settings.m_crPlotColor = GetPlotColor(input + 2);
        m_pMainShortcut->SetDisplaySettings(settings, false);
        KivexApp().WriteSettingInt(GetDeviceName(), "FirstTime", 0);
    }
    // The router starts with the shortcut alone; the primary display can join only after
    // MakeControls has created it.
    m_router = CSpikeRouter(m_pMainShortcut);
    // Controls may report changes while they are being built. With the flag up, SendConfiguration
    // returns at once instead of reading half-built displays.
    m_bUpdating = true;
    MakeControls();
    m_router.SetPrimary(m_pPrimary);
    m_bUpdating = false;
}

CDiscriminatorDlg::~CDiscriminatorDlg() = default;

// Null comes back when the context holds no function as well as when the function itself gives
// null, so callers must test the result.
CStorageShortcut* CDiscriminatorDlg::GetShortcut(const std::string& folder, const std::string& stream, int type,
                                                 const std::string& name) const
{
    return m_context.getShortcut ? m_context.getShortcut(folder, stream, type, name) : nullptr;
}

void CDiscriminatorDlg::MakeControls()
{
    m_pPrimary = new CDiscrimChildDlg(
        true, m_pMainShortcut ? &m_pMainShortcut->GetDisplaySettings() : nullptr,
        [this](UINT message, WPARAM wParam) { OnDisplayMessage(message, wParam); }, this);
    // A sound chosen in the primary display returns through SetSound, which also hands it to the
    // open filters.
    m_pPrimary->SetSoundChosenHandler([this](const std::string& path) { SetSound(path); });
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pPrimary, 0, 0, 1, 6);
    grid->addWidget(new QLabel(tr("Secondary Filters"), this), 1, 0);
    for (int k = 0; k < kFilters; ++k)
    {
        // The ids of the switches must be consecutive, because switch k is found at
        // IDC_FILTER_SWITCH_1 + k.
        m_switches[k] = WithId(new CCWButton(this), IDC_FILTER_SWITCH_1 + k);
        grid->addWidget(m_switches[k], 1, 1 + k);
        connect(m_switches[k], &CCWButton::ValueChanged, this,
                [this, k](bool on) { on ? OpenFilter(k) : CloseFilter(k); });
    }
    auto* manual = WithId(new QPushButton(tr("Manual Trigger"), this), IDC_MANUAL_TRIGGER);
    grid->addWidget(manual, 1, 4);
    connect(manual, &QPushButton::clicked, this, &CDiscriminatorDlg::OnManualTrigger);
    grid->addWidget(new QLabel(tr("Discrimination Trigger"), this), 2, 0);
    // The window does not read the lines' firings: the board's routine gates itself on them.
    m_pTrigger = WithId(new CSoftTriggerCtrl(this), IDC_DISCRIM_TRIGGER);
    m_pTrigger->SetNotifyWindow(0);
    m_pTrigger->FillList();
    {
        // Both entries go in at index 1, so Negative Crossing, inserted last, stands above
        // Positive Crossing once FillList has put an entry before them. The blocker keeps the list
        // from signalling while it is filled.
        const QSignalBlocker block(m_pTrigger);
        m_pTrigger->insertItem(1, tr("Positive Crossing"), DiscrimTrigger::PositiveCrossing);
        m_pTrigger->insertItem(1, tr("Negative Crossing"), DiscrimTrigger::NegativeCrossing);
    }
    grid->addWidget(m_pTrigger, 2, 1, 1, 3);
    connect(m_pTrigger, &CSoftTriggerCtrl::triggerChanged, this, &CDiscriminatorDlg::OnTriggerChanged);
    auto* clear = WithId(new QPushButton(tr("X"), this), IDC_DISCRIM_CLEAR);
    grid->addWidget(clear, 2, 4);
    connect(clear, &QPushButton::clicked, this, &CDiscriminatorDlg::OnClear);
    m_pRoutineStopped = new QLabel(this);
    m_pRoutineStopped->setStyleSheet("color: red; font-weight: bold");
    m_pRoutineStopped->setWordWrap(true);
    m_pRoutineStopped->hide();
    grid->addWidget(m_pRoutineStopped, 3, 0, 1, 6);
    grid->setSizeConstraint(QLayout::SetFixedSize); // the window cannot be resized
}

bool CDiscriminatorDlg::OnInitDialog()
{
    // The flag holds back the configurations that single settings would cause while they load.
    // Once the link is open, one full record carries them all.
    m_bUpdating = true;
    LoadSettings();
    UpdateTitle();
    m_bUpdating = false;
    Connect(true);
    SendConfiguration();
    return true;
}

int CDiscriminatorDlg::GetTrigger() const { return m_pTrigger->GetSelectedTrigger(); }

void CDiscriminatorDlg::SelectTrigger(int itemData)
{
    // The displays are updated by the direct call below, so they follow even when this item was
    // already selected and the control has nothing to signal.
    m_pTrigger->SelectTrigger(itemData);
    OnTriggerChanged();
}

void CDiscriminatorDlg::OnTriggerChanged()
{
    // Nothing goes to the routine directly from here; the new trigger leaves with the
    // configuration the primary display asks for by WM_RESEND_CONFIG.
    const int mode = GetTrigger();
    m_pPrimary->SetTriggerMode(mode);
    for (CDiscrimFilterDlg* f : m_filters)
        if (f)
            f->GetDisplay()->SetTriggerMode(mode);
}

void CDiscriminatorDlg::LoadSettings()
{
    // The earlier value is kept and put back at the end: called from OnInitDialog, where the flag
    // is already up, this must not lower it too soon.
    const bool updating = std::exchange(m_bUpdating, true);
    CKivexDevice::LoadSettings();
    auto& app = KivexApp();
    const std::string section = GetDeviceName();
    const std::string sound = app.GetSettingString(section, "Sound", "");
    SetSound(CanRead(sound) ? sound : GetDefaultSoundPath());
    if (m_context.hostDevice && m_context.hostDevice->IsSimulated())
        PlaceWindowsOnTheSimulatedSpike(section);
    // The simulated board's places are written before this call, because the primary display picks
    // them up as ordinary stored settings.
    m_pPrimary->LoadSettings(section);
    for (int k = 0; k < kFilters; ++k)
        m_storedFilters[k] = app.GetSettingInt(section, platform::FormatC("Filter%dEnabled", k + 1), 0) != 0;
    // During the first load the window is not yet shown, so the filters wait for
    // OpenDiscriminatorWindow. A reload in a visible window opens them at once.
    if (isVisible())
        OpenStoredFilters();
    // The trigger comes last, so that filters opened just above also receive the stored mode;
    // OpenFilter could give them only the mode selected until now.
    SelectTrigger(app.GetSettingInt(section, "TrigIn", DiscrimTrigger::Disable));
    m_bUpdating = updating;
}

void CDiscriminatorDlg::SaveSettings()
{
    auto& app = KivexApp();
    const std::string section = GetDeviceName();
    m_pPrimary->SaveSettings(section);
    // A filter counts as enabled while its window is open, so this has to run before the filters
    // are closed.
    for (int k = 0; k < kFilters; ++k)
        app.WriteSettingInt(section, platform::FormatC("Filter%dEnabled", k + 1), m_filters[k] ? 1 : 0);
    app.WriteSettingString(section, "Sound", m_pPrimary->GetSoundFile());
    app.WriteSettingInt(section, "TrigIn", GetTrigger());
    CKivexDevice::SaveSettings();
}

std::string CDiscriminatorDlg::GetDefaultSoundPath() const
{
    // Tools with neighbouring indexes sound different: index 1 gets ding.wav and index 2 gets
    // beep.wav.
    const char* file = GetIdentity().m_nIndex % 2 != 0 ? "ding.wav" : "beep.wav";
    return (std::filesystem::path(KivexApp().GetInstallFolder()) / "Sound" / file).string();
}

void CDiscriminatorDlg::SetSound(const std::string& path)
{
    // The primary passes 1.0 and filter k passes k + 2.0, so filter 0 passes 2.0. OpenFilter must
    // use the same value for a filter opened later.
    m_pPrimary->SetSound(path, 1.0, m_context.sounds);
    for (int k = 0; k < kFilters; ++k)
        if (m_filters[k])
            m_filters[k]->GetDisplay()->SetSound(path, k + 2.0, m_context.sounds);
}

// Null means either that the index is out of range or that this filter is closed.
CDiscrimFilterDlg* CDiscriminatorDlg::GetFilter(int k) const { return k >= 0 && k < kFilters ? m_filters[k] : nullptr; }

void CDiscriminatorDlg::OpenFilter(int k)
{
    {
        // A filter can also be opened from stored settings, so the switch is set here too. Its
        // signal is blocked because ValueChanged would call OpenFilter again.
        const QSignalBlocker block(m_switches[k]);
        m_switches[k]->SetValue(true);
    }
    if (m_filters[k])
        return;
    auto* filter = new CDiscrimFilterDlg(k, this);
    // The slot is filled before CopyCursorOne and SendConfiguration run, since both find the open
    // filters through this array.
    m_filters[k] = filter;
    CDiscrimChildDlg* display = filter->GetDisplay();
    display->SetSound(m_pPrimary->GetSoundFile(), k + 2.0, m_context.sounds);
    display->SetTriggerMode(GetTrigger());
    m_router.SetFilter(k, display, filter->GetShortcut());
    CopyCursorOne(m_pPrimary);
    platform::ShowAtStoredPosition(filter);
    SendConfiguration();
}

void CDiscriminatorDlg::OpenStoredFilters()
{
    // Each stored flag is cleared as it is read, so a second call does not reopen a filter the
    // user has closed since.
    for (int k = 0; k < kFilters; ++k)
        if (std::exchange(m_storedFilters[k], false))
            OpenFilter(k);
}

void CDiscriminatorDlg::CloseFilter(int k)
{
    if (!m_bClosingGuard)
    {
        m_bClosingGuard = true;
        // Turning the switch off must not signal, or ValueChanged would call CloseFilter from
        // within itself.
        const QSignalBlocker block(m_switches[k]);
        m_switches[k]->SetValue(false);
        m_bClosingGuard = false;
    }
    // Emptying the slot first makes a repeated call stop at the null test, and keeps
    // SendConfiguration from reading a filter that is on its way out.
    CDiscrimFilterDlg* filter = std::exchange(m_filters[k], nullptr);
    if (!filter)
        return;
    filter->SaveSettings();
    // The router must let go of the display and the shortcut before the window is deleted, or the
    // next spike could be sent to a display that no longer exists.
    m_router.SetFilter(k, nullptr, nullptr);
    // The filter may be closing from its own close box: it goes once its event handler has returned.
    filter->hide();
    filter->deleteLater();
    SendConfiguration();
}

// Cursor 1 is the one detection point of the routine: every display shows it where the sender has it.
void CDiscriminatorDlg::CopyCursorOne(CDiscrimChildDlg* from)
{
    const double x = from->Cursors().GetCursorX(1);
    const double y = from->Cursors().GetCursorY(1);
    std::vector<CDiscrimChildDlg*> displays{m_pPrimary};
    for (CDiscrimFilterDlg* f : m_filters)
        if (f)
            displays.push_back(f->GetDisplay());
    for (CDiscrimChildDlg* d : displays)
    {
        if (d == from)
            continue;
        // The position is remembered as well as drawn, so a display whose cursor 1 is hidden shows
        // it in the right place later. These setters raise no notice, so the copy does not set off
        // another one.
        d->Cursors().SetCursorX(1, x, true);
        d->Cursors().SetCursorY(1, y, true);
    }
}

void CDiscriminatorDlg::OnDisplayMessage(UINT message, WPARAM wParam)
{
    switch (message)
    {
    case WM_RESEND_CONFIG: SendConfiguration(); break;
    case WM_DISCRIM_CURSOR_MOVED: CopyCursorOne(m_pPrimary); break;
    // The primary display sends this one, so only the open filters need to be brought into line.
    case WM_DISCRIM_STORAGE:
        for (CDiscrimFilterDlg* f : m_filters)
            if (f)
                f->GetDisplay()->SetStorage(wParam != 0);
        break;
    // The colour belongs to the main shortcut, so it is changed there first and the colour buttons
    // are refreshed afterwards.
    case WM_DISCRIM_COLOR:
        if (m_pMainShortcut)
            m_pMainShortcut->SetColor(static_cast<COLORREF>(wParam));
        OnDisplayChange();
        break;
    default: break;
    }
}

void CDiscriminatorDlg::OnDisplayChange()
{
    m_pPrimary->UpdateColourButton();
    for (CDiscrimFilterDlg* f : m_filters)
        if (f)
            f->GetDisplay()->UpdateColourButton();
}

void CDiscriminatorDlg::SendConfiguration()
{
    // Held back while settings load or the routine's own correction is applied. The pointer test
    // covers calls made before MakeControls has created the primary display.
    if (m_bUpdating || !m_pPrimary)
        return;
    DISCRIM_CONFIG_TAG c;
    CDisplayCursors& cursors = m_pPrimary->Cursors();
    c.sweep = m_pPrimary->GetSweep();
    c.thresholdTime = cursors.GetCursorX(1);
    c.trigger = static_cast<std::int16_t>(GetTrigger());
    c.thresholdLevel = cursors.GetCursorY(1);
    c.cursorDistance = cursors.GetCursorDistance();
    // The on mark goes in before the record is filled, because CDisplayCursors::FillFilterRecord
    // reports an internal error for a record that is off.
    c.filters[0].on = 1;
    m_pPrimary->FillFilterRecord(c.filters[0]);
    c.latency[0] = m_pPrimary->GetLatencyRecord();
    for (int k = 0; k < kFilters; ++k)
    {
        if (!m_filters[k])
            continue;
        // Entry 0 belongs to the primary display, so filter k uses entry k + 1 in both arrays:
        // filter 2 fills entry 3.
        c.filters[k + 1].on = 1;
        m_filters[k]->GetDisplay()->FillFilterRecord(c.filters[k + 1]);
        c.latency[k + 1] = m_filters[k]->FillLatencyRecord();
    }
    m_link->SendConfiguration(c);
}

void CDiscriminatorDlg::OnManualTrigger() { m_link->SendManualTrigger(); }

void CDiscriminatorDlg::OnClear()
{
    // The trigger is disabled before the queue is dropped; in the other order, spikes detected in
    // between would queue up again.
    SelectTrigger(DiscrimTrigger::Disable);
    if (IsDraining())
        m_link->GetDrain()->Discard();
}

void CDiscriminatorDlg::Connect(bool)
{
    // The open waits for the routine's answer, draining meanwhile.
    const NestedLoopScope scope(*this);
    m_link->Open(GetHandle(), GetToolName());
    // Checked here too, so that a routine found stopped at the open is reported without waiting
    // for a data message.
    ShowIfRoutineStopped();
}

std::string CDiscriminatorDlg::GetRoutineStoppedText() const
{
    return m_pRoutineStopped->isHidden() ? std::string() : platform::FromQString(m_pRoutineStopped->text());
}

// Spikes stop coming without any sign in the window itself, so a routine lost on the board is said here, once
// and for good.
void CDiscriminatorDlg::ShowIfRoutineStopped()
{
    CRoutineCommChannel* channel = GetChannel();
    // The label doubles as the memory of having told the user: once shown it is no longer hidden,
    // and later calls end here. isHidden looks at the label's own state, so this holds even while
    // the window is not on screen.
    if (!channel || !channel->IsRoutineStopped() || !m_pRoutineStopped->isHidden())
        return;
    m_pRoutineStopped->setText(tr("The DAP board's routines stopped: no more spikes come from the board. Restart "
                                  "the board to go on."));
    m_pRoutineStopped->show();
}

void CDiscriminatorDlg::Disconnect(bool)
{
    const NestedLoopScope scope(*this);
    // The link is closed before the queue is emptied, so the loop below works off what is left
    // rather than a stream that keeps growing.
    m_link->Close();
    CSpikeDrain* drain = m_link->GetDrain();
    double deadline = KivexApp().GetAbsoluteTime() + kFirstDisconnectWait;
    // Continue and WaitForPiece are treated alike here: events are handled and another slice is
    // tried until the drain is done. Without a drain the loop is skipped.
    while (drain && drain->RunSlice() != CSpikeDrain::Next::Done)
    {
        QCoreApplication::processEvents();
        // Closed meanwhile: its own shutdown has drained what it could.
        if (IsClosed())
            break;
        if (KivexApp().GetAbsoluteTime() < deadline)
            continue;
        if (KivexMessageBox("Device messages are still being processed. Continue waiting?", MB_YESNO) != IDYES)
            break;
        // The new limit counts from the user's answer, so time spent with the question open is not
        // taken off the next 10 s.
        deadline = KivexApp().GetAbsoluteTime() + kFurtherDisconnectWait;
    }
    m_pPrimary->ClearDisplay();
    for (CDiscrimFilterDlg* f : m_filters)
        if (f)
            f->GetDisplay()->ClearDisplay();
}

// Outside a handshake the work is left to a timer, so the message handler returns quickly. Request
// decides whether a slice has to be queued; a burst of messages thus joins the running drain
// instead of starting several chains of slices.
void CDiscriminatorDlg::ProcessDeviceMessages()
{
    ShowIfRoutineStopped();
    CSpikeDrain* drain = m_link->GetDrain();
    if (!drain)
        return;
    // Open and Close wait for the routine's answer by pumping window messages only: a handshake reply must be
    // taken from here.
    if (m_link->IsHandshaking())
        DrainNow();
    else if (drain->Request())
        QTimer::singleShot(0, this, &CDiscriminatorDlg::RunDrainSlice);
}

void CDiscriminatorDlg::RunDrainSlice()
{
    // A slice queued before the routine was given back finds no drain.
    CSpikeDrain* drain = m_link->GetDrain();
    if (!drain)
        return;
    switch (drain->RunSlice())
    {
    // Each slice queues its successor with a 0 ms timer, which lets painting and input run in
    // between. Done queues nothing; the next data message starts a new chain.
    case CSpikeDrain::Next::Continue: QTimer::singleShot(0, this, &CDiscriminatorDlg::RunDrainSlice); break;
    case CSpikeDrain::Next::WaitForPiece:
        QTimer::singleShot(kPieceWaitMs, this, &CDiscriminatorDlg::RunDrainSlice);
        break;
    case CSpikeDrain::Next::Done: break;
    }
}

void CDiscriminatorDlg::DrainNow()
{
    // Bounded, so that the waiting open or close gets to check its own time limit even under a flood.
    const NestedLoopScope scope(*this);
    // The drain is used without a null test: the caller, ProcessDeviceMessages, has already made
    // it.
    CSpikeDrain* drain = m_link->GetDrain();
    const double end = KivexApp().GetAbsoluteTime() + kHandshakeDrainSeconds;
    // The loop ends when the handshake is over, the time is up, or a slice has nothing more to do
    // at once, be it Done or WaitForPiece.
    while (m_link->IsHandshaking() && KivexApp().GetAbsoluteTime() < end &&
           drain->RunSlice() == CSpikeDrain::Next::Continue)
        QCoreApplication::processEvents();
    // What is left goes on from the event loop.
    if (drain->IsRunning())
        QTimer::singleShot(0, this, &CDiscriminatorDlg::RunDrainSlice);
}

bool CDiscriminatorDlg::OnSnippet(std::unique_ptr<CWaveformElement> spike, int mask)
{
    // Ownership of the spike moves to the router, and the router's answer goes back to the drain
    // unchanged.
    return m_router.Route(std::move(spike), mask);
}

void CDiscriminatorDlg::OnCursorDistance(double distance)
{
    // The routine's own correction is not sent back to it.
    const bool updating = std::exchange(m_bUpdating, true);
    // The flag holds back only the configuration. A cursor-moved message is still handled, so open
    // filters keep showing the same detection point.
    m_pPrimary->Cursors().ApplyCursorDistance(distance);
    m_bUpdating = updating;
}

void CDiscriminatorDlg::OnNotifyViews() { m_router.NotifyViews(); }

LRESULT CDiscriminatorDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_ROUTINE_DATA)
        return CKivexDevice::OnWindowMessage(message, wParam, lParam);
    ProcessDeviceMessages();
    return 0;
}

bool CDiscriminatorDlg::Shutdown(int how)
{
    if (m_bShutDown)
        return true;
    // Set before anything else, because Disconnect handles events and may show a question, and a
    // second Shutdown arriving then must return at once.
    m_bShutDown = true;
    // Saving comes before closing: afterwards every filter slot is empty and all filters would be
    // stored as disabled.
    SaveSettings();
    for (int k = 0; k < kFilters; ++k)
        CloseFilter(k);
    Disconnect(false);
    return CKivexDevice::Shutdown(how);
}

IDeviceWindow* OpenDiscriminatorWindow(const CToolIdentity& identity, DiscriminatorContext context, QWidget* parent)
{
    auto* window = new CDiscriminatorDlg(identity, std::move(context), parent);
    // This must come before OpenStoredFilters, because it loads the settings that fill
    // m_storedFilters; otherwise no filter would open.
    window->CreateDeviceWindow();
    window->OpenStoredFilters();
    return window;
}
