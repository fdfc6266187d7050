#include "folders.h"

namespace tapizor {

Path BaseFolder;

Path ExecutableFolder(const Path& executable) {
    return executable.empty() ? Path() : executable.parent_path() / "";
}

std::vector<PathString> FoldersIn(const Path& base, const char* name) {
    std::vector<PathString> folders;
    if (base.empty()) return folders;
    for (const Path& folder : FindFolders(base, name)) folders.push_back((folder / "").native());
    return folders;
}

std::optional<FolderOverlap> FindOverlap(const std::vector<PathString>& pictures,
                                         const std::vector<PathString>& textures) {
    for (const PathString& p : pictures)
        for (const PathString& t : textures) {
            const bool pictureInside = FolderWithin(p, t), textureInside = FolderWithin(t, p);
            if (pictureInside || textureInside)
                return FolderOverlap{p, t, pictureInside, textureInside};
        }
    return std::nullopt;
}

void FindBaseFolder(const Path& executable) { BaseFolder = ExecutableFolder(executable); }

void PrepareFolders(const Path& executable) {
    FindBaseFolder(executable);
    // A folder the user made in another case will do; only when there is
    // none is "tapizor" made.
    // The window starts whatever comes of it: a folder that cannot be made
    // shows, when the run starts, as no pictures found.
    if (!BaseFolder.empty() && FindFolders(BaseFolder, PictureFolderName).empty())
        (void)ForceFolders(BaseFolder / PictureFolderName);
}

std::vector<PathString> PictureFolders() { return FoldersIn(BaseFolder, PictureFolderName); }

std::vector<PathString> TextureFolders() { return FoldersIn(BaseFolder, TextureFolderName); }

}  // namespace tapizor
