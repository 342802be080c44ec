#include "app_core/EventMarks.h"

#include "platform/Text.h"
#include "platform/VirtualKeys.h"

namespace
{
constexpr UINT kFirstMarkFunctionKey = VK_F2;
constexpr UINT kLastMarkFunctionKey = VK_F10;

bool IsAsciiLetterOrDigit(UINT code)
{
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}
} // namespace

EventMarkDecision DecideEventMark(KeyMessage message, UINT virtualKey)
{
    switch (message)
    {
    case KeyMessage::KeyDown:
    case KeyMessage::KeyUp:
        if (virtualKey < kFirstMarkFunctionKey || virtualKey > kLastMarkFunctionKey)
            return {};
        if (message == KeyMessage::KeyUp)
            return {true, {}};
        return {true, platform::FormatC("F%d", static_cast<int>(virtualKey - VK_F1 + 1))};
    case KeyMessage::SysKeyDown:
    case KeyMessage::SysKeyUp:
        if (!IsAsciiLetterOrDigit(virtualKey) || virtualKey == VK_F4)
            return {};
        if (message == KeyMessage::SysKeyUp)
            return {true, {}};
        return {true, platform::FormatC("Alt+%c", static_cast<char>(virtualKey))};
    }
    return {};
}
