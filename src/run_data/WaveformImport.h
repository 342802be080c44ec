// Waveforms recorded elsewhere, read from comma-separated text: each waveform is a line of time stamps in
// seconds followed by a line of the samples at those times.
#pragma once

#include <istream>
#include <string>
#include <vector>

class CV7Substream;

// Where the import reports how far it got (the window shows a progress dialog). UI thread.
class IImportProgress
{
public:
    virtual ~IImportProgress() = default;
    virtual void SetPos(int percent) = 0;
    virtual void SetStatus(const std::string& text) = 0;
};

// Clears out and appends the values between commas; empty pieces are skipped, text that is no number reads 0,
// and a number that is not finite ("inf", "nan", 1e999) reads NaN, which no range admits.
void ParseCSVLine(const std::string& line, std::vector<double>& out);
// Clears out and appends values[i] - values[i - 1] for i from 1.
void ComputeDifferences(const std::vector<double>& values, std::vector<double>& out);
// The largest value, 0 when empty.
double MaxOfValues(const std::vector<double>& values);
// The mean, 0 when empty.
double MeanOfValues(const std::vector<double>& values);
// The sample period of evenly spaced stamps; -1 when a stamp lies off the regular grid by more than a small part
// of the period (the samples then keep their own times); 0 for a single stamp. Stamps out of order or outside
// +-kMaxRecordTime (run_data/CheckedTime.h), or evenly spaced closer or farther apart than a board samples
// (kMinRecordedPeriod to kMaxRecordedPeriod), set the error text and give 0.
double SamplePeriodOfStamps(const std::vector<double>& stamps, std::string& error);
// The error box with the explanation of the file format.
void ShowImportError(const std::string& text);

// Reads waveforms from the file into the run data's store and lists them in the waveform substream; returns how
// many were imported. Waveforms read before an error stay imported; the error's message names the line.
int ImportWaveformsCSV(CV7Substream& target, std::istream& file, IImportProgress* progress);
