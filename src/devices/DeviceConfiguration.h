// IDeviceConfiguration: the generic stimulator configuration that every device window embeds, as the window
// and its stimulator children use it: edit it modally, save and load it under the window's settings section,
// read and set the output port and the analog input it names, and send it to a routine.
#pragma once

#include <string>

class CRoutineCommChannel;

class IDeviceConfiguration
{
public:
    virtual ~IDeviceConfiguration() = default;
    // True when the user accepted the dialog; Cancel leaves the configuration as it was.
    virtual bool DoModal() = 0;
    virtual void SaveSettings(const std::string& section) = 0;
    virtual void LoadSettings(const std::string& section) = 0;
    // The host-device channel names of the control routine's output port ("CtrlPort") and of the
    // analog-input routine ("AnalogInput"); a null stimulator sets its port to "Null Channel".
    virtual std::string GetOutputPortName() const = 0;
    virtual void SetOutputPortName(const std::string& name) = 0;
    virtual std::string GetAnalogInputName() const = 0;
    // Queues the configuration record on the channel.
    virtual void SendConfiguration(CRoutineCommChannel& channel) = 0;
};
