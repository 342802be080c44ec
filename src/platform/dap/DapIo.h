// Client library of the DAP board: open the board and its pipes, load command modules, send the configuration
// script, move bytes and text lines, query the board. It talks to the simulated board of this process
// (dap/SimDapBoard.h); with no board installed the first open of the board starts the default one, which runs
// in real time.
//
// Conventions, as callers expect of the board's library:
// - Handles are positive on success; 0 or below is a failure.
// - Other results are counts of bytes (or characters), or non-zero for success where noted.
// - Every failing call sets the calling thread's last error, which DapLastErrorTextGetA returns; a succeeding
// call
//   leaves it as it was.
// - Paths begin with the board's name "\\.\Dap0"; a pipe is "\\.\Dap0\" followed by its name. A slash may
// stand
//   for any backslash.
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

using DapHandle = std::int32_t;

constexpr std::uint32_t kDapAccessRead = 0x80000000u;
constexpr std::uint32_t kDapAccessWrite = 0x40000000u;
constexpr std::uint32_t kDapAccessQuery = 0x20000000u;

// Opens the board ("\\.\Dap0") or one of its pipes with one of the three access modes. A pipe must have been
// created; a read pipe is one the board writes to (for example "Cp2Out", "$SysOut"), a write pipe one it
// reads.
DapHandle DapHandleOpenA(const std::string& path, std::uint32_t access);
// Non-zero when the handle was open.
int DapHandleClose(DapHandle handle);
// Resets the board: stops its routines, deletes its pipes and unloads its command modules. Needs a board
// handle.
int DapReinitialize(DapHandle handle);

// Loads a command module onto the board through a board handle opened for writing; the module is recognised
// by its file name. Non-zero when loaded. flags and reserved are accepted as the board's library takes them
// (4, 0).
int DapModuleLoadA(DapHandle handle, const std::string& modulePath, int flags, int reserved);

// Numeric query of the board through a handle opened for queries ("DaplMemFree": free board memory in bytes;
// "DaplRoutines": the number of routines the board runs, 0 while its processing is stopped).
// Non-zero on success.
int DapHandleQueryInt32A(DapHandle handle, const std::string& key, std::int32_t* value);
int DapHandleQueryInt64A(DapHandle handle, const std::string& key, std::int64_t* value);
// Text query of the board's identity ("DapModel", "DapSerial", "DapOs", "DaplVersion", "DaplInputCount",
// "DaplSampleTimeMinAnalog"); numeric keys answer with their decimal text. At most maxLength characters are
// returned. Non-zero on success.
int DapHandleQueryA(DapHandle handle, const std::string& key, std::string* value, int maxLength = 1000);

// Creates a pipe on the board from one text: the pipe's path, a blank and its options (empty, or for example
// "[maxsize=10000]"). Non-zero on success; creating an existing pipe again succeeds and keeps its contents.
int DapComPipeCreateA(const std::string& pipeAndOptions);

// Sends the configuration script at scriptPath (a file of this computer) to the board through the handle of
// the "$SysIn" pipe. Non-zero when the board accepts it.
int DapConfigA(DapHandle sysIn, const std::string& scriptPath);

// Writes one text line (a line end is added) to a pipe opened for writing. Non-zero on success.
int DapLinePutA(DapHandle handle, const std::string& text);
// Reads one text line (without its line end) from a pipe opened for reading, waiting up to waitMs
// milliseconds (0: no wait) for a complete line; characters beyond maxLength are dropped. Returns the number
// of characters put into *line, or 0 when no line came (then *line is empty), or -1 on failure.
int DapLineGetA(DapHandle handle, int maxLength, std::string* line, int waitMs);

// Reads up to count bytes that are waiting in a read pipe; never waits. Bytes read, or -1 on failure.
int DapBufferGet(DapHandle handle, int count, void* buffer);
// Writes count bytes to a write pipe: all of them, or none when the board has not room for them all (see
// DapOutputSpace). Bytes written, or -1 on failure.
int DapBufferPut(DapHandle handle, int count, const void* data);
// Bytes waiting in a read pipe, or -1 on failure.
int DapInputAvail(DapHandle handle);
// Bytes a write pipe can take now (the board's free memory for it), or -1 on failure.
int DapOutputSpace(DapHandle handle);
// Drops every byte waiting in a read pipe. 0 or more on success, -1 on failure.
int DapInputFlush(DapHandle handle);

// Blocks until one of the read pipes has bytes waiting or timeoutMs milliseconds have passed, without using
// the processor meanwhile. Returns the position in handles of the first pipe with bytes waiting, -1 after the
// time-out, -2 when a handle is not an open read pipe.
int DapInputWait(std::span<const DapHandle> handles, int timeoutMs);

// The calling thread's last error text; empty when no call of this thread has failed yet.
std::string DapLastErrorTextGetA();
