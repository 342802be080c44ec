#include "run_data/conversion/EstImport.h"

#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/ExperimentFile.h"
#include "run_data/StreamElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"

#include <cstring>
#include <fstream>
#include <strings.h>
#include <vector>

namespace
{
constexpr std::int64_t kHeaderBytes = 384;
constexpr std::uint8_t kFormatCode = 6;
constexpr std::int64_t kBlockUnit = 128;
constexpr std::size_t kMaxHeaderText = 99;
constexpr double kSampleScale = 3276.7;

// A header text: its length byte, then the text; the program keeps at most 99 characters of it.
std::string HeaderText(const char* header, std::size_t lengthOffset)
{
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(header[lengthOffset]), kMaxHeaderText);
    return std::string(header + lengthOffset + 1, length);
}

struct EstHeader
{
    std::string series;
    std::string recordingStart;
    std::int64_t samples = 0;
    std::int64_t traces = 0;
    std::int64_t period = 0;
    std::int64_t blockBytes = 0;
};

// Traces whose timing no recording has would not reopen once saved.
bool HasRecordableTiming(const EstHeader& header)
{
    const double period = static_cast<double>(header.period) / 1000000.0;
    return IsSamplePeriod(period, header.samples) &&
           IsRecordTime(static_cast<double>(header.traces) * static_cast<double>(header.samples) * period);
}

bool ReadHeader(std::ifstream& file, std::int64_t fileSize, EstHeader& header)
{
    char raw[kHeaderBytes];
    if (fileSize < kHeaderBytes || !file.read(raw, kHeaderBytes) || static_cast<std::uint8_t>(raw[0]) != kFormatCode)
        return false;
    header.series = HeaderText(raw, 4);
    header.recordingStart = HeaderText(raw, 13);
    header.samples = ValueAt<std::int16_t>(raw, 39);
    header.traces = ValueAt<std::int16_t>(raw, 45);
    header.period = ValueAt<std::int32_t>(raw, 136);
    header.blockBytes = (2 * header.samples + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
    return header.samples >= 0 && header.traces >= 0 && header.period > 0 &&
           kHeaderBytes + header.traces * header.blockBytes <= fileSize;
}
} // namespace

bool IsEstFile(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t separator = path.find_last_of("\\/");
    return dot != std::string::npos && (separator == std::string::npos || dot > separator) &&
           strcasecmp(path.c_str() + dot, ".est") == 0;
}

bool ImportEstFile(const std::string& path, CV7RunData& runData, ExperimentTexts& texts, std::string& error,
                   const ImportProgress& progress)
{
    error.clear();
    // A pipe would block the open.
    std::ifstream file;
    if (platform::CheckRegularFile(path, platform::kNoSizeLimit).empty())
        file.open(path, std::ios::binary | std::ios::ate);
    if (!file.is_open())
    {
        error = "Unable to open: " + platform::PathToText(path);
        return false;
    }
    const std::int64_t fileSize = file.tellg();
    file.seekg(0);
    EstHeader header;
    if (!ReadHeader(file, fileSize, header) || !HasRecordableTiming(header))
    {
        error = "Invalid EST file: " + platform::PathToText(path);
        return false;
    }
    // The notes are model text; the path is the system's.
    texts.m_strNotes =
        platform::FormatC("File \"%s\" converted from Drever file format", platform::PathToText(path).c_str());
    texts.m_strRecordingStart = header.recordingStart;
    texts.m_bRawData = false;
    texts.m_strSecondNotes.clear();
    texts.m_CreationInfo.SetNow();

    auto owned = std::make_unique<CV7Substream>(SanitizeNodeName(header.series + " Traces"), kWaveformKind, &runData);
    CV7Substream* substream = owned.get();
    CV7DisplaySettings settings = substream->GetDisplaySettings();
    settings.m_nPlotType = PLOT_LATENCY;
    substream->SetDisplaySettings(settings, 0);
    std::unique_ptr<CV7TreeNode> node = std::move(owned);
    runData.GetRootFolder().AppendChild(node, 0, 0);

    const double duration = static_cast<double>(header.samples * header.period) / 1000000.0;
    std::vector<char> block(static_cast<std::size_t>(header.blockBytes));
    std::vector<float> samples(static_cast<std::size_t>(header.samples));
    for (std::int64_t i = 0; i < header.traces; ++i)
    {
        if (progress)
            progress(static_cast<int>(i * 100 / header.traces),
                     platform::FormatC("Importing trace %d", static_cast<int>(i + 1)));
        if (!file.read(block.data(), header.blockBytes))
        {
            error = "Invalid EST file: " + platform::PathToText(path);
            return false;
        }
        for (std::int64_t j = 0; j < header.samples; ++j)
            samples[static_cast<std::size_t>(j)] =
                static_cast<float>(ValueAt<std::int16_t>(block.data(), static_cast<std::size_t>(2 * j)) / kSampleScale);
        auto element = std::make_unique<CWaveformElement>();
        element->SetTimebase(static_cast<double>(i) * duration, header.period / 1000000.0, -1.0, 0.0, -1);
        if (header.samples > 0)
            element->AppendSamples(samples.data(), static_cast<int>(header.samples), false);
        const std::uint32_t id = element->GetID();
        runData.GetStore().AddElement(std::move(element), 0);
        substream->AddElementID(id, 0, 0);
    }
    return true;
}
