#include "collect_files.h"

namespace tapizor {

std::vector<PathString> FoundFiles;

void CollectFiles(const PathString& folder, const std::string& mask, bool recurse) {
    // The folder is read whole and closed before descending, so depth is not
    // bounded by how many folders may be open at once.
    FolderListing listing;
    if (!ListFolder(folder, mask, recurse, listing)) return;
    // Each path is built in one allocation: the walk makes one per file.
    const auto join = [&folder](const PathString& name, size_t extra) {
        PathString path;
        path.reserve(folder.size() + name.size() + extra);
        return path.append(folder).append(name);
    };
    for (const PathString& sub : listing.subfolders)
        CollectFiles(join(sub, 1) + Path::preferred_separator, mask, true);
    for (const PathString& name : listing.files) FoundFiles.push_back(join(name, 0));
}

}  // namespace tapizor
