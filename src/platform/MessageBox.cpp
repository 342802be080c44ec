#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform
{
namespace
{
class StderrBackend : public IMessageBoxBackend
{
public:
    int Show(const std::string& text, UINT flags, const std::string& caption) override
    {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return DefaultMessageBoxAnswer(flags);
    }
};

StderrBackend g_stderrBackend;
IMessageBoxBackend* g_backend = &g_stderrBackend;
std::recursive_mutex g_boxMutex;
} // namespace

IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend)
{
    std::lock_guard lock(g_boxMutex);
    IMessageBoxBackend* previous = g_backend;
    g_backend = backend ? backend : &g_stderrBackend;
    return previous == &g_stderrBackend ? nullptr : previous;
}

int DefaultMessageBoxAnswer(UINT flags)
{
    const UINT buttons = flags & MB_TYPEMASK;
    const int second = (flags & MB_DEFMASK) == MB_DEFBUTTON2;
    const int third = (flags & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (buttons)
    {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return third ? IDIGNORE : (second ? IDRETRY : IDABORT);
    case MB_YESNOCANCEL: return third ? IDCANCEL : (second ? IDNO : IDYES);
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
    }
}

} // namespace platform

int KivexMessageBox(const std::string& text, UINT flags, const std::string& caption)
{
    // Recursive: a backend that runs an event loop may let another box open on the same thread.
    std::lock_guard lock(platform::g_boxMutex);
    return platform::g_backend->Show(text, flags, caption);
}
