/*
 * Answers a message box without a user: the text is checked for garbled names, an answer is
 * picked, and the box is then either handed to the real backend or played out as a short event
 * loop. Show can be entered again from that loop or from another thread, so the mutex guards the
 * generator and the garbled list, and it is released before either wait.
 */
#include "RandomAnswers.h"

#include "ActionLog.h"
#include "NameChecks.h"
#include "platform/qt/QtStrings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace
{
std::vector<int> Buttons(UINT flags)
{
    switch (flags & MB_TYPEMASK)
    {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

const char* ButtonName(int id)
{
    switch (id)
    {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}
} // namespace

std::vector<std::string> CRandomAnswers::GarbledBoxes() const
{
    std::lock_guard lock(m_mutex);
    return m_garbled;
}

int CRandomAnswers::Show(const std::string& text, UINT flags, const std::string& caption)
{
    // Read as the real box reads it.
    if (const std::string why = GarbledText(platform::ToQString(caption + ": " + text)); !why.empty())
    {
        std::lock_guard lock(m_mutex);
        m_garbled.push_back(why + ": " + platform::ToQString(text).toStdString());
    }
    int answer = platform::DefaultMessageBoxAnswer(flags);
    int waitMs = 0;
    bool real = false;
    const std::vector<int> offered = Buttons(flags);
    // The exchange stands last so that a pending cancel request is used up only by a box that
    // offers Cancel; a box with just OK leaves it for a later one.
    if (!m_defaults && std::find(offered.begin(), offered.end(), IDCANCEL) != offered.end() && m_cancelNext.exchange(false))
        answer = IDCANCEL;
    else if (!m_defaults)
    {
        std::lock_guard lock(m_mutex);
        const std::vector<int> buttons = Buttons(flags);
        answer = buttons[m_rng() % buttons.size()];
        waitMs = static_cast<int>(m_rng() % 200);
        // Without a real backend this third draw is skipped, so setting one changes the answers
        // that a seed gives from here on.
        real = m_real && m_rng() % 100 < 40;
    }
    std::string shown = text.substr(0, 120);
    for (char& c : shown)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (real)
    {
        m_log.Add("box \"" + shown + "\": shown");
        answer = m_real->Show(text, flags, caption);
        m_log.Add("box \"" + shown + "\": answered " + ButtonName(answer));
        return answer;
    }
    m_log.Add("box \"" + shown + "\": " + ButtonName(answer));
    // A box on the UI thread runs an event loop while the user reads it: timers, device messages and queued
    // closes go on meanwhile, as they do behind a real box.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        // A counter rather than a flag, since a timer or queued event run by this loop can open
        // another box before the first is answered.
        ++m_open;
        QEventLoop loop;
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
        --m_open;
    }
    return answer;
}
