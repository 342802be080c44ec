// One PCM WAVE file held in memory, ready to be started again and again with little delay. Bound to the
// application's sound generator. A sound object is used by one thread at a time.
#pragma once

#include "platform/WinTypes.h"
#include "shell/WaveFile.h"

#include <QBuffer>
#include <QByteArray>
#include <memory>
#include <string>

class CSoundGenerator;
class QAudioSink;

class CSound
{
public:
    CSound();
    virtual ~CSound();
    CSound(const CSound&) = delete;
    // Loads the other's file again into a sound of its own.
    CSound& operator=(const CSound& other);

    // Loads the file and makes it ready to play at factor x its own sample rate. false with the error text set.
    bool Create(const std::string& path, CSoundGenerator* generator, double frequencyFactor = 1.0);
    // Starts the sound from its beginning (a sound that still sounds starts again). false when not ready.
    bool Play();
    // Hundredths of a decibel of attenuation: 0 the file's own level down to -10,000 silence.
    void SetVolume(long volume);
    long GetVolume();

    std::string GetFileName() const { return m_strPath; }
    // The part of the path after its last separator; empty when the path has none.
    std::string GetName() const;
    const std::string& GetLastError() const { return m_strError; }
    bool IsReady() const { return m_bReady; }
    // The playback rate in Hz (the file's rate times the factor), 0 when not ready.
    unsigned GetPlaybackRate() const { return m_nPlaybackRate; }

private:
    void ReleaseOutput();
    bool LoadFile();
    bool MakeOutput();

    CSoundGenerator* m_pGenerator = nullptr;
    CWaveData m_wave;
    QByteArray m_samples;
    std::unique_ptr<QBuffer> m_pBuffer;
    std::unique_ptr<QAudioSink> m_pSink;
    std::string m_strPath;
    bool m_bReady = false;
    std::string m_strError;
    double m_dFrequencyFactor = 1.0;
    unsigned m_nPlaybackRate = 0;
    long m_nVolume = 0;
};
