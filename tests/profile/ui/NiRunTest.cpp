// A Generic Stimulator on the simulated NI box "Dev1", reached directly and through the stand-in driver: the
// profile runs on the box's host-run control routine while the graph pane stores the analog input; each module
// start is stored once and the recording is split at the second segment's start.
#include "NiStimulatorRig.h"
#include "StandInDriver.h"
#include "run_data/TextElement.h"
#include "run_data/V7Substream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
std::vector<const CStreamElement*> Elements(CV7RunData& live, const std::string& shortcut)
{
    std::vector<const CStreamElement*> out;
    if (CStorageShortcut* found = StorageShortcuts().FindStorageShortcut(shortcut))
        for (std::uint32_t id : found->GetSubstream(true)->GetElementIDs())
            out.push_back(live.GetStore().GetElement(id));
    return out;
}

std::vector<std::string> Texts(const std::vector<const CStreamElement*>& elements)
{
    std::vector<std::string> texts;
    for (const CStreamElement* element : elements)
        texts.push_back(static_cast<const CTextElement*>(element)->GetText());
    return texts;
}
} // namespace

class NiRun : public ::testing::TestWithParam<kivex_test::NiBackendKind>
{
};

INSTANTIATE_TEST_SUITE_P(Backends, NiRun,
                         ::testing::Values(kivex_test::NiBackendKind::SimulatedBox,
                                           kivex_test::NiBackendKind::StandInDriver),
                         kivex_test::NiBackendName);

TEST_P(NiRun, AProfileRunsOnTheBoxAndItsStartsSplitTheRecording)
{
    const auto driver = kivex_test::UseNiBackend(GetParam());
    kivex_test::NiStimulatorRig rig;
    ASSERT_TRUE(rig.started);

    const CToolIdentity identity{"Stim 1", 2, 2, 1};
    CKivexApp& app = rig.env.App();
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
    ASSERT_TRUE(rig.RunBegins());
    ASSERT_TRUE(rig.RunEnds());
    EXPECT_TRUE(rig.boxes.Texts().empty());

    std::vector<std::string> starts;
    std::vector<double> times;
    for (const CStreamElement* element : Elements(rig.live, identity.GetKey() + "Untitled Profile"))
    {
        starts.push_back(static_cast<const CTextElement*>(element)->GetText());
        times.push_back(element->GetStartTime());
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"Start of FileStorage(1)", "Start of Plateau(0.4, 1, \"\")",
                                                "Start of SRamp(0.4, 1, \"\")"}));
    ASSERT_EQ(times.size(), 3u);
    // Let the input's blocks up to the end of the run arrive.
    const std::string input = identity.GetKey() + window->GetGraph()->GetChannels()[0]->GetName();
    ASSERT_TRUE(kivex_test::WaitFor([&] {
        const auto recording = Elements(rig.live, input);
        return !recording.empty() && recording.back()->GetEndTime() > times[2] + 0.2;
    }));
    const auto recording = Elements(rig.live, input);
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
    EXPECT_TRUE(rig.boxes.Texts().empty());
    EXPECT_EQ(Texts(Elements(rig.live, identity.GetKey() + "Untitled Profile")),
              (std::vector<std::string>{"Start of FileStorage(1)", "Start of MessageBox(0.3, \"Hello subject\", \"\")",
                                        "Start of Wait(0.3, \"\")"}));
}
