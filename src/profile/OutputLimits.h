// What a stimulator output allows: the volts a profile value puts out (the stimulator configuration's conversion)
// must lie within minVolts..maxVolts. The default converts nothing and allows everything.
#pragma once

#include <functional>
#include <limits>

struct OutputLimits
{
    std::function<double(double value)> toVolts;
    double minVolts = -std::numeric_limits<double>::infinity();
    double maxVolts = std::numeric_limits<double>::infinity();

    double Volts(double value) const { return toVolts ? toVolts(value) : value; }
    bool Allows(double value) const
    {
        const double volts = Volts(value);
        return volts >= minVolts && volts <= maxVolts;
    }
};
