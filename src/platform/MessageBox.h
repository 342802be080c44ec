// The program's one message-box function. Model code calls only KivexMessageBox; the program installs a backend
// that shows a real box on the UI thread (blocking the calling thread until answered), tests install a responder.
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace platform
{

// Shows one box and returns the pressed button (IDOK, IDYES, ...). Called from any thread, possibly from several
// at once: a box that waits for the UI thread must not hold up a box the UI thread raises meanwhile.
class IMessageBoxBackend
{
public:
    virtual ~IMessageBoxBackend() = default;
    virtual int Show(const std::string& text, UINT flags, const std::string& caption) = 0;
    // Shows an OK box and returns at once, without its answer. A backend whose Show waits for a user overrides
    // it; the others show the box as Show does.
    virtual void Post(const std::string& text, UINT flags, const std::string& caption) { Show(text, flags, caption); }
};

// Installs the backend (nullptr: the default one, which prints to stderr and answers the default button).
// Returns the previous backend once no call is still inside it.
IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend);

// The answer a box gives when nobody can answer it: its default button.
int DefaultMessageBoxAnswer(UINT flags);

} // namespace platform

// Callable from any thread. Text and caption are Windows-1252 model strings.
int KivexMessageBox(const std::string& text, UINT flags = MB_OK, const std::string& caption = "Kivex");
// The same box with an OK button, for a thread that must not wait for a user (one that drives an output): the
// call returns at once and the box stays until the user closes it.
void KivexMessageBoxNoWait(const std::string& text, UINT flags = MB_OK, const std::string& caption = "Kivex");
