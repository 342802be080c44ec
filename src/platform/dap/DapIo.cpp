/*
 * Turns calls on numbered handles into calls on one simulated board shared by the whole process.
 * An open parses the path, finds or creates the board and files an entry in the handle table under
 * the library's mutex. Reads, writes, queries and loads then copy that entry out through Lookup or
 * LookupPipe, which check its kind, and work on the board with the mutex released. The copied
 * shared_ptr keeps the board alive for the length of the call, even if another thread replaces it.
 * Failures noted here pass through Fail, which stores the text for the calling thread.
 */
#include "platform/dap/DapIo.h"

#include "platform/dap/SimDapBoard.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

namespace
{

thread_local std::string t_lastError;

// A null board pointer alone could not tell "not started yet" from "taken away": the first lets
// CurrentBoard create a board, the second must make opens fail.
enum class BoardSlot
{
    Default, // the first open of the board installs a real-time board
    Installed,
    Absent,
};

struct OpenHandle
{
    std::shared_ptr<dapsim::CSimDapBoard> board;
    std::string pipe; // empty for the board itself
    std::uint32_t access = 0;
};

// The mutex guards all the other members. Handle numbers count up from 1, which leaves 0 free to
// mean failure, and closing a handle does not give its number back.
struct Library
{
    std::mutex mutex;
    BoardSlot slot = BoardSlot::Default;
    std::shared_ptr<dapsim::CSimDapBoard> board;
    std::map<DapHandle, OpenHandle> handles;
    DapHandle next = 1;
};

Library& Lib()
{
    // Built on the first call, which the language makes safe across threads, so the library is
    // ready even for callers that run during static initialisation.
    static Library library;
    return library;
}

// Returns the failure value so that a caller can record the text and leave in one statement: 0 by
// default, -1 where 0 is a valid count, false for the lookups.
int Fail(const std::string& text, int result = 0)
{
    t_lastError = text;
    return result;
}

// "\\.\Dap0" or "\\.\Dap0\name" with any backslash possibly a slash. Returns false for another path; *pipe is
// empty for the board.
bool ParseBoardPath(std::string path, std::string* pipe)
{
    // The path is a copy, so the caller's text stays as it was. Slashes within the pipe's name are
    // turned as well.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    const std::string board = "\\\\.\\Dap0";
    if (path.size() < board.size())
        return false;
    // Letter case is ignored in the board's name only; the pipe's name keeps its case. The cast is
    // needed because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < board.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(board[i])))
            return false;
    if (path.size() == board.size())
    {
        pipe->clear();
        return true;
    }
    // Refuses a longer device name such as "Dap01", where no backslash follows the board's name,
    // and a path that ends in the backslash with no pipe name after it.
    if (path[board.size()] != '\\' || path.size() == board.size() + 1)
        return false;
    *pipe = path.substr(board.size() + 1);
    return true;
}

// The board the program finds when no test installed one. Its recording comes through an inverting amplifier
// of gain 10, as a nerve recording reaches a board: the largest fibre's spikes rise to about +5 V and stay above
// the discriminator window's default level (+3.6 V on +-10 V) for about 0.25 ms, within its default cursor
// distance of 0.32 ms, so that "Positive Crossing" detects them as the window opens.
std::shared_ptr<dapsim::CSimDapBoard> CurrentBoard(Library& lib)
{
    constexpr double kAmplifierGain = -10.0;
    // Call with the library's mutex held. The slot stays Default after the board is made, so it is
    // the non-null pointer that stops a second one from being created.
    if (lib.slot == BoardSlot::Default && !lib.board)
    {
        dapsim::SimBoardOptions options;
        options.nerve.gain = kAmplifierGain;
        lib.board = std::make_shared<dapsim::CSimDapBoard>(options);
    }
    return lib.slot == BoardSlot::Absent ? nullptr : lib.board;
}

// The open handle, if it is one of the given kind; sets the last error otherwise.
bool Lookup(DapHandle handle, bool wantPipe, OpenHandle* out)
{
    Library& lib = Lib();
    // Held only while the entry is found and copied, so a caller that then waits on the board does
    // not block other threads' calls.
    std::lock_guard lock(lib.mutex);
    const auto it = lib.handles.find(handle);
    if (it == lib.handles.end() || it->second.board != lib.board)
        return Fail("Invalid handle " + std::to_string(handle), false);
    // Equal values mean the wrong kind: a pipe is wanted (true) and the name is empty (true), or
    // the board is wanted (false) and there is a name (false).
    if (wantPipe == it->second.pipe.empty())
        return Fail(std::string("Handle ") + std::to_string(handle) +
                        (wantPipe ? " is not a pipe" : " is not the board"),
                    false);
    *out = it->second;
    return true;
}

// The access must match exactly. When it does not, *out has already been filled, so callers go by
// the result alone.
bool LookupPipe(DapHandle handle, std::uint32_t access, OpenHandle* out)
{
    if (!Lookup(handle, true, out))
        return false;
    if (out->access != access)
        return Fail("Pipe " + out->pipe + " is not open for " + (access == kDapAccessRead ? "reading" : "writing"),
                    false);
    return true;
}

} // namespace

namespace dapsim
{

namespace
{
// Handles of a replaced board become invalid, and the board goes once nothing else holds it.
void ReplaceBoard(Library& lib, std::shared_ptr<CSimDapBoard> board, BoardSlot slot)
{
    // Call with the library's mutex held. The comparison has to come before the pointer is moved
    // from. Installing the current board again keeps its handles, while a null board drops them
    // all.
    std::erase_if(lib.handles, [&](const auto& entry) { return entry.second.board != board; });
    lib.board = std::move(board);
    lib.slot = slot;
}
} // namespace

void InstallBoard(std::shared_ptr<CSimDapBoard> board)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    // Worked out before the move empties the pointer. Installing null goes back to Default, so the
    // next open starts a new default board.
    const BoardSlot slot = board ? BoardSlot::Installed : BoardSlot::Default;
    ReplaceBoard(lib, std::move(board), slot);
}

void RemoveBoard()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    ReplaceBoard(lib, nullptr, BoardSlot::Absent);
}

std::shared_ptr<CSimDapBoard> InstalledBoard()
{
    // Returns null until a board is installed or the default one has been started; asking does not
    // start it.
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return lib.board;
}

} // namespace dapsim

DapHandle DapHandleOpenA(const std::string& path, std::uint32_t access)
{
    // Path and access mode are checked before the board is looked for, so a malformed call does
    // not start the default board.
    std::string pipe;
    if (!ParseBoardPath(path, &pipe))
        return Fail("No such device: " + path);
    if (access != kDapAccessRead && access != kDapAccessWrite && access != kDapAccessQuery)
        return Fail("Invalid access mode for " + path);
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    const auto board = CurrentBoard(lib);
    if (!board)
        return Fail("No DAP board found at " + path);
    if (!pipe.empty())
    {
        const int direction = board->PipeDirection(pipe);
        if (direction < 0)
            return Fail("Pipe " + pipe + " does not exist");
        // Direction 1 marks a pipe to be read. Opening one for writing compares false with true,
        // which differ, so it is refused; reading gives true and true and passes. Query access is
        // for the board alone.
        if (access == kDapAccessQuery || (access == kDapAccessRead) != (direction == 1))
            return Fail("Pipe " + pipe + (direction == 1 ? " can only be read" : " can only be written"));
    }
    const DapHandle handle = lib.next++;
    lib.handles[handle] = {board, pipe, access};
    return handle;
}

int DapHandleClose(DapHandle handle)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    // Only the table entry goes; nothing is asked of the board. Closing the same handle twice
    // fails the second time.
    if (lib.handles.erase(handle) == 0)
        return Fail("Invalid handle " + std::to_string(handle));
    return 1;
}

int DapReinitialize(DapHandle handle)
{
    // A board handle of any access mode will do, and the handle table is left as it is.
    OpenHandle h;
    if (!Lookup(handle, false, &h))
        return 0;
    return h.board->Reinitialize() ? 1 : 0;
}

int DapModuleLoadA(DapHandle handle, const std::string& modulePath, int, int)
{
    OpenHandle h;
    if (!Lookup(handle, false, &h))
        return 0;
    if (h.access != kDapAccessWrite)
        return Fail("The board handle is not open for writing");
    std::string error;
    return h.board->LoadModule(modulePath, &error) ? 1 : Fail(error);
}

int DapHandleQueryA(DapHandle handle, const std::string& key, std::string* value, int maxLength)
{
    OpenHandle h;
    if (!Lookup(handle, false, &h))
        return 0;
    if (h.access != kDapAccessQuery)
        return Fail("The board handle is not open for queries");
    std::string error;
    if (!h.board->Query(key, value, &error))
        return Fail(error);
    // A longer answer is cut and still counts as success: "12345" with a limit of 3 gives "123".
    // The lower bound of 0 keeps a negative limit from becoming a huge size.
    if (static_cast<int>(value->size()) > maxLength)
        value->resize(static_cast<std::size_t>(std::max(maxLength, 0)));
    return 1;
}

int DapHandleQueryInt64A(DapHandle handle, const std::string& key, std::int64_t* value)
{
    std::string text;
    if (!DapHandleQueryA(handle, key, &text))
        return 0;
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "12 kB" stops at the blank and fails, as do an empty text
    // and a value too large for 64 bits. *value is then left unchanged.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return Fail("Query " + key + " has no numeric value");
    *value = number;
    return 1;
}

int DapHandleQueryInt32A(DapHandle handle, const std::string& key, std::int32_t* value)
{
    // Read at full width first and then limited, so 3000000000 free bytes are reported as
    // 2147483647 instead of wrapping to a negative number.
    std::int64_t wide = 0;
    if (!DapHandleQueryInt64A(handle, key, &wide))
        return 0;
    *value = static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, INT32_MIN, INT32_MAX));
    return 1;
}

int DapComPipeCreateA(const std::string& pipeAndOptions)
{
    // The first blank ends the path, so a pipe name cannot contain one. Without a blank, substr
    // takes the whole text and the options are empty.
    const auto blank = pipeAndOptions.find(' ');
    std::string pipe;
    if (!ParseBoardPath(pipeAndOptions.substr(0, blank), &pipe) || pipe.empty())
        return Fail("Invalid pipe path: " + pipeAndOptions);
    const std::string options = blank == std::string::npos ? std::string() : pipeAndOptions.substr(blank + 1);
    std::shared_ptr<dapsim::CSimDapBoard> board;
    {
        // No handle is needed here, so this call too can start the default board. The lock ends
        // with the block, before the pipe is created.
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        board = CurrentBoard(lib);
    }
    if (!board)
        return Fail("No DAP board found");
    std::string error;
    return board->CreatePipe(pipe, options, &error) ? 1 : Fail(error);
}

int DapConfigA(DapHandle sysIn, const std::string& scriptPath)
{
    OpenHandle h;
    if (!LookupPipe(sysIn, kDapAccessWrite, &h))
        return 0;
    std::string error;
    return h.board->Configure(scriptPath, &error) ? 1 : Fail(error);
}

int DapLinePutA(DapHandle handle, const std::string& text)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessWrite, &h))
        return 0;
    // Text and line end are joined and handed over in one write: "RUN" goes out as five bytes. The
    // caller gets 1, not the byte count.
    const std::string line = text + "\r\n";
    std::string error;
    return h.board->Write(h.pipe, line.data(), static_cast<int>(line.size()), &error) < 0 ? Fail(error) : 1;
}

int DapLineGetA(DapHandle handle, int maxLength, std::string* line, int waitMs)
{
    OpenHandle h;
    // Cleared before the handle is checked, so that a failed call leaves no text of an earlier
    // line behind.
    line->clear();
    if (!LookupPipe(handle, kDapAccessRead, &h))
        return -1;
    std::string error;
    const int n = h.board->ReadLine(h.pipe, maxLength, line, waitMs, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapBufferGet(DapHandle handle, int count, void* buffer)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessRead, &h))
        return -1;
    std::string error;
    // A result of 0 is passed on as success with no bytes; any negative one sets the last error
    // and comes back as -1.
    const int n = h.board->Read(h.pipe, buffer, count, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapBufferPut(DapHandle handle, int count, const void* data)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessWrite, &h))
        return -1;
    std::string error;
    const int n = h.board->Write(h.pipe, data, count, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapInputAvail(DapHandle handle)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessRead, &h))
        return -1;
    std::string error;
    const int n = h.board->Available(h.pipe, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapOutputSpace(DapHandle handle)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessWrite, &h))
        return -1;
    // The figure holds for this moment only: another thread may write to the pipe before the
    // caller does.
    std::string error;
    const int n = h.board->Space(h.pipe, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapInputFlush(DapHandle handle)
{
    OpenHandle h;
    if (!LookupPipe(handle, kDapAccessRead, &h))
        return -1;
    std::string error;
    const int n = h.board->Flush(h.pipe, &error);
    return n < 0 ? Fail(error, -1) : n;
}

int DapInputWait(std::span<const DapHandle> handles, int timeoutMs)
{
    // Names are gathered in the order of the handles, so the position the board returns is also
    // the position in the caller's list.
    std::vector<std::string> pipes;
    std::shared_ptr<dapsim::CSimDapBoard> board;
    for (const DapHandle handle : handles)
    {
        OpenHandle h;
        // One board does the waiting, so all handles must belong to the same one. An empty list
        // finds no board and ends in -2 below.
        if (!LookupPipe(handle, kDapAccessRead, &h) || (board && h.board != board))
            return -2;
        board = h.board;
        pipes.push_back(h.pipe);
    }
    if (!board)
        return -2;
    // The library's mutex is free during the wait, so other threads can go on opening, writing and
    // closing.
    return board->WaitInput(pipes, timeoutMs);
}

std::string DapLastErrorTextGetA() { return t_lastError; }
