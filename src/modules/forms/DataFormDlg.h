// The dialog that shows a data-entry form: one row per item with its label, a swatch of its colour and an edit
// (100 pixels for a number, 200 for a text) starting at the item's default value, and OK below them. It opens
// centred on the screen, on top, with the pointer in its middle. Escape does not close it.
// The form designer's Preview opens it; nothing else in the program does. UI thread only.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CEnterDataDlg;

class CDataFormDlg : public QDialog
{
public:
    // Sent to the window to notify when the form is closed (wParam: the EnterData module kind).
    static constexpr UINT WM_FORM_CLOSED = 1031;

    explicit CDataFormDlg(QWidget* parent = nullptr);

    // Builds the rows for the module's form and shows the dialog. With closeByItself OK closes it; otherwise
    // OK tells notify.
    void Show(CEnterDataDlg* module, bool closeByItself, HWND notify);
    // OK: only the first call acts.
    void CloseForm();
    bool IsClosed() const { return m_bClosed; }

protected:
    void reject() override {}

private:
    void BuildControls();
    QString GetItemValue(int item) const;

    CEnterDataDlg* m_pModule = nullptr;
    bool m_bCloseByItself = false;
    HWND m_hNotify = 0;
    bool m_bClosed = true;
};
