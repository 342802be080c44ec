// The program's short sound cues, made by the program itself: "niceding.wav" (event marks) and "click.wav"
// (clipboard) in the install folder, "Sound/ding.wav" and "Sound/beep.wav" for the discriminator.
#pragma once

#include <string>
#include <vector>

// The relative paths of the cues, in the order above.
std::vector<std::string> GetSoundCueNames();

// Writes every cue that is missing under the folder; a cue that exists (perhaps replaced by the lab's own)
// is kept. False when a file could not be written.
bool InstallSoundCues(const std::string& folder);
