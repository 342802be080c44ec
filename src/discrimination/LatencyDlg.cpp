/*
 * Drives one latency measurement from a tool window. Reset arms the measurement, and nothing is
 * timed until the From line's control sends WM_TRIGGER_FIRED to the window's handle. That message
 * starts the timer, and each tick lets the measurement read the To line through the ILatencyLines
 * overrides, after which the list is redrawn if something changed. The limits travel from the
 * controls into the measurement through ReadControls. Closing goes through the m_closed callback
 * to CLatencyDlgList, which drops the window from its vector, shuts it down and only then deletes
 * it.
 */
#include "discrimination/LatencyDlg.h"

#include "app_core/Clipboard.h"
#include "app_core/KivexApp.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTriggerCtrl.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/ToolWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using platform::WithId;

namespace
{
constexpr const char* kSection = "Latency";
} // namespace

CLatencyDlg::CLatencyDlg(QWidget* parent, std::function<void(CLatencyDlg*)> closed)
    : QDialog(parent, platform::kToolWindowFlags), m_closed(std::move(closed))
{
    setWindowTitle("Latency Measurement");
    m_hWnd = platform::RegisterWindow(this);
    MakeControls();
    // The timer has to exist before SetRunningLook(false) below, which stops it.
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kTimerPeriodMs);
    connect(m_pTimer, &QTimer::timeout, this, &CLatencyDlg::OnTimer);
    // Only the From control gets the handle, so it must be registered by now. To firings send no
    // message here; the timer's ticks poll for them.
    m_pFrom->SetNotifyWindow(m_hWnd);
    m_pFrom->FillList();
    m_pTo->FillList();
    // Only the eight lines: the list index is the line number.
    m_pFrom->removeItem(0);
    m_pTo->removeItem(0);
    LoadSettings();
    SetRunningLook(false);
}

CLatencyDlg::~CLatencyDlg()
{
    // Shutdown has already saved when the owner closed the window. This covers a window that is
    // destroyed without it.
    if (!m_bSaved)
        SaveSettings();
    platform::UnregisterWindow(m_hWnd);
}

void CLatencyDlg::MakeControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("From"), 0, 0);
    grid->addWidget(m_pFrom = WithId(new CSoftTriggerCtrl(this), IDC_FROM), 1, 0);
    grid->addWidget(new QLabel("==>"), 1, 1);
    grid->addWidget(new QLabel("To"), 0, 2);
    grid->addWidget(m_pTo = WithId(new CSoftTriggerCtrl(this), IDC_TO), 1, 2);
    auto* reset = WithId(new QPushButton("Reset"), IDC_RESET);
    grid->addWidget(reset, 1, 3);
    grid->addWidget(m_pAutoreset = WithId(new QCheckBox("Autoreset"), IDC_AUTORESET), 2, 3);

    auto* group = new QGroupBox("Record up to ");
    auto* limits = new QGridLayout(group);
    limits->addWidget(m_pCountLimit = WithId(new QRadioButton, IDC_COUNT_LIMIT), 0, 0);
    limits->addWidget(m_pCountEdit = WithId(new CCWNumEdit, IDC_COUNT_EDIT), 0, 1);
    limits->addWidget(new QLabel("latencies"), 0, 2);
    limits->addWidget(m_pTimeLimit = WithId(new QRadioButton, IDC_TIME_LIMIT), 1, 0);
    limits->addWidget(m_pTimeEdit = WithId(new CCWNumEdit, IDC_TIME_EDIT), 1, 1);
    limits->addWidget(new QLabel("seconds"), 1, 2);
    m_pCountEdit->SetMinMax(1, LatencyLimits::kMaxCount);
    // Shows whole numbers only; the measurement also cuts the count to an int.
    m_pCountEdit->SetFormat("#");
    m_pTimeEdit->SetMinMax(0, LatencyLimits::kMaxSeconds);
    grid->addWidget(group, 2, 0, 1, 3);

    grid->addWidget(new QLabel("Latencies (ms)"), 3, 0);
    grid->addWidget(m_pState = new QLabel, 3, 1, 1, 3);
    m_pState->setObjectName("state");
    grid->addWidget(m_pList = WithId(new QListWidget, IDC_LIST), 4, 0, 1, 4);
    auto* clear = WithId(new QPushButton("Clear"), IDC_CLEAR);
    auto* copy = WithId(new QPushButton("Copy"), IDC_COPY);
    grid->addWidget(clear, 5, 0);
    grid->addWidget(copy, 5, 1);

    connect(reset, &QPushButton::clicked, this, &CLatencyDlg::OnReset);
    connect(clear, &QPushButton::clicked, this, &CLatencyDlg::OnClear);
    connect(copy, &QPushButton::clicked, this, &CLatencyDlg::OnCopy);
    // clicked comes from the user's clicks and not from setChecked, so code that sets these
    // buttons has to call ReadControls itself.
    connect(m_pCountLimit, &QRadioButton::clicked, this, &CLatencyDlg::ReadControls);
    connect(m_pTimeLimit, &QRadioButton::clicked, this, &CLatencyDlg::ReadControls);
    connect(m_pAutoreset, &QCheckBox::clicked, this, &CLatencyDlg::ReadControls);
    connect(m_pCountEdit, &CCWNumEdit::ValueChanged, this,
            [this] { OnLimitEdited(static_cast<int>(LatencyLimitType::Count)); });
    connect(m_pTimeEdit, &CCWNumEdit::ValueChanged, this,
            [this] { OnLimitEdited(static_cast<int>(LatencyLimitType::Time)); });
}

void CLatencyDlg::LoadSettings()
{
    CKivexApp& app = KivexApp();
    // The edits are already connected. Without the flag, a change signal from filling them would
    // reach OnLimitEdited and select that edit's limit, overriding the stored limit type.
    m_bLoading = true;
    m_pFrom->SelectTrigger(app.GetSettingInt(kSection, "From Event", 0));
    m_pTo->SelectTrigger(app.GetSettingInt(kSection, "To Event", 0));
    // A stored value other than Time selects the count limit, so one of the two buttons is checked
    // in any case.
    const bool time = app.GetSettingInt(kSection, "Limit Type", 0) == static_cast<int>(LatencyLimitType::Time);
    (time ? m_pTimeLimit : m_pCountLimit)->setChecked(true);
    m_pCountEdit->SetValue(app.GetSettingDouble(kSection, "Count Limit", 1.0, {1, LatencyLimits::kMaxCount}));
    m_pTimeEdit->SetValue(app.GetSettingDouble(kSection, "Time Limit", 1.0, {0, LatencyLimits::kMaxSeconds}));
    m_pAutoreset->setChecked(app.GetSettingInt(kSection, "Autoreset", 0) != 0);
    m_bLoading = false;
    ReadControls();
}

void CLatencyDlg::ReadControls()
{
    // The measurement consults its limits on each tick, so a change made while it runs counts from
    // the next tick.
    LatencyLimits limits;
    limits.type = static_cast<int>(m_pTimeLimit->isChecked() ? LatencyLimitType::Time : LatencyLimitType::Count);
    limits.count = m_pCountEdit->GetValue();
    limits.seconds = m_pTimeEdit->GetValue();
    limits.autoreset = m_pAutoreset->isChecked();
    m_measurement.SetLimits(limits);
}

// Typing a number also selects the limit it belongs to: editing the seconds while the count limit
// is checked switches to the time limit.
void CLatencyDlg::OnLimitEdited(int type)
{
    if (m_bLoading)
        return;
    (type == static_cast<int>(LatencyLimitType::Time) ? m_pTimeLimit : m_pCountLimit)->setChecked(true);
    ReadControls();
}

void CLatencyDlg::SaveSettings()
{
    ReadControls();
    CKivexApp& app = KivexApp();
    const LatencyLimits& limits = m_measurement.GetLimits();
    // With the first entry removed in the constructor, this index is the line number that
    // LoadSettings hands back to SelectTrigger.
    app.WriteSettingInt(kSection, "From Event", m_pFrom->currentIndex());
    app.WriteSettingInt(kSection, "To Event", m_pTo->currentIndex());
    app.WriteSettingInt(kSection, "Limit Type", limits.type);
    app.WriteSettingDouble(kSection, "Count Limit", limits.count);
    app.WriteSettingDouble(kSection, "Time Limit", limits.seconds);
    app.WriteSettingInt(kSection, "Autoreset", limits.autoreset ? 1 : 0);
}

// The flag keeps the destructor from saving again. Deletion may come later through deleteLater,
// and a second save then could overwrite what another window has stored in the shared section
// meanwhile.
void CLatencyDlg::Shutdown()
{
    StopMeasurement();
    SaveSettings();
    m_bSaved = true;
}

// Works as a toggle: a running measurement is stopped, an idle window armed. The timer stays off
// here, since there is nothing to collect before the From line fires.
void CLatencyDlg::OnReset()
{
    if (m_measurement.IsRunning())
    {
        StopMeasurement();
        return;
    }
    ReadControls();
    m_measurement.Start();
    SetRunningLook(true);
    ShowList();
}

void CLatencyDlg::StopMeasurement()
{
    if (!m_measurement.IsRunning())
        return;
    m_measurement.Stop();
    SetRunningLook(false);
}

// Stops the timer for the idle look but does not start it for the running one, which also covers
// the wait for a From firing. Both line choices are locked from arming on, so the measurement does
// not change lines midway.
void CLatencyDlg::SetRunningLook(bool running)
{
    if (!running)
        m_pTimer->stop();
    m_pFrom->setEnabled(!running);
    m_pTo->setEnabled(!running);
    m_pList->setStyleSheet(running ? "QListWidget { background: rgb(255, 255, 0); }" : QString());
    // Nothing is recorded until Reset arms a measurement: the window says so rather than staying silent.
    m_pState->setText(running ? "Waiting for the lines' firings." : "Press Reset to start.");
}

void CLatencyDlg::OnTimer()
{
    // With autoreset a measurement can end and the next be armed within one tick, leaving
    // IsRunning true before and after. The number tells them apart: when measurement 3 reaches its
    // limit, it reads 4 afterwards.
    const bool wasRunning = m_measurement.IsRunning();
    const int before = m_measurement.GetMeasurementNumber();
    const bool changed = m_measurement.OnTimer(KivexApp().GetExperimentTime());
    // A newly armed measurement is running but not collecting, so ticks pause until its From
    // firing. A stopped one must get no more ticks either, as the measurement reports an internal
    // error for them.
    if (!m_measurement.IsCollecting())
        m_pTimer->stop();
    if (wasRunning && !m_measurement.IsRunning())
        SetRunningLook(false);
    else if (m_measurement.GetMeasurementNumber() != before)
        SetRunningLook(true); // Autoreset armed the next one: wait for its From firing
    // The number is compared too because arming adds a line on top even when no new To firing was
    // found.
    if (changed || m_measurement.GetMeasurementNumber() != before)
        ShowList();
}

bool CLatencyDlg::IsTimerActive() const { return m_pTimer->isActive(); }

void CLatencyDlg::OnClear()
{
    m_measurement.Clear();
    ShowList();
}

void CLatencyDlg::OnCopy() { CopyTextToClipboard(m_measurement.GetCopyText()); }

void CLatencyDlg::ShowList()
{
    // Rebuilt from scratch, since a tick may rewrite the top line and drop the oldest one.
    m_pList->clear();
    for (const std::string& line : m_measurement.GetLines())
        m_pList->addItem(platform::ToQString(line));
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
}

LRESULT CLatencyDlg::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    // OnFromFired refuses when nothing is armed or a From firing was already taken, so further
    // firings during a measurement neither restart the timer nor move the start time.
    if (message == WM_TRIGGER_FIRED && m_measurement.OnFromFired())
    {
        // The From time has been read and is not needed from the control again, so that choice is
        // unlocked. The To control stays locked because each tick still queries it.
        m_pFrom->setEnabled(true);
        m_pTimer->start();
        // The wait is over: latencies are listed as the To line fires.
        m_pState->setText("Measuring since the From line fired.");
    }
    else if (message == WM_TRIGGER_RESET)
        StopMeasurement();
    return 0;
}

void CLatencyDlg::closeEvent(QCloseEvent* event)
{
    // Not QDialog's, which would only hide the window through reject().
    if (!m_closed)
    {
        QWidget::closeEvent(event);
        return;
    }
    // Ignoring the event leaves the window's end to its owner, who must still find it alive in the
    // callback.
    event->ignore();
    m_closed(this);
}

// The measurement's access to the two line controls: clearing happens when it is armed, the From
// time is read once per measurement, and To firings are searched on each tick.
void CLatencyDlg::ClearFromPending() { m_pFrom->ClearPending(); }
double CLatencyDlg::NextFromTime() { return m_pFrom->GetNextTime(); }
double CLatencyDlg::ToTimeAfter(double t, bool inclusive) { return m_pTo->FindTimeAfter(t, inclusive); }
void CLatencyDlg::ClearToPending() { m_pTo->ClearPending(); }

CLatencyDlg* CLatencyDlgList::Open(QWidget* owner)
{
    // The owner is also the Qt parent and would delete the window with itself, leaving a dangling
    // pointer in m_windows. CloseAll therefore has to run before the owner is destroyed.
    auto* window = new CLatencyDlg(owner, [this](CLatencyDlg* closed) { Close(closed); });
    m_windows.push_back(window);
    window->show();
    return window;
}

void CLatencyDlgList::Close(CLatencyDlg* window)
{
    const auto it = std::find(m_windows.begin(), m_windows.end(), window);
    // A window no longer in the list is already being closed, so a repeated call does nothing.
    if (it == m_windows.end())
        return;
    m_windows.erase(it);
    window->Shutdown();
    // The call comes from the window's own closeEvent, which is still on the stack; deleting it at
    // once would destroy the object under its running handler.
    window->deleteLater();
}

void CLatencyDlgList::CloseAll()
{
    // The vector is emptied before the loop, so a Close arriving meanwhile finds nothing to delete
    // twice. Windows are shut down in order of opening, and the settings of the last one remain
    // stored.
    for (CLatencyDlg* window : std::exchange(m_windows, {}))
    {
        window->Shutdown();
        delete window;
    }
}
