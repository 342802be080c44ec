// The files a user of the exploration opens: experiment files of the current and older versions (one damaged,
// one large), a Drever trace file, waveforms to import as CSV, a profile that runs the rating modules, rating
// scales, a data-entry form, stimulus definitions and a calibration. Each is made by the program's own writers
// or from hand-made bytes, before the program starts.
#pragma once

#include <filesystem>

// folder: where the file dialogs are answered from; the rating scales and the form go into the install folder
// (KIVEX_HOME), where the program looks for them by name.
void WriteExplorationFiles(const std::filesystem::path& folder);
// "ratings.prf" in the folder, the profile the exploration's goals run (written again before it loads it).
void WriteRatingsProfile(const std::filesystem::path& folder);
