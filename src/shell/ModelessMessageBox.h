// A message box that does not block: it shows a text with an OK button, deletes itself when the user
// dismisses it (OK, Enter, Escape, the close box) or its creator destroys it, and tells its creator so
// through an owner slot (a pointer the creator keeps to the box, cleared) and/or message 1046 to a window. UI
// thread only.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>
#include <string>

class QLabel;

// Posted to the window to notify when a modeless message box is gone (wParam 0, lParam 0).
constexpr UINT WM_MODELESS_BOX_CLOSED = WM_USER + 22; // 1046

class CModelessMessageBox : public QDialog
{
    Q_OBJECT

public:
    // Creates and shows the box at once, owned by the parent or else the main window. At (x, y) on the screen
    // when both are 0 or more, else where the window system puts it. The creator must not delete the box: it
    // calls DestroyWindow or learns of the end through the owner slot or the notification.
    CModelessMessageBox(const std::string& text, QWidget* parent, CModelessMessageBox** ownerSlot, HWND notifyWindow,
                        int x, int y);
    ~CModelessMessageBox() override;

    // Removes the box at once, with the same effects as the user's OK.
    void DestroyWindow();
    // From now on the box's going away tells nobody.
    void DetachNotify() { m_hNotifyWindow = 0; }
    std::string GetText() const { return m_strText; }

protected:
    void done(int result) override;

private:
    std::string m_strText;
    CModelessMessageBox** m_ppOwnerSlot;
    HWND m_hNotifyWindow;
    QLabel* m_pText = nullptr;
};
