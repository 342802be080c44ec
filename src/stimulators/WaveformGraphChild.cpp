/*
 * Shows the planned output and the recorded input channels of a stimulator in one graph. The
 * drawing is left to m_core; this class owns the controls, picks and opens the channels, and feeds
 * their messages to the core. ConnectChannels chooses the channels, OpenChannels opens them,
 * OnDeviceData empties their queues, and CloseChannels closes them and drains what is left.
 * m_channels and m_shortcuts run in parallel: entry j of one belongs to entry j of the other, and
 * a shortcut may be null.
 */
#include "stimulators/WaveformGraphChild.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "devices/DeviceConfiguration.h"
#include "devices/KivexHostDevice.h"
#include "devices/MessagePair.h"
#include "devices/RoutineCommChannel.h"
#include "devices/RoutineMessages.h"
#include "devices/ToolHostDevice.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "profile/ProfileRunner.h"
#include "res/ProfileResource.h"
#include "run_data/StorageShortcut.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

using platform::WithId;

namespace
{
constexpr int kWaveformElement = 2;
// The edits' ranges, which the stored settings are read with: volts shown, and seconds of the sweep.
constexpr CKivexApp::SettingRange kGraphVoltsRange{-1000.0, 1000.0};
constexpr CKivexApp::SettingRange kGraphSweepRange{0.1, 3600.0};
} // namespace

// m_core is built from *m_graph, so m_graph must be declared before it in the class: members are
// initialized in the order of declaration, not of this list. The remainder by 32768 keeps the
// random numbers within 0 to 32767 where RAND_MAX is larger.
CWaveformGraphChild::CWaveformGraphChild(const CToolIdentity& identity, HWND parentWindow, ShortcutGetter getShortcut,
                                         QWidget* parent)
    : QWidget(parent), m_identity(identity), m_hParent(parentWindow), m_hWnd(platform::RegisterWindow(this)),
      m_getShortcut(std::move(getShortcut)), m_graph(WithId(new CCWGraph(this), IDC_GRAPH)),
      m_core(*m_graph, [] { return std::rand() % 32768; })
{
    setObjectName(platform::ControlName(IDD_WAVEFORM_GRAPH));
    MakeControls();
    m_core.ResetPlot();
}

// Gives back the handle registered in the constructor, the one OpenChannels hands to the channels.
CWaveformGraphChild::~CWaveformGraphChild() { platform::UnregisterWindow(m_hWnd); }

void CWaveformGraphChild::MakeControls()
{
    auto* grid = new QGridLayout(this);
    m_yMax = WithId(new CCWNumEdit(this), IDC_GRAPH_YMAX);
    m_yMin = WithId(new CCWNumEdit(this), IDC_GRAPH_YMIN);
    m_sweep = WithId(new CCWNumEdit(this), IDC_GRAPH_SWEEP);
    m_value = WithId(new QLabel(this), IDC_GRAPH_VALUE);
    m_settings = WithId(new QPushButton("Settings...", this), IDC_GRAPH_SETTINGS);
    m_fileStorage = WithId(new QCheckBox("File Storage On", this), IDC_GRAPH_FILE_STORAGE);
    for (CCWNumEdit* edit : {m_yMax, m_yMin, m_sweep})
        edit->SetFormat("#.###");
    for (CCWNumEdit* edit : {m_yMax, m_yMin})
        edit->SetMinMax(kGraphVoltsRange.minimum, kGraphVoltsRange.maximum);
    m_sweep->SetMinMax(kGraphSweepRange.minimum, kGraphSweepRange.maximum);
    m_graph->setMinimumSize(400, 260);
    m_graph->SetAxisCaption(CWAxis::X, "Time from segment start (s)");
    m_graph->SetAxisCaption(CWAxis::Y, "Output (V)");
    grid->addWidget(m_yMax, 0, 0, Qt::AlignTop);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(m_yMin, 2, 0, Qt::AlignBottom);
    grid->addWidget(m_graph, 0, 1, 3, 3);
    grid->addWidget(m_settings, 3, 1);
    grid->addWidget(m_fileStorage, 3, 2);
    grid->addWidget(m_sweep, 3, 3, Qt::AlignRight);
    // Stays hidden until SetConfiguration is given a configuration.
    m_settings->hide();
    m_graph->SetTrackMode(CWTrackMode::PlainEvents);

    m_core.onValueText = [this](const std::string& text) { m_value->setText(platform::ToQString(text)); };
    m_core.onSweepSet = [this](double seconds) { m_sweep->SetValue(seconds); };
    // The core may keep another value than the one entered, and the edit is then corrected to it.
    // Writing only on a difference also ends the exchange should SetValue raise ValueChanged
    // again. The two voltage edits work the same way.
    connect(m_sweep, &CCWNumEdit::ValueChanged, this, [this](double value) {
        const double kept = m_core.SetSweep(value, m_bSettingsLoaded);
        if (kept != value)
            m_sweep->SetValue(kept);
    });
    connect(m_yMax, &CCWNumEdit::ValueChanged, this, [this](double value) {
        const double kept = m_core.SetYMax(value, m_bSettingsLoaded);
        if (kept != value)
            m_yMax->SetValue(kept);
    });
    connect(m_yMin, &CCWNumEdit::ValueChanged, this, [this](double value) {
        const double kept = m_core.SetYMin(value, m_bSettingsLoaded);
        if (kept != value)
            m_yMin->SetValue(kept);
    });
    connect(m_fileStorage, &QCheckBox::clicked, this, &CWaveformGraphChild::OnFileStorageOn);
    connect(m_settings, &QPushButton::clicked, this,
            [this] { platform::SendMessage(m_hParent, WM_CONFIGURE_STIM, 0, 0); });
    CWGraphEvents& events = m_graph->Events();
    // The click events carry no position, so the x of the last press or move is stored for
    // SelectModuleAt to use.
    events.plotAreaMouseDown = [this](int, int, double x, double) { m_core.SetClickX(x); };
    events.plotAreaMouseMove = [this](int, int, double x, double) { m_core.SetClickX(x); };
    events.click = [this] { SelectModuleAt(false); };
    events.dblClick = [this] { SelectModuleAt(true); };
}

void CWaveformGraphChild::SetConfiguration(IDeviceConfiguration* configuration)
{
    // Only the button depends on the configuration here; the pointer is not kept, and
    // SendConfigToChannels gets its own as an argument.
    m_settings->setVisible(configuration != nullptr);
}

void CWaveformGraphChild::SetProfileChild(CProfileRunner* pane)
{
    m_pPane = pane;
    m_core.SetProfileChild(pane);
    // The callback holds the bare pointer and uses it without a test, so the runner must be
    // non-null and alive whenever the core calls this.
    m_core.onThreshTrackReset = [pane](bool reset) { pane->ResetThreshTrackShortcut(reset); };
}

void CWaveformGraphChild::SelectModuleAt(bool doubleClick)
{
    if (const auto picked = m_core.SelectModuleAt(doubleClick))
        platform::PostMessage(m_hParent, WM_SELECT_PROFILE_LINE, picked->first, picked->second);
}

void CWaveformGraphChild::ConnectChannels(const std::vector<std::string>& names)
{
    for (std::size_t j = 0; j < m_channels.size(); ++j)
    {
        // The old channels must have been closed before the list is replaced.
        if (!m_channels[j]->IsAvailable())
            KVX_INTERNAL_ERROR();
        if (m_shortcuts[j])
            m_shortcuts[j]->Reset();
    }
    m_channels.clear();
    m_shortcuts.clear();
    CKivexHostDevice* device = FindHostDeviceOfType(m_identity.m_nHostDevice);
    for (std::size_t j = 0; j < names.size(); ++j)
    {
        // Skipped names leave no entry, so j counts names, not channels. With the names "" and
        // "A", channel A is stored at index 0 while its colour is chosen with j = 1.
        if (names[j].empty() || !device)
            continue;
        CRoutineCommChannel* channel = device->FindRoutineChannelByName(RoutineKind::AnalogInput, names[j]);
        if (!channel)
            continue;
        m_channels.push_back(channel);
        CStorageShortcut* shortcut =
            m_getShortcut ? m_getShortcut(m_identity.m_strName, m_identity.m_strName + ": " + channel->GetName(),
                                          kWaveformElement, m_identity.GetKey() + channel->GetName())
                          : nullptr;
        // A null shortcut is stored as well, to keep both lists at the same length and order.
        m_shortcuts.push_back(shortcut);
        // The key defaults to 1, so a shortcut gets its colour once; clearing the key afterwards
        // keeps later openings from overwriting a colour the user has chosen.
        if (shortcut && KivexApp().GetSettingInt(shortcut->GetName(), "FirstTime", 1) != 0)
        {
            shortcut->SetColor(GetPlotColor(m_identity.m_nIndex + static_cast<int>(j)));
            KivexApp().WriteSettingInt(shortcut->GetName(), "FirstTime", 0);
        }
    }
    // The planned output is always drawn; recorded inputs share its axis.
    m_graph->SetAxisCaption(CWAxis::Y, m_channels.empty() ? "Output (V)" : "Output and input (V)");
}

void CWaveformGraphChild::OpenChannels(bool notify)
{
    // Each open waits for the routine's answer in a nested loop, which may change the channel list.
    const std::vector<CRoutineCommChannel*> channels = m_channels;
    for (CRoutineCommChannel* channel : channels)
    {
        const bool opened = channel->Open(m_hWnd, true);
        // Looked up again because the list may have changed during the wait. A channel no longer
        // in it is passed over, and the position found now, not the loop's, is the one to release.
        const auto held = std::find(m_channels.begin(), m_channels.end(), channel);
        if (held == m_channels.end())
            continue;
        if (!opened)
        {
            ReleaseUnopened(static_cast<std::size_t>(held - m_channels.begin()));
            continue;
        }
        channel->SetHolder(m_identity.GetName());
        if (notify)
        {
            // The value at 16 tells the routine whether the window is there: 1 here, 0 in
            // CloseChannels.
            MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
            header.SetInt(16, 1);
            channel->SendHeader(header);
        }
    }
    m_core.ClearPendingStarts();
    m_core.ResetPlot();
    // A new sweep, with the planned output still shown: it changes only when the profile does.
    m_core.PlotProfile();
}

// A routine that did not answer the opening (the user was told) is not this window's: it is free again for a
// later start here or for another window.
void CWaveformGraphChild::ReleaseUnopened(std::size_t j)
{
    m_channels[j]->Close();
    if (m_shortcuts[j])
        m_shortcuts[j]->Reset();
    // Both lists lose the same index; erasing from one only would pair every later channel with
    // the wrong shortcut.
    m_channels.erase(m_channels.begin() + static_cast<std::ptrdiff_t>(j));
    m_shortcuts.erase(m_shortcuts.begin() + static_cast<std::ptrdiff_t>(j));
}

// The channels stay in the list after closing, so that OnDeviceData can still read their remaining
// data and the confirmations of the close. The shortcuts are reset only after this drain, because
// the last data blocks are still passed to them.
void CWaveformGraphChild::CloseChannels(bool notify)
{
    for (CRoutineCommChannel* channel : m_channels)
    {
        channel->Close();
        if (notify)
        {
            MessageHeader header = MessageHeader::Make(routine_msg::WindowConnected);
            header.SetInt(16, 0);
            channel->SendHeader(header);
        }
    }
    double deadline = KivexApp().GetAbsoluteTime() + 5.0;
    // Ends at the first pass that finds no message. If messages keep coming from time 100, the
    // question appears after 105; a Yes at 107 allows waiting until 117 before it is asked again,
    // and any other answer gives up the drain.
    while (OnDeviceData() > 0)
    {
        if (KivexApp().GetAbsoluteTime() <= deadline)
            continue;
        if (KivexMessageBox("Device messages are still being processed. Continue waiting?", MB_YESNO) != IDYES)
            break;
        deadline = KivexApp().GetAbsoluteTime() + 10.0;
    }
    for (CStorageShortcut* shortcut : m_shortcuts)
        if (shortcut)
            shortcut->Reset();
    m_core.ResetPlot();
}

void CWaveformGraphChild::SendConfigToChannels(IDeviceConfiguration* configuration)
{
    if (!configuration)
        return;
    for (CRoutineCommChannel* channel : m_channels)
        configuration->SendConfiguration(*channel);
}

// Empties each channel's queue and returns the number of messages handled, which CloseChannels
// uses to tell when nothing is left.
int CWaveformGraphChild::OnDeviceData()
{
    int handled = 0;
    for (std::size_t j = 0; j < m_channels.size(); ++j)
    {
        CRoutineCommChannel* channel = m_channels[j];
        while (auto message = channel->GetMessage())
        {
            ++handled;
            switch (message->GetType())
            {
            case routine_msg::DataBlock:
            {
                CStorageShortcut* shortcut = m_shortcuts[j];
                const COLORREF color = shortcut ? shortcut->GetDisplaySettings().m_crPlotColor : RGB(255, 255, 255);
                // The length is in bytes and a sample is a 4-byte float, so 400 bytes are 100
                // samples. Without a shortcut the trace is white.
                m_core.OnDataBlock(message->Header(), reinterpret_cast<const float*>(message->GetPayload()),
                                   message->GetLength() / 4, shortcut, color);
                break;
            }
            case routine_msg::OpenConfirmed:
            // Answers to opening and closing arrive in the same queue as the data, so they have to
            // be handed back to the channel from here.
            case routine_msg::CloseConfirmed: channel->TakeHostConfirmation(message->Header()); break;
            default: KVX_INTERNAL_ERROR(); break;
            }
        }
    }
    return handled;
}

void CWaveformGraphChild::SetFileStorage(bool on)
{
    // setChecked does not raise the clicked signal, so the handler is called by hand; otherwise
    // the box would change without the shortcuts following.
    m_fileStorage->setChecked(on);
    OnFileStorageOn();
}

void CWaveformGraphChild::OnFileStorageOn() { m_core.ApplyFileStorage(m_fileStorage->isChecked(), m_shortcuts); }

void CWaveformGraphChild::LoadSettings(const std::string& section)
{
    CKivexApp& app = KivexApp();
    m_fileStorage->setChecked(app.GetSettingInt(section, "FileStOn", 0) != 0);
    OnFileStorageOn();
    // While the flag is false the edit handlers tell the core that the values are being restored.
    // Left true, stored values would pass for entries by the user.
    m_bSettingsLoaded = false;
    m_yMax->SetValue(app.GetSettingDouble(section, "YMax", 10.0, kGraphVoltsRange));
    m_yMin->SetValue(app.GetSettingDouble(section, "YMin", -10.0, kGraphVoltsRange));
    m_sweep->SetValue(app.GetSettingDouble(section, "Sweep", 30.0, kGraphSweepRange));
    m_bSettingsLoaded = true;
}

void CWaveformGraphChild::SaveSettings(const std::string& section)
{
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(section, "FileStOn", m_fileStorage->isChecked() ? 1 : 0);
    // The edits hold the values the core has kept, so these are what is stored. The keys must
    // match those in LoadSettings.
    app.WriteSettingDouble(section, "Sweep", m_sweep->GetValue());
    app.WriteSettingDouble(section, "YMax", m_yMax->GetValue());
    app.WriteSettingDouble(section, "YMin", m_yMin->GetValue());
}

LRESULT CWaveformGraphChild::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    switch (message)
    {
    // The count of handled messages becomes the result of the window message.
    case WM_ROUTINE_DATA: return OnDeviceData();
    case WM_USER + 18: // 1042
    case WM_PROFILE_CHANGED:
        m_core.ResetPlot();
        m_core.PlotProfile();
        return 0;
    case WM_USER + 15: m_core.HighlightCurrentModule(); return 0; // 1039
    default: return 0;
    }
}
