// The exploration runs in a child process of its own, watched by this one: every line the child writes (its
// actions, the program's warnings, a sanitizer report, a stack) goes to the test's output and to the run's log
// file, named after its seed, the time and the process so that neither a rerun nor a parallel run overwrites it.
// A run that passes leaves no log; one that fails keeps it and says where. A child that outlives every limit of
// its own is ended here.
#pragma once

#include <cstdint>

// The environment variable that tells the child its log file (and that it is the child).
inline constexpr const char* kExploreLogVariable = "KIVEX_EXPLORE_LOG";

// Starts this program again as the child, with the same arguments, and returns its exit code (128 + the signal
// for a child that was killed). seconds bounds how long the child may run before it is ended.
int SuperviseExploration(char** argv, std::uint64_t seed, double seconds);
