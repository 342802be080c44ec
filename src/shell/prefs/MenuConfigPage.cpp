#include "shell/prefs/MenuConfigPage.h"

#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/PageControls.h"
#include "shell/prefs/ToolMenuConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace prefs_ui;

CMenuConfigPage::CMenuConfigPage(CToolMenuConfig& config, QWidget* parent) : QWidget(parent), m_config(config)
{
    setObjectName(platform::ControlName(IDD_MENU_CONFIG));
    auto* layout = new QVBoxLayout(this);
    m_pList = platform::WithId(new QListWidget(this), IDC_ITEM_LIST);
    layout->addWidget(m_pList, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* text, int id, Edit edit) {
        auto* push = platform::WithId(new QPushButton(text, this), id);
        buttons->addWidget(push);
        connect(push, &QPushButton::clicked, this, [this, edit] { ApplyEdit(edit); });
    };
    button("Delete Selection", IDC_DELETE_SELECTION, &CToolMenuConfig::Delete);
    button("Move Up", IDC_MOVE_UP, &CToolMenuConfig::MoveUp);
    button("Move Down", IDC_MOVE_DOWN, &CToolMenuConfig::MoveDown);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* group = new QGroupBox("Add New Menu Tool", this);
    auto* grid = new QGridLayout(group);
    m_pName = platform::WithId(new QLineEdit(this), IDC_TOOL_NAME);
    m_pType = MakeCombo(this, IDC_TOOL_TYPE);
    m_pHost = MakeCombo(this, IDC_CHANNEL);
    auto* add = platform::WithId(new QPushButton("Add New", this), IDC_ADD_NEW);
    grid->addWidget(new QLabel("Tool Name", this), 0, 0);
    grid->addWidget(new QLabel("Tool Type", this), 0, 1);
    grid->addWidget(new QLabel("Host Device", this), 0, 2);
    grid->addWidget(m_pName, 1, 0);
    grid->addWidget(m_pType, 1, 1);
    grid->addWidget(m_pHost, 1, 2);
    grid->addWidget(add, 1, 3);
    layout->addWidget(group);
    connect(add, &QPushButton::clicked, this, &CMenuConfigPage::OnAddNew);

    FillToolList(-1);
    for (const auto& [text, type] : CToolMenuConfig::ToolTypes())
        m_pType->addItem(platform::ToQString(text), static_cast<int>(type));
    for (const auto& [text, device] : CToolMenuConfig::HostDevices())
        m_pHost->addItem(platform::ToQString(text), device);
    m_pType->setCurrentIndex(0);
    // A tool on "Windows" never reaches the Tools menu: a new tool starts on the DAP board.
    m_pHost->setCurrentIndex(m_pHost->findData(1));
}

void CMenuConfigPage::ApplyEdit(Edit edit) { FillToolList((m_config.*edit)(SelectedPosition())); }

void CMenuConfigPage::FillToolList(int selection)
{
    m_pList->clear();
    for (const CToolIdentity& tool : m_config.GetTools())
        m_pList->addItem(platform::ToQString(tool.GetDescription()));
    m_pList->setCurrentRow(selection);
}

int CMenuConfigPage::SelectedPosition() const
{
    const QListWidgetItem* item = m_pList->currentItem();
    return item && item->isSelected() ? m_pList->currentRow() : -1;
}

void CMenuConfigPage::OnAddNew()
{
    bool representable = true;
    const std::string name = platform::FromQString(m_pName->text(), &representable);
    const auto type = static_cast<ToolType>(CurrentData(m_pType, -1));
    if (m_config.Add(name, type, CurrentData(m_pHost, -1), representable))
        FillToolList(SelectedPosition());
}
