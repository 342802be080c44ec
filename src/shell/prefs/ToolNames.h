// The rule a tool's name keeps. The name becomes its window's settings section, the prefix of its storage
// shortcuts and the name of its run-data folder, so it must be usable in all three.
#pragma once

#include "app_core/ToolIdentity.h"

#include <string>
#include <vector>

// The name with leading and trailing blanks removed.
std::string TrimToolName(const std::string& name);

// The message naming the first rule the name breaks, nullptr when it keeps them all. The text rules: not
// empty, at most 150 characters, none of \ / : * ? " ' < > |, no control characters and none that Windows-1252
// lacks (representable is false when the text had such characters before it became Windows-1252).
const char* CheckToolNameText(const std::string& name, bool representable = true);

// The text rules, then the list's own: no name another tool has, capitals not counted, and none of the names
// the Tools menu gives its own entries ("Discriminator <n>", "NI USB Stimulator").
const char* CheckNewToolName(const std::string& name, const std::vector<CToolIdentity>& tools,
                             bool representable = true);
