// Where the program works: the folder that holds its executable, and the
// picture and texture folders beside it.
#pragma once

#include <optional>
#include <vector>

#include "file_ops.h"
#include "game.h"

namespace tapizor {

// The executable's folder with its trailing separator; set by PrepareFolders.
extern Path BaseFolder;

// Sets BaseFolder from `executable` (the running program's own full path)
// and makes sure the picture folder exists. Never reports a failure: a run
// without a picture folder simply finds no pictures. With no executable
// path nothing is made (never in the current folder).
void PrepareFolders(const Path& executable);
// Sets BaseFolder alone, making nothing: for commands that only look, or
// write elsewhere.
void FindBaseFolder(const Path& executable);

// The folder of `executable` with its trailing separator; empty without one.
Path ExecutableFolder(const Path& executable);

// The folders to search, each ending with a separator: every folder `name`
// in `base` in any case (TAPIZOR made by the user beside the tapizor the
// program made), the exact spelling first. Empty when there is none.
std::vector<PathString> FoldersIn(const Path& base, const char* name);
// A picture folder and a textures folder of which one lies in the other
// (through a link, say), which would mix pictures and textures: the first
// such pair of `pictures` and `textures`, or nothing.
struct FolderOverlap {
    PathString picture, texture;
    bool pictureInside, textureInside;  // both: one folder
};
std::optional<FolderOverlap> FindOverlap(const std::vector<PathString>& pictures,
                                         const std::vector<PathString>& textures);

// Those of BaseFolder, for the window's run.
std::vector<PathString> PictureFolders();
std::vector<PathString> TextureFolders();

}  // namespace tapizor
