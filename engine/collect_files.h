// Gathers the files of a folder tree that match a mask.
#pragma once

#include <string>
#include <vector>

#include "file_ops.h"

namespace tapizor {

// The list CollectFiles appends to; the run empties it after each use.
extern std::vector<PathString> FoundFiles;

// Appends folder + name for every file in `folder` matching `mask`, after
// those of its sub-folders (at any depth when `recurse`), in the order the
// file system lists them. `folder` ends with a separator. A folder that
// cannot be read adds nothing.
void CollectFiles(const PathString& folder, const std::string& mask, bool recurse);

}  // namespace tapizor
