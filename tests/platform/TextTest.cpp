#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A path shown in a message or title, or kept in a stored text, is model text: it shows as it is spelled and
// turns back into the same path, whatever its characters.
TEST(PathText, EveryPathShowsAsSpelledAndTurnsBackIntoItself)
{
    struct Case
    {
        const char* path;
        const char* shown; // the text's characters, as a window shows them (UTF-8 here)
    };
    const Case cases[] = {
        {"/home/ann/Data/AA00A00_0.KVX", "/home/ann/Data/AA00A00_0.KVX"},
        {"/home/jürgen/Daten Müll/Müll.kvx", "/home/jürgen/Daten Müll/Müll.kvx"},
        {"/tmp/Daten Müll Боль/Müll Боль.kvx", "/tmp/Daten Müll Боль/Müll Боль.kvx"},
        {"/tmp/Нерв.vas", "/tmp/Нерв.vas"},
        {"/tmp/€ – ½ 漢字 🙂.sdf", "/tmp/€ – ½ 漢字 🙂.sdf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string text = platform::PathToText(c.path);
        EXPECT_EQ(platform::Cp1252ToUtf8(text), c.shown);
        EXPECT_EQ(platform::TextToPath(text), c.path);
        // Text around the name, as a message puts it, keeps its own characters.
        EXPECT_EQ(platform::Cp1252ToUtf8("Unable to open file: " + text + "\n\xc4rger"),
                  std::string("Unable to open file: ") + c.shown + "\nÄrger");
    }
}

// Text typed by a user for a Windows-1252 file still says what it cannot hold, and a byte of a file written
// elsewhere reads as before.
TEST(PathText, TypedTextAndStoredBytesReadAsBefore)
{
    bool lossless = true;
    EXPECT_EQ(platform::Utf8ToCp1252("Ölprobe Боль", &lossless), "\xd6lprobe ????");
    EXPECT_FALSE(lossless);
    EXPECT_EQ(platform::Cp1252ToUtf8("a\x81"), "a\xc2\x81");
    EXPECT_EQ(platform::Cp1252ToUtf8("\x81\xe4x"), "\xc2\x81\xc3\xa4x");
    EXPECT_EQ(platform::Cp1252ToUtf8("\x80 \x9f"), "€ Ÿ");
}
} // namespace
