/*
 * Turns the older folder tree into nodes of the run data, one top-level folder at a time. The
 * elements of a folder's root streams first move to the store under new IDs; only then are its
 * nodes built, because the substreams refer to elements by those IDs. Nodes that had to be renamed
 * are remembered on the way and described once the tree is complete. A tree that is dropped
 * instead goes through a similar walk that deletes the elements of its root streams.
 */
#include "run_data/conversion/OlderTreeConversion.h"

#include "platform/Text.h"
#include "run_data/StreamElement.h"
#include "run_data/V7DisplaySettings.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/conversion/KVXFolder.h"
#include "run_data/conversion/OlderArchive.h"
#include "run_data/conversion/Stream.h"
#include "run_data/conversion/WaveformStream.h"

#include <memory>

namespace
{
// Text substreams draw no points.
constexpr int kTextPointStyle = -1;
constexpr const char* kDefaultFolderName = "New Folder";
constexpr const char* kDefaultSubstreamName = "Untitled";

// Holds the state of one conversion: the next element ID and the renamed nodes. Convert runs
// before DescribeRenamed.
class COlderTreeConverter
{
public:
    explicit COlderTreeConverter(CV7RunData& runData) : m_RunData(runData) {}

    void Convert(CKVXFolder& root)
    {
        m_RunData.GetRootFolder().SetText(root.GetText());
        for (int i = 0; i < root.GetChildCount(); ++i)
        {
            CKVXFolder* top = root.GetChild(i);
            if (!top->GetStream())
                KVX_INTERNAL_ERROR();
            // Must come before ConvertFolder, which copies the element IDs into the substreams;
            // the other way round they would keep the IDs of the file.
            StoreRootStreamElements(*top);
            std::unique_ptr<CV7TreeNode> node = ConvertFolder(*top);
            // A folder with neither a stream nor a converted child gives no node.
            if (node)
                AppendKeepingName(m_RunData.GetRootFolder(), std::move(node));
        }
    }

    // One text per renamed node, naming it by its path in the finished tree.
    std::vector<std::string> DescribeRenamed() const
    {
        // The paths are taken only now, when each node hangs in the tree and its parents have
        // their final names.
        std::vector<std::string> texts;
        for (const auto& [node, stored] : m_Renamed)
        {
            const std::string folderPath = node->GetParent() ? node->GetParent()->GetPath() : std::string();
            texts.push_back(platform::FormatC("\"%s\\%s\" was renamed \"%s\" on opening, because another item "
                                              "in its folder has that name.",
                                              folderPath.c_str(), stored.c_str(), node->GetName().c_str()));
        }
        return texts;
    }

private:
    // The first streams on each way down are root streams: their elements go to the store, renumbered.
    void StoreRootStreamElements(CKVXFolder& folder)
    {
        CStream* stream = folder.GetStream();
        // The walk stops at a root stream. The child streams below it point to the same elements,
        // and going on would give an element a second owner.
        if (stream && !stream->IsChildStream())
        {
            for (CStreamElement* element : stream->GetElements())
            {
                // The count runs on across the top-level folders: with three elements in the first
                // and two in the second, they get 1 to 3 and 4 to 5. Child streams see the new IDs
                // too, since they share the element objects.
                element->SetID(m_nNextElementID++);
                m_RunData.GetStore().AddElement(std::unique_ptr<CStreamElement>(element), 0);
            }
            return;
        }
        for (int i = 0; i < folder.GetChildCount(); ++i)
            StoreRootStreamElements(*folder.GetChild(i));
    }

    // Makes a stored name fit for a node, or gives the fallback when nothing is left of it.
    static std::string NodeName(const std::string& name, const char* fallback)
    {
        std::string clean = TrimNodeName(SanitizeNodeName(name));
        // The cut can leave an end that trimming would remove, so the shortened name is trimmed
        // again.
        if (clean.size() > static_cast<std::size_t>(kMaxNodeNameLength))
            clean = TrimNodeName(clean.substr(0, kMaxNodeNameLength));
        return clean.empty() ? fallback : clean;
    }

    // The name comes from the stream but the text from the folder around it. The elements must
    // already have their new IDs.
    std::unique_ptr<CV7Substream> ConvertStream(CKVXFolder& folder, CStream& stream)
    {
        int kind = 0;
        if (stream.GetType() & WAVEFORM_STREAM)
            kind = kWaveformKind;
        else if (stream.GetType() & TEXT_STREAM)
            kind = kTextKind;
        else
        {
            KVX_INTERNAL_ERROR();
            return nullptr;
        }
        auto substream =
            std::make_unique<CV7Substream>(NodeName(stream.GetName(), kDefaultSubstreamName), kind, &m_RunData);
        // Starts from the substream's own settings, so that fields without a value in the older
        // stream keep what they had.
        CV7DisplaySettings settings = substream->GetDisplaySettings();
        settings.m_crPlotColor = stream.GetColor();
        substream->SetText(folder.GetText());
        if (auto* waveform = dynamic_cast<CWaveformStream*>(&stream))
        {
            settings.m_nPointStyle = waveform->GetPointStyle();
            settings.m_strUnits = waveform->GetUnits();
        }
        else
            settings.m_nPointStyle = kTextPointStyle;
        // A bin lists the same IDs as its root stream for the elements they share; the elements
        // themselves stay in the store.
        for (CStreamElement* element : stream.GetElements())
            substream->AddElementID(element->GetID(), 0, 0);
        substream->SetDisplaySettings(settings, 0);
        return substream;
    }

    // A folder without children becomes just its substream, and one with children becomes a folder
    // that also holds its own substream. A classification without bins has neither stream nor
    // children, so it returns null and leaves no node.
    std::unique_ptr<CV7TreeNode> ConvertFolder(CKVXFolder& folder)
    {
        std::unique_ptr<CV7TreeNode> substream;
        if (CStream* stream = folder.GetStream())
            substream = ConvertStream(folder, *stream);
        if (folder.GetChildCount() == 0)
            return substream;
        auto converted = std::make_unique<CV7Folder>(NodeName(folder.GetName(), kDefaultFolderName), &m_RunData);
        converted->SetText(folder.GetText());
        // Handed over before the children, which gives the substream its place at the end of the
        // folder's list and the first claim to its name.
        if (substream)
            AppendKeepingName(*converted, std::move(substream));
        for (int i = 0; i < folder.GetChildCount(); ++i)
        {
            CKVXFolder* child = folder.GetChild(i);
            if (!child)
            {
                KVX_INTERNAL_ERROR();
                continue;
            }
            if (std::unique_ptr<CV7TreeNode> node = ConvertFolder(*child))
                AppendKeepingName(*converted, std::move(node));
        }
        return converted;
    }

    // Same-named siblings keep their data: the later one takes the first free "%s %d" name.
    void AppendKeepingName(CV7Folder& folder, std::unique_ptr<CV7TreeNode> node)
    {
        const std::string stored = node->GetName();
        if (folder.GetChild(stored))
        {
            // Three siblings named "Unit" end as "Unit", "Unit 1" and "Unit 2": the third finds "
            // 1" taken and goes on to " 2".
            for (int n = 1;; ++n)
            {
                const std::string suffix = platform::FormatC(" %d", n);
                // The stored name gives up as many characters as the suffix needs, so the result
                // never exceeds kMaxNodeNameLength. For " 10" it is cut to three below the limit.
                const std::string candidate = stored.substr(0, kMaxNodeNameLength - suffix.size()) + suffix;
                if (!folder.GetChild(candidate))
                {
                    node->SetLoadedName(candidate);
                    break;
                }
            }
            // Noted before AppendChild gets the owning pointer. The plain pointer kept here is
            // read again in DescribeRenamed, so the node must stay in the tree until then.
            m_Renamed.emplace_back(node.get(), stored);
        }
        if (folder.AppendChild(node, 0, 0) != NODE_OK)
            KVX_INTERNAL_ERROR();
    }

    CV7RunData& m_RunData;
    std::uint32_t m_nNextElementID = 1;
    // Renamed nodes with the names they had.
    std::vector<std::pair<CV7TreeNode*, std::string>> m_Renamed;
};

// Visits the same streams as StoreRootStreamElements. Child streams are left alone because their
// elements belong to the root stream above them.
void DeleteRootStreamElements(CKVXFolder& folder)
{
    CStream* stream = folder.GetStream();
    if (stream && !stream->IsChildStream())
    {
        stream->RemoveAll();
        return;
    }
    for (int i = 0; i < folder.GetChildCount(); ++i)
        DeleteRootStreamElements(*folder.GetChild(i));
}
} // namespace

// A new converter for each call, so the IDs start at 1 and the list of renamed nodes is empty.
std::vector<std::string> ConvertOlderFolders(CKVXFolder& root, CV7RunData& runData)
{
    COlderTreeConverter converter(runData);
    converter.Convert(root);
    return converter.DescribeRenamed();
}

void DeleteOlderElements(CKVXFolder& root) { DeleteRootStreamElements(root); }
