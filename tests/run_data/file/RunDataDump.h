// A text picture of a whole run data (elements with every stored field, the tree with display settings and ID
// lists), so that tests compare run data in one step and show what differs.
#pragma once

#include <string>

class CV7RunData;

namespace kvx_test
{

std::string DumpRunData(CV7RunData& runData);
// True when the run data holds no element and its root no child.
bool IsEmptyRunData(CV7RunData& runData);

} // namespace kvx_test
