#include "collect_files.h"

namespace tapizor {

std::vector<PathString> FoundFiles;

void CollectFiles(const PathString& folder, const std::string& mask, bool recurse) {
    // The folder is read whole and closed before descending, so depth is not
    // bounded by how many folders may be open at once.
    FolderListing listing;
    if (!ListFolder(folder, mask, recurse, listing)) return;
    for (const PathString& sub : listing.subfolders)
        CollectFiles(folder + sub + Path::preferred_separator, mask, true);
    for (const PathString& name : listing.files) FoundFiles.push_back(folder + name);
}

}  // namespace tapizor
