// Connects the platform layer to Qt: posted window messages are pumped on the UI thread, message boxes are
// QMessageBoxes shown by the UI thread (a caller on another thread waits for the answer), and Qt's own settings (the
// file dialogs' history) go to the program's settings folder.
#pragma once

class QWidget;

namespace platform
{

// Call once on the UI thread after the QApplication exists, before any dialog.
void InstallQtPlatform();
void UninstallQtPlatform();

// The window that a fault told without waiting (a box nobody waits for) concerns from now on: such a box is placed
// beside it, covering none of its controls where the screen has room, and kept above it until it is answered.
// The last window given wins; a window that is gone concerns none. UI thread.
void SetFaultBoxOwner(QWidget* window);

} // namespace platform
