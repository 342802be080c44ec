// CSerialConfig: a serial port and its line settings, stored in section "SerialComm" as the index of the chosen
// entry of each list (not the entry's value).
#pragma once

#include <array>
#include <string>
#include <vector>

class CSerialConfig
{
public:
    struct Choice
    {
        std::string text;
        int data;
    };
    struct List
    {
        int id;          // the control
        const char* key; // the setting
        int defaultIndex;
        std::vector<Choice> choices;
    };

    // Port, bits per second, data bits, parity, stop bits, in this order.
    static const std::array<List, 5>& Lists();

    // An index outside its list reads as the list's default.
    void Load();
    void Save() const;

    std::array<int, 5> m_indices{};
};
