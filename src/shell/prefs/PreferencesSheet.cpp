#include "shell/prefs/PreferencesSheet.h"

#include "devices/HostDeviceAdapter.h"
#include "devices/VDAP.h"
#include "platform/MessageBox.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/DAPRoutinesPage.h"
#include "shell/prefs/DigitalPropertiesPage.h"
#include "shell/prefs/KivexPropertiesPage.h"
#include "shell/prefs/MenuConfigPage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPreferencesSheet::CPreferencesSheet(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    layout->addWidget(m_pTabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesSheet::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_model.Open();
    m_pGeneral = new CKivexPropertiesPage(
        m_model, [this](bool show) { OnShowDapPages(show); }, this);
    m_pMenuConfig = new CMenuConfigPage(m_model.ToolMenu(), this);
    m_pTabs->addTab(m_pGeneral, "General");
    m_pTabs->addTab(m_pMenuConfig, "Tool Menu Configuration");
    OnShowDapPages(m_model.AreDapPagesShown());
    m_pTabs->setCurrentWidget(m_pGeneral);
    MakeRoomForDapPages();
}

void CPreferencesSheet::MakeRoomForDapPages()
{
    if (m_pRoutines)
        return; // shown from the start: the sheet is sized for them
    // The DAP pages are the largest: the sheet opens at their size, so that ticking "Use Microstar DAP board"
    // does not widen it under the pointer and every page shows at one width.
    CDapRoutines routines;
    CDigitalInputs digital;
    const QSize dap = CDAPRoutinesPage(routines).sizeHint().expandedTo(CDigitalPropertiesPage(digital).sizeHint());
    const QSize shown = m_pGeneral->sizeHint().expandedTo(m_pMenuConfig->sizeHint());
    const QSize extra = (dap - shown).expandedTo(QSize(0, 0));
    resize(sizeHint() + extra);
}

void CPreferencesSheet::OnShowDapPages(bool show)
{
    if (!show)
    {
        // The pages' values go back into the model, which keeps them for OK.
        for (QWidget* page : {static_cast<QWidget*>(m_pDigital), static_cast<QWidget*>(m_pRoutines)})
            if (page && m_pTabs->indexOf(page) >= 0)
                m_pTabs->removeTab(m_pTabs->indexOf(page));
        if (m_pRoutines)
            m_pRoutines->Store();
        if (m_pDigital)
            m_pDigital->Store();
        m_model.ShowDapPages(false);
        return;
    }
    m_model.ShowDapPages(true);
    if (!m_pRoutines)
        m_pRoutines = new CDAPRoutinesPage(*m_model.Routines(), this);
    if (!m_pDigital)
        m_pDigital = new CDigitalPropertiesPage(*m_model.Digital(), this);
    if (m_pTabs->indexOf(m_pRoutines) < 0)
        m_pTabs->addTab(m_pRoutines, "DAP Routines");
    if (m_pTabs->indexOf(m_pDigital) < 0)
        m_pTabs->addTab(m_pDigital, "DAP Digital Inputs");
    m_pTabs->setCurrentWidget(m_pGeneral);
}

void CPreferencesSheet::OnOK()
{
    if (!m_pGeneral->Store())
        return;
    if (m_pRoutines)
        m_pRoutines->Store();
    if (m_pDigital)
        m_pDigital->Store();
    if (m_model.Ok())
        accept();
}

bool RunPreferences(QWidget* parent)
{
    CPreferencesSheet sheet("Preferences", parent);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    if (sheet.IsRestartNeeded())
        KivexMessageBox(IDS_RESTART_REQUIRED, MB_OK);
    // A running board takes the new digital-input settings at once.
    if (auto* adapter = dynamic_cast<CHostDeviceAdapter*>(KivexApp().FindHostDevice(1));
        adapter && adapter->IsRunning())
        if (auto* dap = dynamic_cast<CVDAP*>(&adapter->Device()))
            dap->SendLineSettings();
    return true;
}
