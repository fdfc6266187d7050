#include "collect_files.h"

namespace tapizor {

std::vector<Path> FoundFiles;

void CollectFiles(const Path& folder, const std::string& mask, bool recurse) {
    // The folder is read whole and closed before descending, so depth is not
    // bounded by how many folders may be open at once.
    FolderListing listing;
    if (!ListFolder(folder, mask, recurse, listing)) return;
    for (const Path& sub : listing.subfolders) CollectFiles(folder / sub / "", mask, true);
    for (const Path& name : listing.files) FoundFiles.push_back(folder / name);
}

}  // namespace tapizor
