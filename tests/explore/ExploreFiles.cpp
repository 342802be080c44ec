#include "ExploreFiles.h"

#include "OlderFixtures.h"
#include "app_core/KivexApp.h"
#include "app_core/SettingsFile.h"
#include "modules/FRMParam.h"
#include "modules/VASBase.h"
#include "run_data/ExperimentFile.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"
#include "stimulators/GenericStimConfig.h"
#include "stimulators/StimDef.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>

namespace fs = std::filesystem;
using namespace older_test;

namespace
{
// The large file: spikes of a long recording, enough for the views' paging, the waterfall's long replot and
// a save that takes a while, small enough for a test's start.
constexpr int kLargeSpikeCount = 100000;
constexpr int kSpikeSamples = 40;

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

// Rating statements of each kind between stimulus modules, so that a profile run shows the subject's rating
// windows; EnterData reads its form when parsed (the NI box's stimulator refuses the statement itself).
void WriteRatingsProfile(const fs::path& folder)
{
    std::ofstream ratings(folder / "ratings.prf");
    // A rating first: the run may be stopped (an Escape, the window closed) long before a later module.
    for (int k = 0; k < 10; ++k)
        ratings << "ButtonSample(2, \"pain\", \"How painful?\", 255, \"Pain\", \"\")\n"
                   "FileStorage(1)\nPlateau(0.5, 1, \"\")\nSRamp(0.5, 1, \"\")\n"
                   "MultiButtonSample(3, \"pain\", \"Pain|Itch\", \"255|65280\", \"Pain|Itch\", \"\")\n"
                   "AutoSample(5, 0.1, \"itch\", \"Rate the itch\", 65280, \"Itch\", \"\")\n"
                   "MessageBox(0, \"Rate now\", \"\")\n"
                   "ButtonSample(0, \"pain\", \"Untimed\", 255, \"Pain\", \"\")\n"
                   "Wait(0.5, \"\")\nDTI()\n";
}

namespace
{
// The ratings, a ramp of pulses and a data-entry form.
void WriteProfiles(const fs::path& folder)
{
    WriteRatingsProfile(folder);
    std::ofstream ramp(folder / "ramp.prf");
    ramp << "FileStorage(1)\n";
    for (int k = 0; k < 20; ++k)
        ramp << "Plateau(0.5, 1, \"\")\nDTI()\nSRamp(0.5, 1, \"\")\n";
    std::ofstream form(folder / "form.prf");
    form << "EnterData(2, \"pain.frm\", \"\")\nPlateau(0.5, 1, \"\")\n";
}

// Two scales in the install folder's "VAS" folder, and a data-entry form in its "FRM" folder and beside the
// other files.
void WriteScalesAndForm(const fs::path& folder)
{
    const fs::path install = KivexApp().GetInstallFolder();
    fs::create_directories(install / "VAS");
    fs::create_directories(install / "FRM");
    CVASBase::SaveVASFile("pain.vas", {{"No pain", 0.0, 0}, {"Worst\\npain", 100.0, 1}, {"", 50.0, 0}}, CVASColors{});
    CVASColors colors;
    colors.background = 0x202020;
    CVASBase::SaveVASFile("itch.vas", {{"None", 0.0, 0}, {"Unbearable", 100.0, 0}}, colors);
    CFRMParam form;
    form.m_items = {{"Temperature", "32.5", CFRMItem::kNumeric, 0xFFFFFF}, {"Remark", "none", CFRMItem::kText, 0xC0C0FF}};
    const std::string bytes = form.Store();
    WriteBytes(install / "FRM" / "pain.frm", bytes);
    WriteBytes(folder / "pain.frm", bytes);
}

// A settings file ("section|key" and value lines) with its first value out of every range and its last line cut
// off.
void WriteDamagedCopy(const fs::path& from, const fs::path& to)
{
    std::ifstream in(from, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t firstValue = text.find('\n');
    const std::size_t firstEnd = firstValue == std::string::npos ? firstValue : text.find('\n', firstValue + 1);
    if (firstEnd == std::string::npos)
        return;
    text.replace(firstValue + 1, firstEnd - firstValue - 1, "1e308");
    text.erase(text.find_last_of('\n', text.size() - 2) + 1);
    text += "cut off";
    WriteBytes(to, text);
}

// Stimulus definitions and a calibration, as their dialogs save them, and a damaged copy of each.
void WriteSettingsFiles(const fs::path& folder)
{
    CSettingsFile definitions;
    StimDefArray defs{};
    SaveDefinitions(defs, "SDF", &definitions);
    definitions.Save((folder / "definitions.sdf").string());
    CSettingsFile calibration;
    CGenericStimConfig().SaveCalibration((folder / "calibration.cal").string(), calibration);
    WriteDamagedCopy(folder / "definitions.sdf", folder / "damaged.sdf");
    WriteDamagedCopy(folder / "calibration.cal", folder / "damaged.cal");
}

// Experiment files of the older layouts (versions 1, 3 and 5, one damaged) and a Drever trace file.
void WriteOlderFiles(const fs::path& folder)
{
    std::vector<std::string> components(12);
    components[0] = "unused head";
    components[1] = Bytes().Int(1).Double(0.001).Double(1.0).Short(2).Int(0).Zeros(2).Double(5.0).Short(1).Int(8).Zeros(2);
    components[5] = FloatBytes({0.5f, -0.5f, 0.25f});
    WriteBytes(folder / "old-v1.kvx", RunFileV1(components));

    RunFileV3Blocks three;
    three.runID = std::string(40, 'R');
    three.spikeIndex = Bytes().Double(1e-4).Append(SpikeRecord(1.0, -1.0, 2, 0, 6)).Append(SpikeRecord(2.0, 7.5, 1, 8, 1));
    three.spikeWaveforms = FloatBytes({1.0f, 2.0f, 3.0f});
    WriteBytes(folder / "old-v3.kvx", RunFileV3(three));

    RunFileV5Blocks five;
    five.summary = InfoHeader(true, "3-15-2001", "14:30:05");
    five.events = Bytes().Short(10).Double(1.0).Int(0).Zeros(28).Text("mark", 100);
    five.spikeIndex = SpikeRecord(0.5, -1.0, 2, 8, 6);
    five.spikeWaveforms = Bytes().Double(5e-5).Append(FloatBytes({4.0f, 5.0f}));
    const std::string v5 = RunFileV5(five);
    WriteBytes(folder / "old-v5.kvx", v5);
    WriteBytes(folder / "damaged-v5.kvx", v5.substr(0, v5.size() - 3));

    std::vector<std::vector<std::int16_t>> traces(20, std::vector<std::int16_t>(500, 0));
    for (std::size_t t = 0; t < traces.size(); ++t)
        traces[t][100 + 5 * t] = 20000;
    WriteBytes(folder / "trace.est", EstFile("A12", "10:15", 500, traces, 100));
}

// Waveforms recorded elsewhere: a line of time stamps, then a line of samples, per waveform; the last one has
// stamps out of order, which the import refuses after taking the ones before.
void WriteCSV(const fs::path& folder)
{
    std::ofstream csv(folder / "waves.csv");
    for (int w = 0; w < 50; ++w)
    {
        std::string stamps;
        std::string samples;
        for (int i = 0; i < 30; ++i)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%s%.5f", i ? "," : "", w * 0.5 + i * 5e-5);
            stamps += text;
            std::snprintf(text, sizeof text, "%s%.3f", i ? "," : "", (i == 10 + w % 5) ? 1.0 : 0.01 * i);
            samples += text;
        }
        csv << stamps << "\n" << samples << "\n";
    }
    csv << "1,0.5,2\n1,2,3\n";
}

// A recorded file with many spikes, written as the program saves the live document.
void WriteLargeFile(const fs::path& folder)
{
    CV7RunData runData("Root Folder");
    CV7Folder* spikes = runData.GetRootFolder().AddFolder(0, "Discriminator 1");
    CV7Substream* unit = spikes ? spikes->AddSubstream(kWaveformKind, 0, "Spikes") : nullptr;
    if (!unit)
        return;
    std::list<std::uint32_t> ids;
    std::vector<float> samples(kSpikeSamples);
    for (int i = 0; i < kLargeSpikeCount; ++i)
    {
        for (int s = 0; s < kSpikeSamples; ++s)
            samples[s] = (s == 12 ? -40.0f : 0.0f) + static_cast<float>((i * 7 + s * 3) % 11) * 0.5f;
        auto spike = std::make_unique<CWaveformElement>(1, nullptr);
        // About 28 spikes a second: an hour of recording.
        spike->SetTimebase(i * 0.036, 1.0 / 20000, -1.0, 0.0, -1);
        spike->AppendSamples(samples.data(), kSpikeSamples, true);
        ids.push_back(spike->GetID());
        runData.GetStore().AddElement(std::move(spike));
    }
    unit->AddElementIDs(ids, 0, 0);
    std::string error;
    if (!SaveExperimentFile(folder / "large.kvx", runData, ExperimentTexts{}, nullptr, error))
        std::fprintf(stderr, "The large file was not written: %s\n", error.c_str());
}
} // namespace

void WriteExplorationFiles(const fs::path& folder)
{
    WriteProfiles(folder);
    WriteScalesAndForm(folder);
    WriteSettingsFiles(folder);
    WriteOlderFiles(folder);
    WriteCSV(folder);
    WriteLargeFile(folder);
}
