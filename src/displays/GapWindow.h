// The gaps between consecutive waveforms of a substream over a view, kept between refreshes: a refresh after
// new elements arrived measures only the new gaps, so that its cost does not grow with the recording.
#pragma once

#include "run_data/V7Stream.h"

#include <set>

class CV7Substream;

// UI thread, under the store's lock. Gap j runs from element j's end to element j + 1's start; the window
// holds gaps first..to-1 for the view's first element first, up to the last element starting by the view's
// end. Elements may only be appended between two updates (anything else calls for Reset).
class CGapWindow
{
public:
    // Moves the window to the view, a piece of gaps per hold of the caller's lock (the view of a recording holds
    // hundreds of thousands of spikes); true when it let the lock go (indices are to be found again by ID).
    bool Update(const CV7Substream& s, int first, double viewEnd, CStoreLock* lock = nullptr);
    // The n-th largest gap, 0 with fewer than n gaps.
    double NthLargest(int n) const;
    void Reset();

private:
    static constexpr int kGapsPerHold = 4096;
    static double Gap(const CV7Substream& s, int j);

    std::multiset<double> m_gaps;
    int m_nFirst = 0;
    int m_nTo = 0;
};
