#include "platform/dap/DapScript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <utility>

namespace dapsim
{

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

namespace
{
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string FirstWord(const std::string& line)
{
    const auto end = line.find_first_of(" \t(=");
    return Upper(line.substr(0, end));
}

bool IsKeyword(const std::string& word)
{
    static const std::set<std::string> keywords = {"RESET", "OPTIONS", "VARIABLE", "VECTOR", "ODEF",
                                                   "IDEF",  "PDEF",    "END",      "OUTPORT"};
    return keywords.count(word) != 0;
}

bool IsDefinitionLine(const std::string& word)
{
    static const std::set<std::string> words = {"UPDATE", "SET", "TIME", "OUTPUTWAIT", "CHANNELS"};
    return words.count(word) != 0;
}

std::string CheckProcedureLine(const std::string& line, int number, const std::set<std::string>& loadedModules)
{
    const std::string command = FirstWord(line);
    const std::string module = ModuleOfCommand(command);
    if (module.empty() || line.find('(') == std::string::npos)
        return "Unknown command in line " + std::to_string(number) + ": " + command;
    if (loadedModules.count(module) == 0)
        return "Command " + command + " is not defined: module " + module + " is not loaded";
    return {};
}

} // namespace

std::string ModuleOfCommand(const std::string& command)
{
    static const std::array<std::pair<const char*, const char*>, 5> commands = {{
        {"HUB_ROUTINE", "DAPHUBM.DLM"},
        {"DIGIO_ROUTINE", "DAPDIGIOM.DLM"},
        {"ANIN_ROUTINE", "DAPANINM.DLM"},
        {"DISCR_ROUTINE", "DAPDISCRM.DLM"},
        {"CTRL_ROUTINE", "DAPCTRLM.DLM"},
    }};
    for (const auto& [name, module] : commands)
        if (Upper(command) == name)
            return module;
    return {};
}

std::string CheckDapScript(const std::string& text, const std::set<std::string>& loadedModules)
{
    std::istringstream in(text);
    std::string open; // the definition being read: "ODEF", "IDEF", "PDEF" or none
    bool hasHub = false;
    int number = 0;
    for (std::string raw; std::getline(in, raw);)
    {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';')
            continue;
        const std::string word = FirstWord(line);
        if (word == "END")
        {
            if (open.empty())
                return "END without a definition in line " + std::to_string(number);
            open.clear();
        }
        else if (open == "PDEF")
        {
            if (const std::string error = CheckProcedureLine(line, number, loadedModules); !error.empty())
                return error;
            hasHub = hasHub || word == "HUB_ROUTINE";
        }
        else if (!open.empty() ? !IsDefinitionLine(word) : !IsKeyword(word))
            return "Unknown keyword in line " + std::to_string(number) + ": " + word;
        else if (word == "ODEF" || word == "IDEF" || word == "PDEF")
            open = word;
    }
    if (!open.empty())
        return open + " definition without END";
    if (!hasHub)
        return "No processing procedure with HUB_ROUTINE defined";
    return {};
}

} // namespace dapsim
