// The waterfall's edits of latency tracks, without a window: dropping a dragged mark on a trace (and joining
// two tracks end to end), nudging a mark, copying it to the neighbouring trace and splitting a track. All trace
// indexes refer to the focus substream. Edits record undo outside the live document and notify the windows as
// every run-data edit does. UI thread only.
#pragma once

#include "platform/WinTypes.h"
#include "run_data/V7Stream.h"

#include <cstdint>
#include <vector>

class CStreamElement;
class CV7RunData;
class CV7Substream;

enum class MarkDropResult
{
    Unchanged,
    Moved,
    Joined,
};

// A track whose end mark lies within 1 % of the width (ms) of time t, where the mark of g would meet it: the
// other track's last mark when the mark is g's first, its first when it is g's last (both for a one-mark g).
// The nearest such track, the first of equal ones; null when none.
CV7Substream* FindTrackToJoin(CV7Substream& g, std::uint32_t markID, double t, double widthMs,
                              const std::vector<CV7Substream*>& displayed);

// The mark of g released at trace d, x ms after that trace's start. A drop outside the traces, or on another
// trace that g already marks, changes nothing. A move is one undo step (outside the live document). The
// question whether to join is asked with held (the store's lock, may be null) let go; a track, the mark or its
// trace deleted meanwhile leaves everything as it is.
MarkDropResult DropLatencyMark(CV7RunData& runData, CV7Substream& focus, CV7Substream& g, std::uint32_t markID, int d,
                               double xMs, double widthMs, const std::vector<CV7Substream*>& displayed,
                               CStoreLock* held);

// Adds h's marks to g (dropping g's junction mark when both tracks mark the same waveform there) and deletes h.
// h's removal is not undoable, and the undo history forgets h, so that neither undo nor redo reaches it or a
// later node given its ID.
void JoinTracks(CV7RunData& runData, CV7Substream& g, CV7Substream& h, bool markIsFirstOfG);

// Ctrl+Left and Ctrl+Right: the mark at the index moves by seconds.
bool NudgeMark(CV7RunData& runData, CV7Substream& track, int index, double seconds);
// Ctrl+Up and Ctrl+Down: a copy of the mark at the index on the previous (-1) or next (+1) trace; the new
// mark's ID, 0 when nothing was done.
std::uint32_t CopyMarkToNeighbour(CV7RunData& runData, CV7Substream& focus, CV7Substream& track, int index,
                                  int direction);
// Ctrl+Delete: after "Split this latency track into two tracks?", the marks after the index go to a new track
// in the same folder; the new track, or null. The question is asked with held (the store's lock, may be null)
// let go, so that storing threads do not wait for the user.
CV7Substream* SplitTrack(CV7Substream& track, int index, COLORREF colour, CStoreLock* held);
