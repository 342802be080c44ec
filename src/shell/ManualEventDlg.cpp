/*
 * Builds a modeless window that turns typed text into a CTextElement and adds it to the "Manual
 * Events" stream. The constructor gets the stream's shortcut, creates the controls and then fills
 * them from the settings, so loading relies on the controls being there. The trigger choice
 * governs the time options: UpdateEnabling greys them out, and OnStoreText applies the same rule
 * when it picks the time. Settings are read once at construction and written only through
 * SaveSettings, which the window's owner calls.
 */
#include "shell/ManualEventDlg.h"

#include "app_core/AppInterfaces.h"
#include "app_core/KivexApp.h"
#include "devices/SoftTriggerCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/TextElement.h"
#include "shell/StorageShortcuts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
constexpr const char* kManualSection = "Manual";
} // namespace

CManualEventDlg::CManualEventDlg(QWidget* parent, std::function<void(CManualEventDlg*)> closed)
    : QDialog(parent), m_closed(std::move(closed))
{
    setWindowTitle("Enter a Manual Event");
    setObjectName("212");
    setModal(false);
    m_pShortcut = StorageShortcuts().GetStorageShortcut("\\", "Manual Events", kTextKind, "Manual Events");
    MakeControls();
    LoadSettings();
}

void CManualEventDlg::MakeControls()
{
    m_pText = new QComboBox(this);
    m_pText->setObjectName(QString::number(IDC_TEXT));
    m_pText->setEditable(true);
    m_pText->setInsertPolicy(QComboBox::NoInsert);
    // The event is stored as typed: an inline completion from the history would store another text.
    m_pText->setCompleter(nullptr);
    // The window only fires its line; it does not listen to it.
    m_pTrigger = new CSoftTriggerCtrl(this);
    m_pTrigger->setObjectName(QString::number(IDC_TRIGGER));
    m_pTrigger->DisableAutoUnsubscribe();
    m_pTrigger->FillList();
    // Connected after FillList, so a change signalled during filling cannot reach UpdateEnabling
    // while the radio buttons and time field it uses are still null.
    connect(m_pTrigger, &CSoftTriggerCtrl::triggerChanged, this, &CManualEventDlg::UpdateEnabling);

    auto* group = new QGroupBox("Time stamp for this event", this);
    m_pAutomatic = new QRadioButton("Automatic", group);
    m_pAutomatic->setObjectName(QString::number(IDC_AUTOMATIC));
    m_pAutomatic->setChecked(true);
    m_pChooseTime = new QRadioButton("Choose Time", group);
    m_pChooseTime->setObjectName(QString::number(IDC_CHOOSE_TIME));
    // The clicked signal comes from the user, not from setChecked, so OnChooseTime can check the
    // button without calling itself again. Clicking the button when it is already checked
    // refreshes the time.
    connect(m_pChooseTime, &QRadioButton::clicked, this, &CManualEventDlg::OnChooseTime);
    m_pTime = new QDoubleSpinBox(group);
    m_pTime->setObjectName(QString::number(IDC_TIME));
    // Without a range of its own the spin box would clamp times to Qt's default maximum of 99.99.
    m_pTime->setRange(-1e9, 1e9);
    m_pTime->setDecimals(3);
    auto* store = new QPushButton("Store Text", this);
    store->setObjectName(QString::number(IDC_STORE_TEXT));
    store->setDefault(true);
    connect(store, &QPushButton::clicked, this, &CManualEventDlg::OnStoreText);

    auto* grid = new QGridLayout(group);
    grid->addWidget(m_pAutomatic, 0, 0);
    grid->addWidget(m_pChooseTime, 1, 0);
    grid->addWidget(m_pTime, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Text to Store in the \"Manual Events\" Stream", this));
    layout->addWidget(m_pText);
    layout->addWidget(new QLabel("Send a trigger signal (optional)", this));
    layout->addWidget(m_pTrigger);
    auto* row = new QHBoxLayout;
    row->addWidget(group);
    row->addWidget(store);
    layout->addLayout(row);
}

void CManualEventDlg::LoadSettings()
{
    CKivexApp& app = KivexApp();
    // The fallback of -1 fails the test below, so a window with no stored position is not moved.
    const int top = app.GetSettingInt(kManualSection, "Top", -1, CKivexApp::kDesktopCoordinate);
    const int left = app.GetSettingInt(kManualSection, "Left", -1, CKivexApp::kDesktopCoordinate);
    // A position left of or above the primary screen is not taken: the window opens centred then.
    if (top >= 0 && left >= 0)
        move(left, top);
    const int count = app.GetSettingCount(kManualSection, "NumItems", kMaxStoredItems);
    for (int i = 1; i <= count; ++i)
        m_pText->addItem(
            platform::ToQString(app.GetSettingString(kManualSection, platform::FormatC("Event%d", i), "")));
    // Set after the items are added, because adding the first item to an empty combo box makes it
    // current and puts its text in the edit field.
    m_pText->setEditText(platform::ToQString(app.GetSettingString(kManualSection, "CurrentText", "")));
    m_pTrigger->SelectTrigger(app.GetSettingInt(kManualSection, "TrigOut", -1));
    // Called directly, so the time options match the trigger even if the selection above signalled
    // no change.
    UpdateEnabling();
}

void CManualEventDlg::SaveSettings()
{
    CKivexApp& app = KivexApp();
    // The frame's corner is stored, not the client area's, because move() positions the frame;
    // otherwise the window would creep by the title bar's height at each reopening.
    app.WriteSettingInt(kManualSection, "Top", frameGeometry().top());
    app.WriteSettingInt(kManualSection, "Left", frameGeometry().left());
    // New texts are inserted at the top, so the limit drops the oldest: of 23 entries, the first
    // 20 go to Event1 to Event20.
    const int count = std::min(m_pText->count(), kMaxHistory);
    app.WriteSettingInt(kManualSection, "NumItems", count);
    for (int i = 0; i < count; ++i)
        app.WriteSettingString(kManualSection, platform::FormatC("Event%d", i + 1),
                               platform::FromQString(m_pText->itemText(i)));
    app.WriteSettingString(kManualSection, "CurrentText", platform::FromQString(m_pText->currentText()));
    app.WriteSettingInt(kManualSection, "TrigOut", m_pTrigger->GetSelectedTrigger());
}

void CManualEventDlg::UpdateEnabling()
{
    // A negative selection means that no trigger line is chosen.
    const bool noTrigger = m_pTrigger->GetSelectedTrigger() < 0;
    m_pAutomatic->setEnabled(noTrigger);
    m_pChooseTime->setEnabled(noTrigger);
    m_pTime->setEnabled(noTrigger);
}

void CManualEventDlg::OnChooseTime()
{
    // The field keeps three decimals, so an experiment time of 12.34567 becomes 12.346.
    m_pTime->setValue(KivexApp().GetExperimentTime());
    m_pChooseTime->setChecked(true);
}

void CManualEventDlg::OnStoreText()
{
    CKivexApp& app = KivexApp();
    const QString text = m_pText->currentText();
    // The document's texts are Western European: an event text it would change is refused, not stored with
    // question marks.
    bool representable = true;
    // An empty text is stored as the placeholder, which never enters the history.
    const std::string eventText =
        text.isEmpty() ? std::string("(no text given)") : platform::FromQString(text, &representable);
    if (!representable)
    {
        KivexMessageBox("The event was not stored: its text can hold only characters of Western European languages "
                        "(Windows-1252).",
                        MB_OK | MB_ICONEXCLAMATION);
        // Leaves before the history, the stream and the trigger are touched, so a refused text has
        // no partial effect.
        return;
    }
    // The match is by prefix and ignores case: with "Stimulus on" in the list, "stimulus" is not
    // added, but "Stimulus on 2" is.
    if (!text.isEmpty() && m_pText->findText(text, Qt::MatchStartsWith) < 0)
    {
        m_pText->insertItem(0, text);
        m_pText->setEditText(text);
    }
    const int line = m_pTrigger->GetSelectedTrigger();
    // The chosen time only counts while the time options can be used, that is while no trigger line is chosen.
    const bool chosenTime = line < 0 && m_pChooseTime->isChecked();
    const double time = chosenTime ? m_pTime->value() : app.GetExperimentTime();
    // Without a shortcut nothing is stored, but the trigger call below still runs.
    if (m_pShortcut)
        m_pShortcut->AddElement(std::make_unique<CTextElement>(time, eventText), 1);
    // Fired now: the event's own time does not move the firing.
    m_pTrigger->Fire(-1.0);
}

void CManualEventDlg::closeEvent(QCloseEvent* event)
{
    // Not QDialog's, which would hide the window through reject() without this close being told.
    QWidget::closeEvent(event);
    // Must stay the last step: the owner may delete this window inside the call, so no member may
    // be used afterwards.
    if (m_closed)
        m_closed(this);
}
