#include "OlderFixtures.h"

#include "run_data/conversion/Conversion.h"

#include <StormLib.h>
#include <gtest/gtest.h>

namespace older_test
{

std::string Implode(const std::string& raw)
{
    std::string packed(raw.size() * 2 + 1024, '\0');
    int size = static_cast<int>(packed.size());
    EXPECT_TRUE(SCompImplode(packed.data(), &size, const_cast<char*>(raw.data()), static_cast<int>(raw.size())));
    packed.resize(static_cast<std::size_t>(size));
    std::vector<char> back;
    EXPECT_EQ(ExplodeBlock(packed, back), EXPLODE_OK) << "a fixture block that does not decode back";
    EXPECT_EQ(std::string(back.begin(), back.end()), raw) << "a fixture block stored raw";
    return packed;
}

std::string FloatBytes(const std::vector<float>& values)
{
    Bytes b;
    for (float v : values)
        b.Float(v);
    return b;
}

std::string SpikeRecord(double start, double source, std::int16_t n, std::int32_t offset, std::uint16_t bits)
{
    return Bytes().Double(start).Double(source).Short(n).Int(offset).Word(bits);
}

std::string RunFileV1(const std::vector<std::string>& components, std::int32_t firstWord)
{
    Bytes head;
    std::string body;
    head.Int(firstWord);
    for (std::size_t i = 0; i < 12; ++i)
    {
        const std::string packed = i < components.size() && !components[i].empty() ? Implode(components[i]) : "";
        head.Int(static_cast<std::int32_t>(packed.size()));
        body += packed;
    }
    return head.Str() + body;
}

namespace
{
std::string Pack(const std::string& raw, Bytes& sizes)
{
    const std::string packed = raw.empty() ? "" : Implode(raw);
    sizes.Int(static_cast<std::int32_t>(packed.size()));
    return packed;
}
} // namespace

std::string RunFileV3(const RunFileV3Blocks& blocks, double headerVersion)
{
    Bytes head;
    head.Double(headerVersion);
    std::string body;
    for (const std::string* raw : {&blocks.runID, &blocks.spikeIndex, &blocks.spikeWaveforms, &blocks.temperatureIndex,
                                   &blocks.temperatureWaveforms, &blocks.events})
        body += Pack(*raw, head);
    head.Int(0);
    if (headerVersion == 2.1)
        head.Zeros(8);
    return head.Str() + body;
}

std::string RunFileV5(const RunFileV5Blocks& blocks)
{
    Bytes head;
    head.Double(3.0).Int(static_cast<std::int32_t>(blocks.summary.size()));
    std::string body;
    for (const std::string* raw : {&blocks.events, &blocks.spikeIndex, &blocks.spikeWaveforms})
        body += Pack(*raw, head);
    Bytes indexSizes;
    Bytes waveformSizes;
    for (std::size_t k = 0; k < 50; ++k)
    {
        if (k >= blocks.dataStreams.size())
        {
            indexSizes.Int(0);
            waveformSizes.Int(0);
            continue;
        }
        body += Pack(blocks.dataStreams[k].first, indexSizes);
        body += Pack(blocks.dataStreams[k].second, waveformSizes);
    }
    return head.Str() + indexSizes.Str() + waveformSizes.Str() + blocks.summary + body;
}

std::string InfoHeader(bool raw, const std::string& date, const std::string& time)
{
    return Bytes().Int(raw ? 1 : 0).Text("RUN-ID", 300).Text(date, 30).Text(time, 290);
}

std::string DataHeader(std::int32_t kind, std::uint32_t rgb, bool points, const std::string& name)
{
    return Bytes().Int(kind).UInt(rgb).Int(points ? 1 : 0).Text(name, 52);
}

std::string EstFile(const std::string& series, const std::string& start, std::int16_t samples,
                    const std::vector<std::vector<std::int16_t>>& traces, std::int32_t period)
{
    std::string header(384, '\0');
    header[0] = 6;
    header[4] = static_cast<char>(series.size());
    header.replace(5, std::min<std::size_t>(series.size(), 8), series.substr(0, 8));
    header[13] = static_cast<char>(start.size());
    header.replace(14, std::min<std::size_t>(start.size(), 25), start.substr(0, 25));
    const std::int16_t count = static_cast<std::int16_t>(traces.size());
    std::memcpy(&header[39], &samples, 2);
    std::memcpy(&header[45], &count, 2);
    std::memcpy(&header[136], &period, 4);
    const std::size_t block = (2 * static_cast<std::size_t>(samples) + 127) / 128 * 128;
    std::string body;
    for (const auto& trace : traces)
    {
        Bytes b;
        for (std::int16_t v : trace)
            b.Short(v);
        body += b.Str();
        body.append(block - b.Size(), '\0');
    }
    return header + body;
}

} // namespace older_test
