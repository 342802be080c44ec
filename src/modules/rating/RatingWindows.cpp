#include "modules/rating/RatingWindows.h"

#include "modules/rating/RateDlg.h"

#include <QApplication>
#include <QPointer>

namespace
{
class RatingWindowHandle : public ISubjectWindow
{
public:
    explicit RatingWindowHandle(CRateDlg* window) : m_window(window) {}
    void DetachNotify() override
    {
        if (m_window)
            m_window->DetachModule();
    }
    ~RatingWindowHandle() override
    {
        if (!m_window)
            return;
        m_window->DetachModule();
        m_window->hide();
        m_window->deleteLater();
    }

private:
    QPointer<CRateDlg> m_window;
};
} // namespace

std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module)
{
    auto* window = new CRateDlg(&module, false, nullptr);
    window->Create();
    return std::make_unique<RatingWindowHandle>(window);
}

double RunRatingPreview(CVASBase& module)
{
    // Owned by the window it is opened from (the scale editor): a window manager that keeps new windows from
    // taking the focus from the window the user works in gives it to one that belongs to that window.
    CRateDlg window(&module, true, QApplication::activeWindow());
    window.RunModal();
    return window.GetRating();
}
