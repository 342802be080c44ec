// Connects the platform layer to Qt: posted window messages are pumped on the UI thread, message boxes are
// QMessageBoxes shown by the UI thread (a caller on another thread waits for the answer), and Qt's own settings (the
// file dialogs' history) go to the program's settings folder.
#pragma once

namespace platform
{

// Call once on the UI thread after the QApplication exists, before any dialog.
void InstallQtPlatform();
void UninstallQtPlatform();

} // namespace platform
