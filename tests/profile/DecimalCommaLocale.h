// Runs part of a test with LC_NUMERIC set to a locale that writes decimal commas, so that code which reads or
// writes numbers shows whether it depends on the process's locale. Uses an installed German locale, or
// compiles one into a temporary folder when the machine has the locale sources; otherwise Active() is false
// and the caller skips.
#pragma once

#include "TestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivex_test
{

class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        {
            if (std::setlocale(LC_NUMERIC, name) && WritesComma())
                return;
        }
        const std::string folder = CompiledLocaleFolder();
        if (!folder.empty())
        {
            setenv("LOCPATH", folder.c_str(), 1);
            if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && WritesComma())
                return;
        }
        std::setlocale(LC_NUMERIC, m_previous.c_str());
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Active() const { return WritesComma(); }

private:
    static bool WritesComma()
    {
        char text[16];
        std::snprintf(text, sizeof text, "%g", 1.5);
        return std::string(text) == "1,5";
    }

    // Compiled once per test process, into a folder of the test's own that goes when the process ends, however
    // it ends; empty when the locale cannot be compiled.
    static std::string CompiledLocaleFolder()
    {
        static const std::string folder = [] {
            static const TempDir dir;
            const std::string command = "localedef -i de_DE -f UTF-8 '" + dir / "de_DE.UTF-8" + "' >/dev/null 2>&1";
            return std::system(command.c_str()) == 0 ? dir.Path().string() : std::string();
        }();
        return folder;
    }

    std::string m_previous;
};

} // namespace kivex_test
