/*
 * Edits a data-entry form item by item. The controls show the document's current item, and each
 * user edit goes back through CommitItem, which rebuilds the whole item from them. A change of
 * selection commits to the old item before the document is told the new one, and then fills the
 * controls again. While the list and the controls are being filled, m_bFilling holds back the
 * handlers this would set off. The child frame owns the document, places the view in a fixed-size
 * window and sets the title when the view reports a change.
 */
#include "modules/forms/FRMView.h"

#include "app_core/KivexApp.h"
#include "modules/forms/DataFormDlg.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/SubjectResource.h"

#include <QColorDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace
{
// The default colour chooser; SetColorChooser can put another in its place. color is written only
// when a choice was made.
bool ChooseWithDialog(COLORREF& color)
{
    const QColor chosen = QColorDialog::getColor(platform::ToQColor(color));
    // QColorDialog returns an invalid colour on Cancel.
    if (!chosen.isValid())
        return false;
    color = platform::FromQColor(chosen);
    return true;
}
} // namespace

// The document must outlive the view's use of it, as only a reference is kept. The controls must
// exist before OnUpdate fills them.
CFRMView::CFRMView(CFRMDoc& document, QWidget* parent)
    : QWidget(parent), m_doc(document), m_chooseColor(ChooseWithDialog)
{
    setObjectName(platform::ControlName(IDD_FRM_VIEW));
    MakeControls();
    OnUpdate();
}

// Defined here, where CDataFormDlg is complete, because the unique_ptr member must be able to
// delete it; the header only declares the class. The preview dialog is declared after
// m_previewModule and so is destroyed before the module it was given.
CFRMView::~CFRMView() = default;

// Builds the controls and then connects them. The edits use textEdited and the radio buttons
// clicked, signals that only the user sets off, so the setText and setChecked calls in ShowItem
// commit nothing.
void CFRMView::MakeControls()
{
    auto* layout = new QHBoxLayout(this);
    m_pList = platform::WithId(new QListWidget(this), IDC_FRM_ITEMS);
    // Lets eventFilter see the focus arrive in the list.
    m_pList->installEventFilter(this);
    layout->addWidget(m_pList);
    auto* fields = new QFormLayout;
    m_pLabel = platform::WithId(new QLineEdit(this), IDC_FRM_LABEL);
    fields->addRow(tr("Label to Display Next to Data Item"), m_pLabel);
    auto* type = platform::WithId(new QGroupBox(tr("Data Type"), this), IDC_FRM_TYPE_GROUP);
    auto* typeLayout = new QHBoxLayout(type);
    m_pNumeric = platform::WithId(new QRadioButton(tr("Numeric"), type), IDC_FRM_TYPE_NUMERIC);
    m_pText = platform::WithId(new QRadioButton(tr("Text"), type), IDC_FRM_TYPE_TEXT);
    typeLayout->addWidget(m_pNumeric);
    typeLayout->addWidget(m_pText);
    fields->addRow(type);
    m_pColor = platform::WithId(new CCWButton(this), IDC_FRM_COLOR);
    m_pColor->SetMode(CCWButton::Mode::Command);
    fields->addRow(tr("Colour"), m_pColor);
    // Both default-value edits sit in one place; the item's type shows one of them.
    auto* values = new QHBoxLayout;
    m_pNumberValue = platform::WithId(new QLineEdit(this), IDC_FRM_DEFAULT_NUMBER);
    // Digits only, or nothing: "12" can be typed, "-3" and "1.5" cannot.
    m_pNumberValue->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pNumberValue));
    m_pTextValue = platform::WithId(new QLineEdit(this), IDC_FRM_DEFAULT_TEXT);
    values->addWidget(m_pNumberValue);
    values->addWidget(m_pTextValue);
    fields->addRow(tr("Default Value"), values);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, QString> commands[] = {{IDC_FRM_ADD_ABOVE, tr("Add Above")},
                                                {IDC_FRM_ADD_BELOW, tr("Add Below")},
                                                {IDC_FRM_DELETE, tr("Delete")},
                                                {IDC_FRM_PREVIEW, tr("Preview")}};
    // Matched to commands by position, so both arrays must keep the same order and the loop's
    // count.
    const std::function<void()> actions[] = {[this] { OnAddAbove(); }, [this] { OnAddBelow(); }, [this] { OnDelete(); },
                                             [this] { OnPreview(); }};
    for (int i = 0; i < 4; ++i)
    {
        auto* button = platform::WithId(new QPushButton(commands[i].second, this), commands[i].first);
        connect(button, &QPushButton::clicked, this, actions[i]);
        buttons->addWidget(button);
    }
    auto* right = new QVBoxLayout;
    right->addLayout(fields);
    right->addLayout(buttons);
    layout->addLayout(right);

    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
    connect(m_pLabel, &QLineEdit::textEdited, this, [this] { OnLabelChange(); });
    connect(m_pNumberValue, &QLineEdit::textEdited, this, [this] { CommitItem(); });
    connect(m_pTextValue, &QLineEdit::textEdited, this, [this] { CommitItem(); });
    // The commit reads the edit of the newly chosen type, which ShowItem had emptied. A numeric
    // item with default "5" switched to Text is thus stored with an empty default, and ShowItem
    // then swaps the visible edit.
    for (QRadioButton* radio : {m_pNumeric, m_pText})
        connect(radio, &QRadioButton::clicked, this, [this] {
            CommitItem();
            ShowItem();
        });
    connect(m_pColor, &CCWButton::Click, this, [this] { OnChooseColour(); });
}

// Builds an item from the controls without touching the document. If Text is not checked the type
// is numeric, also when neither button is checked. representable must not be null; it becomes
// false if the label or the value would not survive the conversion.
CFRMItem CFRMView::EditedItem(bool* representable) const
{
    const int type = m_pText->isChecked() ? CFRMItem::kText : CFRMItem::kNumeric;
    const QLineEdit* value = type == CFRMItem::kNumeric ? m_pNumberValue : m_pTextValue;
    bool label = true;
    bool text = true;
    CFRMItem item(platform::FromQString(m_pLabel->text(), &label), platform::FromQString(value->text(), &text), type,
                  m_color);
    *representable = label && text;
    return item;
}

// Fills the controls from the document's current item, or empties and disables them when there is
// none (a negative index).
void CFRMView::ShowItem()
{
    // Hiding or disabling the edit that has the focus can pass the focus to the list, whose event
    // filter commits. The flag keeps half-filled controls out of the document.
    m_bFilling = true;
    const int current = m_doc.GetCurrent();
    const bool any = current >= 0;
    const CFRMItem item = any ? m_doc.GetForm().m_items[current] : CFRMItem("", "", CFRMDoc::kNoType, 0);
    m_color = any ? item.m_color : CFRMDoc::kNoItemColor;
    m_pLabel->setText(platform::ToQString(item.m_strLabel));
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is off
    // while both are set; otherwise the last item's type would stay checked when there is no item.
    m_pNumeric->setAutoExclusive(false);
    m_pText->setAutoExclusive(false);
    m_pNumeric->setChecked(item.m_nType == CFRMItem::kNumeric && any);
    m_pText->setChecked(item.m_nType == CFRMItem::kText);
    m_pNumeric->setAutoExclusive(true);
    m_pText->setAutoExclusive(true);
    const QString value = platform::ToQString(item.m_strDefault);
    m_pNumberValue->setText(item.m_nType == CFRMItem::kNumeric ? value : QString());
    m_pTextValue->setText(item.m_nType == CFRMItem::kText ? value : QString());
    // With no item the number edit stays visible, though disabled, so that the row is not empty.
    m_pNumberValue->setVisible(item.m_nType == CFRMItem::kNumeric || !any);
    m_pTextValue->setVisible(item.m_nType == CFRMItem::kText);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pText, m_pNumeric, m_pNumberValue, m_pTextValue, m_pLabel, m_pColor})
        w->setEnabled(any);
    m_pColor->SetOnColor(m_color);
    m_pColor->SetOffColor(m_color);
    m_bFilling = false;
}

// Stores the controls' content in the document's current item. Does nothing while filling or
// without a current item, so callers need not check.
void CFRMView::CommitItem()
{
    if (m_bFilling || m_doc.GetCurrent() < 0)
        return;
    // The form file holds Western European text: a text it would change is refused, not stored with question
    // marks.
    bool representable = true;
    const CFRMItem item = EditedItem(&representable);
    if (!representable)
    {
        // The stored item is put back before the message: when the box closes, the focus may
        // return to the list and commit again, and the refused text must be gone by then.
        FillList();
        ShowItem();
        KivexMessageBox("A form's labels and texts can hold only characters of Western European languages "
                        "(Windows-1252).",
                        MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (m_doc.CommitCurrent(item))
        NotifyTitle();
}

// Rebuilds the list from the document. Clearing it and setting the row both emit
// currentRowChanged, which OnSelChange must ignore here, or it would commit and move the
// document's current item.
void CFRMView::FillList()
{
    m_bFilling = true;
    m_pList->clear();
    for (const CFRMItem& item : m_doc.GetForm().m_items)
        m_pList->addItem(platform::ToQString(item.m_strLabel));
    m_pList->setCurrentRow(m_doc.GetCurrent());
    m_bFilling = false;
}

void CFRMView::OnUpdate()
{
    m_doc.ResetCurrent();
    FillList();
    ShowItem();
}

// The commit must come before SetCurrent, since the controls still hold the old item. If the text
// is refused, FillList has set the row back to the old item, so currentRow() then gives that one
// and the selection stays.
void CFRMView::OnSelChange()
{
    if (m_bFilling)
        return;
    CommitItem();
    m_doc.SetCurrent(m_pList->currentRow());
    ShowItem();
}

// Keeps the list's row in step with the label as it is typed, then commits. A refused label
// disappears from the row too, because CommitItem refills the list.
void CFRMView::OnLabelChange()
{
    const int current = m_doc.GetCurrent();
    if (current < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_bFilling = true;
    m_pList->item(current)->setText(m_pLabel->text());
    m_pList->setCurrentRow(current);
    m_bFilling = false;
    CommitItem();
}

// The document has chosen the current item by now; both list and controls follow it, and the label
// takes the focus, ready for typing.
void CFRMView::AfterAdd()
{
    FillList();
    ShowItem();
    m_pLabel->setFocus();
}

// Commits while the controls still match the document's current item. With an empty form the
// commit does nothing and the item is simply added.
void CFRMView::OnAddAbove()
{
    CommitItem();
    m_doc.AddAbove();
    AfterAdd();
}

void CFRMView::OnAddBelow()
{
    CommitItem();
    m_doc.AddBelow();
    AfterAdd();
}

// Does not commit first, as the controls hold the item that is going away.
void CFRMView::OnDelete()
{
    if (m_doc.GetCurrent() < 0)
        return;
    m_doc.DeleteCurrent();
    FillList();
    ShowItem();
    NotifyTitle();
}

// Works on a copy of the colour, so a cancelled choice leaves m_color as it was. m_color is what
// EditedItem reads; the button only displays it.
void CFRMView::OnChooseColour()
{
    if (m_doc.GetCurrent() < 0)
        return;
    COLORREF color = m_color;
    if (!m_chooseColor || !m_chooseColor(color))
        return;
    m_color = color;
    m_pColor->SetOnColor(color);
    m_pColor->SetOffColor(color);
    CommitItem();
}

// Commits first so that the preview includes the latest edits. OK closes the preview by itself,
// with no window to notify. A new preview replaces the one before it.
void CFRMView::OnPreview()
{
    CommitItem();
    m_previewModule.SetDuration(0);
    CFRMParam form;
    form.Copy(m_doc.GetForm());
    m_previewModule.SetForm(form);
    m_pPreview = std::make_unique<CDataFormDlg>(nullptr);
    m_pPreview->Show(&m_previewModule, true, 0);
}

// Commits when the list gets the focus, before a selection change can follow, and lets the list
// handle the event as usual.
bool CFRMView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pList && event->type() == QEvent::FocusIn)
        CommitItem();
    return QWidget::eventFilter(watched, event);
}

void CFRMView::NotifyTitle()
{
    if (m_titleChanged)
        m_titleChanged();
}

// m_pDoc is declared before m_pView and so exists when the view takes its reference. It is also
// destroyed first, as the view goes later with the frame's child widgets; the view's destructor
// must not use the document.
CFRMChildFrame::CFRMChildFrame(std::unique_ptr<CFRMDoc> document, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_pDoc(std::move(document)), m_pView(new CFRMView(*m_pDoc, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pView);
    m_pView->SetTitleChanged([this] { UpdateTitle(); });
    UpdateTitle();
    // The frame fits the form and cannot be resized.
    setFixedSize(sizeHint());
}

void CFRMChildFrame::UpdateTitle() { setWindowTitle(platform::ToQPath(m_pDoc->GetTitle())); }
