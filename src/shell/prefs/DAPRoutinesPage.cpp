/*
 * Builds a preferences page over a CDapRoutines and keeps its widgets in step with it. Adding and
 * deleting act on the routine list at once, after which the list widget is filled again from it;
 * only the digital expansion box waits for Store. The chosen type decides both the channels
 * offered and the option's caption.
 */
#include "shell/prefs/DAPRoutinesPage.h"

#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/DapRoutines.h"
#include "shell/prefs/PageControls.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace prefs_ui;

CDAPRoutinesPage::CDAPRoutinesPage(CDapRoutines& routines, QWidget* parent) : QWidget(parent), m_routines(routines)
{
    setObjectName(platform::ControlName(IDD_DAP_ROUTINES));
    auto* layout = new QVBoxLayout(this);
    m_pList = platform::WithId(new QListWidget(this), IDC_ITEM_LIST);
    layout->addWidget(m_pList, 1);
    auto* remove = platform::WithId(new QPushButton("Delete Selection", this), IDC_DELETE_SELECTION);
    layout->addWidget(remove, 0, Qt::AlignLeft);

    auto* group = new QGroupBox("Add New DAP Routine", this);
    auto* row = new QHBoxLayout(group);
    m_pType = MakeCombo(this, IDC_ROUTINE_TYPE);
    m_pChannel = MakeCombo(this, IDC_CHANNEL);
    m_pOption = MakeCheck(this, "Buffered", IDC_ROUTINE_OPTION);
    auto* add = platform::WithId(new QPushButton("Add New", this), IDC_ADD_NEW);
    for (QWidget* control : {static_cast<QWidget*>(m_pType), static_cast<QWidget*>(m_pChannel),
                             static_cast<QWidget*>(m_pOption), static_cast<QWidget*>(add)})
        row->addWidget(control);
    layout->addWidget(group);
    m_pDigitalExpansion = MakeCheck(this, "Use digital expansion", IDC_USE_DIG_EXPANSION);
    layout->addWidget(m_pDigitalExpansion);

    FillRoutineList();
    m_pDigitalExpansion->setChecked(m_routines.m_bUseDigitalExpansion);
    for (const auto& [text, type] : CDapRoutines::RoutineTypes())
        m_pType->addItem(platform::ToQString(text), static_cast<int>(type));
    m_pType->setCurrentIndex(0);
    // Called by hand because the signals are connected only below; filling the type box would
    // otherwise rebuild the channels in mid-construction. It also replaces the option's first
    // caption.
    FillChannelList();

    connect(m_pType, &QComboBox::currentIndexChanged, this, &CDAPRoutinesPage::FillChannelList);
    connect(add, &QPushButton::clicked, this, &CDAPRoutinesPage::OnAddNew);
    connect(remove, &QPushButton::clicked, this, &CDAPRoutinesPage::OnDeleteSelection);
}

// Rows are added in the order of GetRoutines, so a row number is also the position that Delete
// expects. Clearing the widget loses the selection.
void CDAPRoutinesPage::FillRoutineList()
{
    m_pList->clear();
    for (const CDapRoutineParams& routine : m_routines.GetRoutines())
        m_pList->addItem(platform::ToQString(routine.GetDescription()));
}

void CDAPRoutinesPage::FillChannelList()
{
    const auto type = static_cast<DapRoutineType>(CurrentData(m_pType, -1));
    m_pChannel->clear();
    m_pOption->setText(platform::ToQString(CDapRoutines::OptionText(type)));
    for (const ChannelChoice& choice : CDapRoutines::ChannelChoices(type))
        m_pChannel->addItem(platform::ToQString(choice.text), choice.channel);
    m_pChannel->setCurrentIndex(m_pChannel->count() > 0 ? 0 : -1);
}

void CDAPRoutinesPage::OnAddNew()
{
    const auto type = static_cast<DapRoutineType>(CurrentData(m_pType, -1));
    // A refused routine has changed nothing, so the list and its selection are left alone.
    if (m_routines.Add(type, CurrentData(m_pChannel, -1), m_pOption->isChecked()) == CDapRoutines::AddResult::Added)
        FillRoutineList();
}

void CDAPRoutinesPage::OnDeleteSelection()
{
    const int position = m_pList->currentRow();
    // The current row can remain set after its item was deselected; requiring both keeps the
    // button from deleting a routine that is not highlighted.
    if (position < 0 || !m_pList->currentItem()->isSelected())
        return;
    // Delete names the row to select after the refill: removing row 2 of three (counted from 0)
    // gives 1, and removing the only one gives -1, which selects nothing.
    const int next = m_routines.Delete(position);
    FillRoutineList();
    m_pList->setCurrentRow(next);
}

void CDAPRoutinesPage::Store() { m_routines.m_bUseDigitalExpansion = m_pDigitalExpansion->isChecked(); }
