#include "OlderOpen.h"

#include "platform/Text.h"
#include "run_data/V7Folder.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <ctime>

namespace older_test
{

Opened Open(const std::string& bytes)
{
    Opened opened;
    opened.ok = LoadExperimentImage(bytes, "old.kvx", *opened.runData, opened.texts, opened.error);
    return opened;
}

namespace
{
void TreeOf(const CV7TreeNode& node, std::string& out)
{
    if (!out.empty() && out.back() != '{')
        out += ' ';
    out += node.GetName();
    if (node.IsFolder())
    {
        out += '{';
        for (const CV7TreeNode* child : static_cast<const CV7Folder&>(node).GetChildren())
            TreeOf(*child, out);
        out += '}';
        return;
    }
    out += '[';
    bool first = true;
    for (std::uint32_t id : static_cast<const CV7Substream&>(node).GetElementIDs())
    {
        if (!first)
            out += ',';
        out += std::to_string(id);
        first = false;
    }
    out += ']';
}
} // namespace

std::string Tree(CV7RunData& runData)
{
    std::string out;
    for (const CV7TreeNode* child : runData.GetRootFolder().GetChildren())
        TreeOf(*child, out);
    return out;
}

std::string SamplesOf(CV7RunData& runData, std::uint32_t id)
{
    auto* waveform = dynamic_cast<CWaveformElement*>(runData.GetStore().GetElement(id));
    if (!waveform)
        return "no waveform";
    std::string out;
    for (int i = 0; i < waveform->GetCount(); ++i)
    {
        if (i > 0)
            out += ' ';
        out += platform::FormatC("%g", waveform->GetSamples()[i]);
    }
    return out;
}

OlderFileTest::OlderFileTest() { tzset(); }

OlderFileTest::~OlderFileTest() { tzset(); }

} // namespace older_test
