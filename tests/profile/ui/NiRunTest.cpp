// A Generic Stimulator on the simulated NI box "Dev1", reached directly and through the stand-in driver: the
// profile runs on the box's host-run control routine while the graph pane stores the analog input; each module
// start is stored once and the recording is split at the second segment's start.
#include "NiStimulatorRig.h"
#include "StandInDriver.h"
#include "run_data/TextElement.h"
#include "run_data/V7Substream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Looks the shortcut up by name and resolves its substream's ids in the live document's store. An
// unknown shortcut gives an empty list, so a caller can poll before anything is stored. The
// pointers refer to elements of that store; the list is a snapshot and has to be fetched again to
// see later elements.
std::vector<const CStreamElement*> Elements(CV7RunData& live, const std::string& shortcut)
{
    std::vector<const CStreamElement*> out;
    if (CStorageShortcut* found = StorageShortcuts().FindStorageShortcut(shortcut))
        for (std::uint32_t id : found->GetSubstream(true)->GetElementIDs())
            out.push_back(live.GetStore().GetElement(id));
    return out;
}

// The cast is unchecked: pass elements of a stream of module starts, which are text, and not those
// of an analog input.
std::vector<std::string> Texts(const std::vector<const CStreamElement*>& elements)
{
    std::vector<std::string> texts;
    for (const CStreamElement* element : elements)
        texts.push_back(static_cast<const CTextElement*>(element)->GetText());
    return texts;
}
} // namespace

// Carries no state of its own; the parameter picks how the program reaches the box, so each TEST_P
// below runs once per backend.
class NiRun : public ::testing::TestWithParam<kivex_test::NiBackendKind>
{
};

INSTANTIATE_TEST_SUITE_P(Backends, NiRun,
                         ::testing::Values(kivex_test::NiBackendKind::SimulatedBox,
                                           kivex_test::NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiRun, AProfileRunsOnTheBoxAndItsStartsSplitTheRecording)
{
    // Declared before the rig and so destroyed after it: the rig's destructor still closes the
    // window and the device with the backend in place.
    const auto driver = kivex_test::UseNiBackend(GetParam());
    kivex_test::NiStimulatorRig rig;
    ASSERT_TRUE(rig.started);

    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    CKivexApp& app = rig.env.App();
    // The settings go in before Open, because the window chooses its port, input and rate while it
    // opens.
    app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(identity.GetKey(), "SampleRate", 10000.0);
    app.WriteSettingInt(identity.GetKey(), "BufferedOut", 1);
    CDAPStimulator* window = rig.Open(identity);
    // A window on a simulated box says so.
    const bool marked = window->windowTitle().contains("[Simulated NI box]");
    EXPECT_EQ(marked, GetParam() == kivex_test::NiBackendKind::SimulatedBox) << window->windowTitle().toStdString();
    ASSERT_NE(rig.Pane().GetRunner().GetChannel(), nullptr);
    ASSERT_EQ(window->GetGraph()->GetChannels().size(), 1u);
    rig.Run("FileStorage(1)\nPlateau(0.4, 1, \"\")\nDTI()\nSRamp(0.4, 1, \"\")");
    // Waiting for the beginning first matters: RunEnds is satisfied whenever no run is in
    // progress, so alone it would also pass for a run that never started.
    ASSERT_TRUE(rig.RunBegins());
    ASSERT_TRUE(rig.RunEnds());
    EXPECT_TRUE(rig.boxes.Texts().empty());

    std::vector<std::string> starts;
    std::vector<double> times;
    // The pasted profile was never saved, so its starts are stored under the untitled name, after
    // the window's key.
    for (const CStreamElement* element : Elements(rig.live, identity.GetKey() + "Untitled Profile"))
    {
        starts.push_back(static_cast<const CTextElement*>(element)->GetText());
        times.push_back(element->GetStartTime());
    }
    // The DTI leaves no start of its own, which makes index 2 the SRamp, the first module of the
    // second segment.
    EXPECT_EQ(starts, (std::vector<std::string>{"Start of FileStorage(1)", "Start of Plateau(0.4, 1, \"\")",
                                                "Start of SRamp(0.4, 1, \"\")"}));
    // Fatal, because times[2] is read below.
    ASSERT_EQ(times.size(), 3u);
    // Let the input's blocks up to the end of the run arrive.
    const std::string input = identity.GetKey() + window->GetGraph()->GetChannels()[0]->GetName();
    // The elements are fetched anew on each poll, since the recording is still growing. The wait
    // ends once the last element reaches more than 0.2 s past the SRamp's start, which is far
    // enough for the split to be in the store.
    ASSERT_TRUE(kivex_test::WaitFor([&] {
        const auto recording = Elements(rig.live, input);
        return !recording.empty() && recording.back()->GetEndTime() > times[2] + 0.2;
    }, kivex_test::kHang));
    const auto recording = Elements(rig.live, input);
    // A split shows as an element that begins exactly where the SRamp does. At 10000 samples a
    // second neighbouring samples lie 1e-4 s apart, so the tolerance of 1e-9 s cannot match the
    // sample next to it.
    const auto split = std::find_if(recording.begin(), recording.end(), [&](const CStreamElement* element) {
        return std::fabs(element->GetStartTime() - times[2]) < 1e-9;
    });
    EXPECT_NE(split, recording.end()) << "no element starts at the second segment";
    if (driver)
    {
        const auto calls = driver->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DAQmxWriteAnalogF64"), calls.end());
    }
}

// A Null Stimulator on the box: its control routine has no output to write, and runs the profile's modules all
// the same; each start is stored.
TEST_P(NiRun, ANullStimulatorRunsItsModules)
{
    const auto driver = kivex_test::UseNiBackend(GetParam());
    kivex_test::NiStimulatorRig rig;
    ASSERT_TRUE(rig.started);
    const CToolIdentity identity{"Null 1", static_cast<int>(ToolType::NullStimulator), 2, 1};
    rig.Open(identity);
    ASSERT_NE(rig.Pane().GetRunner().GetChannel(), nullptr);
    rig.Run("FileStorage(1)\nMessageBox(0.3, \"Hello subject\", \"\")\nWait(0.3, \"\")");
    ASSERT_TRUE(rig.RunBegins());
    ASSERT_TRUE(rig.RunEnds());
    // The MessageBox module must not appear here: the responder collects the program's own
    // messages, and a good run gives none.
    EXPECT_TRUE(rig.boxes.Texts().empty());
    EXPECT_EQ(Texts(Elements(rig.live, identity.GetKey() + "Untitled Profile")),
              (std::vector<std::string>{"Start of FileStorage(1)", "Start of MessageBox(0.3, \"Hello subject\", \"\")",
                                        "Start of Wait(0.3, \"\")"}));
}

// A generic stimulator's buffered profile meets a fault of the box, on the stand-in driver: the run ends and the
// output rests before the one message, which says so; Stop answers at once, and once the fault is gone the next
// Run All plays the profile in the same window.
TEST(NiRunFault, ABufferedProfileEndsAtRestBeforeOneMessageAndRunsAgainOnceTheFaultIsGone)
{
    // One fault and how to meet it: whilePlaying decides whether make runs before the profile is
    // started or once its level is on the output, remove ends the fault before the second run, and
    // failed is text the message must contain.
    struct Case
    {
        const char* name;
        bool whilePlaying;
        std::function<void(kivex_test::CStandInDriver&, nisim::CSimNiBox&, CProfileRunner&)> make;
        std::function<void(nisim::CSimNiBox&)> remove;
        const char* failed;
    };
    // The first two faults hit calls made while the run is being set up, so they are armed
    // beforehand; the other two need a run under way. The FailCall cases have nothing to remove:
    // the next run has to succeed as it is.
    const Case cases[] = {
        {"the buffer's write fails", false,
         [](kivex_test::CStandInDriver& driver, nisim::CSimNiBox&, CProfileRunner&) {
             driver.FailCall("DAQmxWriteAnalogF64", 0, -88705, "DAQmxWriteAnalogF64: the device was removed.");
         },
         [](nisim::CSimNiBox&) {}, "DAQmxWriteAnalogF64"},
        {"the buffer cannot start", false,
         [](kivex_test::CStandInDriver& driver, nisim::CSimNiBox&, CProfileRunner&) {
             driver.FailCall("DAQmxStartTask", 0, -88705, "DAQmxStartTask: the device was removed.");
         },
         [](nisim::CSimNiBox&) {}, "DAQmxStartTask"},
        {"the user's stop cannot stop the buffer", true,
         [](kivex_test::CStandInDriver& driver, nisim::CSimNiBox&, CProfileRunner& runner) {
             // Armed before the button is pressed, so that the stop itself meets the failing call.
             driver.FailCall("DAQmxStopTask", 0, -88705, "DAQmxStopTask: the device was removed.");
             runner.OnStopButton();
         },
         [](nisim::CSimNiBox&) {}, "DAQmxStopTask"},
        {"acquisition stalls", true,
         [](kivex_test::CStandInDriver&, nisim::CSimNiBox& box, CProfileRunner&) { box.StallAcquisition(true); },
         [](nisim::CSimNiBox& box) { box.StallAcquisition(false); }, "no samples came from the box"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto driver = kivex_test::UseNiBackend(kivex_test::NiBackendKind::StandInDriver);
        kivex_test::NiStimulatorRig rig;
        ASSERT_TRUE(rig.started);
        // The rig's constructor installs the box, so it can be fetched only now, and a new rig for
        // each case brings a new one.
        nisim::CSimNiBox& box = *nisim::InstalledBox();
        const CToolIdentity identity{"Stim 1", 2, 2, 1};
        CKivexApp& app = rig.env.App();
        app.WriteSettingString(identity.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
        app.WriteSettingString(identity.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
        app.WriteSettingDouble(identity.GetKey(), "SampleRate", 10000.0);
        // The resting level is set to 0.2 V, apart from both 0 and the Plateau's 3 V, so that an
        // output merely zeroed or left playing is told from one at rest.
        app.WriteSettingDouble(identity.GetKey(), "Stimoff", 0.2);
        app.WriteSettingInt(identity.GetKey(), "BufferedOut", 1);
        rig.Open(identity);
        if (!c.whilePlaying)
            c.make(*driver, box, rig.Pane().GetRunner());
        rig.Run("Plateau(5, 3, \"\")");
        if (c.whilePlaying)
        {
            ASSERT_TRUE(rig.RunBegins());
            // Waits for the Plateau's 3 V on the output; with 5 s to play, the fault then falls
            // within the module.
            ASSERT_TRUE(kivex_test::WaitFor([&] { return box.AoAt(0, box.Now()) == 3.0; }, kivex_test::kHang));
            c.make(*driver, box, rig.Pane().GetRunner());
        }
        // RunBegins is not asked for in the cases armed beforehand, as their run may fail before
        // it counts as running.
        ASSERT_TRUE(rig.RunEnds());
        ASSERT_TRUE(kivex_test::WaitFor([&] { return rig.boxes.Count() >= 1; }, kivex_test::kHang));
        // Gives a second message half a second to turn up; the expected result is that the wait
        // times out.
        EXPECT_FALSE(kivex_test::WaitFor([&] { return rig.boxes.Count() > 1; }, std::chrono::milliseconds(500)));
        const std::string shown = rig.boxes.Texts()[0];
        EXPECT_NE(shown.find(c.failed), std::string::npos) << shown;
        EXPECT_NE(shown.find("The stimulus was stopped; the outputs are at rest."), std::string::npos) << shown;
        // Reads the output itself, so the message's claim that the outputs are at rest is checked
        // against the box.
        EXPECT_NEAR(box.AoAt(0, box.Now()), 0.2, 1e-6);
        const auto before = std::chrono::steady_clock::now();
        // The run is over by now, so Stop has nothing to wait for and must return within 2 s.
        rig.Pane().GetRunner().OnStopButton();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        c.remove(box);
        // The user tries again in the same window, and stops the run this time.
        rig.Pane().GetRunner().RunAll();
        ASSERT_TRUE(rig.RunBegins());
        // No new paste: the pane still holds the profile, and reaching 3 V again shows that the
        // window and its routine recovered.
        EXPECT_TRUE(kivex_test::WaitFor([&] { return box.AoAt(0, box.Now()) == 3.0; }, kivex_test::kHang));
        rig.Pane().GetRunner().OnStopButton();
        ASSERT_TRUE(rig.RunEnds());
        EXPECT_NEAR(box.AoAt(0, box.Now()), 0.2, 1e-6);
        // The messages were not cleared, so a count of 1 means that neither the extra Stop nor the
        // second run added one.
        EXPECT_EQ(rig.boxes.Count(), 1u) << rig.boxes.Texts().back();
    }
}
