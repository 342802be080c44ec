// A text picture of a whole run data (elements with every stored field, the tree with display settings and ID
// lists), so that tests compare run data in one step and show what differs; and the run-data record alone as
// a save writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CStorageShortcut;
class CStreamElement;
class CV7RunData;
struct SaveHolds;

namespace kvx_test
{

std::string DumpRunData(CV7RunData& runData);
// True when the run data holds no element and its root no child.
bool IsEmptyRunData(CV7RunData& runData);
// The run-data record of the live runData as a save writes it, through file; betweenHolds runs between every
// two holds of the store's lock, and holds receives what the holds came to.
std::string RunDataRecord(CV7RunData& runData, const std::filesystem::path& file,
                          std::function<void()> betweenHolds = {}, SaveHolds* holds = nullptr);

// Stores a new element through the shortcut, not into the element it may be growing.
std::uint32_t StoreNew(CStorageShortcut& shortcut, std::unique_ptr<CStreamElement> element, int addID = 1);

} // namespace kvx_test
