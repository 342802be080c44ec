// CKivexDevice: the base of every window that works with a routine of a host device (discriminator, stimulator
// windows). It carries the window's tool identity, is created modeless on the main window, remembers its
// screen position, embeds a generic stimulator configuration, and answers the messages through which the
// application, the live document and child dialogs ask it to connect, disconnect, resend its configuration,
// redraw or retitle itself. UI thread only.
#pragma once

#include "app_core/AppInterfaces.h"
#include "app_core/ToolIdentity.h"
#include "devices/DeviceConfiguration.h"
#include "platform/WindowMessages.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <utility>

// The stored screen position of a device window ("Top", "Left" under its section), when both are 0 or more.
std::optional<std::pair<int, int>> LoadDeviceWindowPosition(const std::string& section);
void SaveDeviceWindowPosition(const std::string& section, int top, int left);

class CKivexDevice : public QDialog, public IDeviceWindow, public platform::IMessageTarget
{
    Q_OBJECT

public:
    // The configuration is the window's generic stimulator configuration (none: the window has none).
    CKivexDevice(const CToolIdentity& identity, int templateId, std::unique_ptr<IDeviceConfiguration> configuration,
                 QWidget* parent = nullptr);
    ~CKivexDevice() override;

    // IDeviceWindow
    bool Shutdown(int how) override { return true; }
    std::string GetToolName() const override { return m_identity.m_strName; }
    HWND GetHandle() const override { return m_hWnd; }
    void ShowAndFocus() override;
    // Deletes the window; while a call of its own runs a nested event loop, hides it and deletes it once the
    // last such call has returned.
    void Destroy() override;

    // The identity's key: the window's settings section.
    std::string GetDeviceName() const { return m_identity.GetKey(); }
    const CToolIdentity& GetIdentity() const { return m_identity; }
    int GetTemplateId() const { return m_nTemplateId; }

    // Initialises the window (OnInitDialog) and shows it modeless on the main window, wholly on the screen.
    virtual void CreateDeviceWindow();
    virtual void SaveSettings();
    virtual void LoadSettings();
    virtual void Connect(bool wait) = 0;
    virtual void Disconnect(bool wait) = 0;
    virtual void OnDisplayChange() {}
    virtual std::string GetTypeName() const = 0;
    virtual void SendConfiguration() = 0;
    virtual void UpdateTitle();

    // The embedded generic stimulator configuration; none when the window has none.
    IDeviceConfiguration* GetConfiguration() const { return m_configuration.get(); }

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Held by each call of the window that may run a nested event loop (a drain, a dialog, a box): the window
    // is not deleted before the last such call has returned.
    class NestedLoopScope
    {
    public:
        explicit NestedLoopScope(CKivexDevice& window);
        ~NestedLoopScope();
        NestedLoopScope(const NestedLoopScope&) = delete;
        NestedLoopScope& operator=(const NestedLoopScope&) = delete;

    private:
        CKivexDevice& m_window;
    };
    // Whether the window has been closed (its deletion waits for the calls above): such a call stops early.
    bool IsClosed() const { return m_bDestroyPending; }
    // Whether a call above is running: what it uses must outlive a shutdown meanwhile.
    bool IsInNestedLoop() const { return m_nNestedLoops > 0; }

    // Runs once before the window is first shown: loads the settings and sets the title.
    virtual bool OnInitDialog();
    // Shows the title, marked when the window's host device runs simulated ("... [Simulated NI box]").
    void SetDeviceTitle(const std::string& title);
    // For configurations that need the finished window as their owner.
    void SetConfiguration(std::unique_ptr<IDeviceConfiguration> configuration);
    // Esc does not close the window; the close box asks the application to close it.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    void Configure();

    CToolIdentity m_identity;
    int m_nTemplateId;
    std::unique_ptr<IDeviceConfiguration> m_configuration;
    HWND m_hWnd = 0;
    int m_nNestedLoops = 0;
    bool m_bDestroyPending = false;
    bool m_bCloseQueued = false;
};
