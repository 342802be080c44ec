// The rating window's arithmetic, kept apart from the window so that it can be checked case by case: where the
// subject's window goes, how joystick deflection and mouse height become a rating, when an AutoSample rating
// crosses its threshold, and where the sliders sit.
#pragma once

#include <string>
#include <vector>

namespace rating
{
// A rectangle as the screen gives it: right and bottom are one past the last pixel.
struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// What the "VAS" settings say about the subject's part of the screen.
struct SubjectScreenSettings
{
    bool secondaryMonitor = false; // the last monitor instead of the primary one
    int widthPercent = 100;        // percent of the monitor's width
    bool rightPart = false;        // the right part of the monitor, else the left
};

// monitors in the order the system lists them; primary is the primary monitor.
Rect SubjectMonitorRect(const std::vector<Rect>& monitors, const Rect& primary, const SubjectScreenSettings& settings);

// The joystick's calibration from its axis ranges.
struct JoystickCalibration
{
    unsigned centreX = 0;
    unsigned centreY = 0;
    unsigned xBand = 0; // a sixth of the X range: the dead band either side of the centre for Yes/No
    unsigned yUnit = 0; // a fifteenth of the Y range: one step of deflection

    static JoystickCalibration FromRanges(unsigned xMin, unsigned xMax, unsigned yMin, unsigned yMax);
};

// Deflection steps above the centre (negative below it).
int JoystickDeflection(const JoystickCalibration& calibration, unsigned y);
// How much one 50 ms reading at that deflection changes the rating.
double JoystickRatingStep(int deflection);
// The rating after one joystick reading, kept within 0 to 100 (a rating of -1, not yet rated, becomes at least 0).
double ApplyJoystick(double rating, int deflection);

enum class JoystickChoice
{
    None = 0,
    Yes = 1,
    No = 2
};
// The Yes/No choice a joystick X position highlights; the current choice stays inside the dead band.
JoystickChoice JoystickHighlight(const JoystickCalibration& calibration, unsigned x, JoystickChoice current);

// The rating for a pointer at height y, with y and the slider's rectangle in the same coordinates.
double MouseToRating(int y, const Rect& slider);

// Whether an AutoSample rating that moved from previous to value crossed the threshold in the chosen direction.
bool CrossesThreshold(double previous, double value, double threshold, bool rising);

// The rectangles of n sliders (1 to 5) in a window of the given client size, centred as a group.
std::vector<Rect> SliderLayout(int width, int height, int n);

// Where a mark at that rating is drawn on a slider.
int MarkY(double rating, const Rect& slider);
} // namespace rating

// The rating-scale editor's rules.
struct CVASItem;
namespace vas_editor
{
// "VAS File: <name> (modified) ": "<Untitled>" for no name; " (modified) " or nothing.
std::string Caption(const std::string& name, bool modified);
// Highest rating first; equal ratings keep their order.
void SortByRating(std::vector<CVASItem>& marks);
// The selection after deleting the selected mark from a list now holding count marks.
int SelectionAfterDelete(int deleted, int count);
} // namespace vas_editor
