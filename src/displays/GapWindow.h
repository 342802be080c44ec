// The gaps between consecutive waveforms of a substream over a view, kept between refreshes: a refresh after
// new elements arrived measures only the new gaps, so that its cost does not grow with the recording.
#pragma once

#include <set>

class CV7Substream;

// UI thread, under the store's lock. Gap j runs from element j's end to element j + 1's start; the window
// holds gaps first..to-1 for the view's first element first, up to the last element starting by the view's
// end. Elements may only be appended between two updates (anything else calls for Reset).
class CGapWindow
{
public:
    // Moves the window toward the view by at most `budget` elements; true once it covers the view. A caller that
    // lets storing threads in between calls goes on from where the window stands.
    bool Update(const CV7Substream& s, int first, double viewEnd, int budget);
    // The n-th largest gap, 0 with fewer than n gaps.
    double NthLargest(int n) const;
    void Reset();

private:
    static double Gap(const CV7Substream& s, int j);

    std::multiset<double> m_gaps;
    int m_nFirst = 0;
    int m_nTo = 0;
};
