#include "DecimalCommaLocale.h"
#include "TestSupport.h"
#include "modules/SettingsNames.h"
#include "modules/VASBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace
{

class VASFile : public testing::Test
{
protected:
    void SetUp() override { std::filesystem::create_directories(Folder()); }
    std::string Folder() const { return m_env.Home() + "/VAS"; }

    kivex_test::AppEnvironment m_env;
};

// Written with '.' also while the process writes decimal commas; an empty label survives as an empty label.
TEST_F(VASFile, WritesTheFormatAndReadsItBack)
{
    kivex_test::DecimalCommaLocale locale; // used when the machine has one
    const std::vector<CVASItem> marks = {CVASItem("Worst\\npain", 100, 1), CVASItem("", 50, 0),
                                         CVASItem("Slight", 33.3, 0)};
    const CVASColors colors{0x0000FF00, 0x00000000, 0x00FFFFFF};
    ASSERT_TRUE(CVASBase::SaveVASFile("pain.vas", marks, colors));
    EXPECT_EQ(kivex_test::ReadFile(Folder() + "/pain.vas"),
              "Worst\\npain\r\n100.000000 1\r\n \r\n50.000000 0\r\nSlight\r\n33.300000 0\r\n"
              "[COLOR_SETTINGS]\r\n65280\r\n0\r\n16777215\r\n");

    std::vector<CVASItem> read;
    CVASColors readColors;
    ASSERT_TRUE(CVASBase::LoadVASFile("pain", read, readColors));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], marks[0]);
    EXPECT_EQ(read[1], marks[1]);
    // Ratings are read in single precision.
    EXPECT_EQ(read[2].rating, static_cast<double>(33.3f));
    EXPECT_EQ(readColors, colors);
}

// A label spelt as the colour section's line stays a label: every mark and the colours read back.
// A label that would not read back as it is (split into lines, or cut) is refused and the file kept as it was.
TEST_F(VASFile, ALabelThatWouldNotReadBackIsRefusedAndTheFileKept)
{
    ASSERT_TRUE(CVASBase::SaveVASFile("pain.vas", {{"Top", 100, 1}}, CVASColors()));
    const std::string before = kivex_test::ReadFile(Folder() + "/pain.vas");
    for (const std::string& label : {std::string("Top\nBottom"), std::string("Top\r"), std::string("a\tb"),
                                     std::string("\x7f"), std::string(1000, 'x')})
    {
        SCOPED_TRACE(label.substr(0, 20));
        std::string refusal;
        EXPECT_FALSE(CVASBase::SaveVASFile("pain.vas", {{"First", 90, 0}, {label, 50, 0}, {"Last", 0, 0}}, CVASColors(),
                                           &refusal));
        EXPECT_NE(refusal.find("a label"), std::string::npos) << refusal;
        EXPECT_EQ(kivex_test::ReadFile(Folder() + "/pain.vas"), before);
    }
    EXPECT_TRUE(CVASBase::SaveVASFile("pain.vas", {{std::string(999, 'x'), 50, 0}}, CVASColors()));
}

TEST_F(VASFile, ALabelSpeltAsTheColourSectionStaysALabel)
{
    const std::vector<CVASItem> marks = {
        {"Worst", 100, 1}, {"[COLOR_SETTINGS]", 60, 0}, {"[COLOR_SETTINGS] ", 40, 1}, {"None", 0, 0}};
    const CVASColors colors{1, 2, 3};
    ASSERT_TRUE(CVASBase::SaveVASFile("section.vas", marks, colors));
    std::vector<CVASItem> read;
    CVASColors readColors;
    ASSERT_TRUE(CVASBase::LoadVASFile("section", read, readColors));
    EXPECT_EQ(read, marks);
    EXPECT_EQ(readColors, colors);

    // Leading blanks are taken off every label on reading, so such a label is one too; it keeps its marks.
    ASSERT_TRUE(
        CVASBase::SaveVASFile("blank.vas", {{"Top", 100, 1}, {" [COLOR_SETTINGS]", 50, 0}, {"Low", 0, 0}}, colors));
    ASSERT_TRUE(CVASBase::LoadVASFile("blank", read, readColors));
    EXPECT_EQ(read, (std::vector<CVASItem>{{"Top", 100, 1}, {"[COLOR_SETTINGS]", 50, 0}, {"Low", 0, 0}}));
    EXPECT_EQ(readColors, colors);
}

struct ReadCase
{
    const char* name;
    std::string text;
    std::vector<CVASItem> marks;
    CVASColors colors;
};

const CVASColors kDefaults;

TEST_F(VASFile, ReadingTable)
{
    const std::string longLabel(5000, 'L');
    const std::vector<ReadCase> cases = {
        {"line feeds only",
         "Top\n100.000000 1\nBottom\n0.000000 0\n[COLOR_SETTINGS]\n1\n2\n3\n",
         {{"Top", 100, 1}, {"Bottom", 0, 0}},
         {1, 2, 3}},
        {"carriage returns and line feeds",
         "Top\r\n100.000000 1\r\n[COLOR_SETTINGS]\r\n1\r\n2\r\n3\r\n",
         {{"Top", 100, 1}},
         {1, 2, 3}},
        {"no colour section", "Top\n100.000000 1\n", {{"Top", 100, 1}}, kDefaults},
        {"one colour line", "[COLOR_SETTINGS]\n7\n", {}, {7, kDefaults.background, kDefaults.text}},
        {"a colour line without a number",
         "[COLOR_SETTINGS]\n7\nblue\n9\n",
         {},
         {7, kDefaults.background, kDefaults.text}},
        {"marks end at a malformed rating line",
         "Top\n100.000000 1\nMiddle\nfifty 0\nBottom\n0.000000 0\n[COLOR_SETTINGS]\n1\n2\n3\n",
         {{"Top", 100, 1}},
         kDefaults},
        // The scale runs from 0 to 100: any other rating would put its mark anywhere on the subject's screen.
        {"marks end at a rating that is not a number",
         "Top\n100 1\nBad\nnan 0\nNext\n5 0\n",
         {{"Top", 100, 1}},
         kDefaults},
        {"marks end at a rating off the scale", "Top\n100 1\nBad\n1e30 0\nNext\n5 0\n", {{"Top", 100, 1}}, kDefaults},
        {"marks end at an infinite rating", "Bad\n-inf 0\n", {}, kDefaults},
        {"marks end at a rating above 100", "Top\n100.5 1\n", {}, kDefaults},
        {"marks end at a negative rating", "Top\n-0.5 1\n", {}, kDefaults},
        {"a rating line without a side", "Top\n100.000000\n[COLOR_SETTINGS]\n1\n", {}, kDefaults},
        {"blank lines and leading blanks are skipped",
         "\n\n   Top\n\n  100 1\n\nBottom\n0 0\n",
         {{"Top", 100, 1}, {"Bottom", 0, 0}},
         kDefaults},
        {"a line of blanks before the colour section",
         "Top\r\n100.000000 1\r\n  \r\n[COLOR_SETTINGS]\r\n1\r\n2\r\n3\r\n",
         {{"Top", 100, 1}},
         {1, 2, 3}},
        {"an empty label as the save writes it, then a line of blanks",
         " \r\n50.000000 0\r\n\t\r\n[COLOR_SETTINGS]\r\n4\r\n5\r\n6\r\n",
         {{"", 50, 0}},
         {4, 5, 6}},
        {"long labels are cut",
         longLabel + "\n25.5 0\nNext\n10 1\n",
         {{longLabel.substr(0, 999), 25.5, 0}, {"Next", 10, 1}},
         kDefaults},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        kivex_test::WriteFile(Folder() + "/case.vas", c.text);
        std::vector<CVASItem> marks = {CVASItem("stale")};
        CVASColors colors{0, 0, 0};
        EXPECT_TRUE(CVASBase::LoadVASFile("case", marks, colors));
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(colors, c.colors);
    }
}

TEST_F(VASFile, NamesAndMissingFiles)
{
    kivex_test::WriteFile(Folder() + "/scale.vas", "Top\n100 1\n");
    std::vector<CVASItem> marks;
    CVASColors colors{0, 0, 0};
    // A name with an extension whose own file is missing reads the file older versions read for it.
    EXPECT_TRUE(CVASBase::LoadVASFile("scale.txt", marks, colors));
    EXPECT_EQ(marks.size(), 1u);
    EXPECT_EQ(CVASBase::GetVASPath("").filename(), ".vas");
    // A name with a folder part names no scale.
    for (const char* name : {"dir.v2/scale", "../scale", "/tmp/scale", "a\\b"})
    {
        EXPECT_EQ(CVASBase::GetVASPath(name), std::filesystem::path()) << name;
        EXPECT_FALSE(CVASBase::LoadVASFile(name, marks, colors)) << name;
    }

    EXPECT_FALSE(CVASBase::LoadVASFile("missing", marks, colors));
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(colors, kDefaults);

    std::filesystem::remove_all(Folder());
    EXPECT_FALSE(CVASBase::SaveVASFile("scale.vas", {}, kDefaults));
}

// Every file of the scales folder, older versions' names included, is listed under a name that reads its own marks;
// a name older profiles hold with ".vas" still reads its file.
TEST_F(VASFile, EveryFileOfTheFolderIsReadUnderItsListedName)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"pain.vas.vas", "pain.vas"}, {"Pain 1.5.vas", "Pain 1.5"}, {"pain.v2.vas", "pain.v2"},
        {"v1.2.3.vas", "v1.2.3"},     {"Upper.VAS", "Upper"},       {"pain.vas", "pain"}};
    for (std::size_t i = 0; i < files.size(); ++i)
        kivex_test::WriteFile(Folder() + "/" + files[i].first,
                              "Mark " + files[i].first + "\n" + std::to_string(i) + " 0\n");
    std::vector<std::string> listed = ListSettingsNames(2, Folder());
    std::vector<std::string> expected;
    for (const auto& file : files)
        expected.push_back(file.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& [file, name] : files)
    {
        SCOPED_TRACE(file);
        EXPECT_EQ(CVASBase::GetVASPath(name).filename(), file);
        EXPECT_EQ(CVASBase::FindScaleName(name), name);
        std::vector<CVASItem> marks;
        CVASColors colors;
        ASSERT_TRUE(CVASBase::LoadVASFile(name, marks, colors));
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].label, "Mark " + file);
    }
    std::filesystem::remove(Folder() + "/pain.vas.vas");
    EXPECT_EQ(CVASBase::FindScaleName("pain.vas"), "pain");
}

// A scale file that is a pipe or a link to an endless device gives no marks at once, instead of a rating that
// never appears.
TEST_F(VASFile, AScaleThatIsNoRegularFileIsNotRead)
{
    ASSERT_EQ(mkfifo((Folder() + "/pipe.vas").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", Folder() + "/zero.vas");
    kivex_test::WriteFile(Folder() + "/huge.vas", std::string((1u << 20) + 1, 'x'));
    for (const char* name : {"pipe", "zero", "huge"})
    {
        std::vector<CVASItem> marks = {CVASItem("stale")};
        CVASColors colors{0, 0, 0};
        EXPECT_FALSE(CVASBase::LoadVASFile(name, marks, colors)) << name;
        EXPECT_TRUE(marks.empty());
        EXPECT_EQ(colors, kDefaults);
    }
}

} // namespace
