// Our own reader and writer of RIFF/WAVE files. Only PCM is accepted. Every chunk size is checked against the
// bytes that remain in the file before anything is read, so a damaged file gives a message and loads nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CWaveData
{
    std::vector<std::uint8_t> m_format;  // the "fmt " chunk as read
    std::vector<std::uint8_t> m_samples; // the "data" chunk as read
    std::uint16_t m_nFormatTag = 0;
    std::uint16_t m_nChannels = 0;
    std::uint32_t m_nSampleRate = 0;
    std::uint16_t m_nBitsPerSample = 0;
};

// Loads a PCM WAVE file. On failure returns false and sets the error text the sound output reports
// ("Failed to open file: <path>", "This is not a WAVE file.", "WAVE file is corrupted.", ...).
bool LoadWaveFile(const std::string& path, CWaveData& wave, std::string& error);

// Parses the bytes of a whole WAVE file, with the same checks and texts.
bool ParseWaveBytes(const std::vector<std::uint8_t>& bytes, CWaveData& wave, std::string& error);

// The bytes of a canonical PCM WAVE file of 16-bit mono samples.
std::vector<std::uint8_t> MakeWaveBytes(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate);
