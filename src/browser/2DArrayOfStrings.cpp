/*
 * Turns a table held by columns into rows of text, either in a string of limited length or in an
 * open file. Both writers take the row count from the longest column and fill gaps through
 * CellOrMarker, so short columns need no padding beforehand.
 */
#include "browser/2DArrayOfStrings.h"

#include <algorithm>

std::size_t C2DArrayOfStrings::GetRowCount() const
{
    std::size_t rows = 0;
    for (const CVectorOfStrings& column : m_columns)
        rows = std::max(rows, column.size());
    return rows;
}

const std::string& C2DArrayOfStrings::CellOrMarker(const CVectorOfStrings& column, std::size_t row) const
{
    // Static because a reference to it is returned and must outlive the call.
    static const std::string marker = kMissingCell;
    return row < column.size() ? column[row] : marker;
}

bool C2DArrayOfStrings::FormatAsText(std::string& out, int maxLength, bool, const std::string& separator) const
{
    out.clear();
    out.reserve(static_cast<std::size_t>(std::max(maxLength, 0)));
    const std::size_t rows = GetRowCount();
    for (std::size_t row = 0; row < rows; ++row)
    {
        for (std::size_t col = 0; col < m_columns.size(); ++col)
        {
            // Compared in 64 bits, so the sum cannot overflow an int. With maxLength 1000 a cell
            // is started at a length of 900 at most.
            if (static_cast<long long>(out.size()) + 100 > maxLength)
                return false;
            out += CellOrMarker(m_columns[col], row);
            if (col + 1 < m_columns.size())
                out += separator;
        }
        out += '\n';
    }
    return true;
}

bool C2DArrayOfStrings::WriteToFile(std::FILE* file) const
{
    const std::size_t rows = GetRowCount();
    for (std::size_t row = 0; row < rows; ++row)
    {
        std::string line;
        for (std::size_t col = 0; col < m_columns.size(); ++col)
        {
            line += CellOrMarker(m_columns[col], row);
            if (col + 1 < m_columns.size())
                line += ',';
        }
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
            return false;
    }
    return true;
}
