/*
 * Edits one rating scale held in memory as m_marks and m_colors, with m_nSelection as the index
 * shared by the list rows and the marks. Edits in the fields flow through CommitMark into the
 * selected mark, and actions that leave or use that mark go through TakeMark first, which can
 * refuse. The embedded settings child sends messages that OnWindowMessage turns into open, save,
 * save as and delete. m_bModified drives the caption and the save question, while m_bFilling mutes
 * the handlers whenever code rather than the user changes the widgets.
 */
#include "modules/rating/VASSelectDlg.h"

#include "app_core/KivexApp.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/RatingRules.h"
#include "modules/SettingsChild.h"
#include "modules/SettingsNames.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/ProfileResource.h"
#include "res/SubjectResource.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>
#include <filesystem>
#include <string_view>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

namespace
{
constexpr const char* kModifiedQuestion = "This VAS has been modified. Save?";

bool ChooseWithDialog(COLORREF& color)
{
    const QColor chosen = QColorDialog::getColor(platform::ToQColor(color));
    // A cancelled colour dialog returns an invalid colour; the caller's value is then left
    // untouched.
    if (!chosen.isValid())
        return false;
    color = platform::FromQColor(chosen);
    return true;
}

std::string PromptForName()
{
    CStimSettingsNameDlg dialog("VAS Name", "Enter a name to identify the current VAS settings", kRatingScaleName);
    return dialog.exec() == QDialog::Accepted ? dialog.GetName() : std::string();
}
} // namespace

// The order matters: the child needs the registered handle to send its messages to,
// PlaceSettingsChild looks up the row that MakeControls names, and OnOpen reads the name selected
// in the child. Nothing is modified yet, so this first OnOpen asks no save question.
CVASSelectDlg::CVASSelectDlg(const std::string& name, QWidget* parent)
    : QDialog(parent), m_strName(CVASBase::FindScaleName(name)), m_chooseColor(ChooseWithDialog),
      m_namePrompt(PromptForName)
{
    setObjectName(platform::ControlName(IDD_VAS_SELECT));
    m_hWnd = platform::RegisterWindow(this);
    MakeControls();
    m_pChild = new CSettingsChild(2, this, m_hWnd);
    m_pChild->SetInitialName(m_strName);
    m_pChild->OnInitDialog();
    PlaceSettingsChild();
    OnOpen();
}

CVASSelectDlg::~CVASSelectDlg() { platform::UnregisterWindow(m_hWnd); }

void CVASSelectDlg::MakeControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    m_pList = WithId(new QListWidget(this), IDC_VAS_MARKS);
    m_pList->installEventFilter(this);
    body->addWidget(m_pList);
    auto* fields = new QFormLayout;
    m_pLabel = WithId(new QLineEdit(this), IDC_VAS_LABEL);
    // Each label is one line of the scale's file.
    platform::RefuseControlCharacters(m_pLabel);
    fields->addRow("Label to Display Next to VAS", m_pLabel);
    m_pRating = WithId(new QLineEdit(this), IDC_VAS_RATING);
    // The validator lets unfinished text, such as an empty field, stand while the user types. That
    // is why hasAcceptableInput is checked before a rating is taken.
    m_pRating->setValidator(new QDoubleValidator(0.0, 100.0, 6, m_pRating));
    fields->addRow("Rating (0-100)", m_pRating);
    auto* side = WithId(new QGroupBox("Label Position", this), IDC_VAS_SIDE_GROUP);
    auto* sideLayout = new QHBoxLayout(side);
    m_pRight = WithId(new QRadioButton("Right", side), IDC_VAS_RIGHT);
    m_pLeft = WithId(new QRadioButton("Left", side), IDC_VAS_LEFT);
    sideLayout->addWidget(m_pRight);
    sideLayout->addWidget(m_pLeft);
    fields->addRow(side);
    const std::pair<int, const char*> colors[] = {{IDC_VAS_THERMOMETER_COLOR, "Thermometer Color"},
                                                  {IDC_VAS_BACKGROUND_COLOR, "Background Color"},
                                                  {IDC_VAS_TEXT_COLOR, "Text Color"}};
    for (int i = 0; i < 3; ++i)
    {
        // The index order of thermometer, background, text is relied on by ShowMarkFields and
        // TakeColors. OnColorButton also derives the index by subtracting the thermometer id, so
        // the three ids must stay consecutive in this order.
        m_pColorButtons[i] = WithId(new CCWButton(this), colors[i].first);
        m_pColorButtons[i]->SetMode(CCWButton::Mode::Command);
        fields->addRow(colors[i].second, m_pColorButtons[i]);
        connect(m_pColorButtons[i], &CCWButton::Click, this, [this, id = colors[i].first] { OnColorButton(id); });
    }
    body->addLayout(fields);
    layout->addLayout(body);

    auto* marks = new QHBoxLayout;
    const std::tuple<int, const char*, std::function<void()>> commands[] = {
        {IDC_VAS_ADD_MARK, "Add", [this] { OnAddMark(); }},
        {IDC_VAS_DELETE_MARK, "Delete", [this] { OnDeleteMark(); }},
        {IDC_VAS_SORT, "Sort by Rating", [this] { OnSortByRating(); }},
        {IDC_VAS_PREVIEW, "Preview", [this] { OnPreview(); }}};
    for (const auto& [id, text, action] : commands)
    {
        auto* button = WithId(new QPushButton(text, this), id);
        connect(button, &QPushButton::clicked, this, action);
        marks->addWidget(button);
    }
    layout->addLayout(marks);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    WithId(buttons->button(QDialogButtonBox::Ok), IDOK);
    m_pCancel = WithId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CVASSelectDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CVASSelectDlg::reject);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName("settingsRow");
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnMarkSelChange(); });
    // textEdited fires for typing but not for setText, whereas currentRowChanged also fires when
    // code moves the row, so handlers still check m_bFilling.
    connect(m_pLabel, &QLineEdit::textEdited, this, [this] { OnLabelChange(); });
    connect(m_pRating, &QLineEdit::textEdited, this, [this] { OnMarkFieldChange(); });
    for (QRadioButton* radio : {m_pRight, m_pLeft})
        connect(radio, &QRadioButton::clicked, this, [this] { OnMarkFieldChange(); });
}

void CVASSelectDlg::PlaceSettingsChild()
{
    // Beside the Cancel button, 10 pixels to its right.
    auto* row = findChild<QHBoxLayout*>("settingsRow");
    row->addSpacing(10);
    row->addWidget(m_pChild);
    m_pChild->show();
}

void CVASSelectDlg::UpdateTitle() { setWindowTitle(ToQString(vas_editor::Caption(m_strName, m_bModified))); }

void CVASSelectDlg::SetModified()
{
    m_bModified = true;
    UpdateTitle();
}

void CVASSelectDlg::ClearModified()
{
    m_bModified = false;
    UpdateTitle();
}

void CVASSelectDlg::FillMarkList()
{
    // Clearing and refilling the list moves its current row. Without the flag, OnMarkSelChange
    // would write the old field contents into whichever mark m_nSelection now points at. The flag
    // is a plain bool, not a counter, so filling sections must not be nested.
    m_bFilling = true;
    m_pList->clear();
    for (const CVASItem& mark : m_marks)
        m_pList->addItem(ToQString(mark.label));
    m_nSelection = m_marks.empty() ? -1 : 0;
    m_pList->setCurrentRow(m_nSelection);
    m_bFilling = false;
}

void CVASSelectDlg::ShowMarkFields()
{
    m_bFilling = true;
    const bool any = m_nSelection >= 0;
    const CVASItem mark = any ? m_marks[m_nSelection] : CVASItem("", 0.0, -1);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pRight, m_pLeft, m_pRating, m_pLabel})
        w->setEnabled(any);
    m_pLabel->setText(ToQString(mark.label));
    m_pRating->setText(ShownRating(mark.rating));
    // An auto-exclusive radio button cannot be unchecked by code while it is the checked one of
    // its group. Exclusivity is lifted so that both can be cleared when there is no mark, then
    // restored.
    m_pRight->setAutoExclusive(false);
    m_pLeft->setAutoExclusive(false);
    m_pRight->setChecked(any && mark.side == 0);
    m_pLeft->setChecked(any && mark.side != 0);
    m_pRight->setAutoExclusive(true);
    m_pLeft->setAutoExclusive(true);
    const COLORREF colors[] = {m_colors.thermometer, m_colors.background, m_colors.text};
    for (int i = 0; i < 3; ++i)
        m_pColorButtons[i]->SetOffColor(colors[i]);
    UpdateTitle();
    m_bFilling = false;
}

QString CVASSelectDlg::ShownRating(double rating) const
{
    // The fewest decimals that give the same single-precision number back.
    char text[64];
    // Converting as float finds the short form: a stored 33.299999 that is the float nearest 33.3
    // gives "33.3", with the point at index 2 and size 4, so 4 - 2 - 1 = 1 decimal. A rating of 50
    // gives "50", no point and 0 decimals. The digits are then written again in the validator's
    // locale, so that the field can be parsed back.
    const auto r = std::to_chars(text, text + sizeof text, static_cast<float>(rating), std::chars_format::fixed);
    const std::string_view shortest(text, r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - text) : 0);
    const std::size_t point = shortest.find('.');
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(shortest.size() - point - 1);
    return m_pRating->validator()->locale().toString(rating, 'f', decimals);
}

// Indexes m_marks without a check, so the caller must ensure that m_nSelection is valid, as
// CommitMark does. The side is 1 for left, 0 for right and -1 when neither button is checked.
CVASItem CVASSelectDlg::EditedMark() const
{
    const int side = m_pLeft->isChecked() ? 1 : m_pRight->isChecked() ? 0 : -1;
    const CVASItem& selected = m_marks[m_nSelection];
    // The field shows the stored rating rounded: unless it was edited, the stored one stays.
    const QString text = m_pRating->text();
    double rating = selected.rating;
    if (text != ShownRating(selected.rating) && m_pRating->hasAcceptableInput())
        rating = m_pRating->validator()->locale().toDouble(text);
    return CVASItem(FromQString(m_pLabel->text()), rating, side);
}

void CVASSelectDlg::CommitMark()
{
    if (m_bFilling || m_nSelection < 0 || m_nSelection >= static_cast<int>(m_marks.size()))
        return;
    const CVASItem edited = EditedMark();
    // An unchanged mark must not set the modified flag, since this also runs when the list merely
    // gains the focus.
    if (edited == m_marks[m_nSelection])
        return;
    m_marks[m_nSelection] = edited;
    SetModified();
}

bool CVASSelectDlg::TakeMark()
{
    CommitMark();
    // Text that still equals the shown rating passes even if the validator refuses it: a stored
    // 0.1234567 shows seven decimals where the validator allows six, and the user must not be
    // blocked by a value they never typed. When the rating is refused, label and side have already
    // been committed.
    if (m_nSelection < 0 || m_nSelection >= static_cast<int>(m_marks.size()) || m_pRating->hasAcceptableInput() ||
        m_pRating->text() == ShownRating(m_marks[m_nSelection].rating))
        return true;
    KivexMessageBox("The rating must be a number from 0 to 100.", MB_OK | MB_ICONEXCLAMATION);
    m_pRating->setFocus();
    m_pRating->selectAll();
    return false;
}

void CVASSelectDlg::TakeColors()
{
    // OnColorButton changes just the button, so saving and previewing call this before they use
    // m_colors.
    m_colors.thermometer = m_pColorButtons[0]->GetOffColor();
    m_colors.background = m_pColorButtons[1]->GetOffColor();
    m_colors.text = m_pColorButtons[2]->GetOffColor();
}

bool CVASSelectDlg::SaveIfModified()
{
    // A successful OnSave clears the flag and ends the loop. A failed save or a cancelled name
    // prompt leaves it set, so the question comes again until the user saves, answers No or
    // cancels. No leaves the flag set; the caller goes on and drops the changes.
    while (m_bModified)
    {
        const int answer = KivexMessageBox(kModifiedQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDNO)
            break;
        OnSave();
    }
    return true;
}

int CVASSelectDlg::OnOpen()
{
    // Returns 2 when the user cancels, with the current scale left as it was, and 1 once the
    // editor has been refilled.
    if (!SaveIfModified())
        return 2;
    m_strName = m_pChild ? m_pChild->GetSelectedName() : std::string();
    // An empty name is a new, untitled scale, so failing to load it is no error and shows no
    // message.
    if (!CVASBase::LoadVASFile(m_strName, m_marks, m_colors) && !m_strName.empty())
    {
        // A file that is there but cannot be read (too large, no permission) is never saved over unasked: the
        // scale opens untitled, and saving it under that name asks first.
        KivexMessageBox(platform::FormatC("Unable to read the VAS file %s: it opens as an untitled scale.",
                                          platform::PathToText(CVASBase::GetVASPath(m_strName).string()).c_str()),
                        MB_OK | MB_ICONEXCLAMATION);
        m_strName.clear();
    }
    FillMarkList();
    ClearModified();
    ShowMarkFields();
    return 1;
}

int CVASSelectDlg::OnSave()
{
    if (!TakeMark())
        return 0;
    TakeColors();
    // An untitled scale is saved under a name the user gives, never as a bare ".vas".
    if (m_strName.empty())
    {
        const std::string name = m_namePrompt ? m_namePrompt() : std::string();
        // OnSaveAs calls back into OnSave, but with m_strName set to a non-empty name, so this
        // branch is not entered a second time.
        return name.empty() ? 0 : OnSaveAs(name);
    }
    std::error_code error;
    const std::filesystem::path path = CVASBase::GetVASPath(m_strName);
    // The error is not examined here: whether the scale was stored is decided by SaveVASFile
    // below.
    std::filesystem::create_directories(path.parent_path(), error);
    std::string refusal;
    if (!CVASBase::SaveVASFile(path.filename().string(), m_marks, m_colors, &refusal))
    {
        KivexMessageBox(platform::FormatC("Unable to save VAS file: %s", m_strName.c_str()) +
                            (refusal.empty() ? std::string() : " (" + refusal + ")"),
                        MB_OK);
        return 0;
    }
    ClearModified();
    ShowMarkFields();
    return 1;
}

int CVASSelectDlg::OnSaveAs(const std::string& typedName)
{
    // Cleaned as every other scale name, so that the file asked about, the file written and the file the module
    // reads are one.
    const std::string newName = RemoveSettingsExtension(typedName);
    if (newName.empty())
    {
        if (!typedName.empty())
            KivexMessageBox("\"" + typedName +
                                "\" is only an extension: a scale's name is what comes before its "
                                "\".vas\". Nothing was saved.",
                            MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    std::error_code error;
    // The question also comes when the typed name is the scale's own current one, because the test
    // is just whether the file exists.
    if (std::filesystem::exists(CVASBase::GetVASPath(newName), error) &&
        KivexMessageBox("This name is already in use. Do you wish to overwrite it?", MB_YESNO | MB_ICONQUESTION) ==
            IDNO)
        return 0;
    // OnSave writes to whatever m_strName holds, so the new name is put in first and the previous
    // one is brought back if the save fails, which keeps the caption on the scale's real name.
    const std::string previous = m_strName;
    m_strName = newName;
    if (!OnSave())
    {
        m_strName = previous;
        UpdateTitle();
    }
    if (m_pChild)
        m_pChild->FillList(m_strName);
    return 1;
}

int CVASSelectDlg::OnDelete()
{
    // Deletes the scale selected in the child, which need not be the one open in the editor.
    const std::string name = m_pChild ? m_pChild->GetSelectedName() : std::string();
    if (name.empty())
        return 1;
    if (KivexMessageBox(platform::FormatC("Are you sure you want to delete the VAS:\n %s?", name.c_str()),
                        MB_YESNO | MB_ICONQUESTION) == IDNO)
        return 1;
    std::error_code error;
    std::filesystem::remove(CVASBase::GetVASPath(name), error);
    // The scale stays in the editor, so it can be saved again.
    m_pChild->FillList(std::string());
    return 1;
}

void CVASSelectDlg::OnMarkSelChange()
{
    if (m_bFilling)
        return;
    // The list has already moved to the new row, but m_nSelection still names the mark being left,
    // so TakeMark stores the fields in the right mark. It must run before m_nSelection is updated.
    if (!TakeMark())
    {
        // The list stays on the mark whose rating was refused.
        m_bFilling = true;
        m_pList->setCurrentRow(m_nSelection);
        m_bFilling = false;
        return;
    }
    m_nSelection = m_pList->currentRow();
    ShowMarkFields();
}

void CVASSelectDlg::OnLabelChange()
{
    if (m_bFilling)
        return;
    if (m_nSelection < 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // The scale's file holds Western European text: a label it would change is refused, not saved with question
    // marks. The list still shows the mark's label as it was.
    bool representable = true;
    FromQString(m_pLabel->text(), &representable);
    if (!representable)
    {
        m_bFilling = true;
        // The row's text is the last label that was accepted, because each accepted edit is copied
        // to the list below; it therefore serves as the undo value.
        m_pLabel->setText(m_pList->item(m_nSelection)->text());
        m_bFilling = false;
        KivexMessageBox("A label can hold only characters of Western European languages (Windows-1252).",
                        MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_bFilling = true;
    m_pList->item(m_nSelection)->setText(m_pLabel->text());
    m_pList->setCurrentRow(m_nSelection);
    m_bFilling = false;
    CommitMark();
    SetModified();
}

void CVASSelectDlg::OnMarkFieldChange()
{
    if (m_bFilling)
        return;
    // Set before the commit because CommitMark leaves the flag alone when the mark is unchanged,
    // as with a half-typed rating that cannot be taken yet. The edit still counts as unsaved.
    SetModified();
    CommitMark();
}

void CVASSelectDlg::OnAddMark()
{
    if (!TakeMark())
        return;
    // The mark and its list row are both appended at the end, so that row and index keep matching.
    // m_nSelection is moved under m_bFilling, and the fields are then loaded explicitly, because
    // OnMarkSelChange is muted.
    m_marks.emplace_back("", 0.0, 0);
    m_bFilling = true;
    m_pList->addItem(QString());
    m_nSelection = static_cast<int>(m_marks.size()) - 1;
    m_pList->setCurrentRow(m_nSelection);
    m_bFilling = false;
    ShowMarkFields();
    m_pLabel->setFocus();
    SetModified();
}

void CVASSelectDlg::OnDeleteMark()
{
    if (m_nSelection < 0)
        return;
    // The fields are not committed first, as they belong to the mark being removed. The index is
    // saved because FillMarkList resets the selection to the first row, or to -1 when the list is
    // empty; the proper row is chosen afterwards.
    const int deleted = m_nSelection;
    m_marks.erase(m_marks.begin() + deleted);
    FillMarkList();
    m_nSelection = vas_editor::SelectionAfterDelete(deleted, static_cast<int>(m_marks.size()));
    m_bFilling = true;
    m_pList->setCurrentRow(m_nSelection);
    m_bFilling = false;
    ShowMarkFields();
    SetModified();
}

void CVASSelectDlg::OnSortByRating()
{
    // The typed rating must be in its mark before the marks are ordered by it. Refilling the list
    // then selects the first mark, whichever mark was selected before.
    if (!TakeMark())
        return;
    if (m_marks.size() < 2)
        return;
    vas_editor::SortByRating(m_marks);
    FillMarkList();
    ShowMarkFields();
    m_pList->setFocus();
}

void CVASSelectDlg::OnColorButton(int id)
{
    const int index = id - IDC_VAS_THERMOMETER_COLOR;
    if (index < 0 || index > 2)
        return;
    COLORREF color = m_pColorButtons[index]->GetOffColor();
    if (!m_chooseColor || !m_chooseColor(color))
        return;
    m_pColorButtons[index]->SetOffColor(color);
    SetModified();
}

void CVASSelectDlg::OnPreview()
{
    if (!TakeMark())
        return;
    TakeColors();
    // The preview works on the marks and colours as edited, so nothing has to be saved first.
    CButtonSampleDlg module;
    module.Preview(m_marks, m_colors);
}

void CVASSelectDlg::accept()
{
    // TakeMark comes first, so that a refused rating keeps the dialog open before any save
    // question. Answering No to that question still closes the dialog as accepted.
    if (TakeMark() && SaveIfModified())
        QDialog::accept();
}

void CVASSelectDlg::reject()
{
    // Escape and the window's close button arrive here too, as QDialog routes both to reject, so
    // they cannot skip the save question.
    if (TakeMark() && SaveIfModified())
        QDialog::reject();
}

LRESULT CVASSelectDlg::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    switch (message)
    {
    case WM_SETTINGS_SAVE_AS: return OnSaveAs(m_pChild->GetNewName());
    case WM_SETTINGS_OPEN: return OnOpen();
    case WM_SETTINGS_DELETE: return OnDelete();
    case WM_SETTINGS_SAVE: return OnSave();
    default: return 0;
    }
}

bool CVASSelectDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Catches edits when the user goes from a field back to the list. The event is passed on, so
    // the list still handles its focus normally.
    if (watched == m_pList && event->type() == QEvent::FocusIn)
        CommitMark();
    return QDialog::eventFilter(watched, event);
}

bool EditRatingScale(std::string& name, QWidget* parent)
{
    CVASSelectDlg dialog(name, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The caller's name is written on acceptance alone; after a cancel it keeps its old value,
    // even if scales were saved or opened meanwhile.
    name = dialog.GetName();
    return true;
}
