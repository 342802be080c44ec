/*
 * Turns a run data into text that tests compare: first the store's elements, then the tree from
 * the root folder down, indented two spaces a level. Element lines show the IDs that substream
 * lines list, so the two halves can be matched by hand. The remaining helpers write the run-data
 * record alone through an archive and store a fresh element.
 */
#include "RunDataDump.h"

#include "TestSupport.h"
#include "platform/Text.h"
#include "run_data/RunDataImage.h"
#include "run_data/StorageShortcut.h"
#include "run_data/TextElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <gtest/gtest.h>

namespace kvx_test
{
namespace
{

using platform::FormatC;

// Doubles are printed with 17 significant digits and samples with 9, enough to tell any two
// different finite values apart.
std::string DumpElement(const CStreamElement& element)
{
    std::string out =
        FormatC("element %u type %d ref %d", element.GetID(), element.GetType(), element.GetReferenceID());
    if (auto* text = dynamic_cast<const CTextElement*>(&element))
        return out + FormatC(" text '%s' start %.17g end %.17g\n", text->GetText().c_str(),
                             text->GetStartTime(), text->GetStoredEndTime());
    // A cast by reference throws std::bad_cast for an element that is neither text nor waveform,
    // so a new element type needs a branch here.
    auto& wave = dynamic_cast<const CWaveformElement&>(element);
    out +=
        FormatC(" period type %d period %.17g source %.17g/%d trigger %.17g times", wave.GetPeriodType(),
                wave.GetPeriod(), wave.GetSourceValue(), wave.GetSourceCode(), wave.GetStoredTriggerTime());
    for (double t : wave.GetTimes())
        out += FormatC(" %.17g", t);
    out += " samples";
    for (int i = 0; i < wave.GetCount(); ++i)
        out += FormatC(" %.9g", wave.GetSamples()[i]);
    return out + "\n";
}

void DumpNode(CV7TreeNode& node, int depth, std::string& out)
{
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
           FormatC("%s '%s' text '%s' id %d", node.IsFolder() ? "folder" : "substream",
                   node.GetName().c_str(), node.GetText().c_str(), node.GetNodeID());
    if (node.IsFolder())
    {
        out += "\n";
        // Children appear in tree order, so a mere reordering shows as a difference too.
        for (CV7TreeNode* child : static_cast<CV7Folder&>(node).GetChildren())
            DumpNode(*child, depth + 1, out);
        return;
    }
    auto& substream = static_cast<CV7Substream&>(node);
    const CV7DisplaySettings& s = substream.GetDisplaySettings();
    out +=
        FormatC(" kind %d plot %d hist %.17g/%.17g latency %d/%d units '%s' colour %u point %d auto %d ids",
                substream.GetKind(), s.m_nPlotType, s.m_dHistPeriod, s.m_dHistStart, s.m_nLatencyUnits,
                s.m_nLatencyRefID, s.m_strUnits.c_str(), s.m_crPlotColor, s.m_nPointStyle, s.m_bAutoOpen);
    for (std::uint32_t id : substream.GetElementIDs())
        out += FormatC(" %u", id);
    out += "\n";
}

} // namespace

std::string DumpRunData(CV7RunData& runData)
{
    std::string out;
    runData.GetStore().ForEachElement([&](const CStreamElement& element) { out += DumpElement(element); });
    DumpNode(runData.GetRootFolder(), 0, out);
    return out;
}

bool IsEmptyRunData(CV7RunData& runData)
{
    // Counting the root's direct children is enough, as deeper nodes hang below one of them.
    return runData.GetStore().GetCount() == 0 && runData.GetRootFolder().GetChildCount() == 0;
}

std::string RunDataRecord(CV7RunData& runData, const std::filesystem::path& file, std::function<void()> betweenHolds,
                          SaveHolds* holds)
{
    CKVXArchive archive(true);
    std::string error;
    {
        CRunDataImage image(archive, runData);
        image.SetBetweenHolds(std::move(betweenHolds));
        // An ASSERT would not compile in a function that returns a value, so after a failure the
        // code goes on and returns whatever the file holds.
        EXPECT_TRUE(image.Write(error)) << error;
        // The figures are copied out here because the image ends with this block.
        if (holds)
            *holds = image.GetHolds();
    }
    EXPECT_TRUE(archive.WriteToFile(file)) << archive.GetErrorText();
    return kivex_test::ReadFile(file);
}

std::uint32_t StoreNew(CStorageShortcut& shortcut, std::unique_ptr<CStreamElement> element, int addID)
{
    shortcut.ClearCurrentElement();
    return shortcut.AddElement(std::move(element), 0, addID);
}

} // namespace kvx_test
