#include "platform/MessageBox.h"

#include <condition_variable>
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
// Guards the backend pointer and counts the calls inside it, so that a backend is not replaced (and perhaps
// destroyed) under a caller. The lock is never held while a box is shown.
std::mutex g_boxMutex;
std::condition_variable g_boxDone;
int g_boxesShowing = 0;
} // namespace

IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend)
{
    std::unique_lock lock(g_boxMutex);
    g_boxDone.wait(lock, [] { return g_boxesShowing == 0; });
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

namespace
{
// Runs the call on the installed backend, which is not replaced meanwhile.
template <typename Call>
auto WithBackend(Call call)
{
    IMessageBoxBackend* backend;
    {
        std::lock_guard lock(g_boxMutex);
        backend = g_backend;
        ++g_boxesShowing;
    }
    struct Done
    {
        ~Done()
        {
            {
                std::lock_guard lock(g_boxMutex);
                --g_boxesShowing;
            }
            g_boxDone.notify_all();
        }
    } done;
    return call(*backend);
}
} // namespace

} // namespace platform

int KivexMessageBox(const std::string& text, UINT flags, const std::string& caption)
{
    return platform::WithBackend(
        [&](platform::IMessageBoxBackend& backend) { return backend.Show(text, flags, caption); });
}

void KivexMessageBoxNoWait(const std::string& text, UINT flags, const std::string& caption)
{
    platform::WithBackend([&](platform::IMessageBoxBackend& backend) { backend.Post(text, flags, caption); });
}
