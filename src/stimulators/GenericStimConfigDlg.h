// CGenericStimConfigDlg: the generic stimulator configuration as every device window embeds it, and its modal
// dialog "Configure Generic Stimulator": the channels of the window's host device for the output port, the PID
// reference, the stimulus-active line and the analog input, the control and sampling values, the output limits
// and the unit conversions, with calibration files (".cal") to load and save them all. UI thread.
#pragma once

#include "app_core/SettingsFile.h"
#include "devices/DeviceConfiguration.h"
#include "stimulators/GenericStimConfig.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class CCWNumEdit;
class CKivexHostDevice;

class CGenericStimConfigDlg : public QDialog, public IDeviceConfiguration
{
    Q_OBJECT

public:
    // section: the owning device window's settings section, from which every opening reloads the values.
    CGenericStimConfigDlg(const CToolIdentity& identity, const std::string& section, QWidget* parent = nullptr);

    // IDeviceConfiguration
    bool DoModal() override;
    void SaveSettings(const std::string& section) override { m_config.SaveSettings(section); }
    void LoadSettings(const std::string& section) override { m_config.LoadSettings(section); }
    std::string GetOutputPortName() const override { return m_config.m_strCtrlPort; }
    void SetOutputPortName(const std::string& name) override { m_config.m_strCtrlPort = name; }
    std::string GetAnalogInputName() const override { return m_config.m_strAnalogInput; }
    void SendConfiguration(CRoutineCommChannel& channel) override;

    CGenericStimConfig& GetConfig() { return m_config; }
    const CSettingsFile& GetCalibrationFile() const { return m_calibration; }

    // Opening: fills the lists from the host device, reloads the values and shows them. Split from DoModal so
    // that tests can drive the dialog without a modal loop.
    void OnInitDialog();
    void accept() override;
    void reject() override;
    // The calibration buttons; the paths come from file dialogs in the program.
    void LoadCalibration(const std::string& path);
    void SaveCalibration(const std::string& path);
    void OnSave();
    void OnSelchangeOutputPort();
    // Values into the controls and back.
    void ExchangeIn();
    void ExchangeOut();

private:
    void MakeControls();
    CCWNumEdit* AddEdit(QGridLayout* grid, int row, int column, int id, const QString& label, double& value);
    QComboBox* AddList(QGridLayout* grid, int row, int id, const QString& label);
    void FillChannelLists(const CKivexHostDevice& device);
    void UpdateTitle();
    std::string AskCalibrationPath(bool save);

    CGenericStimConfig m_config;
    std::string m_strSection;
    CSettingsFile m_calibration;
    // The values at the opening of the dialog, restored by Cancel.
    CGenericStimConfig m_opening;
    // Whether the channel lists come from a running host device; otherwise the names stay as stored.
    bool m_bHaveChannels = false;
    QComboBox* m_outputPort = nullptr;
    QComboBox* m_pidRef = nullptr;
    QComboBox* m_controlType = nullptr;
    QComboBox* m_outputRange = nullptr;
    QComboBox* m_activeLine = nullptr;
    QComboBox* m_activeMode = nullptr;
    QComboBox* m_analogInput = nullptr;
    QCheckBox* m_bufferedOut = nullptr;
    QCheckBox* m_bufferedIn = nullptr;
    QCheckBox* m_autoStimoff = nullptr;
    // The plain numeric edits and the values they stand for.
    std::vector<std::pair<CCWNumEdit*, double*>> m_edits;
};
