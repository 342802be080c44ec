/*
 * Checks settings in the three places they can live: a CSettingsFile held in memory, the registry
 * store, and one-line files in a folder. The SettingsFile tests write bytes to disk, load them and
 * compare the entries, the message boxes and the bytes saved back. The Settings tests go through
 * the Get and Write calls of CKivexApp, which use a settings file if one is passed, a one-line
 * file if the section is a folder path ending in a slash or backslash, and the registry store
 * otherwise. The three differ in how they treat types and empty values, so the same text can read
 * differently in each.
 */
#include "TestSupport.h"
#include "app_core/SettingsFile.h"
#include "platform/MessageBoxResponder.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using kivex_test::AppEnvironment;

namespace
{
// A settings file loaded from the given bytes, with the boxes its loading raised.
struct LoadedFile
{
    CSettingsFile file;
    bool result = false;
    std::vector<std::string> boxes;
    std::string path;
};

// Writes the bytes to stim.sdf in the environment's folder, replacing what an earlier call left
// there, and loads them. The responder lives only inside this function, so the boxes are copied
// out, and a test that expects boxes later must make its own.
LoadedFile Load(const AppEnvironment& env, const std::string& bytes)
{
    LoadedFile loaded;
    platform::MessageBoxResponder responder;
    loaded.path = env.Dir() / "stim.sdf";
    kivex_test::WriteFile(loaded.path, bytes);
    loaded.result = loaded.file.Load(loaded.path);
    loaded.boxes = responder.Texts();
    return loaded;
}
} // namespace

TEST(SettingsFile, LoadStopsAtAnEmptyLineOrABadKeyLineAndKeepsWhatCameBefore)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool result;
        std::size_t pairs;
        // Counted from 1 over the lines of the file. A bad key line is reported by its own number,
        // a missing value by the number the value line would have had: 4 for a file of three
        // lines.
        int badLine; // 0: no message
    };
    const Case cases[] = {
        {"third line empty", "S|K\nV\n\nX|Y\nZ\n", true, 1, 0},
        {"windows line ends", "S|K\r\nV 1\r\nS|L\r\n2\r\n", true, 2, 0},
        {"no line end at the end", "S|K\nV", true, 1, 0},
        {"three pieces", "S|K\nV\nA|B|C\nW\n", false, 1, 3},
        {"one piece", "S|K\nV\nSK\nW\n", false, 1, 3},
        {"missing value line", "S|K\nV\nT|K\n", false, 1, 4},
        {"stray bars tolerated", "|S||K|\nV\n", true, 1, 0},
        // A file that went through a text conversion twice: every CR before the LF is part of the line end.
        {"CR CR LF line ends", "S|K\r\r\nV\r\r\nS|L\r\r\n2\r\r\r\n", true, 2, 0},
        // A key holding a control character would never be the key asked for: its value would be lost silently.
        {"a CR inside a key", "S|K\nV\nS|L\rM\nW\n", false, 1, 3},
        {"a tab in a key", "S|\tK\nV\n", false, 0, 1},
        {"a key line with one piece and CR CR LF", "SDF|\r\r\nV\r\r\n", false, 0, 1},
        {"empty file", "", true, 0, 0},
    };
    AppEnvironment env;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadedFile loaded = Load(env, c.bytes);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.file.GetEntries().size(), c.pairs);
        // The path is set and the file counts as unmodified even when the loading stopped at a bad
        // line.
        EXPECT_EQ(loaded.file.GetPath(), loaded.path);
        EXPECT_FALSE(loaded.file.IsModified());
        if (c.badLine == 0)
            EXPECT_TRUE(loaded.boxes.empty());
        else
            EXPECT_EQ(loaded.boxes, std::vector<std::string>{"Invalid file format in " + loaded.path + " near line (" +
                                                             std::to_string(c.badLine) + ")"});
    }
}

TEST(SettingsFile, CrLfValuesReadWithoutTheCarriageReturn)
{
    AppEnvironment env;
    LoadedFile loaded = Load(env, "Stim|Amplitude\r\n2.5\r\nStim|Name\r\nPulse A\r\n");
    // The text is the telling check here: a number would be read correctly even with a carriage
    // return left behind it.
    EXPECT_EQ(loaded.file.GetValue("Stim", "Name"), "Pulse A");
    EXPECT_EQ(env.App().GetSettingDouble("Stim", "Amplitude", 0.0, &loaded.file), 2.5);
}

// The ".cal" case: the file says 3, the user changes it to 7.5, saves, and the file says 7.5.
TEST(SettingsFile, ValuesOfAFileWithCrCrLfLineEndsAreTheFilesAndASaveReplacesThem)
{
    AppEnvironment env;
    LoadedFile loaded = Load(env, "Calibration|MaxVolts\r\r\n3\r\r\nStim|Name\r\r\nPulse A\r\r\n");
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.file.GetValue("Stim", "Name"), "Pulse A");
    // The default of 10 differs from the 3 in the file, so a key that was not found would show.
    EXPECT_EQ(env.App().GetSettingDouble("Calibration", "MaxVolts", 10.0, &loaded.file), 3.0);
    // This must hit the key that was loaded. Had a carriage return stayed in the loaded key, a
    // second entry would be added beside the old one.
    loaded.file.SetValue("Calibration", "MaxVolts", "7.5");
    ASSERT_TRUE(loaded.file.Save(loaded.path));
    // ReadFile runs before Load is entered, so the saved bytes are in hand before Load writes them
    // to the same path again.
    LoadedFile reopened = Load(env, kivex_test::ReadFile(loaded.path));
    EXPECT_EQ(reopened.file.GetEntries(), loaded.file.GetEntries());
    EXPECT_EQ(env.App().GetSettingDouble("Calibration", "MaxVolts", 10.0, &reopened.file), 7.5);
}

// A value or key that could not be read back as written is refused with the file left as it was: a label with a
// pasted line break would otherwise make the whole file unreadable.
TEST(SettingsFile, ASaveThatCouldNotBeReadBackIsRefusedAndTheFileKept)
{
    AppEnvironment env;
    const std::string path = env.Dir() / "stim.sdf";
    // The disk says "old" while each file in memory says "new", so a save that wrote even its
    // valid first pair before failing would be noticed.
    kivex_test::WriteFile(path, "S|K\nold\n");
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        const char* reason;
    };
    // Each of these would break the pairing of lines or change on reading: a line feed splits the
    // value, a CR at its end is taken for part of the line end, a tab makes the key line invalid,
    // and a bar in the section gives the key line three pieces.
    const Case cases[] = {
        {"SDF", "Label0", "first\nsecond", "the value of SDF|Label0 holds a line break"},
        {"SDF", "Label0", "ends in CR\r", "the value of SDF|Label0 holds a line break"},
        {"SDF", "Lab\tel", "v", "the key \"SDF|Lab\tel\" cannot be written"},
        {"SDF|X", "Label", "v", "the key \"SDF|X|Label\" cannot be written"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        platform::MessageBoxResponder responder;
        CSettingsFile file;
        file.SetValue("S", "K", "new");
        file.SetValue(c.section, c.key, c.value);
        EXPECT_FALSE(file.Save(path));
        // The change is still unsaved after the refusal, so the file must keep saying so.
        EXPECT_TRUE(file.IsModified());
        EXPECT_EQ(responder.Texts(),
                  std::vector<std::string>{"Unable to save to file: " + path + "  (" + c.reason + ")"});
        EXPECT_EQ(kivex_test::ReadFile(path), "S|K\nold\n");
    }
    // Other control characters in a value read back as written.
    CSettingsFile file;
    file.SetValue("SDF", "Label0", "tab\there");
    ASSERT_TRUE(file.Save(path));
    CSettingsFile reread;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(reread.GetValue("SDF", "Label0"), "tab\there");
}

TEST(SettingsFile, ALoadedFileIsSavedSortedByKeyLine)
{
    AppEnvironment env;
    LoadedFile loaded = Load(env, "b|k\n2\nB|k\n3\na|z\n1\n");
    ASSERT_TRUE(loaded.file.Save(loaded.path));
    // The order is by character code, not by alphabet: "B" comes before "a", and "a" before "b".
    // "B|k" and "b|k" are two different keys.
    EXPECT_EQ(kivex_test::ReadFile(loaded.path), "B|k\n3\na|z\n1\nb|k\n2\n");
}

// The file is named as the system spells it, shown as text: letters outside ASCII as they are, or '?'.
TEST(SettingsFile, OpenAndSaveFailuresNameTheFileAndTheSystemsReason)
{
    AppEnvironment env;
    platform::MessageBoxResponder responder;
    CSettingsFile file;
    // This value shows below that a failed load leaves the contents alone.
    file.SetValue("S", "K", "kept");
    const std::string missing = env.Dir() / "Reize Müll.sdf";
    EXPECT_FALSE(file.Load(missing));
    EXPECT_EQ(file.GetValue("S", "K"), "kept");
    // A load that could not open the file does not take over its path either.
    EXPECT_EQ(file.GetPath(), "");
    // The folder does not exist and saving does not create it.
    const std::string unwritable = env.Dir() / "no-folder/Боль.sdf";
    EXPECT_FALSE(file.Save(unwritable));
    EXPECT_TRUE(file.IsModified());
    EXPECT_EQ(responder.Texts(),
              (std::vector<std::string>{
                  "Unable to open " + platform::PathToText(missing) + "  (No such file or directory)",
                  "Unable to save to file: " + platform::PathToText(unwritable) + "  (No such file or directory)"}));

    // A pipe, an endless device and a folder are refused at once, as a missing file is.
    responder.Clear();
    const std::string pipe = env.Dir() / "Röhre.sdf";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A load
    // that opened it like a plain file would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = env.Dir() / "zero.cal";
    // The link leads to a device that never ends and never gives a line end. The check has to look
    // at what the link points to, not at the link.
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string folder = env.Dir() / "folder.sdf";
    std::filesystem::create_directory(folder);
    for (const std::string& path : {pipe, zero, folder})
        EXPECT_FALSE(file.Load(path));
    EXPECT_EQ(file.GetValue("S", "K"), "kept");
    EXPECT_EQ(responder.Texts(),
              (std::vector<std::string>{"Unable to open " + platform::PathToText(pipe) + "  (Not a regular file)",
                                        "Unable to open " + zero + "  (Not a regular file)",
                                        "Unable to open " + folder + "  (Is a directory)"}));
}

// Cancel returns false and changes nothing. Both other answers return true and leave the object
// without entries, path or modified mark; they differ only in whether the file on disk gets the
// new value.
TEST(SettingsFile, CloseWithPromptAsksOnlyForAModifiedFileWithAPath)
{
    struct Case
    {
        const char* name;
        int answer;
        bool result;
        bool emptied;
        bool saved;
    };
    const Case cases[] = {
        {"cancel", IDCANCEL, false, false, false},
        {"no", IDNO, true, true, false},
        {"yes", IDYES, true, true, true},
    };
    AppEnvironment env;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadedFile loaded = Load(env, "S|K\nold\n");
        loaded.file.SetValue("S", "K", "new");
        // Made after the loading, so it holds only the box of the closing. The answer has to be
        // set before CloseWithPrompt asks.
        platform::MessageBoxResponder responder;
        responder.Answer(c.answer);
        EXPECT_EQ(loaded.file.CloseWithPrompt(), c.result);
        // The question names the file without its folder.
        EXPECT_EQ(
            responder.Texts(),
            std::vector<std::string>{"The file stim.sdf has been modified.\nDo you wish to save it before closing?"});
        EXPECT_EQ(responder.Boxes()[0].flags & MB_TYPEMASK, MB_YESNOCANCEL);
        EXPECT_EQ(loaded.file.GetEntries().empty(), c.emptied);
        EXPECT_EQ(loaded.file.GetPath().empty(), c.emptied);
        EXPECT_EQ(loaded.file.IsModified(), !c.emptied);
        EXPECT_EQ(kivex_test::ReadFile(loaded.path), c.saved ? "S|K\nnew\n" : "S|K\nold\n");
    }
    platform::MessageBoxResponder responder;
    CSettingsFile unnamed;
    unnamed.SetValue("S", "K", "V");
    // A modified file that never had a path is emptied without a question, so its values are gone.
    EXPECT_TRUE(unnamed.CloseWithPrompt());
    EXPECT_TRUE(unnamed.GetEntries().empty());
    EXPECT_EQ(responder.Count(), 0u);
}

// Reading takes the leading number and ignores what follows, as atoi and atof do. Text without a
// number gives the default.
TEST(Settings, NumbersInASettingsFileReadLikeTheCLibraryAcceptADecimalCommaAndAreFinite)
{
    struct Case
    {
        const char* text;
        int asInt;
        double asDouble;
    };
    // Doubles pass through single precision: 0.1 comes back as 0.1f, and 1234567.891 becomes
    // 1234567.875 because floats of that size are 0.125 apart. The integer reading stops at the
    // first character that is no digit, so "2,5" gives 2 and "1e999" gives 1, while as a double
    // 1e999 is infinite and gives the default.
    const Case cases[] = {
        {"12abc", 12, 12.0},
        {"abc", -1, -1.0},
        {"", -1, -1.0},
        {"  -7", -7, -7.0},
        {"2,5", 2, 2.5},
        {"0.1", 0, 0.1f},
        {"1234567.891", 1234567, 1234567.875},
        // Only finite values are numbers: these take the default, not a value nobody set.
        {"nan", -1, -1.0},
        {"-inf", -1, -1.0},
        {"infinity", -1, -1.0},
        {"1e999", 1, -1.0},
        {"1e39", 1, -1.0}, // beyond single precision
    };
    AppEnvironment env;
    CSettingsFile file;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        file.SetValue("S", "K", c.text);
        EXPECT_EQ(env.App().GetSettingInt("S", "K", -1, &file), c.asInt);
        EXPECT_EQ(env.App().GetSettingDouble("S", "K", -1.0, &file), c.asDouble);
    }
}

TEST(Settings, WritesGoToTheSettingsFileInMemoryAsCText)
{
    AppEnvironment env;
    CSettingsFile file;
    CKivexApp& app = env.App();
    EXPECT_TRUE(app.WriteSettingInt("Stim", "Count", -3, &file));
    EXPECT_TRUE(app.WriteSettingDouble("Stim", "Rate", 0.25, &file));
    EXPECT_TRUE(app.WriteSettingString("Stim", "Name", "", &file));
    EXPECT_TRUE(file.IsModified());
    EXPECT_EQ(file.GetValue("Stim", "Count"), "-3");
    // Doubles are written with six decimals, as printf does with %f.
    EXPECT_EQ(file.GetValue("Stim", "Rate"), "0.250000");
    // An empty value in a settings file counts as missing and gives the default. The registry
    // store keeps the two apart.
    EXPECT_EQ(app.GetSettingString("Stim", "Name", "def", &file), "def");
    EXPECT_EQ(app.GetSettingInt("Stim", "Count", 0), 0) << "nothing went to the registry store";
}

TEST(Settings, RegistryValuesKeepTheirTypeAndAnEmptyStringIsNotMissing)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    EXPECT_TRUE(app.WriteSettingString("GENERAL", "Rate", "0.1"));
    // The text is read through single precision here too, so the result is 0.1f widened to double
    // and not 0.1.
    EXPECT_EQ(app.GetSettingDouble("GENERAL", "Rate", 7.0), static_cast<double>(0.1f));
    EXPECT_TRUE(app.WriteSettingString("GENERAL", "Comma", "2,5"));
    EXPECT_EQ(app.GetSettingDouble("GENERAL", "Comma", 7.0), 2.5);
    EXPECT_TRUE(app.WriteSettingString("GENERAL", "Empty", ""));
    // An empty text holds no number, so the double takes the default although the entry exists.
    EXPECT_EQ(app.GetSettingDouble("GENERAL", "Empty", 7.0), 7.0);
    EXPECT_EQ(app.GetSettingString("GENERAL", "Empty", "def"), "");
    EXPECT_EQ(app.GetSettingString("GENERAL", "Missing", "def"), "def");
    EXPECT_TRUE(app.WriteSettingInt("GENERAL", "Line1", -2));
    EXPECT_EQ(app.GetSettingInt("GENERAL", "Line1", 0), -2);
    EXPECT_EQ(app.GetSettingString("GENERAL", "Line1", "str"), "str") << "an integer is not a string";
    // The store does not convert between its types, whereas a settings file, which holds text
    // only, would give 0 for "0.1".
    EXPECT_EQ(app.GetSettingInt("GENERAL", "Rate", 9), 9) << "a string is not an integer";
    EXPECT_TRUE(app.WriteSettingDouble("GENERAL", "Gain", 1.5));
    // A double is stored as text, so it can be read as a string.
    EXPECT_EQ(app.GetSettingString("GENERAL", "Gain", ""), "1.500000");

    // The store on disk holds what was written.
    const platform::RegistryStore reopened(app.GetRegistry().GetFile());
    // The store keeps integers as unsigned 32-bit values, so -2 is held as 4294967294 and turns
    // back into -2 when read as an int.
    EXPECT_EQ(reopened.GetDword("GENERAL", "Line1"), static_cast<std::uint32_t>(-2));
    EXPECT_EQ(reopened.GetString("GENERAL", "Empty"), "");
}

TEST(Settings, ASectionNamingAFolderUsesAOneLineFile)
{
    AppEnvironment env;
    CKivexApp& app = env.App();
    const std::string folder = env.Dir().Path().string();
    // Both endings name the same folder, and the key becomes the name of the file in it.
    for (const std::string& section : {folder + "/", folder + "\\"})
    {
        SCOPED_TRACE(section);
        EXPECT_TRUE(app.WriteSettingInt(section, "Rate", 250));
        EXPECT_EQ(kivex_test::ReadFile(folder + "/Rate"), "250\n");
        EXPECT_EQ(app.GetSettingInt(section, "Rate", 0), 250);
        EXPECT_EQ(app.GetSettingInt("Cfg", "Rate", 0), 0) << "a plain section uses the registry store";
        // Without this the second pass could succeed on the file that the first one left.
        std::filesystem::remove(folder + "/Rate");
    }
    // A text that would not read back as it is stays unwritten, and the value before it stays.
    ASSERT_TRUE(app.WriteSettingString(folder + "/", "Name", "kept"));
    // A line feed would split the text, a CR at the end would be dropped with the line end, and a
    // text of 1001 characters would be cut at 1000 when read.
    for (const std::string& text : {std::string("a\nb"), std::string("a\r"), std::string(1001, 'x')})
        EXPECT_FALSE(app.WriteSettingString(folder + "/", "Name", text)) << text.substr(0, 10);
    EXPECT_EQ(kivex_test::ReadFile(folder + "/Name"), "kept\n");
    // A section that merely contains a backslash is a registry section.
    EXPECT_TRUE(app.WriteSettingString("Responses\\Fibre 1", "Name", "C"));
    // Only a section that ends as a folder path goes to a file; a backslash in the middle does not
    // count.
    EXPECT_EQ(app.GetRegistry().GetString("Responses\\Fibre 1", "Name"), "C");
}

TEST(Settings, OneLineFilesReadTheirFirstLineWithinItsBound)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string value;
    };
    // Only the first line counts, without its line end. An empty first line reads as a missing
    // value, as in a settings file, and a line of 1500 characters gives its first 1000.
    const Case cases[] = {
        {"crlf", "12.5\r\nsecond\r\n", "12.5"},
        {"no line end", "abc", "abc"},
        {"empty first line gives the default", "\nsecond\n", "def"},
        {"long line cut at 1000", std::string(1500, 'x') + "\n", std::string(1000, 'x')},
    };
    AppEnvironment env;
    const std::string section = env.Dir().Path().string() + "/";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kivex_test::WriteFile(section + "Value", c.bytes);
        EXPECT_EQ(env.App().GetSettingString(section, "Value", "def"), c.value);
    }
    EXPECT_EQ(env.App().GetSettingString(section, "Missing", "def"), "def");
    // Reading a pipe without a writer could block for good. The default must come back without
    // anybody having waited on the pipe.
    const kivex_test::NamedPipe pipe(section + "Pipe");
    EXPECT_EQ(env.App().GetSettingString(section, "Pipe", "def"), "def");
    EXPECT_FALSE(pipe.WasWaitedOn());
    EXPECT_FALSE(env.App().WriteSettingString(section + "no-folder/", "Value", "x")) << "the folder is not created";
    EXPECT_FALSE(std::filesystem::exists(section + "no-folder"));
}
