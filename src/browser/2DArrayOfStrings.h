// A small table of text cells stored column by column, assembled first and turned into one block of text later
// (the browser's clipboard table is built in it). Columns may differ in length: a short column has no cell in the
// lower rows, and the writers put the missing-cell marker there. The table knows nothing of what its cells mean.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One column: the cells from the top row down.
class CVectorOfStrings : public std::vector<std::string>
{
};

class C2DArrayOfStrings
{
public:
    // What a short column shows in the rows it does not reach: quote, space, quote.
    static constexpr const char* kMissingCell = "\" \"";

    C2DArrayOfStrings() = default;
    virtual ~C2DArrayOfStrings() = default;

    void AddColumn(const CVectorOfStrings& column) { m_columns.push_back(column); }
    void Clear() { m_columns.clear(); }
    // The length of the longest column.
    std::size_t GetRowCount() const;

    // Rows from the top, cells joined by separator, each row ended by "\n". Stops before a cell once the text
    // plus 100 would exceed maxLength and returns false, keeping what was written; true when every row fits.
    bool FormatAsText(std::string& out, int maxLength, bool unused, const std::string& separator) const;
    // The same rows, comma-separated, written to an open file. Returns false when a write fails.
    bool WriteToFile(std::FILE* file) const;

    // Users reach the columns directly.
    std::vector<CVectorOfStrings> m_columns;

private:
    const std::string& CellOrMarker(const CVectorOfStrings& column, std::size_t row) const;
};
