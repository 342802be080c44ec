// Import of Drever trace files (".est"): a 384-byte header followed by the traces, each an int16 block of
// samples padded to a multiple of 128 bytes. Every trace becomes a waveform element in one new substream.
#pragma once

#include <functional>
#include <string>

class CV7RunData;
struct ExperimentTexts;

// Told the position 0 to 100 and a status text while the traces are read.
using ImportProgress = std::function<void(int position, const std::string& status)>;

// Imports the file into the fresh run data and sets the texts. A file that cannot be opened gives "Unable to
// open: %s"; one without the format code, shorter than its traces, with a negative count or a period at or
// below 0 gives "Invalid EST file: %s". On failure nothing is added.
bool ImportEstFile(const std::string& path, CV7RunData& runData, ExperimentTexts& texts, std::string& error,
                   const ImportProgress& progress = nullptr);

// "name.est" is converted into "name_est.kvx", beside it.
bool IsEstFile(const std::string& path);
