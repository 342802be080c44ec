// The blank subject screen: a plain blue window over the subject's part of the monitor between ratings, with no
// pointer, so that the subject sees nothing of the experimenter's work. Escape on it brings up "Select Profile
// Action" on the primary monitor for the experimenter, whose buttons move the running profile on or stop it.
// The program makes one, hidden, at start-up and shows it for the rating modules. UI thread only.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CSelectProfileActionDlg : public QDialog
{
public:
    // Messages to the owner window (the runner pane): move on to the next module, stop the profile.
    static constexpr UINT WM_NEXT_MODULE = 1050;
    static constexpr UINT WM_STOP_PROFILE = 1051;

    explicit CSelectProfileActionDlg(QWidget* parent = nullptr);

    void SetOwnerWindow(HWND owner) { m_hOwner = owner; }
    HWND GetOwnerWindow() const { return m_hOwner; }
    // In the middle of the primary monitor, on top, with the pointer on it.
    void ShowCentered();
    void OnNextModule();
    void OnStopProfile();

private:
    HWND m_hOwner = 0;
};

class CBlankScreen : public QDialog
{
public:
    static constexpr unsigned kBlue = 16711680;

    CBlankScreen();
    ~CBlankScreen() override;

    // Covers the subject's part of the screen; owner receives the action dialog's messages from now on.
    void Show(HWND owner);
    void Hide();
    CSelectProfileActionDlg* GetActionDialog() const { return m_pAction; }

protected:
    void reject() override;
    bool event(QEvent* event) override;

private:
    CSelectProfileActionDlg* m_pAction;
};
