// Converting an older folder tree (files of versions 1 to 15) into the run data's tree over its element store.
#pragma once

#include <string>
#include <vector>

class CKVXFolder;
class CV7RunData;

// Hands the elements of the older root streams to the run data's element store, renumbered 1 to n in the
// order of the top-level folders and each stream's list, and builds one node per older folder and stream.
// Each folder lists its converted children last to first, its own substream last. A node whose name a
// sibling already has is kept under the first free "%s %d" name; the returned texts name every such node,
// for the notes. The older tree keeps pointers to the elements, which the store now owns.
std::vector<std::string> ConvertOlderFolders(CKVXFolder& root, CV7RunData& runData);

// For an older tree that is dropped instead of converted: deletes the elements its root streams hold.
void DeleteOlderElements(CKVXFolder& root);
