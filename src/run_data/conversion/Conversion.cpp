#include "run_data/conversion/Conversion.h"

#include "platform/Text.h"
#include "run_data/KVXArchive.h"
#include "run_data/TextElement.h"
#include "run_data/WaveformElement.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/PreVer12Classification.h"
#include "run_data/conversion/RunData.h"
#include "run_data/conversion/SpikeFiller.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <memory>
#include <optional>

// StormLib exports the streaming decoder behind SCompExplode without declaring it. It pulls its input through
// the first function, hands its output to the second in pieces of up to 4 KB, and returns 0 only for a stream
// that ended with its end mark (4 for one that broke off).
extern "C" unsigned int explode(unsigned int (*readInput)(char* buffer, unsigned int* size, void* param),
                                void (*writeOutput)(char* buffer, unsigned int* size, void* param), char* workBuffer,
                                void* param);

namespace
{

// ---- block decoding

constexpr std::size_t kMinBlockBytes = 5;
constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 30;
// The decoder's state is about 13 KB; this leaves room for any build of the library.
constexpr std::size_t kExplodeWorkBytes = 64 * 1024;

struct ExplodeSession
{
    const BlockSource& source;
    const BlockSink& sink;
    // The head, read ahead to check it, goes to the decoder first.
    std::string_view head;
    std::size_t produced = 0;
    bool tooLarge = false;
};

unsigned int ReadInput(char* buffer, unsigned int* size, void* param)
{
    auto& session = *static_cast<ExplodeSession*>(param);
    if (session.tooLarge)
        return 0; // ends the stream: the decoder stops and fails
    if (!session.head.empty())
    {
        const std::size_t n = std::min<std::size_t>(*size, session.head.size());
        std::memcpy(buffer, session.head.data(), n);
        session.head.remove_prefix(n);
        return static_cast<unsigned int>(n);
    }
    return static_cast<unsigned int>(session.source(buffer, *size));
}

void WriteOutput(char* buffer, unsigned int* size, void* param)
{
    auto& session = *static_cast<ExplodeSession*>(param);
    if (session.tooLarge || *size > kMaxOutputBytes - session.produced)
    {
        session.tooLarge = true;
        return;
    }
    session.produced += *size;
    session.sink(buffer, *size);
}

// ---- records

// A text field: up to its first zero byte, never beyond the field.
std::string TextAt(const char* field, std::size_t size)
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, size));
    return std::string(field, end ? static_cast<std::size_t>(end - field) : size);
}

constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr double kTemperatureScale = 3267.7;
constexpr int kWindowFilters = 15;
constexpr std::size_t kMaxTextBytes = 256;
constexpr int kDataStreams = 50;

constexpr const char* kRunIDLine = "--There was an error reading the Run ID. A new Run ID was created.\r\n";
constexpr const char* kTemperatureName = "Stimulator Temperature Waveform";

// One conversion: the archive, the run it fills, and the first fault, which ends it.
class CRunFileConverter
{
public:
    CRunFileConverter(CKVXArchive& archive, CRunData& run) : m_Archive(archive), m_Run(run) {}

    std::string ConvertV1();
    std::string ConvertV3();
    std::string ConvertV5();

private:
    using Block = std::vector<char>;

    bool Fail(const std::string& fault)
    {
        if (m_Fault.empty())
            m_Fault = fault;
        return false;
    }
    bool Damaged(const std::string& what) { return Fail("The file is damaged (" + what + ")"); }
    bool ReadAt0(void* header, std::size_t size);
    bool ReadNext(void* destination, std::size_t size);
    bool MoveBy(std::int64_t distance);
    bool Decompress(Block& block, std::int32_t size);
    // Calls each for every record of the block after its head; false at a fault.
    template <typename Each>
    bool ForEachRecord(const Block& block, std::size_t head, std::size_t recordSize, Each&& each);
    template <typename T>
    bool SamplesAt(const Block& block, std::int64_t offset, std::int64_t count, std::vector<T>& samples);

    PreVer12::CWaveformStream* NewWaveformStream(const std::string& name, COLORREF colour);
    CWaveformElement* AddWaveform(PreVer12::CStream& stream, double start, double period, double sourceValue,
                                  const std::vector<float>& samples);
    void AddEvent(int type, int channel, double time, const std::string& text);

    bool ConvertDiscriminatorV1(int d, const Block& index, const Block& waveforms);
    bool ConvertTemperatureV1(const Block& index, const Block& waveforms);
    bool DecompressTo(std::int32_t size, const BlockSink& sink);
    bool ConvertSpikes(const Block& index, std::int32_t waveformBytes, std::size_t indexHead,
                       std::optional<double> period);
    bool ConvertPointOrBlock(PreVer12::CStream& stream, const Block& waveforms, bool point, double t0, double t1,
                             std::int32_t n, std::int32_t offset, CWaveformElement*& points);
    bool ConvertTemperatureV3(const Block& index, const Block& waveforms);
    bool ConvertEventsV3(const Block& events);
    bool ConvertSummaryV5(std::int32_t size);
    bool ConvertEventsV5(const Block& events);
    bool ConvertDataStreamV5(const Block& index, const Block& waveforms);
    void ReadStartTime(const char* info);

    std::string Result() const { return m_Fault; }

    CKVXArchive& m_Archive;
    CRunData& m_Run;
    std::string m_Fault;
};

bool CRunFileConverter::ReadAt0(void* header, std::size_t size)
{
    m_Archive.SetPosition(0);
    return ReadNext(header, size);
}

bool CRunFileConverter::ReadNext(void* destination, std::size_t size)
{
    if (m_Archive.ReadBytes(destination, static_cast<std::int64_t>(size)) != static_cast<std::int64_t>(size))
        return Damaged("the file ends inside its header");
    return true;
}

bool CRunFileConverter::MoveBy(std::int64_t distance)
{
    const std::int64_t target = m_Archive.GetPosition() + distance;
    if (target < 0 || target > m_Archive.GetLength())
        return Damaged("a position outside the file");
    m_Archive.SetPosition(target);
    return true;
}

bool CRunFileConverter::Decompress(Block& block, std::int32_t size)
{
    block.clear();
    const std::string result = DecompressRunBlock(block, m_Archive, size);
    return result.empty() || size == 0 ? true : Fail(result);
}

bool CRunFileConverter::DecompressTo(std::int32_t size, const BlockSink& sink)
{
    const std::string result = DecompressRunBlockTo(m_Archive, size, sink);
    return result.empty() || size == 0 ? true : Fail(result);
}

template <typename Each>
bool CRunFileConverter::ForEachRecord(const Block& block, std::size_t head, std::size_t recordSize, Each&& each)
{
    if (block.empty())
        return true;
    if (block.size() < head || (block.size() - head) % recordSize != 0)
        return Damaged("a record cut off by the end of its block");
    for (std::size_t at = head; at < block.size(); at += recordSize)
        if (!each(block.data() + at))
            return false;
    return true;
}

template <typename T>
bool CRunFileConverter::SamplesAt(const Block& block, std::int64_t offset, std::int64_t count, std::vector<T>& samples)
{
    if (count < 0)
        return Damaged("a negative sample count");
    const std::int64_t size = static_cast<std::int64_t>(block.size());
    if (offset < 0 || offset > size || count > (size - offset) / static_cast<std::int64_t>(sizeof(T)))
        return Damaged("a record whose samples lie outside its block");
    samples.resize(static_cast<std::size_t>(count));
    // A record may hold no samples, and an empty vector's data() may be null, which memcpy must not get.
    if (count > 0)
        std::memcpy(samples.data(), block.data() + offset, static_cast<std::size_t>(count) * sizeof(T));
    return true;
}

PreVer12::CWaveformStream* CRunFileConverter::NewWaveformStream(const std::string& name, COLORREF colour)
{
    return static_cast<PreVer12::CWaveformStream*>(
        m_Run.AppendStream(std::make_unique<PreVer12::CWaveformStream>(nullptr, name, colour, "")));
}

CWaveformElement* CRunFileConverter::AddWaveform(PreVer12::CStream& stream, double start, double period,
                                                 double sourceValue, const std::vector<float>& samples)
{
    auto* element = new CWaveformElement();
    element->SetTimebase(start, period, sourceValue, 0.0, -1);
    if (!samples.empty())
        element->AppendSamples(samples.data(), static_cast<int>(samples.size()), false);
    stream.AddElement(element, true);
    return element;
}

void CRunFileConverter::AddEvent(int type, int channel, double time, const std::string& text)
{
    std::string name;
    switch (type)
    {
    case 0:
        if (channel < 0 || channel > 3)
            return;
        name = platform::FormatC("Digital input %d", channel + 1);
        break;
    case 10: name = "Manual events"; break;
    case 20: name = "Timers"; break;
    case 30: name = "Modules"; break;
    case 40: name = "System errors"; break;
    default: return;
    }
    PreVer12::CStream* stream = m_Run.FindStream(name);
    if (!stream)
        stream = m_Run.AppendStream(std::make_unique<PreVer12::CTextStream>(nullptr, name, kWhite));
    stream->AddElement(new CTextElement(time, text), true);
}

// ---- versions 1 and 2

bool CRunFileConverter::ConvertDiscriminatorV1(int d, const Block& index, const Block& waveforms)
{
    constexpr std::size_t kHead = 4 + 8;
    double period = 0.0;
    if (index.size() >= kHead)
        period = ValueAt<double>(index.data(), 4);
    PreVer12::CWaveformStream* stream = NewWaveformStream(platform::FormatC("Discriminator %d", d + 1), PreVer12::kGreen);
    std::vector<float> samples;
    return ForEachRecord(index, kHead, 16, [&](const char* record) {
        const auto n = ValueAt<std::int16_t>(record, 8);
        if (!SamplesAt(waveforms, ValueAt<std::int32_t>(record, 10), n, samples))
            return false;
        AddWaveform(*stream, ValueAt<double>(record, 0), period, -1.0, samples);
        return true;
    });
}

bool CRunFileConverter::ConvertTemperatureV1(const Block& index, const Block& waveforms)
{
    PreVer12::CWaveformStream* stream = NewWaveformStream(kTemperatureName, kYellow);
    std::vector<std::int16_t> raw;
    std::vector<float> samples;
    return ForEachRecord(index, 4, 24, [&](const char* record) {
        if (!SamplesAt(waveforms, ValueAt<std::int32_t>(record, 20), ValueAt<std::int32_t>(record, 16), raw))
            return false;
        samples.resize(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i)
            samples[i] = static_cast<float>(raw[i] / kTemperatureScale);
        AddWaveform(*stream, ValueAt<double>(record, 8), ValueAt<double>(record, 0), -1.0, samples);
        return true;
    });
}

std::string CRunFileConverter::ConvertV1()
{
    constexpr int kBlocks = 12;
    m_Run.AppendLog(ConversionDateLine(std::time(nullptr)));
    m_Run.AppendLog(kRunIDLine);
    m_Run.AppendLog("--The date and time recording started is not available in version 1.\r\n");
    std::int32_t header[kBlocks + 1] = {};
    if (!ReadAt0(header, sizeof header))
        return Result();
    std::vector<Block> components(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
        if (!Decompress(components[static_cast<std::size_t>(i)], header[i + 1]))
            return Result();
    for (int d = 0; d < 4; ++d)
        if (!ConvertDiscriminatorV1(d, components[static_cast<std::size_t>(d + 1)],
                                    components[static_cast<std::size_t>(d + 5)]))
            return Result();
    ConvertTemperatureV1(components[9], components[10]);
    return Result();
}

// ---- versions 3 to 5

bool CRunFileConverter::ConvertSpikes(const Block& index, std::int32_t waveformBytes, std::size_t indexHead,
                                      std::optional<double> period)
{
    std::vector<SpikeRecord> records;
    const bool read = ForEachRecord(index, indexHead, 24, [&](const char* at) {
        SpikeRecord record;
        record.start = ValueAt<double>(at, 0);
        record.sourceValue = ValueAt<double>(at, 8);
        const std::int64_t count = ValueAt<std::int16_t>(at, 16);
        record.offset = ValueAt<std::int32_t>(at, 18);
        record.filterBits = static_cast<std::uint16_t>(ValueAt<std::int16_t>(at, 22));
        if (count < 0)
            return Damaged("a negative sample count");
        if (record.offset < 0)
            return Damaged("a record whose samples lie outside its block");
        record.bytes = count * static_cast<std::int64_t>(sizeof(float));
        records.push_back(std::move(record));
        return true;
    });
    if (!read)
        return false;
    CSpikeFiller filler(records, period);
    if (!DecompressTo(std::max(waveformBytes, 0),
                      [&filler](const char* bytes, std::size_t n) { filler.Take(bytes, n); }))
        return false;
    if (!filler.Finish())
        return Damaged("a record whose samples lie outside its block");
    PreVer12::CWaveformStream* stream = NewWaveformStream("Discriminator", PreVer12::kGreen);
    auto* filters = new PreVer12::CWaveformClassification(stream, "Window Filters");
    stream->AddClassification(filters);
    for (SpikeRecord& record : records)
    {
        CWaveformElement* element = record.element.release();
        stream->AddElement(element, true);
        for (int k = 1; k <= kWindowFilters; ++k)
            if (record.filterBits & (1u << k))
                filters->AddToBin(element, k - 1, false);
    }
    return true;
}

bool CRunFileConverter::ConvertPointOrBlock(PreVer12::CStream& stream, const Block& waveforms, bool point, double t0,
                                            double t1, std::int32_t n, std::int32_t offset, CWaveformElement*& points)
{
    std::vector<float> samples;
    if (!point)
    {
        if (!SamplesAt(waveforms, offset, n, samples))
            return false;
        AddWaveform(stream, t0, n > 1 ? (t1 - t0) / (n - 1) : 0.0, -1.0, samples);
        return true;
    }
    OLDER_ASSERT(n == 1);
    if (!SamplesAt(waveforms, offset, 1, samples))
        return false;
    if (points)
    {
        points->AppendPoint(samples[0], t0);
        return true;
    }
    points = new CWaveformElement();
    points->BeginPoints(samples[0], t0, -1.0, -1);
    stream.AddElement(points, true);
    return true;
}

bool CRunFileConverter::ConvertTemperatureV3(const Block& index, const Block& waveforms)
{
    PreVer12::CWaveformStream* stream = NewWaveformStream(kTemperatureName, kYellow);
    CWaveformElement* points = nullptr;
    return ForEachRecord(index, 0, 32, [&](const char* record) {
        const bool point = points || ValueAt<std::int32_t>(record, 20) != 0;
        return ConvertPointOrBlock(*stream, waveforms, point, ValueAt<double>(record, 4), ValueAt<double>(record, 12),
                                   ValueAt<std::int32_t>(record, 24), ValueAt<std::int32_t>(record, 28), points);
    });
}

bool CRunFileConverter::ConvertEventsV3(const Block& events)
{
    return ForEachRecord(events, 0, 82, [&](const char* record) {
        const int type = ValueAt<std::int16_t>(record, 0);
        if (type == 0 && ValueAt<std::int32_t>(record, 10) != 2)
            return true;
        AddEvent(type, ValueAt<std::int32_t>(record, 14), ValueAt<double>(record, 2), TextAt(record + 18, 64));
        return true;
    });
}

std::string CRunFileConverter::ConvertV3()
{
    m_Run.AppendLog(ConversionDateLine(std::time(nullptr)));
    char head[36] = {};
    if (!ReadAt0(head, sizeof head))
        return Result();
    const double version = ValueAt<double>(head, 0);
    OLDER_ASSERT(version == 2.0 || version == 2.1);
    if (version == 2.1 && !MoveBy(8))
        return Result();
    std::int32_t sizes[6];
    std::memcpy(sizes, head + 8, sizeof sizes);
    const auto [runID, spikeIndex, spikeWaveforms, temperatureIndex, temperatureWaveforms, events] = sizes;
    Block index;
    Block waveforms;
    // An absent Run ID block takes no room, whatever its size says.
    if (runID > 0)
    {
        if (!Decompress(index, runID))
            return Result();
        if (index.size() < 40)
            m_Run.AppendLog(kRunIDLine);
    }
    else
        m_Run.AppendLog(kRunIDLine);
    m_Run.AppendLog("--The date and time recording started is not available in version 2.\r\n");
    if (spikeIndex > 0 || spikeWaveforms > 0)
    {
        if (!Decompress(index, std::max(spikeIndex, 0)))
            return Result();
        const double period = index.size() >= 8 ? ValueAt<double>(index.data(), 0) : 0.0;
        if (!ConvertSpikes(index, spikeWaveforms, 8, period))
            return Result();
    }
    if (temperatureIndex > 0 && temperatureWaveforms > 0)
    {
        if (!Decompress(index, temperatureIndex) || !Decompress(waveforms, temperatureWaveforms) ||
            !ConvertTemperatureV3(index, waveforms))
            return Result();
    }
    // A temperature block without its partner is not used, but its bytes lie before the events.
    else if (!MoveBy(std::max(temperatureIndex, 0)) || !MoveBy(std::max(temperatureWaveforms, 0)))
        return Result();
    if (events > 0 && Decompress(index, events))
        ConvertEventsV3(index);
    return Result();
}

void CRunFileConverter::ReadStartTime(const char* info)
{
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    const std::string date = TextAt(info + 304, 30);
    const std::string time = TextAt(info + 334, 624 - 334);
    std::tm local{};
    bool valid = std::sscanf(date.c_str(), "%d-%d-%d", &month, &day, &year) == 3 &&
                 std::sscanf(time.c_str(), "%d:%d:%d", &hour, &minute, &second) == 3;
    if (valid)
    {
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        const std::time_t seconds = std::mktime(&local);
        valid = seconds != static_cast<std::time_t>(-1);
        if (valid)
            m_Run.SetStartTime(static_cast<std::int32_t>(seconds));
    }
    if (!valid)
        m_Run.AppendLog("--There was an error reading the time that recording started.\r\n");
}

bool CRunFileConverter::ConvertSummaryV5(std::int32_t size)
{
    constexpr std::uint32_t kInfoHeader = 624;
    if (static_cast<std::uint32_t>(size) < kInfoHeader)
    {
        m_Run.AppendLog("--There was an error reading the run summmary.\r\n");
        m_Run.AppendLog(kRunIDLine);
        m_Run.AppendLog("--There was an error reading the time that recording started.\r\n");
        return MoveBy(size);
    }
    char info[kInfoHeader];
    if (!ReadNext(info, sizeof info))
        return false;
    ReadStartTime(info);
    m_Run.SetRawData(ValueAt<std::int32_t>(info, 0) != 0);
    return MoveBy(static_cast<std::int64_t>(static_cast<std::uint32_t>(size)) - kInfoHeader);
}

bool CRunFileConverter::ConvertEventsV5(const Block& events)
{
    return ForEachRecord(events, 0, 142, [&](const char* record) {
        AddEvent(ValueAt<std::int16_t>(record, 0), ValueAt<std::int32_t>(record, 10), ValueAt<double>(record, 2),
                 TextAt(record + 42, 100));
        return true;
    });
}

bool CRunFileConverter::ConvertDataStreamV5(const Block& index, const Block& waveforms)
{
    constexpr std::size_t kDataHeader = 64;
    if (waveforms.size() < kDataHeader)
        return Damaged("a data stream without its header");
    const char* head = waveforms.data();
    const std::int32_t kind = ValueAt<std::int32_t>(head, 0);
    const std::uint32_t rgb = ValueAt<std::uint32_t>(head, 4);
    const COLORREF colour = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    const bool points = ValueAt<std::int32_t>(head, 8) != 0;
    std::string name = TextAt(head + 12, 52);
    if (name.empty())
        name = "<No Name>";
    if (kind == 1)
    {
        PreVer12::CWaveformStream* stream = NewWaveformStream(name, colour);
        CWaveformElement* pointElement = nullptr;
        return ForEachRecord(index, 0, 24, [&](const char* record) {
            return ConvertPointOrBlock(*stream, waveforms, points, ValueAt<double>(record, 0),
                                       ValueAt<double>(record, 8), ValueAt<std::int32_t>(record, 16),
                                       ValueAt<std::int32_t>(record, 20), pointElement);
        });
    }
    if (kind == 2)
    {
        PreVer12::CStream* stream = m_Run.AppendStream(std::make_unique<PreVer12::CTextStream>(nullptr, name, colour));
        std::vector<char> text;
        return ForEachRecord(index, 0, 24, [&](const char* record) {
            if (!SamplesAt(waveforms, ValueAt<std::int32_t>(record, 20), ValueAt<std::int32_t>(record, 16), text))
                return false;
            const std::string value = TextAt(text.data(), std::min(text.size(), kMaxTextBytes));
            stream->AddElement(new CTextElement(ValueAt<double>(record, 0), value), true);
            return true;
        });
    }
    OLDER_ASSERT(false);
    return true;
}

std::string CRunFileConverter::ConvertV5()
{
    m_Run.AppendLog(ConversionDateLine(std::time(nullptr)));
    char head[424] = {};
    if (!ReadAt0(head, sizeof head))
        return Result();
    OLDER_ASSERT(ValueAt<double>(head, 0) == 3.0);
    const std::int32_t summary = ValueAt<std::int32_t>(head, 8);
    const std::int32_t events = ValueAt<std::int32_t>(head, 12);
    const std::int32_t spikeIndex = ValueAt<std::int32_t>(head, 16);
    const std::int32_t spikeWaveforms = ValueAt<std::int32_t>(head, 20);
    if (!ConvertSummaryV5(summary))
        return Result();
    Block index;
    Block waveforms;
    if (events > 0)
    {
        OLDER_ASSERT(m_Run.GetStreams().empty());
        if (!Decompress(index, events) || !ConvertEventsV5(index))
            return Result();
    }
    if (spikeIndex > 0 || spikeWaveforms > 0)
    {
        if (!Decompress(index, std::max(spikeIndex, 0)) || !ConvertSpikes(index, spikeWaveforms, 0, std::nullopt))
            return Result();
    }
    for (int k = 0; k < kDataStreams; ++k)
    {
        const std::int32_t indexSize = ValueAt<std::int32_t>(head, 24 + 4 * k);
        const std::int32_t waveformSize = ValueAt<std::int32_t>(head, 224 + 4 * k);
        if (indexSize <= 0 || waveformSize <= 0)
            break;
        if (!Decompress(index, indexSize) || !Decompress(waveforms, waveformSize) ||
            !ConvertDataStreamV5(index, waveforms))
            return Result();
    }
    return Result();
}

} // namespace

int ExplodeFrom(const BlockSource& source, const BlockSink& sink)
{
    char head[kMinBlockBytes];
    std::size_t got = 0;
    while (got < kMinBlockBytes)
    {
        const std::size_t n = source(head + got, kMinBlockBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got < kMinBlockBytes)
        return EXPLODE_TOO_SHORT;
    const auto literalMode = static_cast<unsigned char>(head[0]);
    const auto dictionary = static_cast<unsigned char>(head[1]);
    if (literalMode > 1)
        return EXPLODE_BAD_LITERAL_MODE;
    if (dictionary < 4 || dictionary > 6)
        return EXPLODE_BAD_DICTIONARY;
    ExplodeSession session{source, sink, std::string_view(head, got)};
    std::unique_ptr<char[]> work = std::make_unique<char[]>(kExplodeWorkBytes);
    const unsigned int result = explode(ReadInput, WriteOutput, work.get(), &session);
    return result == 0 && !session.tooLarge ? EXPLODE_OK : EXPLODE_FAILED;
}

int ExplodeBlock(std::string_view input, std::vector<char>& output)
{
    output.clear();
    const BlockSource source = [&input](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, input.size());
        std::memcpy(buffer, input.data(), n);
        input.remove_prefix(n);
        return n;
    };
    const int result = ExplodeFrom(
        source, [&output](const char* bytes, std::size_t size) { output.insert(output.end(), bytes, bytes + size); });
    if (result != EXPLODE_OK)
        output.clear();
    return result;
}

std::string DecompressRunBlockTo(CKVXArchive& archive, std::int32_t size, const BlockSink& sink)
{
    if (size == 0)
        return "No data to extract";
    if (size < 0)
        return "The file is damaged (a negative block size)";
    if (size > archive.GetRemaining())
        return "The file is damaged (a block reaching past the end of the file)";
    const std::int64_t end = archive.GetPosition() + size;
    bool shortRead = false;
    const BlockSource source = [&](char* buffer, std::size_t capacity) {
        const std::int64_t want =
            std::min<std::int64_t>(static_cast<std::int64_t>(capacity), end - archive.GetPosition());
        const std::int64_t got = want > 0 ? archive.ReadBytes(buffer, want) : 0;
        shortRead = shortRead || got != want;
        return static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    };
    const int result = ExplodeFrom(source, sink);
    if (shortRead)
        return "Error 0 decompressing runfile";
    // A stream may end before its block does: the next block begins where this one ends.
    archive.SetPosition(end);
    if (result != EXPLODE_OK)
        return platform::FormatC("Error %u decompressing runfile", static_cast<unsigned>(result));
    return std::string();
}

std::string DecompressRunBlock(std::vector<char>& output, CKVXArchive& archive, std::int32_t size)
{
    if (size == 0)
        return DecompressRunBlockTo(archive, size, {});
    output.clear();
    const std::string result = DecompressRunBlockTo(
        archive, size, [&output](const char* bytes, std::size_t n) { output.insert(output.end(), bytes, bytes + n); });
    if (!result.empty())
        output.clear();
    return result;
}

std::string ConvertRunFileV1(CKVXArchive& archive, CRunData& run)
{
    return CRunFileConverter(archive, run).ConvertV1();
}

std::string ConvertRunFileV3(CKVXArchive& archive, CRunData& run)
{
    return CRunFileConverter(archive, run).ConvertV3();
}

std::string ConvertRunFileV5(CKVXArchive& archive, CRunData& run)
{
    return CRunFileConverter(archive, run).ConvertV5();
}

std::string ConversionDateLine(std::int64_t now)
{
    // Month names in English whatever the user's locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::time_t time = static_cast<std::time_t>(now);
    std::tm local{};
    char text[128] = {};
    if (!localtime_r(&time, &local) || !strftime_l(text, sizeof text, "%B %d, %Y %I:%M %p", &local, cLocale))
        text[0] = '\0';
    return std::string("--Date and time of data conversion: ") + text + "\r\n";
}
