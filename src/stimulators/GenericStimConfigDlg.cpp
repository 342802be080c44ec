#include "stimulators/GenericStimConfigDlg.h"

#include "app_core/KivexApp.h"
#include "devices/KivexHostDevice.h"
#include "devices/ToolHostDevice.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/QtStrings.h"
#include "res/ProfileResource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::FromQString;
using platform::ToQString;
using platform::WithId;

namespace
{
const char* const kNoHostDevice = "The host device of this stimulator is not running, so its channels cannot be "
                                  "listed.\nThe channel settings keep their stored values.";

// The first entry whose text begins with the name (case ignored), else the list's fixed first entry.
void SelectByName(QComboBox* list, const std::string& name)
{
    const int found = list->findText(ToQString(name), Qt::MatchStartsWith);
    list->setCurrentIndex(found >= 0 ? found : 0);
}

std::string SelectedName(const QComboBox* list)
{
    return list->currentIndex() > 0 ? FromQString(list->currentText()) : std::string();
}

void SelectByValue(QComboBox* list, int value)
{
    list->setCurrentIndex(0);
    const int found = list->findData(value);
    if (found >= 0)
        list->setCurrentIndex(found);
}

void FillCoded(QComboBox* list, std::initializer_list<std::pair<const char*, int>> entries)
{
    list->clear();
    for (const auto& [text, value] : entries)
        list->addItem(text, value);
}
} // namespace

CGenericStimConfigDlg::CGenericStimConfigDlg(const CToolIdentity& identity, const std::string& section, QWidget* parent)
    : QDialog(parent), m_config(identity), m_strSection(section), m_opening(identity)
{
    setObjectName(platform::ControlName(IDD_GENERIC_STIM_CONFIG));
    setWindowTitle("Configure Generic Stimulator");
    MakeControls();
}

CCWNumEdit* CGenericStimConfigDlg::AddEdit(QGridLayout* grid, int row, int column, int id, const QString& label,
                                           double& value)
{
    auto* edit = WithId(new CCWNumEdit(this), id);
    edit->SetFormat("#.######");
    edit->SetMinMax(-CGenericStimConfig::kLargestValue, CGenericStimConfig::kLargestValue);
    auto* caption = new QLabel(label, this);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    m_edits.emplace_back(edit, &value);
    return edit;
}

QComboBox* CGenericStimConfigDlg::AddList(QGridLayout* grid, int row, int id, const QString& label)
{
    auto* list = WithId(new QComboBox(this), id);
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(list, row, 1, 1, 3);
    return list;
}

void CGenericStimConfigDlg::MakeControls()
{
    CGenericStimConfig& c = m_config;
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    m_outputPort = AddList(grid, 0, IDC_CFG_OUTPUT_PORT, "Output Port");
    m_controlType = AddList(grid, 1, IDC_CFG_CONTROL_TYPE, "Control type");
    m_outputRange = AddList(grid, 2, IDC_CFG_OUTPUT_RANGE, "Analog Output Range");
    m_bufferedOut = WithId(new QCheckBox("Use Buffered Output", this), IDC_CFG_BUFFERED_OUT);
    grid->addWidget(m_bufferedOut, 3, 0, 1, 2);
    AddEdit(grid, 4, 0, IDC_CFG_CONTROL_RATE, "Control Rate (Hz)", c.m_dControlRate)
        ->SetMinMax(CGenericStimConfig::kControlRate.minimum, CGenericStimConfig::kControlRate.maximum);
    const char* const tNames[] = {"T0", "T1", "T2", "T3"};
    const int tIds[] = {IDC_CFG_T0, IDC_CFG_T1, IDC_CFG_T2, IDC_CFG_T3};
    const char* const vNames[] = {"V0", "V1", "V2", "V3"};
    const int vIds[] = {IDC_CFG_V0, IDC_CFG_V1, IDC_CFG_V2, IDC_CFG_V3};
    grid->addWidget(new QLabel("Conversion from stimulus units (P) entered into the profile (e.g. deg C, grams, "
                               "etc.) to the corresponding voltage input for that stimulator",
                               this),
                    5, 0, 1, 4);
    for (int k = 0; k < 4; ++k)
        AddEdit(grid, 6 + k / 2, (k % 2) * 2, tIds[k], tNames[k], c.m_dT[k]);
    AddEdit(grid, 8, 0, IDC_CFG_STIMOFF, "Stimoff Value in stimulus units", c.m_dStimoff);
    m_autoStimoff = WithId(new QCheckBox("Automatically send the Stimoff Value at the end of a profile", this),
                           IDC_CFG_AUTO_STIMOFF);
    grid->addWidget(m_autoStimoff, 9, 0, 1, 4);
    AddEdit(grid, 10, 0, IDC_CFG_MIN_VOLTS, "Output Limits: Min", c.m_dMinVolts);
    AddEdit(grid, 10, 2, IDC_CFG_MAX_VOLTS, "Max", c.m_dMaxVolts);
    AddEdit(grid, 11, 0, IDC_CFG_ERROR_TOLERANCE, "Error tolerance", c.m_dErrorTolerance);
    m_activeLine = AddList(grid, 12, IDC_CFG_ACTIVE_LINE, "Signal source");
    m_activeMode = AddList(grid, 13, IDC_CFG_ACTIVE_MODE, "Active mode");
    m_pidRef = AddList(grid, 14, IDC_CFG_PID_REF, "PID Control");
    // A pulse stimulator has no PID control: its P is the gain of threshold tracking.
    const bool pulses = c.GetIdentity().m_nToolType == static_cast<int>(ToolType::PulseStimulator);
    AddEdit(grid, 15, 0, IDC_CFG_P, pulses ? "Threshold tracking gain P = " : "P = ", c.m_dPropTerm);
    AddEdit(grid, 15, 2, IDC_CFG_I, "I = ", c.m_dIntTerm);
    AddEdit(grid, 16, 0, IDC_CFG_D, "D = ", c.m_dDerTerm);
    m_analogInput = AddList(grid, 17, IDC_CFG_ANALOG_INPUT, "Analog Input");
    AddEdit(grid, 18, 0, IDC_CFG_SAMPLE_RATE, "Sample Rate (Hz)", c.m_dSampleRate)
        ->SetMinMax(CGenericStimConfig::kSampleRate.minimum, CGenericStimConfig::kSampleRate.maximum);
    CCWNumEdit* average = AddEdit(grid, 18, 2, IDC_CFG_AVERAGE, "Ave Filter Points", c.m_dAveragePoints);
    average->SetMinMax(CGenericStimConfig::kAveragePoints.minimum, CGenericStimConfig::kAveragePoints.maximum);
    average->SetFormat("#"); // travels as a whole number
    m_bufferedIn = WithId(new QCheckBox("Use Buffered Input", this), IDC_CFG_BUFFERED_IN);
    grid->addWidget(m_bufferedIn, 19, 0, 1, 2);
    grid->addWidget(new QLabel("Conversion from the stimulator's output voltage (V) to the corresponding units "
                               "(degrees, grams\nvolts, etc.)",
                               this),
                    20, 0, 1, 4);
    for (int k = 0; k < 4; ++k)
        AddEdit(grid, 21 + k / 2, (k % 2) * 2, vIds[k], vNames[k], c.m_dV[k]);

    auto* files = new QHBoxLayout;
    auto* load = WithId(new QPushButton("Load...", this), IDC_CFG_LOAD);
    auto* save = WithId(new QPushButton("Save", this), IDC_CFG_SAVE);
    auto* saveAs = WithId(new QPushButton("Save As...", this), IDC_CFG_SAVE_AS);
    for (QPushButton* b : {load, save, saveAs})
        files->addWidget(b);
    layout->addLayout(files);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(m_outputPort, &QComboBox::activated, this, [this] { OnSelchangeOutputPort(); });
    connect(load, &QPushButton::clicked, this, [this] {
        if (!m_calibration.CloseWithPrompt())
            return;
        const std::string path = AskCalibrationPath(false);
        if (!path.empty())
            LoadCalibration(path);
    });
    connect(save, &QPushButton::clicked, this, &CGenericStimConfigDlg::OnSave);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        const std::string path = AskCalibrationPath(true);
        if (!path.empty())
            SaveCalibration(path);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CGenericStimConfigDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGenericStimConfigDlg::reject);
}

void CGenericStimConfigDlg::FillChannelLists(const CKivexHostDevice& device)
{
    m_outputPort->addItem("No Output Control");
    m_pidRef->addItem("No PID Control");
    m_activeLine->addItem("Disabled");
    m_analogInput->addItem("No Analog Input");
    for (const CHostDeviceIOChannelInfo& info : device.GetChannelInfos())
    {
        const QString name = ToQString(info.GetName());
        if (!info.IsInput())
            m_outputPort->addItem(name);
        if (info.IsAnalog() && info.IsInput())
        {
            m_pidRef->addItem(name);
            m_analogInput->addItem(name);
        }
        if (!info.IsAnalog() && !info.IsInput())
            m_activeLine->addItem(name);
    }
}

void CGenericStimConfigDlg::OnInitDialog()
{
    for (QComboBox* list : {m_outputPort, m_pidRef, m_activeLine, m_analogInput})
        list->clear();
    FillCoded(m_controlType, {{"Set Voltage Level", 1}, {"Pulse Width Modulation", 2}});
    FillCoded(m_outputRange, {{"-10 to 10 volts", 0}, {"-5 to 5 volts", 1}, {"-2.5 to 2.5 volts", 2}});
    FillCoded(m_activeMode, {{"Low", 0}, {"High", 1}, {"Pulse Train", 2}});
    setWindowTitle("Configure Generic Stimulator");
    m_config.LoadSettings(m_strSection);
    const CKivexHostDevice* device = FindHostDeviceOfType(m_config.GetIdentity().m_nHostDevice);
    m_bHaveChannels = device && device->IsRunning();
    if (m_bHaveChannels)
        FillChannelLists(*device);
    else
    {
        // The stored names are shown as they are and kept: an unlisted name must not become "none".
        const std::pair<QComboBox*, std::string*> lists[] = {{m_outputPort, &m_config.m_strCtrlPort},
                                                             {m_pidRef, &m_config.m_strPIDRef},
                                                             {m_activeLine, &m_config.m_strStimActiveLineString},
                                                             {m_analogInput, &m_config.m_strAnalogInput}};
        for (const auto& [list, name] : lists)
        {
            list->addItem(name->empty() ? "(none)" : ToQString(*name));
            list->setEnabled(false);
        }
        KivexMessageBox(kNoHostDevice, MB_OK | MB_ICONINFORMATION);
    }
    m_opening = m_config;
    ExchangeIn();
}

void CGenericStimConfigDlg::ExchangeIn()
{
    const CGenericStimConfig& c = m_config;
    m_bufferedOut->setChecked(c.m_bBufferedOut != 0);
    m_bufferedIn->setChecked(c.m_bBufferedIn != 0);
    m_autoStimoff->setChecked(c.m_bAutoStimoff != 0);
    for (const auto& [edit, value] : m_edits)
        edit->SetValue(*value);
    if (m_bHaveChannels)
    {
        SelectByName(m_outputPort, c.m_strCtrlPort);
        SelectByName(m_analogInput, c.m_strAnalogInput);
        SelectByName(m_pidRef, c.m_strPIDRef);
        SelectByName(m_activeLine, c.m_strStimActiveLineString);
    }
    SelectByValue(m_outputRange, c.m_nOutputRange);
    SelectByValue(m_controlType, c.m_nControlType);
    SelectByValue(m_activeMode, c.m_nStimActiveMode);
}

void CGenericStimConfigDlg::ExchangeOut()
{
    CGenericStimConfig& c = m_config;
    for (const auto& [edit, value] : m_edits)
        *value = edit->GetValue();
    if (m_bHaveChannels)
    {
        c.m_strCtrlPort = SelectedName(m_outputPort);
        c.m_strAnalogInput = SelectedName(m_analogInput);
        c.m_strPIDRef = SelectedName(m_pidRef);
        c.m_strStimActiveLineString = SelectedName(m_activeLine);
    }
    c.m_nControlType = m_controlType->currentData().toInt();
    c.m_nOutputRange = m_outputRange->currentData().toInt();
    c.m_nStimActiveMode = m_activeMode->currentData().toInt();
    c.m_bBufferedOut = m_bufferedOut->isChecked() ? 1 : 0;
    c.m_bBufferedIn = m_bufferedIn->isChecked() ? 1 : 0;
    c.m_bAutoStimoff = m_autoStimoff->isChecked() ? 1 : 0;
}

void CGenericStimConfigDlg::OnSelchangeOutputPort()
{
    m_bufferedOut->setChecked(m_outputPort->currentText().contains("buffered", Qt::CaseSensitive));
    ExchangeOut();
}

void CGenericStimConfigDlg::accept()
{
    ExchangeOut();
    // The routines would refuse the whole configuration: the user mends it here, with the values as typed.
    if (const std::string problem = m_config.CheckValues(); !problem.empty())
    {
        KivexMessageBox(problem + ".", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    QDialog::accept();
}

void CGenericStimConfigDlg::reject()
{
    // Whatever was loaded or typed since the opening goes: the window saves and sends what is held now.
    m_config = m_opening;
    QDialog::reject();
}

void CGenericStimConfigDlg::LoadCalibration(const std::string& path)
{
    if (!m_config.LoadCalibration(path, m_calibration))
        return;
    ExchangeIn();
    UpdateTitle();
}

void CGenericStimConfigDlg::SaveCalibration(const std::string& path)
{
    ExchangeOut();
    m_config.SaveCalibration(path, m_calibration);
    UpdateTitle();
}

void CGenericStimConfigDlg::OnSave()
{
    if (m_calibration.GetPath().empty())
    {
        const std::string path = AskCalibrationPath(true);
        if (!path.empty())
            SaveCalibration(path);
        return;
    }
    SaveCalibration(m_calibration.GetPath());
}

void CGenericStimConfigDlg::UpdateTitle()
{
    QString title = "Stimulator Calibration";
    if (!m_calibration.GetPath().empty())
        title += ": " + platform::ToQPath(m_calibration.GetFileName());
    setWindowTitle(title);
}

std::string CGenericStimConfigDlg::AskCalibrationPath(bool save)
{
    const std::string folder = platform::FolderToChooseIn(KivexApp().GetInstallFolder() + "/CAL");
    return platform::AskFileName(this, save, folder, "Calibration File (*.cal);;All files (*.*)", "cal");
}

bool CGenericStimConfigDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted;
}

void CGenericStimConfigDlg::SendConfiguration(CRoutineCommChannel& channel)
{
    m_config.SendConfiguration(channel, FindHostDeviceOfType(m_config.GetIdentity().m_nHostDevice));
}
