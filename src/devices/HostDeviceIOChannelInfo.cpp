#include "devices/HostDeviceIOChannelInfo.h"

#include "platform/Text.h"
#include "app_core/KivexApp.h"

void CHostDeviceIOChannelInfo::Set(int index, bool analog, bool input, bool buffered)
{
    if (index < 0)
        KVX_INTERNAL_ERROR();
    m_nIndex = index;
    m_bAnalog = analog;
    m_bInput = input;
    m_bBuffered = buffered;
}

std::string CHostDeviceIOChannelInfo::GetName() const
{
    if (IsNull())
        return "Null Channel";
    return platform::FormatC("%s %s %d%s", IsAnalog() ? "Analog" : "Digital", IsInput() ? "Input" : "Output",
                             m_nIndex + 1, IsBuffered() ? " (buffered)" : "");
}
