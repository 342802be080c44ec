// CHostDeviceIOChannelInfo: one hardware channel of a host device (analog or digital, input or output,
// buffered or not), named as the user sees it: "Analog Input 1", "Digital Output 3 (buffered)", "Null Channel".
#pragma once

#include <cstdint>
#include <string>

class CHostDeviceIOChannelInfo
{
public:
    CHostDeviceIOChannelInfo() = default;
    CHostDeviceIOChannelInfo(int index, bool analog, bool input, bool buffered) { Set(index, analog, input, buffered); }

    // A negative index is an internal error (the value is still taken).
    void Set(int index, bool analog, bool input, bool buffered);
    bool IsNull() const { return m_nIndex < 0; }
    std::string GetName() const;

    int GetIndex() const { return m_nIndex; }
    bool IsAnalog() const { return m_bAnalog != 0; }
    bool IsBuffered() const { return m_bBuffered != 0; }
    bool IsInput() const { return m_bInput != 0; }

    bool operator==(const CHostDeviceIOChannelInfo&) const = default;

private:
    std::int32_t m_nIndex = -1;
    std::int32_t m_bAnalog = 0;
    std::int32_t m_bBuffered = 0;
    std::int32_t m_bInput = 0;
};
