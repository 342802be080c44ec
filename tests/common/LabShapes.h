// The shapes of document a lab makes, built into a live document so that commands and windows run on each while a
// recording stores: a folder of 10,000 streams, folders 50 deep, one stream of millions of marks, a stream whose
// element IDs go against its times (as a Paste into interleaving times or a Combine leaves it), and a continuous
// waveform of a day's recording that goes on growing (ContinuousRecording).
#pragma once

#include "run_data/StorageShortcut.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CV7RunData;

namespace kivex_test
{

struct LabShapeSizes
{
    int streams;          // in the folder "Many", a mark in each
    int depth;            // folders of "Deep", each in the one before, with kStreamsPerLevel streams each
    int marks;            // of the stream "Long"
    int shuffled;         // elements of the stream "Shuffled", whose IDs go against their times
    std::int64_t samples; // of the continuous waveform "Continuous"

    // A lab's: what the normal build runs. A sanitizer build runs a tenth of each size but the depth (its code
    // runs several times slower, and its memory costs more): a hold that grows with a shape still shows there.
    static LabShapeSizes Lab();
    // The exploration's, whose autosave writes the live document every minute and whose random actions run on
    // every shape: the folders 50 deep whole, the folder of streams and the long ones smaller (a tenth of that in
    // a sanitizer build).
    static LabShapeSizes Exploration();
    static constexpr int kStreamsPerLevel = 20;
};

// The folder of the live document that holds the shapes; its children are named as above (and the continuous
// recording's stream "Continuous").
inline constexpr const char* kShapesFolder = "Shapes";
inline constexpr const char* kContinuousStream = "Continuous";

// Builds the shapes but the continuous waveform into the run data's folder "Shapes", in pieces of fixed work under
// the store's lock (the document may be live and recorded into meanwhile).
void BuildLabShapes(CV7RunData& runData, const LabShapeSizes& sizes);

// A continuous recording through the shortcut, as acquisition stores it: a waveform of the given samples at
// 10 kHz, which a thread then extends by a block of 500 samples every 50 ms, and which, after the restartAfter-th
// block, restarts into a new element (as a buffered output restarts acquisition). The shortcut outlives it; one
// whose stream a user may delete is one the program knows (it releases the stream from its shortcuts).
class ContinuousRecording
{
public:
    ContinuousRecording(CStorageShortcut& shortcut, std::int64_t samples, int restartAfter);
    ~ContinuousRecording();
    ContinuousRecording(const ContinuousRecording&) = delete;
    ContinuousRecording& operator=(const ContinuousRecording&) = delete;

    int Blocks() const { return m_blocks; }
    int Failures() const { return m_failures; }

private:
    void Run(int restartAfter, std::int64_t recorded);

    CStorageShortcut& m_shortcut;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
    std::atomic<int> m_failures{0};
    std::thread m_thread;
};

} // namespace kivex_test
