#include "modules/VASDataStore.h"

#include "run_data/StorageShortcut.h"
#include "run_data/V7TreeNode.h"
#include "run_data/WaveformElement.h"

#include <memory>

namespace
{
constexpr const char* kFolder = "VAS";
// What a rating stream measures, for its axis and readouts. "volts" is the default every new stream gets, never a
// choice made for ratings.
constexpr const char* kRatingUnits = "rating";

void NameRatingUnits(CStorageShortcut& shortcut)
{
    std::string& units = shortcut.GetDisplaySettings().m_strUnits;
    if (units.empty() || units == "volts")
        units = kRatingUnits;
}
} // namespace

CStorageShortcut* CVASDataStore::FindOrMake(const std::string& cleanName)
{
    for (const auto& [name, shortcut] : m_streams)
        if (CompareNodeNames(name, cleanName) == 0)
            return shortcut;
    if (!m_getShortcut)
        return nullptr;
    CStorageShortcut* shortcut =
        m_getShortcut(kFolder, cleanName, static_cast<int>(ElementType::Waveform), std::string(kFolder) + cleanName);
    if (shortcut)
    {
        NameRatingUnits(*shortcut);
        m_streams.emplace_back(cleanName, shortcut);
    }
    return shortcut;
}

void CVASDataStore::StoreRatingElement(float value, double time, const std::string& streamName)
{
    CStorageShortcut* shortcut = FindOrMake(TrimNodeName(SanitizeNodeName(streamName)));
    if (!shortcut)
        return;
    auto element = std::make_unique<CWaveformElement>(1, nullptr);
    element->BeginPoints(value, time, -1.0, -1);
    shortcut->AddElement(std::move(element), 1, 1);
}

CVASDataStore& VASDataStore()
{
    static CVASDataStore store;
    return store;
}
