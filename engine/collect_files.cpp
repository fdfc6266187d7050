/*
 * Walks folder trees depth first and packs the matches into a PathList. ListFolder gives bare
 * names; CollectInto descends into the sub-folders first, then records its own folder once and its
 * file names after it. CollectFiles appends to the shared FoundFiles, while CollectedFiles fills a
 * list of its own.
 */
#include "collect_files.h"

namespace tapizor {

PathList FoundFiles;

PathString PathList::operator[](std::size_t i) const {
    const Entry& entry = entries_[i];
    const Span& folder = folders_[entry.folder];
    PathString path;
    path.reserve(folder.length + entry.name.length);
    path.append(text_, folder.offset, folder.length);
    return path.append(text_, entry.name.offset, entry.name.length);
}

void PathList::clear() {
    text_.clear();
    folders_.clear();
    entries_.clear();
}

void PathList::StartFolder(const PathString& folder) {
    folders_.push_back({text_.size(), folder.size()});
    text_.append(folder);
}

void PathList::Add(NameView name) {
    // A folder must have been started, or the index wraps below zero. The offset is taken before
    // the append: after folder "t/", the name "a.tga" gets offset 2 and length 5.
    entries_.push_back({folders_.size() - 1, {text_.size(), name.size()}});
    text_.append(name);
}

namespace {

void CollectInto(PathList& into, const PathString& folder, const std::string& mask, bool recurse,
                 std::vector<UnreadFolder>* unread) {
    // The folder is read whole and closed before descending, so depth is not
    // bounded by how many folders may be open at once.
    FolderListing listing;
    if (Status status = ListFolder(folder, mask, recurse, listing); !status.ok()) {
        if (unread != nullptr) unread->push_back({folder, std::move(status)});
        return;
    }
    for (const PathString& sub : listing.subfolders) {
        PathString path;
        path.reserve(folder.size() + sub.size() + 1);
        CollectInto(into, path.append(folder).append(sub) + Path::preferred_separator, mask, true,
                    unread);
    }
    if (listing.files.empty()) return;
    // Started only after the recursion: Add ties names to the folder started last, which would
    // otherwise be a sub-folder's.
    into.StartFolder(folder);
    for (const PathString& name : listing.files) into.Add(name);
}

}  // namespace

void CollectFiles(const PathString& folder, const std::string& mask, bool recurse,
                  std::vector<UnreadFolder>* unread) {
    CollectInto(FoundFiles, folder, mask, recurse, unread);
}

PathList CollectedFiles(const std::vector<PathString>& folders, const std::string& mask,
                        bool recurse, std::vector<UnreadFolder>* unread) {
    PathList found;
    for (const PathString& folder : folders) CollectInto(found, folder, mask, recurse, unread);
    return found;
}

}  // namespace tapizor
