// Reads numbers the program keeps in the settings after a hand edit or damage left them at the extremes: every
// row's reader opens or reads what the program does at run time, and gets a value within the range of the
// setting's dialog; a stored value outside that range leaves a line in the error log.
#pragma once

#include "TestSupport.h"
#include "app_core/KivexApp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kivex_test
{
// Stored as text where the program stores a floating-point number.
inline const char* const kStoredTexts[] = {"inf", "-inf", "nan", "3e38", "-3e38", "2147483648", "-2147483648"};
// Stored as 32 bits where the program stores an integer: 2^31 - 1, and 2^31, which reads as -2^31.
inline const int kStoredIntegers[] = {INT_MAX, INT_MIN, -1, 99999};

struct StoredSetting
{
    std::string section;
    std::string key;
    bool integer;
    CKivexApp::SettingRange range;
    // What the program uses after reading the setting as it does at run time.
    std::function<double()> read;
    // What the program reads a missing or refused setting as when that means "none" (a tool or a routine left
    // off): allowed besides the range.
    double none = std::numeric_limits<double>::quiet_NaN();
};

inline int CountInErrorLog(CKivexApp& app, const std::string& text)
{
    const std::string log = ReadFile(app.GetErrorLogPath());
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Feeds every extreme to every row's setting, one setting at a time, through the application object the program
// reads with; the setting is removed afterwards.
inline void ReadEveryStoredExtreme(const std::vector<StoredSetting>& rows)
{
    CKivexApp& app = KivexApp();
    for (const StoredSetting& row : rows)
    {
        const std::string line = "Setting " + row.section + " " + row.key + " = ";
        std::vector<std::pair<std::string, double>> stored;
        if (row.integer)
            for (int value : kStoredIntegers)
                stored.emplace_back(std::to_string(value), value);
        else
            for (const char* text : kStoredTexts)
                stored.emplace_back(text, std::strtod(text, nullptr));
        for (const auto& [text, value] : stored)
        {
            SCOPED_TRACE(row.section + " " + row.key + " = " + text);
            if (row.integer)
                app.WriteSettingInt(row.section, row.key, static_cast<int>(value));
            else
                app.WriteSettingString(row.section, row.key, text);
            const int before = CountInErrorLog(app, line);
            const double used = row.read();
            if (used != row.none)
            {
                EXPECT_GE(used, row.range.minimum);
                EXPECT_LE(used, row.range.maximum);
            }
            if (!(value >= row.range.minimum && value <= row.range.maximum))
            {
                EXPECT_GT(CountInErrorLog(app, line), before);
            }
            app.GetRegistry().DeleteValue(row.section, row.key);
        }
    }
}

} // namespace kivex_test
