// CNiDriverLibrary: the vendor's NI-DAQmx driver library, loaded at run time and bound by name. Loading fails
// with a reason when no candidate file opens or when the library lacks a function the program calls (the
// reason names it). The library stays loaded for the rest of the process: its own threads may still run in it
// after our last call.
#pragma once

#include "platform/nidaq/DaqmxFunctions.h"

#include <memory>
#include <string>
#include <vector>

class CNiDriverLibrary
{
public:
    // The first candidate (a path or a bare file name for the dynamic linker's search) that opens is bound;
    // null with *why set when none opens or the one that does lacks a function (*incomplete then).
    static std::unique_ptr<CNiDriverLibrary> Load(const std::vector<std::string>& candidates, std::string* why,
                                                  bool* incomplete);

    const DaqmxFunctions& Functions() const { return m_functions; }
    // The file that was opened, as given.
    const std::string& GetPath() const { return m_strPath; }
    // "24.5.0" from the driver's version functions; "24.5" without an update number; empty when it cannot say.
    std::string GetVersion() const;

private:
    CNiDriverLibrary(void* handle, std::string path) : m_handle(handle), m_strPath(std::move(path)) {}
    // Binds every function; false with the missing function's name.
    bool Bind(std::string* missing);

    void* m_handle;
    std::string m_strPath;
    DaqmxFunctions m_functions;
};
