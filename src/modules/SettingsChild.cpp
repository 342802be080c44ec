/*
 * Fills the list of settings names and turns the user's choices into messages for the window given
 * as notify, whose answer can undo a selection. The constructor only builds and connects the
 * controls; SetInitialName and then OnInitDialog must follow before the list shows anything.
 * FillList and OnSelectionChanged share m_bFilling, which silences the handler during a refill,
 * and m_nRemembered, the entry to go back to. Save As first runs the name dialog, which closes
 * with OK only when NameRefusal finds nothing against the name.
 */
#include "modules/SettingsChild.h"

#include "app_core/KivexApp.h"
#include "modules/SettingsNames.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/ProfileResource.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

CSettingsChild::CSettingsChild(int mode, QWidget* parent, HWND notify, std::string typeName)
    : QDialog(parent, Qt::Widget), m_nMode(mode), m_hNotify(notify), m_strTypeName(std::move(typeName)),
      m_list(WithId(new QComboBox(this), IDC_SETTINGS_LIST)),
      m_save(WithId(new QPushButton("Save", this), IDC_SETTINGS_SAVE)),
      m_saveAs(WithId(new QPushButton("Save As...", this), IDC_SETTINGS_SAVE_AS)),
      m_delete(WithId(new QPushButton("Delete", this), IDC_SETTINGS_DELETE))
{
    setObjectName(platform::ControlName(IDD_SETTINGS_CHILD));
    // A dialog class always makes itself a window; this one lives inside its parent's layout.
    setWindowFlags(Qt::Widget);
    if (mode != 1 && mode != 2)
        KVX_INTERNAL_ERROR();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : {static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_saveAs),
                       static_cast<QWidget*>(m_delete)})
        layout->addWidget(w);
    connect(m_list, &QComboBox::currentIndexChanged, this, &CSettingsChild::OnSelectionChanged);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // With no entry selected there is no name to act on, so no message goes out.
        if (!GetSelectedName().empty())
            Notify(WM_SETTINGS_SAVE);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (!GetSelectedName().empty())
            Notify(WM_SETTINGS_DELETE);
    });
    connect(m_saveAs, &QPushButton::clicked, this, &CSettingsChild::OnSaveAs);
}

void CSettingsChild::OnInitDialog()
{
    FillList(m_strInitialName);
    UpdateButtons();
}

void CSettingsChild::FillList(const std::string& name)
{
    // Read before the list is cleared, because clearing drops the selection.
    const std::string wanted = name.empty() ? GetSelectedName() : name;
    // Clearing, adding and selecting all make the combo box signal index changes. The flag keeps
    // OnSelectionChanged from sending an open message for them.
    m_bFilling = true;
    m_list->clear();
    if (m_nMode == 1 || m_nMode == 2)
        for (const std::string& entry : ListSettingsNames(m_nMode, GetSettingsFolder(m_nMode, m_strTypeName)))
            m_list->addItem(ToQString(entry));
    else
        KVX_INTERNAL_ERROR();
    // "pain" and "Pain" are two files: the name's own spelling first, another case only when it is not listed.
    int found = m_list->findText(ToQString(wanted), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0)
        found = m_list->findText(ToQString(wanted), Qt::MatchFixedString);
    // Qt selects the first entry added to an empty list by itself. Setting -1 for a name not found
    // removes that selection, so that no settings appear chosen.
    m_list->setCurrentIndex(found);
    if (found >= 0)
        m_nRemembered = found;
    m_bFilling = false;
    // The handler returned early during the refill, so the buttons have not followed the selection
    // yet.
    UpdateButtons();
}

std::string CSettingsChild::GetSelectedName() const
{
    return m_list->currentIndex() >= 0 ? FromQString(m_list->currentText()) : std::string();
}

void CSettingsChild::UpdateButtons()
{
    const bool selected = m_list->currentIndex() >= 0;
    m_save->setEnabled(selected);
    m_delete->setEnabled(selected);
    m_saveAs->setEnabled(true);
}

LRESULT CSettingsChild::Notify(UINT message) { return platform::SendMessage(m_hNotify, message, 0, 0); }

void CSettingsChild::OnSelectionChanged(int index)
{
    if (m_bFilling || GetSelectedName().empty())
        return;
    // The answer 2 rejects the choice. After a move from entry 1 to entry 3, it puts the list back
    // on 1; with another answer, 3 becomes the remembered entry.
    if (Notify(WM_SETTINGS_OPEN) == 2)
    {
        // Without the blocker, going back would count as a new choice and send the open message
        // again.
        const QSignalBlocker block(m_list);
        m_list->setCurrentIndex(m_nRemembered);
    }
    else
        m_nRemembered = index;
    UpdateButtons();
}

void CSettingsChild::OnSaveAs()
{
    QString caption;
    QString prompt;
    if (m_nMode == 1)
    {
        caption = "Stimulator Settings Name";
        prompt = "Enter a name to identify the current settings for this stimulator";
    }
    else if (m_nMode == 2)
    {
        caption = "VAS Name";
        prompt = "Enter a name to identify the current VAS settings";
    }
    else
        KVX_INTERNAL_ERROR();
    // Only mode 2 takes the stricter rule, since a rating scale's name must fit into profiles as
    // well as name a file.
    CStimSettingsNameDlg dialog(caption, prompt, m_nMode == 2 ? kRatingScaleName : kStimulatorSettingsName);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stored before the message is sent, so that GetNewName already returns it while the message
    // is handled.
    m_strNewName = dialog.GetName();
    Notify(WM_SETTINGS_SAVE_AS);
}

CStimSettingsNameDlg::CStimSettingsNameDlg(const QString& caption, const QString& prompt, NameRule rule,
                                           QWidget* parent)
    : QDialog(parent), m_edit(WithId(new QLineEdit(this), IDC_SETTINGS_NAME_EDIT)), m_rule(rule)
{
    setObjectName(platform::ControlName(IDD_SETTINGS_NAME));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WithId(new QLabel(prompt, this), IDC_SETTINGS_NAME_PROMPT));
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK leads to the accept override, so the name is checked before the dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &CStimSettingsNameDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CStimSettingsNameDlg::reject);
    layout->addWidget(buttons);
    m_edit->setFocus();
}

void CStimSettingsNameDlg::accept()
{
    bool lossless = true;
    // Records whether the conversion lost characters; the converted text alone could not tell a
    // replaced character from a typed question mark.
    const std::string name = FromQString(m_edit->text(), &lossless);
    if (const std::string refusal = NameRefusal(name, lossless, m_rule, "The settings name"); !refusal.empty())
    {
        KivexMessageBox(refusal, MB_OK);
        // Leaving without QDialog::accept keeps the dialog open with the typed text, ready to be
        // corrected.
        return;
    }
    // Set only after the checks and before the base call, which ends exec with Accepted.
    m_strName = TrimSettingsName(name);
    QDialog::accept();
}
