#include "run_data/WaveformImport.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "run_data/CheckedTime.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

namespace
{
// Stamps farther than this fraction of the period from the regular grid are irregular: the samples then keep their
// own times, so that none is moved by more than a small part of a sampling interval.
constexpr double kGridTolerance = 0.05;

std::string StatusText(int waveform)
{
    char text[96];
    std::snprintf(text, sizeof text, "Importing waveform %d (lines %d and %d)", waveform, 2 * waveform - 1,
                  2 * waveform);
    return text;
}

std::unique_ptr<CWaveformElement> BuildWaveform(const std::vector<double>& stamps, const std::vector<double>& values,
                                                double period)
{
    auto waveform = std::make_unique<CWaveformElement>(1, nullptr);
    std::vector<float> samples(values.begin(), values.end());
    if (period > 0.0)
    {
        waveform->SetTimebase(stamps.front(), period, -1.0, 0.0, -1);
        waveform->AppendSamples(samples.data(), static_cast<int>(samples.size()), true);
        return waveform;
    }
    waveform->BeginPoints(samples.front(), stamps.front(), -1.0, -1);
    for (std::size_t i = 1; i < samples.size(); ++i)
        waveform->RestartPoints(samples[i], stamps[i], -1.0, -1);
    return waveform;
}

// Empty when every sample is one a float holds (IsSampleValue), else the error text.
std::string CheckSamples(const std::vector<double>& values)
{
    for (double value : values)
        if (!IsSampleValue(value))
            return platform::FormatC("Samples must be finite numbers from %g to %g", -kMaxSampleValue, kMaxSampleValue);
    return {};
}

// A piece that reads as a number, though not a finite one: "inf", "nan", or digits beyond the double range.
bool IsNonFiniteNumber(std::string_view token)
{
    const std::size_t start = token.find_first_not_of(" \t+-");
    if (start == std::string_view::npos)
        return false;
    std::string head(token.substr(start, 3));
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto digit = [&head](std::size_t i) {
        return i < head.size() && std::isdigit(static_cast<unsigned char>(head[i]));
    };
    return head == "inf" || head == "nan" || digit(0) || (head[0] == '.' && digit(1));
}

// The error box for a fault found on the given line of the file.
void ShowImportErrorAt(const std::string& text, int line)
{
    ShowImportError(text + platform::FormatC(" (line %d)", line));
}

// One waveform from the next two lines, the first of them line stampLineNumber of the file; false when the import
// must stop (the message has been shown).
bool ReadWaveform(const std::string& stampLine, int stampLineNumber, std::istream& file,
                  std::unique_ptr<CWaveformElement>& waveform)
{
    std::vector<double> stamps;
    ParseCSVLine(stampLine, stamps);
    std::string error;
    const double period = SamplePeriodOfStamps(stamps, error);
    if (!error.empty())
    {
        ShowImportErrorAt(error, stampLineNumber);
        return false;
    }
    std::string sampleLine;
    if (!std::getline(file, sampleLine))
    {
        ShowImportErrorAt("Unable to read list of samples", stampLineNumber + 1);
        return false;
    }
    std::vector<double> values;
    ParseCSVLine(sampleLine, values);
    if (values.size() != stamps.size())
    {
        ShowImportErrorAt("The list of time stamps and samples must have the same length.", stampLineNumber + 1);
        return false;
    }
    if (const std::string bad = CheckSamples(values); !bad.empty())
    {
        ShowImportErrorAt(bad, stampLineNumber + 1);
        return false;
    }
    waveform = stamps.empty() ? nullptr : BuildWaveform(stamps, values, period);
    return true;
}

std::streamoff FileLength(std::istream& file)
{
    const std::streampos start = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg() - start;
    file.seekg(start);
    return length;
}
} // namespace

void ParseCSVLine(const std::string& line, std::vector<double>& out)
{
    out.clear();
    std::size_t begin = 0;
    while (begin <= line.size())
    {
        std::size_t end = line.find(',', begin);
        if (end == std::string::npos)
            end = line.size();
        const std::string_view token(line.data() + begin, end - begin);
        if (token.find_first_not_of(" \t\r") != std::string_view::npos)
        {
            const std::optional<double> value = platform::ScanDouble(token);
            out.push_back(value ? *value : IsNonFiniteNumber(token) ? std::numeric_limits<double>::quiet_NaN() : 0.0);
        }
        begin = end + 1;
    }
}

void ComputeDifferences(const std::vector<double>& values, std::vector<double>& out)
{
    out.clear();
    for (std::size_t i = 1; i < values.size(); ++i)
        out.push_back(values[i] - values[i - 1]);
}

double MaxOfValues(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double MeanOfValues(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double SamplePeriodOfStamps(const std::vector<double>& stamps, std::string& error)
{
    if (!std::all_of(stamps.begin(), stamps.end(), IsRecordTime))
    {
        error = platform::FormatC("Time stamps must be finite numbers from %g to %g seconds", -kMaxRecordTime,
                                  kMaxRecordTime);
        return 0.0;
    }
    if (std::adjacent_find(stamps.begin(), stamps.end(), std::greater<>()) != stamps.end())
    {
        error = "Time stamps must be in ascending order";
        return 0.0;
    }
    std::vector<double> spacing;
    ComputeDifferences(stamps, spacing);
    // The mean spacing is the period of the grid through the first and the last stamp. Measured against that
    // period, a tolerance fits every sampling rate: a fixed one regularised microsecond spacing.
    const double period = MeanOfValues(spacing);
    for (std::size_t i = 1; i + 1 < stamps.size(); ++i)
        if (std::fabs(stamps[i] - (stamps.front() + static_cast<double>(i) * period)) > kGridTolerance * period)
            return -1.0;
    // Evenly spaced samples keep one period, which must be one a board records; equal stamps keep their times.
    if (period > 0.0 && !IsSamplePeriod(period, static_cast<long long>(stamps.size())))
    {
        error = platform::FormatC("Evenly spaced time stamps must lie from %g to %g seconds apart", kMinRecordedPeriod,
                                  kMaxRecordedPeriod);
        return 0.0;
    }
    return period;
}

void ShowImportError(const std::string& text)
{
    KivexMessageBox("Import Error: " + text +
                        "\nEach waveform to import requires two lines of comma-separated text values:\nThe first "
                        "line is time stamps (in seconds) for each sample of the waveform\nand the second line is "
                        "the samples corresponding to those time stamps.\nExample:\n13.1, 15.7, 17.9\n55, 57.1, "
                        "56.3\nwould import as a waveform with three points\n(13.1, 55), (15.7, 57.1), and (17.9, "
                        "56.3)",
                    MB_OK);
}

int ImportWaveformsCSV(CV7Substream& target, std::istream& file, IImportProgress* progress)
{
    if (target.GetKind() != kWaveformKind || !target.GetRunData())
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    const std::streamoff length = std::max<std::streamoff>(FileLength(file), 1);
    int count = 0;
    std::string stampLine;
    for (int pair = 1; std::getline(file, stampLine); ++pair)
    {
        if (progress)
        {
            progress->SetStatus(StatusText(pair));
            const std::streamoff position = file.tellg() < 0 ? length : static_cast<std::streamoff>(file.tellg());
            progress->SetPos(static_cast<int>(position * 100 / length));
        }
        std::unique_ptr<CWaveformElement> waveform;
        if (!ReadWaveform(stampLine, 2 * pair - 1, file, waveform))
            break;
        if (!waveform)
            continue; // a pair of blank lines holds no waveform
        const std::uint32_t id = waveform->GetID();
        // A waveform at a time under the store's lock: storing threads add to a live document meanwhile.
        CV7Stream& store = target.GetRunData()->GetStore();
        CStoreLock lock = store.Lock(__LINE__, "run_data\\WaveformImport");
        if (!store.AddElement(std::move(waveform)))
            continue;
        target.AddElementID(id, 1, 0);
        ++count;
    }
    return count;
}
