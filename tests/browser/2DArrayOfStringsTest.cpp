/*
 * Checks how a table built from columns is written out row by row, including columns of unequal
 * length, an empty table and a limit on the text's size.
 */
#include "browser/2DArrayOfStrings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
C2DArrayOfStrings Table(std::initializer_list<CVectorOfStrings> columns)
{
    C2DArrayOfStrings table;
    for (const CVectorOfStrings& c : columns)
        table.AddColumn(c);
    return table;
}

CVectorOfStrings Column(std::initializer_list<std::string> cells)
{
    CVectorOfStrings column;
    column.assign(cells);
    return column;
}
} // namespace

TEST(TableOfStrings, ShortColumnsShowTheMissingCellMarker)
{
    const C2DArrayOfStrings table = Table({Column({"a", "b", "c"}), Column({"x"})});
    std::string text = "old";
    EXPECT_TRUE(table.FormatAsText(text, 20000000, false, "\t"));
    // The marker is a blank in double quotes. The second column has one cell, so rows two and
    // three show it.
    EXPECT_EQ(text, "a\tx\nb\t\" \"\nc\t\" \"\n");

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(table.WriteToFile(file));
    // A stream must be repositioned between writing and reading.
    std::rewind(file);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, n), "a,x\nb,\" \"\nc,\" \"\n");
}

TEST(TableOfStrings, AnEmptyTableGivesAnEmptyText)
{
    std::string text = "old";
    EXPECT_TRUE(C2DArrayOfStrings().FormatAsText(text, 1000, false, "\t"));
    EXPECT_EQ(text, "");
}

TEST(TableOfStrings, TextStopsBeforeTheCellThatWouldPassTheLimit)
{
    // Ten-character cells: with a maximum of 150 the text stops once it is longer than 50 characters.
    const C2DArrayOfStrings table = Table({Column({"0123456789", "0123456789", "0123456789", "0123456789"}),
                                           Column({"abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"})});
    std::string text;
    // A full row takes 22 characters, so two rows give 44. The next cell and its tab make 55,
    // which is over 50, and the text ends there with false as the result.
    EXPECT_FALSE(table.FormatAsText(text, 150, false, "\t"));
    EXPECT_EQ(text, "0123456789\tabcdefghij\n0123456789\tabcdefghij\n0123456789\t");
    EXPECT_GT(text.size(), 50u);
}
