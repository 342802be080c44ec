/*
 * Covers the subject's screen with a plain window and, on Escape, offers the experimenter a small
 * dialog to control the running profile. The dialog's buttons only send a message to the owner
 * window that Show was given; the owner does the rest. The two are separate top-level windows, so
 * the blank screen shows, hides and deletes the dialog itself.
 */
#include "modules/rating/BlankScreen.h"

#include "modules/rating/SubjectMonitor.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/SubjectPointer.h"
#include "res/SubjectResource.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

CSelectProfileActionDlg::CSelectProfileActionDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(platform::ControlName(IDD_SELECT_PROFILE_ACTION));
    setWindowTitle(tr("Select Profile Action"));
    auto* layout = new QHBoxLayout(this);
    auto* next = platform::WithId(new QPushButton(tr("Next Module"), this), IDC_NEXT_MODULE);
    auto* stop = platform::WithId(new QPushButton(tr("Stop Profile"), this), IDC_STOP_PROFILE);
    auto* cancel = platform::WithId(new QPushButton(tr("Cancel"), this), IDCANCEL);
    for (QPushButton* button : {next, stop, cancel})
        layout->addWidget(button);
    connect(next, &QPushButton::clicked, this, [this] { OnNextModule(); });
    connect(stop, &QPushButton::clicked, this, [this] { OnStopProfile(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // ShowCentered reads the size before the dialog is first shown, so it has to be settled here.
    adjustSize();
}

void CSelectProfileActionDlg::ShowCentered()
{
    const QRect monitor = SubjectPointer().PrimaryMonitor();
    const QSize size = this->size();
    // On a monitor starting at 1920 and 1920 wide, a dialog 300 wide goes to 1920 + (1920 - 300) /
    // 2 = 2730.
    move(monitor.left() + (monitor.width() - size.width()) / 2, monitor.top() + (monitor.height() - size.height()) / 2);
    show();
    raise();
    activateWindow();
    SubjectPointer().MoveTo(frameGeometry().center());
}

// The runner pane hides the blank screen itself as it moves on or stops; a gone pane gets nothing.
void CSelectProfileActionDlg::OnNextModule()
{
    // There is no owner until CBlankScreen::Show sets one; the button then does nothing.
    if (m_hOwner)
        platform::PostMessage(m_hOwner, WM_NEXT_MODULE);
}

void CSelectProfileActionDlg::OnStopProfile()
{
    if (m_hOwner)
        platform::PostMessage(m_hOwner, WM_STOP_PROFILE);
}

CBlankScreen::CBlankScreen()
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pAction(new CSelectProfileActionDlg(nullptr))
{
    setObjectName(platform::ControlName(IDD_BLANK_SCREEN));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, platform::ToQColor(kBlue));
    setPalette(palette);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
}

// The dialog has no parent that would delete it.
CBlankScreen::~CBlankScreen() { delete m_pAction; }

// A dialog left open from the last showing is hidden before the owner changes. The geometry is
// read afresh each time, so a changed monitor layout is followed.
void CBlankScreen::Show(HWND owner)
{
    m_pAction->hide();
    m_pAction->SetOwnerWindow(owner);
    setGeometry(GetSubjectMonitorRect());
    show();
    raise();
}

void CBlankScreen::Hide()
{
    m_pAction->hide();
    hide();
}

// QDialog comes here for Escape and also for a request to close the window. As the base class is
// not called, neither hides it; Hide does.
void CBlankScreen::reject()
{
    // Escape: the experimenter's choices; the blank screen stays.
    m_pAction->ShowCentered();
}

bool CBlankScreen::event(QEvent* event)
{
    // The pointer stays invisible and the screen on top, unless the experimenter's dialog is up.
    if (event->type() == QEvent::Enter && !m_pAction->isVisible())
        raise();
    return QDialog::event(event);
}
