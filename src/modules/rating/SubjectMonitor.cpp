/*
 * Reads the "VAS" settings, gathers the monitor rectangles and lets rating::SubjectMonitorRect
 * work out the subject's area, which goes back as a QRect.
 */
#include "modules/rating/SubjectMonitor.h"

#include "app_core/KivexApp.h"
#include "modules/RatingRules.h"
#include "modules/SubjectScreenWidth.h"
#include "platform/qt/SubjectPointer.h"

namespace
{
// Adds width and height because QRect::right() is one pixel short of the edge: x 0 with width 1920
// gives right 1920 here, not 1919.
rating::Rect FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
} // namespace

QRect GetSubjectMonitorRect()
{
    CKivexApp& app = KivexApp();
    rating::SubjectScreenSettings settings;
    settings.secondaryMonitor = app.GetSettingInt("VAS", "SecondaryMonitor", 0) != 0;
    settings.widthPercent = app.GetSettingInt("VAS", "Width", 100, {rating::kMinWidthPercent, rating::kMaxWidthPercent});
    settings.rightPart = app.GetSettingInt("VAS", "Left or Right", 0) != 0;
    std::vector<rating::Rect> monitors;
    for (const QRect& monitor : SubjectPointer().Monitors())
        monitors.push_back(FromQRect(monitor));
    const rating::Rect r = rating::SubjectMonitorRect(monitors, FromQRect(SubjectPointer().PrimaryMonitor()), settings);
    return QRect(r.left, r.top, r.Width(), r.Height());
}
