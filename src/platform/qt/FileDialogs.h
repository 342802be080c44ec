// The open and save dialogs of the program's own file types: profiles, stimulus definitions, calibrations.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace platform
{

// Asks for a file of the type, starting in the folder; empty when cancelled. When saving, a name typed without
// extension gets the type's extension (without its dot) before the dialog looks for an existing file, so that
// the question before replacing a file is asked for the name that will be written.
std::string AskFileName(QWidget* parent, bool save, const std::string& folder, const QString& filter,
                        const QString& extension);

} // namespace platform
