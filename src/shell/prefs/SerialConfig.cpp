#include "shell/prefs/SerialConfig.h"

#include "platform/serial/SerialPorts.h"
#include "res/PreferencesResource.h"
#include "app_core/KivexApp.h"

namespace
{
constexpr const char* kSerialSection = "SerialComm";

std::vector<CSerialConfig::Choice> PortChoices()
{
    std::vector<CSerialConfig::Choice> ports;
    for (int port = 1; port <= platform::kSerialPortCount; ++port)
        ports.push_back({platform::SerialPortName(port), port});
    return ports;
}

std::vector<CSerialConfig::Choice> NumberChoices(std::initializer_list<int> numbers)
{
    std::vector<CSerialConfig::Choice> choices;
    for (int number : numbers)
        choices.push_back({std::to_string(number), number});
    return choices;
}
} // namespace

const std::array<CSerialConfig::List, 5>& CSerialConfig::Lists()
{
    static const std::array<List, 5> lists = {{
        {IDC_SERIAL_PORT, "CommPort", 0, PortChoices()},
        {IDC_SERIAL_BAUD, "Baud", 5,
         NumberChoices({110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000, 256000})},
        {IDC_SERIAL_DATA_BITS, "DataBits", 3, NumberChoices({5, 6, 7, 8})},
        {IDC_SERIAL_PARITY, "Parity", 2, {{"Even", 2}, {"Odd", 1}, {"None", 0}, {"Mark", 3}, {"Space", 4}}},
        {IDC_SERIAL_STOP_BITS, "StopBits", 0, {{"1", 0}, {"1.5", 1}, {"2", 2}}},
    }};
    return lists;
}

void CSerialConfig::Load()
{
    CKivexApp& app = KivexApp();
    for (std::size_t i = 0; i < Lists().size(); ++i)
    {
        const List& list = Lists()[i];
        const int index = app.GetSettingInt(kSerialSection, list.key, list.defaultIndex);
        const bool inList = index >= 0 && index < static_cast<int>(list.choices.size());
        m_indices[i] = inList ? index : list.defaultIndex;
    }
}

void CSerialConfig::Save() const
{
    CKivexApp& app = KivexApp();
    for (std::size_t i = 0; i < Lists().size(); ++i)
        app.WriteSettingInt(kSerialSection, Lists()[i].key, m_indices[i]);
}
