#include "devices/KivexDevice.h"

#include "app_core/KivexApp.h"
#include "devices/DeviceBackends.h"
#include "devices/RoutineMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/StoredPosition.h"

#include <QCloseEvent>
#include <QTimer>

#include <utility>

std::optional<std::pair<int, int>> LoadDeviceWindowPosition(const std::string& section)
{
    const int top = KivexApp().GetSettingInt(section, "Top", -1, CKivexApp::kDesktopCoordinate);
    const int left = KivexApp().GetSettingInt(section, "Left", -1, CKivexApp::kDesktopCoordinate);
    if (top < 0 || left < 0)
        return std::nullopt;
    return std::make_pair(top, left);
}

void SaveDeviceWindowPosition(const std::string& section, int top, int left)
{
    KivexApp().WriteSettingInt(section, "Top", top);
    KivexApp().WriteSettingInt(section, "Left", left);
}

CKivexDevice::CKivexDevice(const CToolIdentity& identity, int templateId,
                           std::unique_ptr<IDeviceConfiguration> configuration, QWidget* parent)
    : QDialog(parent ? parent : platform::FindMainWindow()), m_identity(identity), m_nTemplateId(templateId),
      m_configuration(std::move(configuration)), m_hWnd(platform::RegisterWindow(this))
{
    setModal(false);
}

CKivexDevice::~CKivexDevice() { platform::UnregisterWindow(m_hWnd); }

CKivexDevice::NestedLoopScope::NestedLoopScope(CKivexDevice& window) : m_window(window)
{
    ++m_window.m_nNestedLoops;
}

CKivexDevice::NestedLoopScope::~NestedLoopScope()
{
    if (--m_window.m_nNestedLoops == 0 && m_window.m_bDestroyPending)
    {
        // Still inside the window's call: the deletion comes from the event loop.
        CKivexDevice* window = &m_window;
        QTimer::singleShot(0, window, [window] { window->Destroy(); });
    }
}

void CKivexDevice::Destroy()
{
    if (m_nNestedLoops == 0)
    {
        delete this;
        return;
    }
    m_bDestroyPending = true;
    hide();
}

void CKivexDevice::ShowAndFocus()
{
    show();
    raise();
    activateWindow();
}

void CKivexDevice::SetConfiguration(std::unique_ptr<IDeviceConfiguration> configuration)
{
    m_configuration = std::move(configuration);
}

bool CKivexDevice::OnInitDialog()
{
    LoadSettings();
    UpdateTitle();
    return true;
}

void CKivexDevice::CreateDeviceWindow()
{
    OnInitDialog();
    platform::ShowAtStoredPosition(this);
    platform::KeepWindowOnScreen(this);
}

void CKivexDevice::SaveSettings()
{
    const QRect frame = frameGeometry();
    SaveDeviceWindowPosition(GetDeviceName(), frame.top(), frame.left());
    if (m_configuration)
        m_configuration->SaveSettings(GetDeviceName());
}

void CKivexDevice::LoadSettings()
{
    // A negative coordinate (a monitor left of or above the primary one) is not restored.
    if (const auto position = LoadDeviceWindowPosition(GetDeviceName()))
        move(position->second, position->first);
    if (m_configuration)
        m_configuration->LoadSettings(GetDeviceName());
}

void CKivexDevice::UpdateTitle() { SetDeviceTitle(GetToolName()); }

void CKivexDevice::SetDeviceTitle(const std::string& title)
{
    const std::string simulated = GetSimulatedDeviceText(m_identity.m_nHostDevice);
    setWindowTitle(platform::ToQString(simulated.empty() ? title : title + " [" + simulated + "]"));
}

void CKivexDevice::Configure()
{
    const NestedLoopScope scope(*this);
    if (m_configuration)
    {
        // Cancel changes nothing: reconnecting would stop a run that is going on for no new setting.
        if (!m_configuration->DoModal())
            return;
        m_configuration->SaveSettings(GetDeviceName());
    }
    if (IsClosed())
        return;
    Disconnect(true);
    Connect(true);
    SendConfiguration();
}

LRESULT CKivexDevice::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    // Connecting and disconnecting drain and may ask; a close meanwhile waits for them.
    const NestedLoopScope scope(*this);
    switch (message)
    {
    case WM_DISPLAY_CHANGED: OnDisplayChange(); return 0;
    case WM_RESEND_CONFIG: SendConfiguration(); return 0;
    case WM_UPDATE_TITLE: UpdateTitle(); return 1;
    case WM_LIVE_DOC_NEW: Connect(false); return 1;
    case WM_LIVE_DOC_CLOSING: Disconnect(false); return 1;
    case WM_CONFIGURE_STIM: Configure(); return 1;
    default: return 0;
    }
}

void CKivexDevice::closeEvent(QCloseEvent* event)
{
    // The application deletes the window when it agrees to close it, so that happens after this handler; a
    // second click meanwhile asks nothing more.
    event->ignore();
    if (std::exchange(m_bCloseQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // A window that refuses stays open and may be closed again.
        if (!KivexApp().CloseReader(this, 1))
            m_bCloseQueued = false;
    });
}
