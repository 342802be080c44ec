#include "OlderOpen.h"

#include "platform/Text.h"
#include "run_data/V7Folder.h"
#include "run_data/V7Stream.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

#include <ctime>
#include <filesystem>

namespace older_test
{

Opened Open(const std::string& bytes)
{
    Opened opened;
    opened.ok = LoadExperimentImage(bytes, "old.kvx", *opened.runData, opened.texts, opened.error);
    return opened;
}

void ExpectSavedCopyReopens(const std::string& bytes)
{
    Opened opened = Open(bytes);
    ASSERT_TRUE(opened.ok) << opened.error;
    kivex_test::TempDir folder;
    const std::filesystem::path path = folder.Path() / "saved.kvx";
    std::string error;
    ASSERT_TRUE(SaveExperimentFile(path, *opened.runData, opened.texts, nullptr, error)) << error;
    CV7RunData reopened("Root Folder");
    ExperimentTexts texts;
    ASSERT_TRUE(LoadExperimentFile(path, reopened, texts, error)) << error;
    EXPECT_EQ(Tree(reopened), Tree(*opened.runData));
    EXPECT_EQ(reopened.GetStore().GetCount(), opened.runData->GetStore().GetCount());
    EXPECT_EQ(texts.m_strNotes, opened.texts.m_strNotes);
    EXPECT_EQ(texts.m_strRecordingStart, opened.texts.m_strRecordingStart);
    EXPECT_EQ(texts.m_CreationInfo, opened.texts.m_CreationInfo);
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
