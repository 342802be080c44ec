/*
 * Exercises loading and playing wave files, and the installing of the program's own sound cues, on
 * small files written to a temporary folder. A sound is created from a path and a generator, and
 * success must not depend on the machine having an audio output. Failures are reported through
 * return values and an error text kept in the sound.
 */
#include "shell/Sound.h"

#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "shell/SoundCues.h"
#include "shell/SoundGenerator.h"
#include "shell/WaveFile.h"

#include <gtest/gtest.h>

namespace
{
// Writes 200 equal 16-bit samples and returns the full path. The string is built from a range, so
// zero bytes inside the wave data are kept.
std::string WriteWave(const kivex_test::TempDir& dir, const std::string& name, std::uint32_t rate)
{
    const std::vector<std::uint8_t> bytes = MakeWaveBytes(std::vector<std::int16_t>(200, 1000), rate);
    kivex_test::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
    return dir / name;
}
} // namespace

TEST(Sound, LoadsAndPlaysEvenWithoutAnOutputDevice)
{
    kivex_test::AppEnvironment env;
    platform::MessageBoxResponder boxes;
    CSoundGenerator generator;
    generator.Initialize(); // the test machine may have no audio output: sounds then stay silent
    const std::string path = WriteWave(env.Dir(), "tone.wav", 22050);

    // Before Create a sound refuses to play and reports volume 0.
    CSound sound;
    EXPECT_FALSE(sound.Play());
    EXPECT_EQ(sound.GetVolume(), 0);
    ASSERT_TRUE(sound.Create(path, &generator, 2.0)) << sound.GetLastError();
    // The factor 2.0 scales the file's own rate: 22050 * 2 = 44100.
    EXPECT_EQ(sound.GetPlaybackRate(), 44100u);
    EXPECT_TRUE(sound.Play());
    EXPECT_TRUE(sound.Play()); // a restart, not an overlap or a failure
    sound.SetVolume(-10000);
    EXPECT_EQ(sound.GetVolume(), -10000);
    EXPECT_EQ(sound.GetName(), "tone.wav");

    CSound copy;
    copy = sound;
    EXPECT_TRUE(copy.IsReady());
    EXPECT_EQ(copy.GetPlaybackRate(), 44100u);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(Sound, FailuresKeepTheErrorTextAndStaySilent)
{
    kivex_test::AppEnvironment env;
    CSoundGenerator generator;
    CSound sound;
    EXPECT_FALSE(sound.Create(env.Dir() / "missing.wav", &generator));
    EXPECT_EQ(sound.GetLastError(), "Failed to open file: " + (env.Dir() / "missing.wav"));
    EXPECT_FALSE(sound.Play());

    // The file is good and only the generator is missing. Create fails, yet the name is already
    // set, without its folder.
    EXPECT_FALSE(sound.Create(WriteWave(env.Dir(), "x.wav", 8000), nullptr));
    EXPECT_EQ(sound.GetName(), "x.wav");

    CSound bare;
    // A path with no folder part leaves the name empty.
    bare.Create("bare.wav", &generator);
    EXPECT_EQ(bare.GetName(), "");
}

TEST(SoundCues, TheProgramsCuesAreWrittenOnceAndLoad)
{
    kivex_test::AppEnvironment env;
    const std::string folder = env.App().GetInstallFolder();
    ASSERT_TRUE(InstallSoundCues(folder));
    // Initialize is not called here: loading must work without it.
    CSoundGenerator generator;
    for (const std::string& name : GetSoundCueNames())
    {
        CSound sound;
        EXPECT_TRUE(sound.Create(folder + "/" + name, &generator)) << name << ": " << sound.GetLastError();
    }
    // A cue the lab replaced is kept.
    kivex_test::WriteFile(folder + "/click.wav", "own");
    // "own" is no wave data, so the second installation must go by the file's presence, not its
    // content.
    ASSERT_TRUE(InstallSoundCues(folder));
    EXPECT_EQ(kivex_test::ReadFile(folder + "/click.wav"), "own");
}
