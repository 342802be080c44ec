/*
 * Moves the digital line modes and the threshold trigger between the settings and a
 * CDigitalInputs. Load replaces unknown modes and passes limits for the trigger values. Save
 * applies limits again, because the members are public and may have changed in between.
 */
#include "shell/prefs/DigitalInputs.h"

#include "platform/Text.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kSection = "GENERAL";

// Settings keys count lines from 1: index 0 is stored under "Line1".
std::string LineKey(int line) { return platform::FormatC("Line%d", line + 1); }
} // namespace

void CDigitalInputs::Load()
{
    CKivexApp& app = KivexApp();
    for (int line = 0; line < kLineCount; ++line)
    {
        int mode = app.GetSettingInt(kSection, LineKey(line), 1);
        if (mode < static_cast<int>(LineMode::Disable) || mode > static_cast<int>(LineMode::EdgeTrigger))
        {
            KVX_INTERNAL_ERROR();
            mode = static_cast<int>(LineMode::PulseTrigger);
        }
        m_lineModes[line] = static_cast<LineMode>(mode);
    }
    m_bTriggerActive = app.GetSettingInt(kSection, "HFTrigActive", 0) != 0;
    m_dTriggerLine = app.GetSettingInt(kSection, "HFTrigLine", 1, {kMinTriggerLine, kMaxTriggerLine});
    m_dThreshold = app.GetSettingDouble(kSection, "HFTrigThresh", 5.0, {kMinThreshold, kMaxThreshold});
}

void CDigitalInputs::Save() const
{
    CKivexApp& app = KivexApp();
    for (int line = 0; line < kLineCount; ++line)
        app.WriteSettingInt(kSection, LineKey(line), static_cast<int>(m_lineModes[line]));
    app.WriteSettingInt(kSection, "HFTrigActive", m_bTriggerActive ? 1 : 0);
    // The line is limited first and truncated afterwards: 3.9, when within the limits, is stored
    // as 3.
    const double line = std::clamp(m_dTriggerLine, kMinTriggerLine, kMaxTriggerLine);
    app.WriteSettingInt(kSection, "HFTrigLine", static_cast<int>(std::trunc(line)));
    app.WriteSettingDouble(kSection, "HFTrigThresh", std::max(m_dThreshold, kMinThreshold));
}
