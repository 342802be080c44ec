// Checks a configuration script as the board's interpreter would before running it: known keywords only,
// definitions closed with END, a processing procedure with the hub, every routine command provided by a
// loaded command module, and every routine pipe created.
#pragma once

#include <set>
#include <string>

namespace dapsim
{

// The text with its ASCII letters in upper case.
std::string Upper(std::string text);

// The command module (file name, upper case) that provides a routine command, or empty for none.
std::string ModuleOfCommand(const std::string& command);

// Empty when the script can run; otherwise the board's error text. loadedModules holds upper-case file names.
std::string CheckDapScript(const std::string& text, const std::set<std::string>& loadedModules);

} // namespace dapsim
