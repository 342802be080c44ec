// The latency-track search's full TC and LS matrices, kept as comma-separated text beside the experiment file.
#include "discrimination/LatencyTrackSearch.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace
{
// "%f" in the C locale, whatever locale the program runs under.
void AppendFixed(std::string& out, double value)
{
    // A decimal comma from the user's locale would look like the separator between cells, and
    // from_chars in ReadMatrix expects a point.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}
} // namespace

void CLatencyTrackSearch::GetMatrixFileNames(const std::filesystem::path& document, const std::string& substream,
                                             std::filesystem::path& tc, std::filesystem::path& ls)
{
    // For run.dat and substream A the names are run_A_TC.CSV and run_A_LS.CSV, in the document's
    // folder. stem drops only the last extension.
    const std::string base = document.stem().string() + "_" + substream;
    tc = document.parent_path() / (base + "_TC.CSV");
    ls = document.parent_path() / (base + "_LS.CSV");
}

bool CLatencyTrackSearch::MatrixFilesExist(const std::filesystem::path& tc, const std::filesystem::path& ls)
{
    // The error-code overloads do not throw on a path that can't be examined; such a file counts
    // as missing. Both files are needed.
    std::error_code error;
    return std::filesystem::exists(tc, error) && std::filesystem::exists(ls, error);
}

// Calls GetTrackCorrelation for each cell and drops its return value: what matters is that m_TC
// and m_LS are complete before StoreMatrices writes them.
void CLatencyTrackSearch::ComputeAllCells(const std::function<double()>& clock)
{
    const double start = clock();
    double lastUpdate = start;
    const double total = static_cast<double>(m_nRows) * m_nCols;
    for (int row = 0; row < m_nRows; ++row)
        for (int col = 0; col < m_nCols; ++col)
        {
            const double now = clock();
            // The clock counts in seconds, so the progress text is renewed at most about twice a
            // second.
            if (now - lastUpdate > 0.5)
            {
                lastUpdate = now;
                const double done = static_cast<double>(row) * m_nCols + col + 1;
                // Scales the time so far by the cells left. In a 10 by 10 matrix, row 2 and column
                // 4 make done 25; after 5 s the estimate is 5 / 25 * 75 = 15 seconds. The + 1 in
                // done keeps the divisor above zero.
                const int remaining = static_cast<int>((now - start) / done * (total - done) + 0.5);
                // Above 60 seconds the text changes to minutes, counting a started minute as a
                // whole one: 90 seconds give 90 / 60 + 1 = 2.
                const std::string text =
                    remaining <= 60
                        ? platform::FormatC("Computing Track Correlations (%d seconds remaining)", remaining)
                        : platform::FormatC("Computing Track Correlations (%d minutes remaining)", remaining / 60 + 1);
                SetProgress(row * 100 / m_nRows, text);
            }
            GetTrackCorrelation(row, col);
        }
}

std::string CLatencyTrackSearch::MatrixText(const std::vector<double>& matrix, const std::string& status)
{
    std::string text;
    // Only a first estimate of ten characters per cell; the string grows if the numbers are
    // longer.
    text.reserve(matrix.size() * 10);
    for (int row = 0; row < m_nRows; ++row)
    {
        // status must hold one %d, which receives the row counted from 1.
        SetProgress(row * 100 / m_nRows, platform::FormatC(status.c_str(), row + 1));
        for (int col = 0; col < m_nCols; ++col)
        {
            AppendFixed(text, matrix[static_cast<std::size_t>(row) * m_nCols + col]);
            // Commas stand only between cells and line breaks only between rows, so the text ends
            // right after the last number.
            if (col + 1 < m_nCols)
                text += ',';
            else if (row + 1 < m_nRows)
                text += '\n';
        }
    }
    return text;
}

bool CLatencyTrackSearch::StoreMatrices(const std::filesystem::path& tc, const std::filesystem::path& ls,
                                        const std::function<double()>& clock, std::string& error)
{
    // Returns false with error left untouched, so a caller can't count on a message with each
    // failure.
    if (!m_bPrepared)
        return false;
    ShowProgress(true);
    ComputeAllCells(clock);
    // The cells must be computed by now. If the first file can't be written, the second is not
    // attempted.
    bool ok = platform::WriteFileAtomically(tc, MatrixText(m_TC, "Saving track correlations: trace %d")) &&
              platform::WriteFileAtomically(ls, MatrixText(m_LS, "Saving latency shifts: trace %d"));
    if (!ok)
        error = "The track matrices could not be saved.";
    ShowProgress(false);
    return ok;
}

// Reads the matrix only when the file has exactly the prepared shape: rows lines of cols numbers.
bool CLatencyTrackSearch::ReadMatrix(const std::filesystem::path& file, std::vector<double>& matrix,
                                     const std::string& status, std::string& error)
{
    // No number the search writes takes 64 characters: a longer file is no matrix of this shape.
    const std::uintmax_t maxBytes = (static_cast<std::uintmax_t>(m_nRows) * m_nCols + 1) * 64;
    std::string text;
    std::string reason;
    // The cap follows from the prepared shape: 2 rows of 3 allow (6 + 1) * 64 = 448 bytes.
    if (!platform::ReadRegularFile(file, maxBytes, text, reason))
    {
        error = "Cannot open " + file.string() + " (" + reason + ")";
        return false;
    }
    const std::string misfit = file.string() + " does not hold the track matrix of this stream.";
    // The target is overwritten before parsing and stays partly filled after a misfit, which is
    // why LoadMatrices passes temporary vectors.
    matrix.assign(static_cast<std::size_t>(m_nRows) * m_nCols, 0.0);
    const char* p = text.data();
    const char* end = p + text.size();
    for (int row = 0; row < m_nRows; ++row)
    {
        SetProgress(row * 100 / m_nRows, platform::FormatC(status.c_str(), row + 1));
        for (int col = 0; col < m_nCols; ++col)
        {
            double& value = matrix[static_cast<std::size_t>(row) * m_nCols + col];
            const auto result = std::from_chars(p, end, value);
            // from_chars also accepts "inf" and "nan", which are no usable matrix values, so
            // finiteness is checked separately.
            if (result.ec != std::errc() || !std::isfinite(value))
            {
                error = misfit;
                return false;
            }
            p = result.ptr;
            const bool lastOfLine = col + 1 == m_nCols;
            // Accepts lines that end in CR LF as well as LF.
            if (lastOfLine && p < end && *p == '\r')
                ++p;
            // The last number needs no separator after it, and the file may end there.
            if (lastOfLine && row + 1 == m_nRows)
                break;
            // This check enforces the row length. With three columns, "1,2" and a line break fails
            // because a comma is due after the second number, and a fourth number fails because a
            // line break is due after the third. Testing p == end first avoids reading past the
            // text.
            if (p == end || *p != (lastOfLine ? '\n' : ','))
            {
                error = misfit;
                return false;
            }
            ++p;
        }
    }
    // Line breaks at the end are tolerated, but anything else left over, such as an extra row,
    // makes the file a misfit.
    while (p < end && (*p == '\r' || *p == '\n'))
        ++p;
    if (p != end)
    {
        error = misfit;
        return false;
    }
    return true;
}

bool CLatencyTrackSearch::LoadMatrices(const std::filesystem::path& tc, const std::filesystem::path& ls,
                                       std::string& error)
{
    if (!m_bPrepared)
        return false;
    ShowProgress(true);
    // Both files are read into temporaries and moved into place only when both fit. A failure in
    // either leaves m_TC and m_LS as they were, so the two can't come from different sources.
    std::vector<double> tcValues, lsValues;
    const bool ok = ReadMatrix(tc, tcValues, "Reading stored track correlations: trace %d", error) &&
                    ReadMatrix(ls, lsValues, "Reading stored latency shifts: trace %d", error);
    if (ok)
    {
        m_TC = std::move(tcValues);
        m_LS = std::move(lsValues);
    }
    ShowProgress(false);
    return ok;
}
