#include "app_core/KivexApp.h"
#include "devices/DeviceServices.h"
#include "devices/RoutineClock.h"
#include "devices/SoftTrigger.h"
#include "devices/StimConfigTag.h"

#include <cmath>

namespace
{
class CExperimentClock : public IRoutineClock
{
public:
    double Now() const override { return KivexApp().GetExperimentTime(); }
};
} // namespace

std::shared_ptr<IRoutineClock> ExperimentClock()
{
    static const auto clock = std::make_shared<CExperimentClock>();
    return clock;
}

RoutineServices DefaultRoutineServices()
{
    RoutineServices services;
    services.clock = ExperimentClock();
    services.showStatus = [](const std::string& text) { KivexApp().ShowStatusMessage(text); };
    services.fireLine = [](int line) {
        if (IDeviceServices* device = DeviceServices())
            if (CSoftTrigger* trigger = device->GetSoftTrigger(line))
                trigger->Fire(-1.0);
    };
    return services;
}

std::string CheckStimConfig(const STIM_CONFIG_TAG& c)
{
    const struct
    {
        const char* name;
        double value;
    } values[] = {
        {"DerTerm", c.derTerm},
        {"IntTerm", c.intTerm},
        {"MaxVolts", c.maxVolts},
        {"MinVolts", c.minVolts},
        {"PropTerm", c.propTerm},
        {"SampleRate", c.sampleRate},
        {"ErrorTolerance", c.errorTolerance},
        {"Stimoff", c.stimoff},
        {"T0", c.outputPoly[0]},
        {"T1", c.outputPoly[1]},
        {"T2", c.outputPoly[2]},
        {"T3", c.outputPoly[3]},
        {"V0", c.inputPoly[0]},
        {"V1", c.inputPoly[1]},
        {"V2", c.inputPoly[2]},
        {"V3", c.inputPoly[3]},
        {"ControlRate", c.controlRate},
    };
    for (const auto& [name, value] : values)
        if (!std::isfinite(value))
            return name;
    if (c.minVolts > c.maxVolts)
        return "MinVolts";
    if (!(c.controlRate > 0.0 && c.controlRate <= 10000.0))
        return "ControlRate";
    if (!(c.sampleRate > 0.0))
        return "SampleRate";
    if (c.averagePoints < 1 || c.averagePoints > 1000)
        return "AveragePoints";
    return {};
}
