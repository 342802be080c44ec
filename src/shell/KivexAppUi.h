// The windows side of the application object: status box, clipboard, file manager, the About box, the
// keyboard's event marks and the settings store's writes, one per user action. Made once on the UI thread after the
// QApplication; plugs itself into the application object for its lifetime.
#pragma once

#include "app_core/KivexApp.h"

#include <QObject>
#include <memory>

class CEventMarkFilter;
class CModelessMessageBox;

class CKivexAppUi : public QObject, public IKivexAppUi
{
    Q_OBJECT

public:
    explicit CKivexAppUi(CKivexApp& app);
    ~CKivexAppUi() override;

    void ShowStatusBox(const std::string& text, int x, int y) override;
    void HideStatusBox() override;
    bool CopyTextToClipboard(const std::string& text) override;
    bool GetClipboardText(std::string& text) override;
    void OpenFolder(const std::string& folder) override;
    void ShowStatusLineText(const std::string& text) override;

    // The About box, modal (command ID_APP_ABOUT).
    void OnAppAbout();
    // The status box now shown, or nullptr.
    CModelessMessageBox* GetStatusBox() const { return m_pStatusBox; }

private:
    CKivexApp& m_app;
    CModelessMessageBox* m_pStatusBox = nullptr;
    std::unique_ptr<CEventMarkFilter> m_pEventMarks;
};
