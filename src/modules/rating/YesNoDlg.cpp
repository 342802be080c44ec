/*
 * Shows a small panel with a question and two buttons inside the rating window and passes the
 * choice on to that window. Pointer movement over a button recolours the pair, and a click on
 * either, or Escape in place of No, calls back into the parent.
 */
#include "modules/rating/YesNoDlg.h"

#include "modules/rating/RateDlg.h"
#include "platform/cw/CWButton.h"
#include "platform/qt/Controls.h"
#include "platform/qt/SubjectPointer.h"
#include "res/SubjectResource.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
CCWButton* MakeButton(QWidget* parent, const QString& caption, int id)
{
    auto* button = platform::WithId(new CCWButton(parent), id);
    button->SetMode(CCWButton::Mode::Command);
    button->SetOnCaption(caption);
    button->SetOffCaption(caption);
    button->setMinimumSize(90, 40);
    // Without tracking, Qt sends move events only while a mouse button is held, and the highlight
    // would not follow a hovering pointer.
    button->setMouseTracking(true);
    return button;
}
} // namespace

CYesNoDlg::CYesNoDlg(CRateDlg* parent) : QFrame(parent), m_pRate(parent)
{
    setObjectName(platform::ControlName(IDD_YES_NO));
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    // Large enough for the subject to read, in the scale's text colour (the rating window's palette).
    auto* question = new QLabel(tr("Is this your rating?"), this);
    question->setFont(CRateDlg::TextFont());
    layout->addWidget(question);
    auto* buttons = new QHBoxLayout;
    m_pYes = MakeButton(this, tr("Yes"), IDC_YES);
    m_pNo = MakeButton(this, tr("No"), IDC_NO);
    buttons->addWidget(m_pYes);
    buttons->addWidget(m_pNo);
    layout->addLayout(buttons);
    connect(m_pYes, &CCWButton::MouseMove, this, [this] { HighlightYes(); });
    connect(m_pNo, &CCWButton::MouseMove, this, [this] { HighlightNo(); });
    connect(m_pYes, &CCWButton::Click, m_pRate, [this] { m_pRate->AcceptRating(); });
    connect(m_pNo, &CCWButton::Click, m_pRate, [this] { m_pRate->RejectRating(); });
    move(0, 0);
    adjustSize();
    show();
    raise();
    // Key presses go to the widget with the focus, so Escape reaches keyPressEvent only after
    // this.
    setFocus();
}

void CYesNoDlg::HighlightYes()
{
    m_pYes->SetOffColor(kHighlight);
    m_pNo->SetOffColor(kNotChosen);
}

void CYesNoDlg::HighlightNo()
{
    m_pYes->SetOffColor(kNotChosen);
    m_pNo->SetOffColor(kHighlight);
}

void CYesNoDlg::ConfineCursor()
{
    const QRect yes(m_pYes->mapToGlobal(QPoint(0, 0)), m_pYes->size());
    const QRect no(m_pNo->mapToGlobal(QPoint(0, 0)), m_pNo->size());
    // Relies on Yes standing left of No. With 90-pixel buttons and a gap of 6, the area is 186
    // wide and its centre falls in the gap, on neither button.
    const QRect both(yes.topLeft(), no.bottomRight());
    SubjectPointer().Confine(this, both);
    SubjectPointer().MoveTo(both.center());
}

void CYesNoDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        // Nothing may touch a member or the base class after this call, hence the immediate
        // return.
        m_pRate->RejectRating(); // deletes this panel
        return;
    }
    QFrame::keyPressEvent(event);
}
