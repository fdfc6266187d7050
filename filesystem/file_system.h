// The game's files as its engine finds them: which folders and paks it
// searches and in what order (search_paths.cpp, after framework/
// FileSystem.cpp), which material files it loads and in what order
// (decl_folder.cpp, after framework/DeclManager.cpp), and the text of the
// first place that has a file (read_file.cpp). Touches the disk only
// through the file layer; says nothing: what it found and what went wrong
// are its callers' to tell.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"
#include "zip.h"

namespace tapizor::filesystem {

// One pak of the search, opened.
struct Pak {
    PathString path;
    std::string shown;       // for messages and a copy's first line: its name, or its path
    std::size_t folder = 0;  // which of the search's folders holds it
    std::unique_ptr<InputFile> file;
    archive::Zip zip;
};

// Where the engine finds one file: loose in a folder, or in a pak.
struct Source {
    Pak* pak = nullptr;                     // null: loose
    const archive::Entry* entry = nullptr;  // in `pak`
    PathString loose;                       // the file, where `pak` is null
    std::size_t folder = 0;                 // which of the search's folders
    std::string Shown() const;  // "materials/x.mtr in pak000.pk4", or the loose file's path
};

// The search over the game's folders, first to last.
struct GameFiles {
    struct Folder {
        PathString base, textures, materials;  // each ending with a separator
    };
    std::vector<Folder> folders;
    std::vector<std::unique_ptr<Pak>> paks;  // in search order
    bool ok = true;                          // every pak and material file name could be read
    std::vector<std::string> problems;       // what could not, a line each, as found
    // The material files by name in lower case (the engine's load order),
    // each with every place that has it, first to last.
    std::map<std::string, std::vector<Source>> materials;
    // The images of the seven folders (archive::IsWanted) by name in lower
    // case ("textures/base_wall/a.tga"), each with every place that has it.
    std::map<std::string, std::vector<Source>> images;
};

// search_paths.cpp, after idFileSystemLocal::SetupGameDirectories and
// AddGameDirectory: the search over `bases` (the folder written beside
// first, then the one pak004.pk4 lies in; one where both are one folder),
// `textures` being the first one's textures folder; each folder's loose
// files, then its paks, the alphabetically last first; a pak holding
// addon.conf left out. With its material files (RegisterDeclFolder below),
// the loose ones that `skip` takes (by their first 256 bytes) left out.
GameFiles SearchGame(const std::vector<PathString>& bases, const PathString& textures,
                     const std::function<bool(std::string_view start)>& skip);

// decl_folder.cpp, after idDeclManagerLocal::RegisterDeclFolder: the
// material files of `game`'s search (materials/*.mtr, no sub-folder), into
// `game.materials`.
void RegisterDeclFolder(GameFiles& game, const std::function<bool(std::string_view start)>& skip);

// The name the game asks for the image `path` that lies in the textures
// folder `textures` (ending with a separator): "textures/base_wall/a.tga",
// in the case the file has.
std::string TexturesName(const PathString& textures, const PathString& path);

// No material file of the game comes near this (the largest is well under
// a megabyte); anything larger is not one, and is not inflated.
inline constexpr std::uint64_t MaxMaterialFile = 16u << 20;

// read_file.cpp, after idFileSystemLocal::ReadFile: the whole content of
// `source` (at most `limit` bytes), or nothing with `why`.
std::optional<std::string> ReadSource(const Source& source, std::uint64_t limit, std::string& why);

// True if the loose file `path` holds exactly what `source` holds.
bool SameContent(const PathString& path, const Source& source);

}  // namespace tapizor::filesystem
