#include "shell/prefs/KivexPropertiesPage.h"

#include "platform/MessageBox.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/serial/SerialPorts.h"
#include "res/PreferencesResource.h"
#include "shell/prefs/PageControls.h"
#include "shell/prefs/PreferencesModel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace prefs_ui;

namespace
{
// Both PeakTech ports the page offers, each with the device file it opens.
QStringList PeakTechPorts()
{
    QStringList ports;
    for (int port = 1; port <= 2; ++port)
        ports << platform::ToQString(platform::SerialPortName(port) + " (" + platform::SerialPortDevice(port) + ")");
    return ports;
}

QGroupBox* MakeGroup(QWidget* parent, QBoxLayout* layout, const QString& title, QBoxLayout*& inner)
{
    auto* group = new QGroupBox(title, parent);
    inner = new QVBoxLayout(group);
    layout->addWidget(group);
    return group;
}
} // namespace

CKivexPropertiesPage::CKivexPropertiesPage(CPreferencesModel& model, std::function<void(bool)> onUseDap,
                                           QWidget* parent)
    : QWidget(parent), m_model(model), m_prefs(model.General()), m_onUseDap(std::move(onUseDap))
{
    setObjectName(platform::ControlName(IDD_KIVEX_PROPERTIES));
    auto* layout = new QVBoxLayout(this);
    MakeVasGroup(layout);
    MakeDeviceGroup(layout);
    MakeAutosaveGroup(layout);
    MakeTimeStampGroup(layout);
    auto* restore = platform::WithId(new QPushButton("Restore Defaults", this), IDC_RESTORE_DEFAULTS);
    layout->addWidget(restore, 0, Qt::AlignLeft);
    connect(restore, &QPushButton::clicked, this, [this] { m_model.RestoreDefaults(); });
    Load();
}

void CKivexPropertiesPage::MakeVasGroup(QBoxLayout* layout)
{
    QBoxLayout* vas = nullptr;
    MakeGroup(this, layout, "Visual Analog Scale", vas);
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel("Percent of screen width", this));
    m_pWidth = platform::WithId(new QLineEdit(this), IDC_VAS_WIDTH);
    m_pWidth->setMaximumWidth(60);
    widthRow->addWidget(m_pWidth);
    widthRow->addWidget(new QLabel("Percent", this));
    widthRow->addStretch();
    vas->addLayout(widthRow);
    QBoxLayout* position = nullptr;
    MakeGroup(this, vas, "VAS Display Position", position);
    m_pLeftOrRight = MakeRadioGroup(this, position, {"Left of screen", "Right of screen"}, IDC_VAS_LEFT);
    QBoxLayout* input = nullptr;
    MakeGroup(this, vas, "Input Device", input);
    m_pInputDevice = MakeRadioGroup(this, input, {"Mouse", "Joystick (if available)"}, IDC_INPUT_MOUSE);
    m_pBlankScreen = MakeCheck(this, "Blank screen between Visual Analog Scales", IDC_VAS_BLANK_SCREEN);
    m_pSecondaryMonitor = MakeCheck(this, "Use secondary monitor for VAS (if available)", IDC_VAS_SECONDARY_MONITOR);
    m_pZeroVAS = MakeCheck(this, "Reset VAS to 0 between ratings", IDC_ZERO_VAS);
    for (QWidget* check : {m_pBlankScreen, m_pSecondaryMonitor, m_pZeroVAS})
        vas->addWidget(check);
}

void CKivexPropertiesPage::MakeDeviceGroup(QBoxLayout* layout)
{
    m_pUseDap = MakeCheck(this, "Use Microstar DAP board", IDC_USE_DAP);
    m_pUseNIDAQ = MakeCheck(this, "Use National Instruments DAQmx", IDC_USE_NIDAQ);
    m_pUsePeakTech = MakeCheck(this, "Use PeakTech 1885 Power Supply", IDC_USE_PEAKTECH);
    layout->addWidget(m_pUseDap);
    layout->addWidget(m_pUseNIDAQ);
    auto* peakTech = new QHBoxLayout;
    peakTech->addWidget(m_pUsePeakTech);
    m_pPTComPort = MakeRadioGroup(this, peakTech, PeakTechPorts(), IDC_PT_COM1);
    peakTech->addStretch();
    layout->addLayout(peakTech);
    m_pOpenText = MakeCheck(this, "Open top-level text streams in browsers", IDC_OPEN_TEXT);
    layout->addWidget(m_pOpenText);
    connect(m_pUseDap, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_onUseDap)
            m_onUseDap(checked);
    });
}

void CKivexPropertiesPage::MakeAutosaveGroup(QBoxLayout* layout)
{
    auto* group = new QGroupBox("Autosave", this);
    auto* row = new QHBoxLayout(group);
    m_pEnableAutosave = MakeCheck(this, "Enable", IDC_ENABLE_AUTOSAVE);
    row->addWidget(m_pEnableAutosave);
    row->addWidget(new QLabel("Autosave every", this));
    m_pAutosavePeriod = platform::WithId(new CCWNumEdit(this), IDC_AUTOSAVE_PERIOD);
    m_pAutosavePeriod->SetMinMax(CGeneralPrefs::kAutosaveMinutes.minimum, CGeneralPrefs::kAutosaveMinutes.maximum);
    m_pAutosavePeriod->SetFormat("#.#");
    row->addWidget(m_pAutosavePeriod);
    row->addWidget(new QLabel("minutes", this));
    row->addStretch();
    layout->addWidget(group);
    connect(m_pEnableAutosave, &QCheckBox::clicked, this, &CKivexPropertiesPage::OnEnableAutosave);
}

void CKivexPropertiesPage::MakeTimeStampGroup(QBoxLayout* layout)
{
    QBoxLayout* formats = nullptr;
    MakeGroup(this, layout, "Time Stamp Copy Format ", formats);
    m_pTimeStampFormat =
        MakeRadioGroup(this, formats,
                       {"Kivex: number of seconds since start of experiment",
                        "Text: Time of Day as text: \"14:03.345\"", "Excel: Use Excel's Date/Time cell formats"},
                       IDC_TIMESTAMP_FORMAT0);
}

void CKivexPropertiesPage::Load()
{
    m_pWidth->setText(QString::number(m_prefs.m_nWidth));
    SetRadio(m_pLeftOrRight, m_prefs.m_nLeftOrRight);
    m_pBlankScreen->setChecked(m_prefs.m_bUseBlankScreen != 0);
    m_pSecondaryMonitor->setChecked(m_prefs.m_bSecondaryMonitor != 0);
    SetRadio(m_pInputDevice, m_prefs.m_nInputDevice);
    SetRadio(m_pPTComPort, m_prefs.m_nPTComPort);
    m_pOpenText->setChecked(m_prefs.m_bOpenText != 0);
    m_pEnableAutosave->setChecked(m_prefs.m_bEnableAutosave != 0);
    m_pAutosavePeriod->SetValue(m_prefs.m_dAutosavePeriod);
    m_pAutosavePeriod->setEnabled(m_prefs.m_bEnableAutosave != 0);
    m_pUseDap->setChecked(m_prefs.m_bUseDap != 0);
    m_pUsePeakTech->setChecked(m_prefs.m_bUsePeakTech != 0);
    m_pUseNIDAQ->setChecked(m_prefs.m_bUseNIDAQ != 0);
    m_pZeroVAS->setChecked(m_prefs.m_bZeroVAS != 0);
    SetRadio(m_pTimeStampFormat, m_prefs.m_nTimeStampFormat);
}

bool CKivexPropertiesPage::Store()
{
    bool number = false;
    const int width = m_pWidth->text().trimmed().toInt(&number);
    m_prefs.m_nWidth = number ? width : 0;
    m_prefs.m_nLeftOrRight = GetRadio(m_pLeftOrRight, m_prefs.m_nLeftOrRight);
    m_prefs.m_bUseBlankScreen = m_pBlankScreen->isChecked() ? 1 : 0;
    m_prefs.m_bSecondaryMonitor = m_pSecondaryMonitor->isChecked() ? 1 : 0;
    m_prefs.m_nInputDevice = GetRadio(m_pInputDevice, m_prefs.m_nInputDevice);
    m_prefs.m_nPTComPort = GetRadio(m_pPTComPort, m_prefs.m_nPTComPort);
    m_prefs.m_bOpenText = m_pOpenText->isChecked() ? 1 : 0;
    m_prefs.m_bEnableAutosave = m_pEnableAutosave->isChecked() ? 1 : 0;
    m_prefs.m_dAutosavePeriod = m_pAutosavePeriod->GetValue();
    m_prefs.m_bUseDap = m_pUseDap->isChecked() ? 1 : 0;
    m_prefs.m_bUsePeakTech = m_pUsePeakTech->isChecked() ? 1 : 0;
    m_prefs.m_bUseNIDAQ = m_pUseNIDAQ->isChecked() ? 1 : 0;
    m_prefs.m_bZeroVAS = m_pZeroVAS->isChecked() ? 1 : 0;
    m_prefs.m_nTimeStampFormat = GetRadio(m_pTimeStampFormat, m_prefs.m_nTimeStampFormat);
    if (m_prefs.IsWidthValid())
        return true;
    KivexMessageBox(IDS_WIDTH_RANGE, MB_OK | MB_ICONEXCLAMATION);
    m_pWidth->setFocus();
    return false;
}

void CKivexPropertiesPage::OnEnableAutosave()
{
    Store();
    m_pAutosavePeriod->setEnabled(m_pEnableAutosave->isChecked());
}
