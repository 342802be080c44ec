#include "shell/EventMarks.h"

#include "platform/Text.h"

#include <cctype>

namespace
{
// Qt's key codes for F1 and on (kept here so the function stays Qt-free).
constexpr int kQtKeyF1 = 0x01000030;
constexpr int kQtKeyF24 = kQtKeyF1 + 23;
constexpr int kQtKeyF10 = kQtKeyF1 + 9;
constexpr int kQtKeyF4 = kQtKeyF1 + 3;
constexpr int kVkF1 = 112;

// The keyboard code the marks are defined on: function keys count from 112 (F1), letters are their upper-case
// character, digits their digit.
int VirtualKey(int qtKey)
{
    if (qtKey >= kQtKeyF1 && qtKey <= kQtKeyF24)
        return kVkF1 + (qtKey - kQtKeyF1);
    if ((qtKey >= 'A' && qtKey <= 'Z') || (qtKey >= '0' && qtKey <= '9'))
        return qtKey;
    return 0;
}
} // namespace

std::string EventMarkText(int qtKey, bool alt)
{
    const int vk = VirtualKey(qtKey);
    // F10 always comes as a system key, like the keys pressed with Alt.
    const bool systemKey = alt || qtKey == kQtKeyF10;
    if (!systemKey)
        return vk >= kVkF1 + 1 && vk <= kVkF1 + 9 ? platform::FormatC("F%d", vk - kVkF1 + 1) : std::string();
    // Alt+F4 closes the window as usual and makes no mark.
    if (vk == 0 || qtKey == kQtKeyF4 || !std::isalnum(vk))
        return std::string();
    return platform::FormatC("Alt+%c", static_cast<char>(vk));
}
