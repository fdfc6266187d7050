#include "folders.h"

namespace tapizor {
namespace {

std::vector<PathString> FoldersToSearch(const char* name) {
    std::vector<PathString> folders;
    if (BaseFolder.empty()) return folders;
    for (const Path& folder : FindFolders(BaseFolder, name))
        folders.push_back((folder / "").native());
    return folders;
}

}  // namespace

Path BaseFolder;

void FindBaseFolder(const Path& executable) {
    BaseFolder = executable.empty() ? Path() : executable.parent_path() / "";
}

void PrepareFolders(const Path& executable) {
    FindBaseFolder(executable);
    // A folder the user made in another case will do; only when there is
    // none is "tapizor" made.
    // The window starts whatever comes of it: a folder that cannot be made
    // shows, when the run starts, as no pictures found.
    if (!BaseFolder.empty() && FindFolders(BaseFolder, PictureFolderName).empty())
        (void)ForceFolders(BaseFolder / PictureFolderName);
}

std::vector<PathString> PictureFolders() { return FoldersToSearch(PictureFolderName); }

std::vector<PathString> TextureFolders() { return FoldersToSearch(TextureFolderName); }

}  // namespace tapizor
