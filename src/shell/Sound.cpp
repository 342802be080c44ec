#include "shell/Sound.h"

#include "platform/MessageBox.h"
#include "app_core/KivexApp.h"
#include "shell/SoundGenerator.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <cmath>

namespace
{
constexpr long kSilence = -10'000;

QAudioFormat::SampleFormat SampleFormatFor(unsigned bitsPerSample)
{
    switch (bitsPerSample)
    {
    case 8: return QAudioFormat::UInt8;
    case 16: return QAudioFormat::Int16;
    case 32: return QAudioFormat::Int32;
    default: return QAudioFormat::Unknown;
    }
}

// Hundredths of a decibel of attenuation to a linear gain.
float LinearGain(long volume)
{
    if (volume <= kSilence)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(std::min(volume, 0L)) / 2000.0));
}
} // namespace

CSound::CSound() = default;

CSound::~CSound() { ReleaseOutput(); }

CSound& CSound::operator=(const CSound& other)
{
    if (this != &other)
        Create(other.m_strPath, other.m_pGenerator, other.m_dFrequencyFactor);
    return *this;
}

void CSound::ReleaseOutput()
{
    if (m_pSink)
        m_pSink->stop();
    m_pSink.reset();
    m_pBuffer.reset();
}

bool CSound::Create(const std::string& path, CSoundGenerator* generator, double frequencyFactor)
{
    m_bReady = false;
    ReleaseOutput();
    m_pGenerator = generator;
    m_strPath = path;
    m_dFrequencyFactor = frequencyFactor;
    m_nPlaybackRate = 0;
    if (!m_pGenerator)
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    if (!LoadFile() || !MakeOutput())
        return false;
    m_bReady = true;
    return true;
}

bool CSound::LoadFile()
{
    if (!m_pGenerator->Lock(__FILE__, __LINE__))
        return false;
    CWaveData wave;
    std::string error;
    const bool loaded = LoadWaveFile(m_strPath, wave, error);
    m_pGenerator->Unlock();
    if (!loaded)
    {
        m_strError = error;
        return false;
    }
    m_wave = std::move(wave);
    m_samples = QByteArray(reinterpret_cast<const char*>(m_wave.m_samples.data()),
                           static_cast<qsizetype>(m_wave.m_samples.size()));
    return true;
}

bool CSound::MakeOutput()
{
    m_nPlaybackRate = static_cast<unsigned>(m_wave.m_nSampleRate * m_dFrequencyFactor);
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(m_nPlaybackRate));
    format.setChannelCount(m_wave.m_nChannels);
    format.setSampleFormat(SampleFormatFor(m_wave.m_nBitsPerSample));
    if (!format.isValid())
    {
        m_strError = "Direct Sound Buffer Creation Failed";
        return false;
    }
    if (!m_pGenerator->HasDevice())
        return true; // silent: the file is checked and the sound "plays" without output
    if (!m_pGenerator->Lock(__FILE__, __LINE__))
        return false;
    m_pBuffer = std::make_unique<QBuffer>(&m_samples);
    m_pBuffer->open(QIODevice::ReadOnly);
    m_pSink = std::make_unique<QAudioSink>(m_pGenerator->GetDevice(), format);
    m_pSink->setVolume(LinearGain(m_nVolume));
    m_pGenerator->Unlock();
    return true;
}

bool CSound::Play()
{
    if (!m_bReady)
        return false;
    if (!m_pSink)
        return true;
    // A sound that still sounds starts again from its beginning instead of overlapping itself.
    m_pSink->stop();
    m_pBuffer->seek(0);
    m_pSink->start(m_pBuffer.get());
    if (m_pSink->error() != QAudio::NoError && m_pSink->error() != QAudio::UnderrunError)
    {
        KivexMessageBox("Play failed");
        m_strError = "Play Failed";
        return false;
    }
    return true;
}

void CSound::SetVolume(long volume)
{
    if (!m_bReady || !m_pGenerator->Lock(__FILE__, __LINE__))
        return;
    m_nVolume = volume;
    if (m_pSink)
        m_pSink->setVolume(LinearGain(volume));
    m_pGenerator->Unlock();
}

long CSound::GetVolume()
{
    if (!m_bReady || !m_pGenerator->Lock(__FILE__, __LINE__))
        return 0;
    const long volume = m_nVolume;
    m_pGenerator->Unlock();
    return volume;
}

std::string CSound::GetName() const
{
    const std::size_t pos = m_strPath.find_last_of("\\/");
    return pos == std::string::npos ? std::string() : m_strPath.substr(pos + 1);
}
