// The exploration runs in a child process of its own, watched by this one: every line the child writes (its
// actions, the program's warnings, a sanitizer report, a stack) goes to the test's output and to the run's log
// file, named after its seed, the time and the process so that neither a rerun nor a parallel run overwrites it.
// A run that passes leaves no log; one that fails keeps it and says where. A child that outlives every limit of
// its own is ended here.
#pragma once

#include <cstdint>
#include <vector>

// The environment variable that tells the child its log file (and that it is the child).
inline constexpr const char* kExploreLogVariable = "KIVEX_EXPLORE_LOG";

// The environment variable that names the file into which the child writes the names of the goals it reached.
inline constexpr const char* kReachVariable = "KIVEX_EXPLORE_REACH";

// Runs this program again as the child, once for each seed in turn, and returns the first failed child's exit
// code (128 + the signal for a child that was killed). seconds bounds how long each child may run before it is
// ended. With requireReach, the runs together also fail when a goal of the list (Reach.h) was reached in none
// of them.
int SuperviseExplorations(const char* program, const std::vector<std::uint64_t>& seeds, double seconds,
                          bool requireReach);
