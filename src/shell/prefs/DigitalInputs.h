// CDigitalInputs: how the DAP board treats its eight digital input lines, and the frequency-threshold trigger
// (the board sends out the profile trigger when one line receives pulses faster than a threshold).
#pragma once

#include "devices/DigitalLines.h"

#include <array>

enum class LineMode : int
{
    Disable = 0,
    PulseTrigger = 1,
    EdgeTrigger = 2,
};

class CDigitalInputs
{
public:
    static constexpr int kLineCount = digital_lines::kLineCount;
    // The threshold-trigger controls' limits: a line the board has, and a frequency above 0.
    static constexpr double kMinTriggerLine = digital_lines::kMinTriggerLine;
    static constexpr double kMaxTriggerLine = digital_lines::kMaxTriggerLine;
    static constexpr double kMinThreshold = digital_lines::kMinThreshold;
    static constexpr double kMaxThreshold = digital_lines::kMaxThreshold;

    // A stored line mode the board does not know is shown and saved as "Pulse Trigger", with an internal-error
    // report, so that it never reaches the board.
    void Load();
    void Save() const;

    std::array<LineMode, kLineCount> m_lineModes{};
    bool m_bTriggerActive = false;
    double m_dTriggerLine = 1.0; // stored truncated to a whole line
    double m_dThreshold = 5.0;   // Hz
};
