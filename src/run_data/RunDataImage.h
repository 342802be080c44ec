// The run-data record of an experiment file written as the document was at one moment, in short holds of the
// element store's lock, so that a save of the live document never keeps its storing threads waiting long.
#pragma once

#include "run_data/KVXArchive.h"
#include "run_data/V7Stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CExperimentRecords;
class CV7RunData;

// What the holds of the store's lock came to during one save, for the benchmark and tests. A piece is a
// stretch of a hold between two chances to let storing threads in: the longest a storing thread can wait for
// the save. The piece that takes the snapshot copies the tree's record and the referred IDs, at memory speed.
struct SaveHolds
{
    int pieces = 0;
    std::int64_t longestNs = 0;
    // The most processor time one piece took: what the work costs, without the time the thread lost to others
    // on a busy machine.
    std::int64_t longestCpuNs = 0;
    // The most elements looked at (visited, looked up, or table slots searched) in one piece.
    std::int64_t mostElements = 0;
    // The most bytes of element records written in one piece.
    std::int64_t mostBytes = 0;
    // The bytes of the tree's record and the IDs copied in the snapshot's piece, and how long it took.
    std::int64_t snapshotBytes = 0;
    std::int64_t snapshotNs = 0;
};

// Used on the UI thread, with no event loop turning while it writes. Every hold of the lock does a bounded
// piece of work, whatever the size of the document or of one element, and lets waiting storing threads in
// between. A subset's element set is found first, in pieces. One hold then takes the snapshot: the store
// starts remembering what changes (CV7Stream::BeginSnapshot), the tree's record is written whole (its ID
// lists keep what the subset's set holds), and the IDs of the elements something refers to are collected.
// The later pieces drop the elements nothing referred to (as every save does) and write the referred ones in
// ID order, each as the snapshot holds it, a large one over several pieces. Elements stored meanwhile are
// left for the next save. The archive gets the element store's record, then the tree's.
class CRunDataImage
{
public:
    // The archive's subset filter says what to write (empty: everything).
    CRunDataImage(CKVXArchive& archive, CV7RunData& runData);
    // Ends the snapshot.
    ~CRunDataImage();
    CRunDataImage(const CRunDataImage&) = delete;
    CRunDataImage& operator=(const CRunDataImage&) = delete;

    // False with the message in error when the store's lock could not be had; the archive then holds an
    // incomplete record that must never be written out.
    bool Write(std::string& error);

    // For tests: called whenever the lock is let go between two pieces, and before each hold after the snapshot's.
    void SetBetweenHolds(std::function<void()> call) { m_BetweenHolds = std::move(call); }
    const SaveHolds& GetHolds() const { return m_Holds; }

private:
    // A hold of the store's lock, measured piece by piece.
    class Hold
    {
    public:
        explicit Hold(CRunDataImage& image);
        ~Hold() { m_Image.EndPiece(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool owns_lock() const { return m_Lock.owns_lock(); }
        CStoreLock& Lock() { return m_Lock; }

    private:
        CRunDataImage& m_Image;
        CStoreLock m_Lock;
    };

    // Between two pieces: lets waiting storing threads store first (one that lets go and takes the lock again
    // at once could keep them out), and with meanwhile, lets the lock go while it runs. False when the lock
    // could not be had again.
    bool Pause(Hold& hold, const std::function<void()>& meanwhile = {});
    // Runs the call the tests set.
    void BetweenHolds();
    // Runs step in pieces of one hold until it returns true, letting storing threads in between (and running
    // meanwhile with the lock let go). False when the lock could not be had.
    bool InPieces(const std::function<bool()>& step, const std::function<void()>& meanwhile = {});
    void StartPiece();
    void EndPiece();
    void CountElements(std::int64_t elements) { m_nPieceElements += elements; }
    // Before the snapshot, in pieces: what storing threads list meanwhile is left out of the subset.
    bool BuildElementSet();
    bool TakeSnapshot();
    bool DropUnreferenced();
    // The referred elements that the snapshot holds and the subset selects.
    bool ListWritten();
    bool WriteElements();
    // The records of the next elements, up to a piece's bytes; an element larger than that goes on in the
    // next piece.
    void WritePiece(CExperimentRecords& records);

    CKVXArchive& m_Archive;
    CV7RunData& m_RunData;
    // The tree's record, written in the first hold and appended after the elements; its filter is the one
    // used.
    CKVXArchive m_Tree{true};
    bool m_bSnapshot = false;
    // Sorted, each once.
    std::vector<std::uint32_t> m_Referenced;
    std::vector<std::uint32_t> m_Written;
    // The next element of m_Written to write, how many bytes of its arrays are written and its sample count.
    std::size_t m_nNextWritten = 0;
    std::int64_t m_nWrittenBytes = 0;
    int m_nWrittenSamples = 0;
    bool m_bFailed = false;
    std::function<void()> m_BetweenHolds;
    SaveHolds m_Holds;
    bool m_bInPiece = false;
    std::chrono::steady_clock::time_point m_tPieceStart;
    std::int64_t m_nPieceElements = 0;
    std::int64_t m_nPieceStartBytes = 0;
    std::int64_t m_nPieceStartCpuNs = 0;
};
