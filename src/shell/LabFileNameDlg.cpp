/*
 * Builds a row of lists and a fiber box, and turns what they show into a lab file name with its
 * full path. Every change of a control ends in OnFieldChanged, which refills m_name, looks for the
 * file on disk and recolours the fields. The constructor makes the controls before it loads the
 * settings, because loading selects entries in them. ProposeFreeRun relies on the same path: it
 * changes the run list and reads the m_bExists that the change has just refreshed.
 */
#include "shell/LabFileNameDlg.h"

#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "app_core/KivexApp.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <filesystem>

namespace
{
constexpr const char* kLabFileSection = "KVX";

QStringList Letters()
{
    QStringList list;
    for (char c = 'A'; c <= 'Z'; ++c)
        list << QString(QChar(c));
    return list;
}

QStringList Numbers(int count, const char* format)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::fromStdString(platform::FormatC(format, i));
    return list;
}
} // namespace

// The order of these six entries is also the column order: MakeControls pairs them by index with
// its labels and items, and OnFieldChanged and ProposeFreeRun address them by number.
CLabFileNameDlg::CLabFileNameDlg(QWidget* parent)
    : QDialog(parent), m_lists{{{IDC_NEW_LETTER, "IDC_NEW_LETTER", nullptr},
                                {IDC_SERIES_LETTER, "IDC_SERIES_LETTER", nullptr},
                                {IDC_SERIES_NUMBER, "IDC_SERIES_NUMBER", nullptr},
                                {IDC_EXP_LETTER, "IDC_EXP_LETTER", nullptr},
                                {IDC_RUN_NUMBER, "IDC_RUN_NUMBER", nullptr},
                                {IDC_EDIT_NUMBER, "IDC_EDIT_NUMBER", nullptr}}}
{
    setWindowTitle("Lab File Naming");
    setObjectName("336");
    MakeControls();
    LoadSettings();
}

// The choices are kept whether the dialog ended with OK or Cancel.
CLabFileNameDlg::~CLabFileNameDlg() { SaveSettings(); }

void CLabFileNameDlg::MakeControls()
{
    const char* labels[] = {"Series Letters", "", "Series\nNum", "Exp\nType", "Run\nNum", "Edit\nNum"};
    const QStringList items[] = {Letters(),        Letters(), Numbers(100, "%02d"), Letters(), Numbers(100, "%02d"),
                                 Numbers(10, "%d")};
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < m_lists.size(); ++i)
    {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(m_lists[i].id));
        combo->addItems(items[i]);
        grid->addWidget(new QLabel(labels[i], this), 0, static_cast<int>(i), Qt::AlignHCenter | Qt::AlignBottom);
        grid->addWidget(combo, 1, static_cast<int>(i));
        // Connected after the items are added, so that filling a list does not call the handler.
        connect(combo, &QComboBox::currentIndexChanged, this, &CLabFileNameDlg::OnFieldChanged);
        m_lists[i].combo = combo;
    }
    m_pFiber = new QLineEdit(this);
    m_pFiber->setObjectName(QString::number(IDC_FIBER));
    m_pFiber->setMaxLength(3);
    grid->addWidget(new QLabel("Fiber", this), 0, 6, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(m_pFiber, 1, 6);
    connect(m_pFiber, &QLineEdit::textChanged, this, &CLabFileNameDlg::OnFieldChanged);

    m_pFullPath = new QLabel("Static", this);
    m_pFullPath->setObjectName(QString::number(IDC_FULL_PATH));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_pFullPath);
    layout->addWidget(buttons);
}

void CLabFileNameDlg::LoadSettings()
{
    CKivexApp& app = KivexApp();
    for (ListField& field : m_lists)
    {
        const int index = app.GetSettingInt(kLabFileSection, field.key, 0);
        // A stored index outside the list leaves nothing selected; the empty text then makes the
        // name use that field's default, such as A or 00.
        if (index < 0 || index >= field.combo->count())
        {
            KVX_INTERNAL_ERROR();
            field.combo->setCurrentIndex(-1);
        }
        else
            field.combo->setCurrentIndex(index);
    }
    // Setting the fiber text counts as a change, so the name and the path line follow the controls at once.
    const QString fiber = platform::ToQString(app.GetSettingString(kLabFileSection, "IDC_FIBER", ""));
    m_pFiber->setText(fiber);
    // Needed when the stored choices equal what the new controls already show, such as index 0 and
    // an empty fiber: then no control signals a change.
    OnFieldChanged();
}

void CLabFileNameDlg::SaveSettings()
{
    CKivexApp& app = KivexApp();
    // The position in the list is stored, not its text, so reordering a list's items would change
    // what saved settings mean.
    for (const ListField& field : m_lists)
        app.WriteSettingInt(kLabFileSection, field.key, field.combo->currentIndex());
    app.WriteSettingString(kLabFileSection, "IDC_FIBER", platform::FromQString(m_pFiber->text()));
}

void CLabFileNameDlg::ProposeFreeRun()
{
    QComboBox* run = m_lists[4].combo;
    const int chosen = run->currentIndex();
    // Each selection runs OnFieldChanged before it returns, which renews m_bExists for the loop
    // test. With run 02 chosen, 03 taken and 04 free, the loop stops with 04 selected.
    for (int index = chosen + 1; m_bExists && index < run->count(); ++index)
        run->setCurrentIndex(index);
    // Still true only when no later number was free, so the first choice comes back.
    if (m_bExists)
        run->setCurrentIndex(chosen);
}

void CLabFileNameDlg::OnFieldChanged()
{
    if (!m_pFiber || !m_pFullPath)
        return; // still building the controls
    auto text = [](QComboBox* combo) { return platform::FromQString(combo->currentText()); };
    m_name.SetNewLetter(text(m_lists[0].combo));
    m_name.SetSeriesLetter(text(m_lists[1].combo));
    m_name.SetSeriesNumber(text(m_lists[2].combo));
    m_name.SetExpLetter(text(m_lists[3].combo));
    m_name.SetRunNumber(text(m_lists[4].combo));
    m_name.SetEditNumber(text(m_lists[5].combo));
    m_name.SetFiber(platform::FromQPath(m_pFiber->text()));
    std::error_code ec;
    // The error code form does not throw; a path that cannot be examined counts as not existing.
    m_bExists = std::filesystem::exists(m_name.GetFullPath(), ec);
    const QString style = m_bExists ? "background-color: yellow;" : QString();
    for (const ListField& field : m_lists)
        field.combo->setStyleSheet(style);
    m_pFiber->setStyleSheet(style);
    m_pFullPath->setText(platform::ToQPath(m_name.GetFullPath()));
}
