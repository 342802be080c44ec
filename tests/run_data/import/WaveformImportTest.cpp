/*
 * Feeds CSV text to the waveform import and checks the elements, times and messages that come out.
 * Lines come in pairs, time stamps first and samples second, and each good pair becomes one
 * waveform in the target stream. Parsing a line and deriving a period from its stamps are tested
 * on their own first, then whole imports, including ones that stop at an error and keep the pairs
 * before it.
 */
#include "run_data/WaveformImport.h"
#include "TestSupport.h"
#include "platform/MessageBoxResponder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace
{
struct PeriodCase
{
    const char* stamps;
    double period; // -1 per-sample timing
};

class WaveformImportTest : public ::testing::Test
{
protected:
    // Each call adds another stream to the root folder, so a test that looks at the result must
    // keep the reference.
    CV7Substream& Target() { return *m_runData.GetRootFolder().AddSubstream(2, 1, "data.csv"); }
    // The cast is unchecked: the index must name an existing element of a waveform stream.
    const CWaveformElement& Waveform(const CV7Substream& stream, int index)
    {
        return *static_cast<const CWaveformElement*>(stream.GetElement(index));
    }

    kivex_test::AppEnvironment m_env;
    platform::MessageBoxResponder m_boxes;
    CV7RunData m_runData{"Root Folder"};
};

TEST_F(WaveformImportTest, SpacingDecidesBetweenFixedPeriodAndPerSampleTimes)
{
    // Small rounding is tolerated, a real change of spacing is not: gaps of 33.3, 33.4 and 33.3 us
    // give one period, their mean, while gaps of 1, 1 and 1.5 ms give -1. A lone stamp has no
    // spacing and gives 0 without an error.
    const PeriodCase cases[] = {
        // A period of 0.3 ms would move the samples at 50 and 100 us to 300 and 600 us.
        {"0, 0.00005, 0.0001, 0.0009", -1.0},
        {"0, 0.001, 0.002, 0.0035", -1.0},
        {"0, 0.001, 0.0035", -1.0},
        // Stamps of 30 kHz written with seven decimals, late in a recording: regular.
        {"1000, 1000.0000333, 1000.0000667, 1000.0001", 0.0001 / 3},
        {"0, 0.00005, 0.0001, 0.00015, 0.0002", 0.00005},
        // Shrinking spacing is irregular too: a mean period would put 15.7 at 15.5.
        {"13.1, 15.7, 17.9", -1.0},
        {"1, 3", 2.0},
        // The longest period a board samples at; samples farther apart keep their own times.
        {"0, 100", 100.0},
        {"0, 1, 200000", -1.0},
        {"5", 0.0},
    };
    for (const PeriodCase& c : cases)
    {
        std::vector<double> stamps;
        ParseCSVLine(c.stamps, stamps);
        std::string error;
        EXPECT_NEAR(SamplePeriodOfStamps(stamps, error), c.period, 1e-9) << c.stamps;
        EXPECT_TRUE(error.empty());
    }
}

TEST_F(WaveformImportTest, ParsingSkipsEmptyPiecesAndReadsTextAsZero)
{
    // The old value must be gone afterwards, which shows that parsing replaces the contents
    // instead of appending. The carriage return left by a Windows line end counts as an empty
    // piece.
    std::vector<double> values{9.0};
    ParseCSVLine(" 1.5,,abc, -2 ,n/a,\r", values);
    EXPECT_EQ(values, (std::vector<double>{1.5, 0.0, -2.0, 0.0}));
}

TEST_F(WaveformImportTest, SamplesKeepTheTimesTheFileGives)
{
    // The waveforms start at 13.1, 0 and 20 s and are listed by start time, not file order, so
    // index 0 is the second pair, index 1 the first and index 2 the third.
    std::istringstream file("13.1, 15.7, 17.9\n55, 57.1, 56.3\n0,0.5,1\n1,2,3\n20,20.00005,20.0001,20.0009\n1,2,3,4\n");
    CV7Substream& target = Target();
    EXPECT_EQ(ImportWaveformsCSV(target, file, nullptr), 3);
    ASSERT_EQ(target.GetElementCount(), 3);
    const CWaveformElement& jittered = Waveform(target, 2);
    ASSERT_EQ(jittered.GetCount(), 4);
    // A mean period of 0.3 ms would put this sample at 20.0003 instead.
    EXPECT_DOUBLE_EQ(jittered.SampleTime(1), 20.00005);
    EXPECT_DOUBLE_EQ(jittered.SampleTime(2), 20.0001);
    EXPECT_DOUBLE_EQ(jittered.SampleTime(3), 20.0009);
    const CWaveformElement& first = Waveform(target, 1);
    ASSERT_EQ(first.GetCount(), 3);
    EXPECT_DOUBLE_EQ(first.SampleTime(1), 15.7);
    EXPECT_FLOAT_EQ(first.SampleValue(1), 57.1f);
    const CWaveformElement& regular = Waveform(target, 0);
    EXPECT_EQ(regular.GetPeriodType(), PT_FIXED);
    // With the fixed period of 0.5 s, sample 2 lies at 0 + 2 * 0.5.
    EXPECT_DOUBLE_EQ(regular.SampleTime(2), 1.0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(WaveformImportTest, AnErrorStopsTheImportAndKeepsWhatWasRead)
{
    struct ErrorCase
    {
        const char* file;
        int imported;
        const char* message;
    };
    const ErrorCase cases[] = {
        {"1,2\n3,4\n5,6\n", 1, "Unable to read list of samples (line 4)"},
        {"1,2\n3,4\n2,1\n3,4\n", 1, "Time stamps must be in ascending order (line 3)"},
        {"1,2,3\n3,4\n", 0, "The list of time stamps and samples must have the same length. (line 2)"},
        // Numbers beyond what the times and samples can hold, or no finite number at all.
        {"0,1\n1,2\n-1.7e308,1.7e308\n1,2\n", 1,
         "Time stamps must be finite numbers from -1e+07 to 1e+07 seconds (line 3)"},
        {"0,inf\n1,2\n", 0, "Time stamps must be finite numbers from -1e+07 to 1e+07 seconds (line 1)"},
        {"0,1e999\n1,2\n", 0, "Time stamps must be finite numbers from -1e+07 to 1e+07 seconds (line 1)"},
        {"0,1\n1,2\n0,1.1e7\n1,2\n", 1, "Time stamps must be finite numbers from -1e+07 to 1e+07 seconds (line 3)"},
        // Evenly spaced stamps no board samples at: one sample in 200,000 s, or 100 MHz.
        {"0,200000\n1,2\n", 0, "Evenly spaced time stamps must lie from 1e-07 to 100 seconds apart (line 1)"},
        {"5,5.00000001,5.00000002\n1,2,3\n", 0,
         "Evenly spaced time stamps must lie from 1e-07 to 100 seconds apart (line 1)"},
        {"0,1\n1e39,2\n", 0, "Samples must be finite numbers from -3.40282e+38 to 3.40282e+38 (line 2)"},
        {"0,1\n2,-1e300\n", 0, "Samples must be finite numbers from -3.40282e+38 to 3.40282e+38 (line 2)"},
        {"0,1\n1,2\n0,1\nNaN,2\n", 1, "Samples must be finite numbers from -3.40282e+38 to 3.40282e+38 (line 4)"},
    };
    for (const ErrorCase& c : cases)
    {
        // Boxes from the previous case would otherwise spoil the count of one.
        m_boxes.Clear();
        std::istringstream file(c.file);
        CV7Substream& target = Target();
        EXPECT_EQ(ImportWaveformsCSV(target, file, nullptr), c.imported) << c.file;
        EXPECT_EQ(target.GetElementCount(), c.imported);
        ASSERT_EQ(m_boxes.Count(), 1u) << c.file;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(m_boxes.Texts()[0].rfind(std::string("Import Error: ") + c.message, 0), 0u) << m_boxes.Texts()[0];
        // Every error message also carries a worked example of the format, whichever error it
        // reports.
        EXPECT_NE(m_boxes.Texts()[0].find("(13.1, 55), (15.7, 57.1), and (17.9, 56.3)"), std::string::npos);
    }
}

TEST_F(WaveformImportTest, AnEmptyFileOrATextStreamImportsNothing)
{
    std::istringstream empty("");
    EXPECT_EQ(ImportWaveformsCSV(Target(), empty, nullptr), 0);
    std::istringstream file("1,2\n3,4\n");
    // A text stream is refused through the error log, without a message box, and stays empty.
    CV7Substream* text = m_runData.GetRootFolder().AddSubstream(3, 1, "Notes");
    EXPECT_EQ(ImportWaveformsCSV(*text, file, nullptr), 0);
    EXPECT_TRUE(m_env.App().HasErrorLog());
    EXPECT_EQ(text->GetElementCount(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}
} // namespace

// Into the live document, where a device thread stores meanwhile: every waveform is stored and listed under the
// store's lock.
TEST_F(WaveformImportTest, AnImportIntoADocumentThatAThreadStoresIntoReadsItUnderTheLock)
{
    CV7Substream& target = Target();
    // The thread has ended before the import begins, so the lock is free; it only makes the store
    // one that another thread has locked.
    std::thread([this] { const CStoreLock recording = m_runData.GetStore().Lock(__LINE__, "recording"); }).join();
    const int unlocked = CV7Stream::UnlockedReads();
    std::istringstream file("0, 0.001\n1, 2\n0.5, 0.501\n3, 4\n");
    EXPECT_EQ(ImportWaveformsCSV(target, file, nullptr), 2);
    // Compared with the count taken just before the import, since the counter is shared by the
    // whole process.
    EXPECT_EQ(CV7Stream::UnlockedReads(), unlocked);
}
