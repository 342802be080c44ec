// The ranges a recording's numbers lie in, and the one checked conversion from times to ticks, samples and
// indices. Every number a file, an import or an analysis brings in is checked against these ranges where it
// enters; every time that becomes a count or an index goes through RoundToInt or StepsIn, which refuse what
// does not fit instead of converting it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CStreamElement;

// Times of a document, in seconds from the start of its recording, lie within +-kMaxRecordTime (about 115 days,
// far beyond any session).
inline constexpr double kMaxRecordTime = 1e7;
// The sample periods a board records: 10 MHz down to one sample in 100 s.
inline constexpr double kMinRecordedPeriod = 1e-7;
inline constexpr double kMaxRecordedPeriod = 100.0;
// Samples are 32-bit floats: finite and within the float range.
inline constexpr double kMaxSampleValue = 3.4028234663852886e38;

bool IsRecordTime(double t);
// A regular waveform's period: within [kMinRecordedPeriod, kMaxRecordedPeriod]; a waveform of at most one sample
// has no spacing, and may also carry 0 (older files store it so).
bool IsSamplePeriod(double period, long long sampleCount);
bool IsSampleValue(double value);
// Every time, period and sample of the element lies in its range, its end included.
bool IsElementInRange(const CStreamElement& element);
// One text naming the elements (by ID, the first ten) found outside their ranges and the ranges; empty for none.
std::string DescribeOutOfRange(const std::vector<std::uint32_t>& ids);

// x rounded to the nearest whole number (halves up) when that lies in [lo, hi]; empty for a value that is not
// finite or lies outside.
std::optional<int> RoundToInt(double x, int lo, int hi);
// The number of steps of the given length (seconds, > 0) in the given seconds, rounded as RoundToInt.
std::optional<int> StepsIn(double seconds, double step, int lo, int hi);
