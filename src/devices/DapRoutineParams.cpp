/*
 * Keeps the list of configured board routines in the program's settings and words each one for
 * display. The list is stored as a count plus one set of keys per routine, told apart by the index
 * at the end of the key. Loading reads the count first and then fills that many entries, so the
 * count alone decides which stored keys matter.
 */
#include "devices/DapRoutineParams.h"

#include "platform/Text.h"
#include "app_core/KivexApp.h"

namespace
{
const char* const kSection = "GENERAL";

// The index is appended directly: "RC_Type" with index 2 gives "RC_Type2".
std::string Key(const char* name, int index) { return platform::FormatC("%s%d", name, index); }
} // namespace

void CDapRoutineParams::Load(int index)
{
    CKivexApp& app = KivexApp();
    // The bounds are the lowest and highest enumerators, 2 and 5; a new type numbered outside them
    // needs this range widened.
    constexpr CKivexApp::SettingRange kTypes{static_cast<int>(DapRoutineType::DigitalIo),
                                             static_cast<int>(DapRoutineType::Control)};
    m_nType = app.GetSettingInt(kSection, Key("RC_Type", index), -1, kTypes);
    m_nChannel = app.GetSettingInt(kSection, Key("RC_ChanNum", index), -1, {kMinChannel, kMaxChannel});
    // Both flags default to 0 here but to -1 in a new object, so the two compare as unequal.
    m_bBufferedOutput = app.GetSettingInt(kSection, Key("RC_BufOut", index), 0);
    m_bDifferentialInput = app.GetSettingInt(kSection, Key("RC_DiffIn", index), 0);
    if (m_nType < 0)
        KVX_INTERNAL_ERROR();
}

void CDapRoutineParams::Save(int index) const
{
    if (m_nType < 0)
        KVX_INTERNAL_ERROR();
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(kSection, Key("RC_Type", index), m_nType);
    app.WriteSettingInt(kSection, Key("RC_ChanNum", index), m_nChannel);
    app.WriteSettingInt(kSection, Key("RC_BufOut", index), m_bBufferedOutput);
    app.WriteSettingInt(kSection, Key("RC_DiffIn", index), m_bDifferentialInput);
}

std::string CDapRoutineParams::GetDescription() const
{
    switch (static_cast<DapRoutineType>(m_nType))
    {
    case DapRoutineType::AnalogInput:
    case DapRoutineType::Discriminator:
    {
        std::string text =
            m_nType == static_cast<int>(DapRoutineType::AnalogInput) ? "Analog Input Routine" : "Discriminator Routine";
        // Inputs count from 0 in the settings and from 1 in the text. A differential input takes
        // two neighbouring pins: channel 2 reads as input 3 on S4 and S5, while single-ended it
        // would be input 3 on S2.
        if (m_bDifferentialInput != 0)
            return text + platform::FormatC(" on differential input %d (pins S%d and S%d)", m_nChannel + 1,
                                            2 * m_nChannel, 2 * m_nChannel + 1);
        return text + platform::FormatC(" on single-ended input %d (pin S%d)", m_nChannel + 1, m_nChannel);
    }
    case DapRoutineType::Control:
    {
        std::string text = "Control Routine";
        // Buffering is mentioned only together with an output; without one the text is just
        // "Control Routine".
        if (m_nChannel >= 0)
        {
            text += platform::FormatC(" using analog output %d", m_nChannel + 1);
            if (m_bBufferedOutput != 0)
                text += " (buffered)";
        }
        return text;
    }
    default: KVX_INTERNAL_ERROR(); return "";
    }
}

void LoadDAPRoutineConfigs(std::vector<CDapRoutineParams>& list)
{
    list.clear();
    const int count = KivexApp().GetSettingCount(kSection, "RC_Num", kMaxDapRoutineConfigs);
    if (count < 1)
        return;
    list.resize(count);
    for (int i = 0; i < count; ++i)
        list[i].Load(i);
}

void SaveDAPRoutineConfigs(const std::vector<CDapRoutineParams>& list)
{
    // Entries of a formerly longer list are not erased, but loading stops at this count: after
    // shrinking from 3 to 2, the keys ending in 2 stay unread.
    KivexApp().WriteSettingInt(kSection, "RC_Num", static_cast<int>(list.size()));
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        list[i].Save(i);
}
