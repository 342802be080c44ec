/*
 * Pins the binary form file to exact bytes by loading forms from byte strings and comparing what
 * they store. A file is a two-byte item count, low byte first, then for each item a label and a
 * default text, each after its length, a four-byte type and a four-byte colour. kTwoItems is the
 * valid sample that the reading, damage and folder tests share, so a change to it affects them
 * all. A refused load has to leave the earlier form in place.
 */
#include "TestSupport.h"
#include "modules/EnterDataDlg.h"
#include "modules/FRMParam.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Takes ints because a value such as 0xFF would be a narrowing error in a list of signed chars.
// Appending byte by byte also keeps the zeros, at which a C string would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// A form of two items: Pain, numeric, default 0, red; Comment, text, no default, white.
const std::string kTwoItems = Bytes({0x02, 0x00, 0x04}) + "Pain" + Bytes({0x01}) + "0" +
                              Bytes({0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x07}) + "Comment" +
                              Bytes({0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00});

TEST(FormFile, TheTwoItemExampleReadsAndWritesByteForByte)
{
    // 2 for the count, 5 + 2 + 4 + 4 for Pain and 8 + 1 + 4 + 4 for Comment.
    ASSERT_EQ(kTwoItems.size(), 34u);
    CFRMParam form;
    ASSERT_TRUE(form.Load(kTwoItems));
    const std::vector<CFRMItem> expected = {CFRMItem("Pain", "0", CFRMItem::kNumeric, 0x000000FF),
                                            CFRMItem("Comment", "", CFRMItem::kText, 0x00FFFFFF)};
    EXPECT_EQ(form.m_items, expected);
    EXPECT_EQ(form.Store(), kTwoItems);
}

TEST(FormFile, StoringTrimsLabelsAndDropsItemsWithoutOne)
{
    CFRMParam form;
    form.m_items = {CFRMItem("A"), CFRMItem("  "), CFRMItem(""), CFRMItem(" B ")};
    const std::string stored = form.Store();
    // The count is 2, not 4, because it covers only the items that are written. Each has an empty
    // default, type 0 and the colour white.
    EXPECT_EQ(stored, Bytes({0x02, 0x00, 0x01, 'A',  0x00, 0, 0, 0, 0,    0xFF, 0xFF, 0xFF,
                             0x00, 0x01, 'B',  0x00, 0,    0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00}));
    CFRMParam empty;
    EXPECT_EQ(empty.Store(), Bytes({0x00, 0x00}));
    // A count of zero is a valid file, so this load succeeds and replaces the two stored items
    // with none.
    ASSERT_TRUE(form.Load(Bytes({0x00, 0x00})));
    EXPECT_TRUE(form.m_items.empty());
}

TEST(FormFile, LongLabelsAndOtherArchiveForms)
{
    CFRMParam form;
    form.m_items = {CFRMItem(std::string(300, 'x'))};
    const std::string stored = form.Store();
    // A length of 300 does not fit the single length byte, so 0xFF announces a two-byte length:
    // 0x2C, 0x01 is 0x012C. The first two bytes skipped here are the item count.
    EXPECT_EQ(stored.substr(2, 3), Bytes({0xFF, 0x2C, 0x01}));
    CFRMParam copy;
    ASSERT_TRUE(copy.Load(stored));
    EXPECT_EQ(copy.m_items, form.m_items);

    // A 32-bit item count, and a label of 16-bit characters ("Hö").
    const std::string wide = Bytes({0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0x02, 'H', 0x00,
                                    0xF6, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x00});
    // FF FF announces the four-byte count 1. FF FE FF marks a label of 16-bit characters and 02
    // counts characters, not bytes; F6 00 becomes the single byte F6.
    ASSERT_TRUE(copy.Load(wide));
    EXPECT_EQ(copy.m_items, (std::vector<CFRMItem>{CFRMItem("H\xF6", "", CFRMItem::kText, 0x302010)}));
}

// Every shortened form of a valid file, and a count that the bytes cannot hold, are refused without touching
// the form.
TEST(FormFile, DamagedFilesAreRefused)
{
    CFRMParam form;
    ASSERT_TRUE(form.Load(kTwoItems));
    // At size 17 the first item is complete but the count still promises two, so a load that
    // filled the form as it read would leave one item behind.
    for (std::size_t size = 0; size < kTwoItems.size(); ++size)
    {
        SCOPED_TRACE(size);
        EXPECT_FALSE(form.Load(kTwoItems.substr(0, size)));
        EXPECT_EQ(form.m_items.size(), 2u);
    }
    // After the FF FF marker the count reads 0x7FFFFFFF, with only two bytes left to hold the
    // items.
    EXPECT_FALSE(form.Load(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00})));
    // A label whose length runs past the end of the file.
    EXPECT_FALSE(form.Load(Bytes({0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(form.m_items.size(), 2u);
}

TEST(FormFile, EnterDataReadsItsFormFromTheFormFolder)
{
    kivex_test::AppEnvironment env;
    std::filesystem::create_directories(env.Home() + "/FRM");
    kivex_test::WriteFile(env.Home() + "/FRM/pain.frm", kTwoItems);
    // Twenty bytes end inside the label of the second item.
    kivex_test::WriteFile(env.Home() + "/FRM/broken.frm", kTwoItems.substr(0, 20));

    CEnterDataDlg module;
    ASSERT_TRUE(module.LoadForm("pain.frm"));
    EXPECT_EQ(module.GetFormName(), "pain.frm");
    EXPECT_EQ(module.GetForm().m_items.size(), 2u);
    EXPECT_FALSE(module.LoadForm("broken.frm"));
    EXPECT_FALSE(module.LoadForm("missing.frm"));
    // Even a form that exists is refused when named with a folder part.
    EXPECT_FALSE(module.LoadForm(env.Home() + "/FRM/pain.frm"));
    // Seen from the form folder this path leads back to the valid file, so the refusal comes from
    // the name and not from a missing file.
    EXPECT_FALSE(module.LoadForm("../FRM/pain.frm"));
    // Name and form still belong together after the four refusals: both are those of the last
    // successful load.
    EXPECT_EQ(module.GetFormName(), "pain.frm");
    EXPECT_EQ(module.GetForm().m_items.size(), 2u);
}

} // namespace
