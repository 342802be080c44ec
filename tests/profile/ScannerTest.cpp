/*
 * Checks the two layers that turn profile text into tokens. The first tests drive CSourceBuffer
 * alone: reading, stepping back, the end mark and the position it reports. The table then runs
 * CScanner over such a buffer and compares type, text, value and position of each token, errors
 * included. The whole table runs under the default locale and again with decimal commas, as
 * numbers must read the same in both.
 */
#include "profile/Scanner.h"
#include "DecimalCommaLocale.h"
#include "modules/Keywords.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kivex;

namespace
{

// The end mark is an ordinary step the first time it is read, so offset and column move on by one.
// The second read returns it again but leaves the position at column 2, offset 1.
TEST(SourceBuffer, EmptyTextHoldsOnlyTheEndMark)
{
    CSourceBuffer buffer("");
    EXPECT_TRUE(buffer.AtStart());
    const char first = buffer.GetChar();
    EXPECT_EQ(first, '\0');
    EXPECT_EQ(buffer.GetClass(first), CharClass::EndOfFile);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(buffer.GetChar(), '\0');
    EXPECT_EQ(buffer.GetPosition(), (CSourcePosition{1, 2, 1}));
}

TEST(SourceBuffer, SteppingBackOverLineEndsRestoresTheColumn)
{
    CSourceBuffer buffer("ab\r\ncd");
    for (int i = 0; i < 4; ++i)
        buffer.GetChar();
    EXPECT_EQ(buffer.GetPosition(), (CSourcePosition{2, 1, 4}));
    buffer.UngetChar();
    EXPECT_EQ(buffer.GetPosition(), (CSourcePosition{1, 3, 3}));
    buffer.UngetChar();
    EXPECT_EQ(buffer.GetPosition(), (CSourcePosition{1, 3, 2}));
}

// Reads beyond the end mark do not pile up: after three reads at the end, a single step back is
// enough to leave it, and the next read gives the mark once more.
TEST(SourceBuffer, ReadingPastTheEndAndSteppingBackGivesTheEndMarkAgain)
{
    CSourceBuffer buffer("x");
    buffer.GetChar();
    EXPECT_EQ(buffer.GetChar(), '\0');
    EXPECT_EQ(buffer.GetChar(), 0);
    EXPECT_EQ(buffer.GetChar(), 0);
    buffer.UngetChar();
    EXPECT_FALSE(buffer.AtEnd());
    EXPECT_EQ(buffer.GetChar(), '\0');
    // Where char is signed this byte has the value -23, so the lookup has to cope with negative
    // values. The next line tests 127, the first value above the printable ASCII characters.
    EXPECT_EQ(buffer.GetClass(static_cast<char>(233)), CharClass::Invalid);
    EXPECT_EQ(buffer.GetClass('\x7f'), CharClass::Invalid);
}

// An expected token. The value counts for numbers alone; the rows of other types carry 0 there as
// a filler.
struct Tok
{
    int type;
    // Strings are expected without their quotes, although the positions include them: Beep.wav has
    // 8 characters but runs from offset 0 to 10.
    std::string text;
    // A number too large for a double is expected as an error token, while one too small is still
    // a number and reads as 0.
    double value;
    // Lines and columns count from 1, offsets from 0. A carriage return moves the offset but not
    // the column, which is why the line end after "Idle(8," starts at column 8 and offset 8.
    CSourcePosition start;
    // The place just after the token. For a line end this is already the start of the next line,
    // as in {1, 17, 16} to {2, 1, 17}.
    CSourcePosition end;
};

// A text and its tokens. The rows also fix how scanning resumes after an error: a tab inside a
// string is consumed with the error token, so "b" follows as a new word and the closing quote
// opens another broken string. A line feed is not consumed and still arrives as a line end.
struct ScanCase
{
    const char* name;
    std::string text;
    std::vector<Tok> tokens; // the end-of-file token is checked after these, twice
};

// A keyword's token type is its enum value, so keywords and the kToken constants share one range
// of int and must not overlap.
constexpr int kPlateauKeyword = static_cast<int>(Keyword::Plateau);
constexpr int kWaitKeyword = static_cast<int>(Keyword::Wait);

// Positions are {line, column, offset}.
const std::vector<ScanCase> kScanCases = {
    {"empty", "", {}},
    {"blank and comment lines",
     "\n# remark\n \t\n",
     {{kTokenEndOfLine, "", 0, {1, 1, 0}, {2, 1, 1}},
      {kTokenEndOfLine, "", 0, {2, 9, 9}, {3, 1, 10}},
      {kTokenEndOfLine, "", 0, {3, 3, 12}, {4, 1, 13}}}},
    {"keywords in any case",
     "plateau PLATEAU Plateau",
     {{kPlateauKeyword, "plateau", 0, {1, 1, 0}, {1, 8, 7}},
      {kPlateauKeyword, "PLATEAU", 0, {1, 9, 8}, {1, 16, 15}},
      {kPlateauKeyword, "Plateau", 0, {1, 17, 16}, {1, 24, 23}}}},
    {"words that are no keywords",
     "Plateau2 Platea Button_Sample",
     {{kTokenError, "Plateau2", 0, {1, 1, 0}, {1, 9, 8}},
      {kTokenError, "Platea", 0, {1, 10, 9}, {1, 16, 15}},
      {kTokenError, "Button", 0, {1, 17, 16}, {1, 23, 22}},
      {kTokenError, "_", 0, {1, 23, 22}, {1, 24, 23}},
      {kTokenError, "Sample", 0, {1, 24, 23}, {1, 30, 29}}}},
    {"a second decimal point is an error and is consumed",
     "1.2.3 .5.5",
     {{kTokenError, "1.2.", 0, {1, 1, 0}, {1, 5, 4}},
      {kTokenNumber, "3", 3, {1, 5, 4}, {1, 6, 5}},
      {kTokenError, ".5.", 0, {1, 7, 6}, {1, 10, 9}},
      {kTokenNumber, "5", 5, {1, 10, 9}, {1, 11, 10}}}},
    {"number forms",
     ".5 -0.25 5-3 5. 123456.789012345",
     {{kTokenNumber, ".5", 0.5, {1, 1, 0}, {1, 3, 2}},
      {kTokenNumber, "-0.25", -0.25, {1, 4, 3}, {1, 9, 8}},
      {kTokenNumber, "5", 5, {1, 10, 9}, {1, 11, 10}},
      {kTokenNumber, "-3", -3, {1, 11, 10}, {1, 13, 12}},
      {kTokenNumber, "5.", 5, {1, 14, 13}, {1, 16, 15}},
      {kTokenNumber, "123456.789012345", 123456.789012345, {1, 17, 16}, {1, 33, 32}}}},
    {"lone signs and points read as zero",
     "- . -.",
     {{kTokenNumber, "-", 0, {1, 1, 0}, {1, 2, 1}},
      {kTokenNumber, ".", 0, {1, 3, 2}, {1, 4, 3}},
      {kTokenNumber, "-.", 0, {1, 5, 4}, {1, 7, 6}}}},
    {"no exponent and no plus sign",
     "1e3 +2",
     {{kTokenNumber, "1", 1, {1, 1, 0}, {1, 2, 1}},
      {kTokenError, "e3", 0, {1, 2, 1}, {1, 4, 3}},
      {kTokenError, "+", 0, {1, 5, 4}, {1, 6, 5}},
      {kTokenNumber, "2", 2, {1, 6, 5}, {1, 7, 6}}}},
    {"numbers beyond the range of a double",
     std::string(400, '9') + " 0." + std::string(400, '0') + "1",
     {{kTokenError, std::string(400, '9'), 0, {1, 1, 0}, {1, 401, 400}},
      {kTokenNumber, "0." + std::string(400, '0') + "1", 0, {1, 402, 401}, {1, 805, 804}}}},
    {"strings",
     "\"Beep.wav\" \"\"",
     {{kTokenString, "Beep.wav", 0, {1, 1, 0}, {1, 11, 10}}, {kTokenString, "", 0, {1, 12, 11}, {1, 14, 13}}}},
    {"a string may not hold a tab",
     "\"a\tb\"",
     {{kTokenError, "a\t", 0, {1, 1, 0}, {1, 4, 3}},
      {kTokenError, "b", 0, {1, 4, 3}, {1, 5, 4}},
      {kTokenError, "", 0, {1, 5, 4}, {1, 6, 5}}}},
    {"a string may not hold a byte above 126",
     "\"\xe9\"",
     {{kTokenError, "\xe9", 0, {1, 1, 0}, {1, 3, 2}}, {kTokenError, "", 0, {1, 3, 2}, {1, 4, 3}}}},
    {"a string cannot span lines",
     "\"abc\nx",
     {{kTokenError, "abc", 0, {1, 1, 0}, {1, 5, 4}},
      {kTokenEndOfLine, "", 0, {1, 5, 4}, {2, 1, 5}},
      {kTokenError, "x", 0, {2, 1, 5}, {2, 2, 6}}}},
    {"invalid character", "@", {{kTokenError, "@", 0, {1, 1, 0}, {1, 2, 1}}}},
    {"statement with a remark",
     "Wait(1) # remark\n",
     {{kWaitKeyword, "Wait", 0, {1, 1, 0}, {1, 5, 4}},
      {kTokenLeftParen, "(", 0, {1, 5, 4}, {1, 6, 5}},
      {kTokenNumber, "1", 1, {1, 6, 5}, {1, 7, 6}},
      {kTokenRightParen, ")", 0, {1, 7, 6}, {1, 8, 7}},
      {kTokenEndOfLine, "", 0, {1, 17, 16}, {2, 1, 17}}}},
    {"carriage returns take no column",
     "Idle(8,\r\n\"\")\r\n",
     {{static_cast<int>(Keyword::Idle), "Idle", 0, {1, 1, 0}, {1, 5, 4}},
      {kTokenLeftParen, "(", 0, {1, 5, 4}, {1, 6, 5}},
      {kTokenNumber, "8", 8, {1, 6, 5}, {1, 7, 6}},
      {kTokenComma, ",", 0, {1, 7, 6}, {1, 8, 7}},
      {kTokenEndOfLine, "", 0, {1, 8, 8}, {2, 1, 9}},
      {kTokenString, "", 0, {2, 1, 9}, {2, 3, 11}},
      {kTokenRightParen, ")", 0, {2, 3, 11}, {2, 4, 12}},
      {kTokenEndOfLine, "", 0, {2, 4, 13}, {3, 1, 14}}}},
};

// Scans one text from start to end. The scanner works on the buffer declared before it, whose
// position is read again afterwards.
void ExpectTokens(const ScanCase& c)
{
    SCOPED_TRACE(c.name);
    CSourceBuffer buffer(c.text);
    CScanner scanner(buffer);
    CToken* token = nullptr;
    for (std::size_t i = 0; i < c.tokens.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Tok& want = c.tokens[i];
        // GetToken returns false for an error token but still delivers it, and the next call goes
        // on behind it, so the loop does not stop at errors.
        EXPECT_EQ(scanner.GetToken(token), want.type != kTokenError);
        EXPECT_EQ(token->GetType(), want.type);
        EXPECT_EQ(token->GetText(), want.text);
        if (want.type == kTokenNumber)
        {
            // Compared exactly, not within a tolerance. A lone minus sign passes as 0 whether the
            // scanner gives zero or negative zero, since the two compare equal.
            EXPECT_EQ(token->GetValue(), want.value);
        }
        EXPECT_EQ(token->GetStart(), want.start);
        EXPECT_EQ(token->GetEnd(), want.end);
    }
    // The end of the text is delivered again on every later request, at the same place.
    const CSourcePosition end{buffer.GetPosition()};
    // Reading the end mark moves a buffer on by one, yet the second end token must start where the
    // first did. The expected place is taken right after the last listed token, which fits because
    // no text in the table has blanks or a remark behind it.
    for (int again = 0; again < 2; ++again)
    {
        EXPECT_TRUE(scanner.GetToken(token));
        EXPECT_EQ(token->GetType(), kTokenEndOfFile);
        EXPECT_EQ(token->GetStart(), end);
    }
}

// Holds no state; it exists to carry the locale parameter, true for decimal commas.
class ScannerTable : public testing::TestWithParam<bool>
{
};

TEST_P(ScannerTable, TextsGiveTokens)
{
    // Stays in force until the test returns. Under such a locale the C library's number functions
    // stop at the point and would read 123456.789012345 as 123456.
    std::unique_ptr<kivex_test::DecimalCommaLocale> locale;
    if (GetParam())
    {
        locale = std::make_unique<kivex_test::DecimalCommaLocale>();
        if (!locale->Active())
            GTEST_SKIP() << "no locale with decimal commas on this machine";
    }
    // The cases share one test, and the trace in ExpectTokens names the row and token that failed.
    for (const ScanCase& c : kScanCases)
        ExpectTokens(c);
}

INSTANTIATE_TEST_SUITE_P(Locale, ScannerTable, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "DecimalComma" : "Default";
                         });

} // namespace
