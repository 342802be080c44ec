/*
 * Runs one secondary filter window around a display widget. The constructor fetches the filter's
 * storage shortcut, gives it first-time plot settings, builds the display on those settings and
 * then loads the saved state. Later messages from the display come back through a callback and end
 * either in the discriminator window, which resends the whole configuration, or in the shortcut,
 * which keeps the colour.
 */
#include "discrimination/DiscrimFilterDlg.h"

#include "devices/RoutineMessages.h"
#include "discrimination/DiscrimChildDlg.h"
#include "discrimination/DiscrimResource.h"
#include "discrimination/DiscriminatorDlg.h"
#include "platform/Text.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StorageShortcut.h"
#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "run_data/StreamElement.h"

#include <QCloseEvent>
#include <QVBoxLayout>

CDiscrimFilterDlg::CDiscrimFilterDlg(int number, CDiscriminatorDlg* discriminator)
    : QWidget(discriminator, Qt::Window), m_pDiscriminator(discriminator), m_nNumber(number)
{
    if (number < 0 || number > 2)
        KVX_INTERNAL_ERROR();
    if (!discriminator)
        KVX_INTERNAL_ERROR();
    setObjectName(platform::ControlName(IDD_DISCRIM_FILTER));
    setWindowTitle(tr("Window Filter #?"));
    const std::string stream = platform::FormatC("Filter %d", number + 1);
    if (discriminator)
    {
        m_pShortcut = discriminator->GetShortcut(discriminator->GetToolName() + "\\Secondary Filters", stream,
                                                 kWaveformKind, discriminator->GetDeviceName() + stream);
    }
    // A missing "FirstTime" reads as 1, so the defaults are written once and a colour the user
    // picks later survives. Filter numbers 0 to 2 take plot colours 5 to 7.
    if (m_pShortcut && KivexApp().GetSettingInt(m_pShortcut->GetName(), "FirstTime", 1) != 0)
    {
        CV7DisplaySettings settings = m_pShortcut->GetDisplaySettings();
        settings.m_nPlotType = 1;
        settings.m_crPlotColor = GetPlotColor(number + 5);
        m_pShortcut->SetDisplaySettings(settings, false);
        KivexApp().WriteSettingInt(m_pShortcut->GetName(), "FirstTime", 0);
    }
    // The display gets a pointer into the shortcut's own settings, not a copy, so the shortcut
    // must stay alive as long as the display uses them.
    m_pDisplay = new CDiscrimChildDlg(
        false, m_pShortcut ? &m_pShortcut->GetDisplaySettings() : nullptr,
        [this](UINT message, WPARAM wParam) { OnDisplayMessage(message, wParam); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pDisplay);
    if (discriminator)
        setWindowTitle(
            platform::ToQString(platform::FormatC("%s: Filter %d", discriminator->GetToolName().c_str(), number + 1)));
    LoadSettings();
    // Only the height may change.
    adjustSize();
    // Has to follow adjustSize, which gives the window the width its layout asks for; that width
    // is then frozen.
    setFixedWidth(width());
}

CDiscrimFilterDlg::~CDiscrimFilterDlg() = default;

std::string CDiscrimFilterDlg::GetSectionName() const
{
    const std::string key = m_pDiscriminator ? m_pDiscriminator->GetDeviceName() : std::string();
    return platform::FormatC("%s_%d", key.c_str(), m_nNumber + 1);
}

// Needs m_pDisplay, so the constructor calls it only after creating the display. A position never
// saved reads as -1, and the window is moved only when both coordinates are zero or more.
void CDiscrimFilterDlg::LoadSettings()
{
    const std::string section = GetSectionName();
    const int top = KivexApp().GetSettingInt(section, "Top", -1, CKivexApp::kDesktopCoordinate);
    const int left = KivexApp().GetSettingInt(section, "Left", -1, CKivexApp::kDesktopCoordinate);
    if (top >= 0 && left >= 0)
        move(left, top);
    m_pDisplay->LoadSettings(section);
}

// Uses the same section name as LoadSettings. x() and y() include the window frame, as move()
// does, so the window doesn't drift by the height of its title bar between sessions.
void CDiscrimFilterDlg::SaveSettings()
{
    const std::string section = GetSectionName();
    KivexApp().WriteSettingInt(section, "Top", y());
    KivexApp().WriteSettingInt(section, "Left", x());
    m_pDisplay->SaveSettings(section);
}

// Without a shortcut the ID is dropped.
void CDiscrimFilterDlg::AddElementID(std::uint32_t id)
{
    if (m_pShortcut)
        m_pShortcut->AddElementID(id, 0);
}

DISCRIM_LATENCY_TAG CDiscrimFilterDlg::FillLatencyRecord() const { return m_pDisplay->GetLatencyRecord(); }

void CDiscrimFilterDlg::closeEvent(QCloseEvent* event)
{
    // Closing the window is switching the filter off; the discriminator window deletes it.
    event->ignore();
    if (m_pDiscriminator)
        m_pDiscriminator->CloseFilter(m_nNumber);
}

// A filter display's cursor moves and storage switch stay its own.
void CDiscrimFilterDlg::OnDisplayMessage(unsigned message, std::uintptr_t wParam)
{
    if (message == WM_RESEND_CONFIG && m_pDiscriminator)
        m_pDiscriminator->SendConfiguration();
    else if (message == WM_DISCRIM_COLOR && m_pShortcut)
    {
        // The shortcut takes the new colour before the button is refreshed, because the display
        // works from the shortcut's settings.
        m_pShortcut->SetColor(static_cast<COLORREF>(wParam));
        m_pDisplay->UpdateColourButton();
    }
}
