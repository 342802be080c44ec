// Run files of versions 1 to 5 opened through the program's load path.
#include "OlderFixtures.h"
#include "OlderOpen.h"
#include "run_data/TextElement.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>

using namespace older_test;

namespace
{

constexpr const char* kDateLine = "--Date and time of data conversion: ";
constexpr const char* kRunIDLine = "--There was an error reading the Run ID. A new Run ID was created.\r\n";

std::string DiscriminatorIndex(double period, const std::vector<std::pair<double, std::int16_t>>& spikes)
{
    Bytes b;
    b.Int(1).Double(period);
    std::int32_t offset = 0;
    for (const auto& [start, n] : spikes)
    {
        b.Double(start).Short(n).Int(offset).Zeros(2);
        offset += 4 * n;
    }
    return b;
}

std::string VersionOneFile()
{
    std::vector<std::string> components(12);
    components[0] = "unused head";
    components[1] = DiscriminatorIndex(0.001, {{5.0, 2}, {1.0, 1}});
    components[5] = FloatBytes({0.5f, -0.5f, 0.25f});
    components[9] = Bytes().Int(0).Double(0.01).Double(2.0).Int(2).Int(0);
    components[10] = Bytes().Short(3267).Short(-3267);
    return RunFileV1(components);
}

// The notes hold these lines in this order.
void ExpectLog(const std::string& notes, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines)
    {
        const std::size_t found = notes.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin: " << notes;
        at = found + line.size();
    }
}

using RunFileTest = OlderFileTest;

TEST_F(RunFileTest, VersionOneGivesFourDiscriminatorsAndTheTemperature)
{
    Opened opened = Open(VersionOneFile());
    ASSERT_TRUE(opened.ok) << opened.error;
    // Streams convert last to first; each discriminator's spikes in time order take the lowest IDs.
    EXPECT_EQ(Tree(*opened.runData), "Stimulator Temperature Waveform[3] Discriminator 4[] Discriminator 3[] "
                                     "Discriminator 2[] Discriminator 1[1,2]");
    CV7Stream& store = opened.runData->GetStore();
    EXPECT_DOUBLE_EQ(store.GetElement(1)->GetStartTime(), 1.0);
    EXPECT_EQ(SamplesOf(*opened.runData, 1), "0.25");
    EXPECT_EQ(SamplesOf(*opened.runData, 2), "0.5 -0.5");
    auto* temperature = dynamic_cast<CWaveformElement*>(store.GetElement(3));
    ASSERT_TRUE(temperature);
    EXPECT_LT(temperature->GetSamples()[0], 1.0f);
    EXPECT_FLOAT_EQ(temperature->GetSamples()[0], static_cast<float>(3267 / 3267.7));
    EXPECT_DOUBLE_EQ(temperature->GetFixedPeriod(), 0.01);
    ExpectLog(opened.texts.m_strNotes,
              {kDateLine, kRunIDLine, "--The date and time recording started is not available in version 1.\r\n"});
    EXPECT_EQ(opened.texts.m_strRecordingStart, kCreationTimeNotStored);
    EXPECT_FALSE(opened.texts.m_bRawData);
    EXPECT_EQ(opened.texts.m_nFileVersion, 1);
}

TEST_F(RunFileTest, AVersionTwoFileIsRefusedAsDamaged)
{
    // Its double 1.0 makes the first block claim 0x3FF00000 bytes.
    const std::string image = VersionOneFile().replace(0, 8, Bytes().Double(1.0).Str());
    Opened opened = Open(image);
    EXPECT_FALSE(opened.ok);
    EXPECT_NE(opened.error.find("Unable to open file: old.kvx\n"), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find("past the end of the file"), std::string::npos) << opened.error;
}

std::string Event2(std::int16_t type, double time, std::int32_t subtype, std::int32_t channel, const std::string& text)
{
    return Bytes().Short(type).Double(time).Int(subtype).Int(channel).Text(text, 64);
}

RunFileV3Blocks VersionThreeBlocks()
{
    RunFileV3Blocks blocks;
    blocks.runID = std::string(40, 'R');
    blocks.spikeIndex =
        Bytes().Double(1e-4).Append(SpikeRecord(2.0, 7.5, 2, 0, 6)).Append(SpikeRecord(1.0, -1.0, 1, 8, 1));
    blocks.spikeWaveforms = FloatBytes({1.0f, 2.0f, 3.0f});
    Bytes temperature;
    temperature.Int(0).Double(0.0).Double(0.3).Int(0).Int(4).Int(0);  // regular: 4 samples, 0.1 s apart
    temperature.Int(0).Double(1.0).Double(1.1).Int(0).Int(2).Int(16); // regular: 2 samples
    temperature.Int(0).Double(3.0).Double(3.0).Int(1).Int(1).Int(24); // points from here on
    temperature.Int(0).Double(3.5).Double(3.5).Int(0).Int(1).Int(28);
    blocks.temperatureIndex = temperature;
    blocks.temperatureWaveforms = FloatBytes({30, 31, 32, 33, 34, 35, 36, 37});
    blocks.events = Bytes()
                        .Append(Event2(10, 4.0, 0, 0, "manual"))
                        .Append(Event2(0, 5.0, 2, 1, "line two"))
                        .Append(Event2(0, 6.0, 1, 1, "not taken"))
                        .Append(Event2(99, 7.0, 0, 0, "unknown type"))
                        .Append(Event2(10, 3.0, 0, 0, "earlier"));
    return blocks;
}

TEST_F(RunFileTest, VersionThreeAndFourGiveSpikesWindowFiltersTemperatureAndEvents)
{
    for (double header : {2.0, 2.1})
    {
        SCOPED_TRACE(header);
        Opened opened = Open(RunFileV3(VersionThreeBlocks(), header));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(opened.texts.m_nFileVersion, header == 2.0 ? 3 : 4);
        // Spike 1 (bits 1) is in no bin, spike 2 (bits 6) in the first two; then the temperature's two blocks
        // and its point element; the events in the order of their streams' first records.
        EXPECT_EQ(Tree(*opened.runData), "Digital input 2[8] Manual events[6,7] Stimulator Temperature Waveform[3,4,5] "
                                         "Discriminator{Window Filters{Bin 2[2] Bin 1[2]} Discriminator[1,2]}");
        CV7Stream& store = opened.runData->GetStore();
        auto* spike = dynamic_cast<CWaveformElement*>(store.GetElement(2));
        ASSERT_TRUE(spike);
        EXPECT_DOUBLE_EQ(spike->GetSourceValue(), 7.5);
        EXPECT_DOUBLE_EQ(spike->GetFixedPeriod(), 1e-4);
        EXPECT_EQ(SamplesOf(*opened.runData, 2), "1 2");
        auto* block = dynamic_cast<CWaveformElement*>(store.GetElement(3));
        ASSERT_TRUE(block);
        EXPECT_NEAR(block->GetFixedPeriod(), 0.1, 1e-12);
        auto* points = dynamic_cast<CWaveformElement*>(store.GetElement(5));
        ASSERT_TRUE(points);
        EXPECT_EQ(SamplesOf(*opened.runData, 5), "36 37");
        EXPECT_EQ(points->GetPeriodType(), PT_PER_SAMPLE);
        EXPECT_EQ(dynamic_cast<CTextElement*>(store.GetElement(6))->GetText(), "earlier");
        ExpectLog(opened.texts.m_strNotes,
                  {kDateLine, "--The date and time recording started is not available in version 2.\r\n"});
        EXPECT_EQ(opened.texts.m_strNotes.find(kRunIDLine), std::string::npos);
    }
}

TEST_F(RunFileTest, AnAbsentRunIDIsLoggedBeforeTheVersionLine)
{
    for (std::string runID : {std::string(), std::string("short")})
    {
        RunFileV3Blocks blocks = VersionThreeBlocks();
        blocks.runID = runID;
        Opened opened = Open(RunFileV3(blocks));
        ASSERT_TRUE(opened.ok) << opened.error;
        ExpectLog(opened.texts.m_strNotes,
                  {kDateLine, kRunIDLine, "--The date and time recording started is not available in version 2.\r\n"});
    }
}

// A temperature block whose partner is absent is not used, but its bytes lie before the events.
TEST_F(RunFileTest, ATemperatureBlockWithoutItsPartnerIsSkipped)
{
    const RunFileV3Blocks full = VersionThreeBlocks();
    RunFileV3Blocks indexOnly = full;
    indexOnly.temperatureWaveforms.clear();
    RunFileV3Blocks waveformsOnly = full;
    waveformsOnly.temperatureIndex.clear();
    for (const RunFileV3Blocks& blocks : {indexOnly, waveformsOnly})
    {
        Opened opened = Open(RunFileV3(blocks));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(Tree(*opened.runData), "Digital input 2[5] Manual events[3,4] "
                                         "Discriminator{Window Filters{Bin 2[2] Bin 1[2]} Discriminator[1,2]}");
    }
}

TEST_F(RunFileTest, ANegativeRunIDSizeIsAbsentAndDoesNotMoveTheReadPosition)
{
    RunFileV3Blocks blocks = VersionThreeBlocks();
    blocks.runID.clear();
    std::string image = RunFileV3(blocks);
    const std::int32_t negative = -20;
    std::memcpy(&image[8], &negative, 4);
    Opened opened = Open(image);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_NE(opened.texts.m_strNotes.find(kRunIDLine), std::string::npos);
}

std::string Event3(std::int16_t type, double time, std::int32_t channel, const std::string& text)
{
    return Bytes().Short(type).Double(time).Int(channel).Zeros(28).Text(text, 100);
}

RunFileV5Blocks VersionFiveBlocks()
{
    RunFileV5Blocks blocks;
    blocks.summary = InfoHeader(true, "3-15-2001", "14:30:05") + std::string(10, 'x');
    blocks.events = Event3(20, 1.5, 0, "timer");
    blocks.spikeIndex = SpikeRecord(0.5, -1.0, 2, 8, 0);
    blocks.spikeWaveforms = Bytes().Double(5e-5).Append(FloatBytes({4.0f, 5.0f}));
    Bytes waveIndex;
    waveIndex.Double(1.0).Double(1.2).Int(3).Int(64);
    blocks.dataStreams.emplace_back(waveIndex, DataHeader(1, 0x112233, false, "Force") + FloatBytes({1, 2, 3}));
    const std::string longText = "A" + std::string(299, 'b');
    Bytes textIndex;
    textIndex.Double(2.0).Double(2.0).Int(300).Int(64);
    blocks.dataStreams.emplace_back(textIndex, DataHeader(2, 0, false, "") + longText);
    return blocks;
}

TEST_F(RunFileTest, VersionFiveGivesEventsSpikesDataStreamsStartTimeAndRawFlag)
{
    Opened opened = Open(RunFileV5(VersionFiveBlocks()));
    ASSERT_TRUE(opened.ok) << opened.error;
    // "<No Name>" loses its brackets on the way into the tree; "Window Filters" without bins leaves nothing.
    EXPECT_EQ(Tree(*opened.runData), "No Name[4] Force[3] Discriminator{Discriminator[2]} Timers[1]");
    auto* text = dynamic_cast<CTextElement*>(opened.runData->GetStore().GetElement(4));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetText().size(), 256u);
    EXPECT_EQ(SamplesOf(*opened.runData, 2), "4 5");
    EXPECT_EQ(SamplesOf(*opened.runData, 3), "1 2 3");
    EXPECT_NEAR(dynamic_cast<CWaveformElement*>(opened.runData->GetStore().GetElement(2))->GetFixedPeriod(), 5e-5,
                1e-15);
    CV7Substream* force = dynamic_cast<CV7Substream*>(opened.runData->GetRootFolder().GetChild("Force"));
    ASSERT_TRUE(force);
    EXPECT_EQ(force->GetDisplaySettings().m_crPlotColor, 0x332211u);
    EXPECT_EQ(opened.texts.m_strRecordingStart, "Thu Mar 15 14:30:05 2001\n");
    EXPECT_TRUE(opened.texts.m_bRawData);
    EXPECT_EQ(opened.texts.m_strNotes.find("--There was an error"), std::string::npos);
}

TEST_F(RunFileTest, AShortRunSummaryLeavesTheStartUnknownAndLogsThreeLines)
{
    RunFileV5Blocks blocks = VersionFiveBlocks();
    blocks.summary = std::string(600, 'x');
    Opened opened = Open(RunFileV5(blocks));
    ASSERT_TRUE(opened.ok) << opened.error;
    ExpectLog(opened.texts.m_strNotes, {kDateLine, "--There was an error reading the run summmary.\r\n", kRunIDLine,
                                        "--There was an error reading the time that recording started.\r\n"});
    EXPECT_EQ(opened.texts.m_strRecordingStart, kCreationTimeNotStored);
    EXPECT_FALSE(opened.texts.m_bRawData);
}

TEST_F(RunFileTest, AnUnreadableStartDateLeavesTheStartUnknown)
{
    RunFileV5Blocks blocks = VersionFiveBlocks();
    blocks.summary = InfoHeader(false, "March 15", "14:30:05");
    Opened opened = Open(RunFileV5(blocks));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_NE(opened.texts.m_strNotes.find("--There was an error reading the time that recording started.\r\n"),
              std::string::npos);
    EXPECT_EQ(opened.texts.m_strRecordingStart, kCreationTimeNotStored);
}

TEST_F(RunFileTest, AnEmptyDataStreamEndsTheDataStreams)
{
    RunFileV5Blocks blocks = VersionFiveBlocks();
    blocks.dataStreams.insert(blocks.dataStreams.begin() + 1, {std::string(), std::string()});
    Opened opened = Open(RunFileV5(blocks));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.runData->GetRootFolder().GetChild("No Name"), nullptr);
    EXPECT_NE(opened.runData->GetRootFolder().GetChild("Force"), nullptr);
}

// Kilobytes of the process's resident set (VmRSS) or of its peak since the last reset (VmHWM); -1 unknown.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// An hour of spikes is 720,000 snippets of 333 samples: the open must not need several times their memory.
// Each block is decoded once, as it is read, straight into the waveforms made of it.
TEST_F(RunFileTest, AVersionFiveFileOpensInLittleMoreThanTheMemoryOfItsSamples)
{
#if defined(KIVEX_SANITIZED)
    GTEST_SKIP() << "a sanitizer holds freed memory back and adds its own shadow, so the peak measures the sanitizer";
#endif
    constexpr int kSpikes = 10000;
    constexpr int kSamples = 333;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    Bytes index;
    Bytes waveforms;
    waveforms.Double(5e-5);
    for (int i = 0; i < kSpikes; ++i)
    {
        index.Append(SpikeRecord(i * 0.005, -1.0, kSamples, 8 + 4 * kSamples * i, 2));
        for (int k = 0; k < kSamples; ++k)
            waveforms.Float(std::sin(static_cast<float>(k) * 0.05f) + noise(random));
    }
    RunFileV5Blocks blocks;
    blocks.summary = InfoHeader(true, "3-15-2001", "14:30:05");
    blocks.spikeIndex = index;
    blocks.spikeWaveforms = waveforms;
    const std::string file = RunFileV5(blocks);
    blocks = RunFileV5Blocks();
    waveforms = Bytes();
    malloc_trim(0); // what the fixture freed must not serve the open unseen

    const long before = StatusKilobytes("VmRSS:");
    std::ofstream control("/proc/self/clear_refs");
    control << "5"; // a new peak from here on
    control.flush();
    ASSERT_TRUE(control && before > 0) << "the peak memory cannot be measured here";
    Opened opened = Open(file);
    const long peak = StatusKilobytes("VmHWM:");
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(opened.runData->GetStore().GetCount(), kSpikes);
    const double samples = static_cast<double>(kSpikes) * kSamples * sizeof(float);
    EXPECT_LT(static_cast<double>(peak - before) * 1024.0, 2.0 * samples)
        << "peak " << peak << " kB over " << before << " kB before, for " << samples / 1024 << " kB of samples";
}

// ---- damage

std::string WithSpikeIndex(const std::string& index)
{
    RunFileV3Blocks blocks = VersionThreeBlocks();
    blocks.spikeIndex = index;
    return RunFileV3(blocks);
}

TEST_F(RunFileTest, DamagedRunFilesOpenNothingAndNameTheFault)
{
    std::string badBlock = RunFileV3(VersionThreeBlocks());
    badBlock[36 + Implode(std::string(40, 'R')).size()] = 9; // the spike index block's literal mode
    RunFileV5Blocks farSummary = VersionFiveBlocks();
    std::string seekPast = RunFileV5(farSummary);
    const std::int32_t huge = 1 << 30;
    std::memcpy(&seekPast[8], &huge, 4);
    std::string negativeBlock = VersionOneFile();
    const std::int32_t negative = -5;
    std::memcpy(&negativeBlock[4 * 3], &negative, 4);
    const std::string full = RunFileV3(VersionThreeBlocks());
    struct Case
    {
        const char* what;
        std::string image;
        const char* fault;
    };
    const Case cases[] = {
        {"a block that does not decode", badBlock, "Error 2 decompressing runfile"},
        {"a block past the end", full.substr(0, full.size() - 10), "past the end of the file"},
        {"a seek past the end", seekPast, "a position outside the file"},
        {"a negative block size", negativeBlock, "a negative block size"},
        {"samples outside their block", WithSpikeIndex(Bytes().Double(1e-4).Append(SpikeRecord(1.0, 0, 2, 8, 0))),
         "outside its block"},
        {"a negative sample count", WithSpikeIndex(Bytes().Double(1e-4).Append(SpikeRecord(1.0, 0, -1, 0, 0))),
         "a negative sample count"},
        {"a record cut off by its block's end",
         WithSpikeIndex(Bytes().Double(1e-4).Append(SpikeRecord(1.0, 0, 1, 0, 0)).Zeros(5)), "cut off"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Opened opened = Open(c.image);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error.rfind("Unable to open file: old.kvx\n", 0), 0u) << opened.error;
        EXPECT_NE(opened.error.find(c.fault), std::string::npos) << opened.error;
        EXPECT_EQ(opened.runData->GetStore().GetCount(), 0);
        EXPECT_EQ(opened.runData->GetRootFolder().GetChildCount(), 0);
    }
}

TEST_F(RunFileTest, ConversionLeavesNothingInTheTemporaryFolder)
{
    kivex_test::TempDir temporary;
    kivex_test::ScopedEnv tmpdir("TMPDIR", temporary.Path().string());
    ASSERT_EQ(std::filesystem::temp_directory_path(), temporary.Path());
    for (const std::string& image : {VersionOneFile(), RunFileV3(VersionThreeBlocks()), RunFileV5(VersionFiveBlocks())})
        ASSERT_TRUE(Open(image).ok);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
}

TEST_F(RunFileTest, EveryFileOpenedAndSavedReopens)
{
    for (const std::string& image : {VersionOneFile(), RunFileV3(VersionThreeBlocks(), 2.0),
                                     RunFileV3(VersionThreeBlocks(), 2.1), RunFileV5(VersionFiveBlocks())})
        ExpectSavedCopyReopens(image);
}

TEST_F(RunFileTest, EveryCutOffCopyIsRefusedWhole)
{
    for (const std::string& image :
         {VersionOneFile(), RunFileV3(VersionThreeBlocks(), 2.1), RunFileV5(VersionFiveBlocks())})
    {
        for (std::size_t size = 0; size < image.size(); ++size)
        {
            Opened opened = Open(image.substr(0, size));
            ASSERT_FALSE(opened.ok) << "opened a copy cut at " << size << " of " << image.size();
            ASSERT_EQ(opened.runData->GetStore().GetCount(), 0);
        }
    }
}

} // namespace
