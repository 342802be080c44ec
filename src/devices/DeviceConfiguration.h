// IDeviceConfiguration: the generic stimulator configuration that every device window embeds, as the window
// uses it: edit it modally, and save and load it under the window's settings section.
#pragma once

#include <string>

class IDeviceConfiguration
{
public:
    virtual ~IDeviceConfiguration() = default;
    virtual void DoModal() = 0;
    virtual void SaveSettings(const std::string& section) = 0;
    virtual void LoadSettings(const std::string& section) = 0;
};
