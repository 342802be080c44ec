// The process's one sound output. It finds the audio output device at start-up; without one the program
// goes on silently: sounds still load (so their files are checked) and "play" without a sound, and the user
// is told once. The mutex serialises loading and volume changes of every sound bound to the generator.
#pragma once

#include "platform/WinTypes.h"

#include <QAudioDevice>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CSound;

class CSoundGenerator
{
public:
    CSoundGenerator();
    virtual ~CSoundGenerator();
    CSoundGenerator(const CSoundGenerator&) = delete;
    CSoundGenerator& operator=(const CSoundGenerator&) = delete;

    // Takes the default audio output. false (after one notice) when there is none; sounds are silent then.
    bool Initialize();
    void Release();
    bool HasDevice() const;
    QAudioDevice GetDevice() const;

    // The generator's lock, 10,000 ms per wait; on a time-out the user may retry. False when given up.
    bool Lock(const char* file, int line);
    void Unlock();

    // Plays a short cue by file name (relative names are taken in the install folder), starting it again
    // when it still sounds. Loaded on first use and kept. UI thread.
    bool PlayCue(const std::string& name);

private:
    mutable std::mutex m_deviceMutex;
    QAudioDevice m_device;
    std::timed_mutex m_mutex;
    std::map<std::string, std::unique_ptr<CSound>> m_cues;
};
