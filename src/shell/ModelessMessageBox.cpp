#include "shell/ModelessMessageBox.h"

#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/Resource.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CModelessMessageBox::CModelessMessageBox(const std::string& text, QWidget* parent, CModelessMessageBox** ownerSlot,
                                         HWND notifyWindow, int x, int y)
    : QDialog(parent ? parent : platform::FindMainWindow()), m_strText(text), m_ppOwnerSlot(ownerSlot),
      m_hNotifyWindow(notifyWindow)
{
    setObjectName(platform::ControlName(IDD_MODELESS_MESSAGE));
    setWindowTitle("Kivex");
    setModal(false);

    m_pText = platform::WithId(new QLabel(platform::ToQString(text), this), IDC_STATUS_TEXT);
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    platform::WithId(buttons->button(QDialogButtonBox::Ok), IDOK)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    layout->addWidget(buttons);

    if (x >= 0 && y >= 0)
        move(x, y);
    show();
}

CModelessMessageBox::~CModelessMessageBox()
{
    if (m_hNotifyWindow)
        platform::PostMessage(m_hNotifyWindow, WM_MODELESS_BOX_CLOSED, 0, 0);
    // The creator may already keep a newer box in the slot; only this box's own entry is cleared.
    if (m_ppOwnerSlot && *m_ppOwnerSlot == this)
        *m_ppOwnerSlot = nullptr;
}

void CModelessMessageBox::DestroyWindow() { delete this; }

void CModelessMessageBox::done(int result)
{
    QDialog::done(result);
    // Deleted once the key or button handler that got here has returned. A queued call rather than deleteLater,
    // which waits for the event loop level it was called from to end.
    QMetaObject::invokeMethod(
        this, [this] { delete this; }, Qt::QueuedConnection);
}
