// The game's files as the engine finds them, for --textures: which folders
// and paks it searches and in what order (framework/FileSystem.cpp,
// idFileSystemLocal::SetupGameDirectories and AddGameDirectory: a game
// folder's loose files, then its paks, the alphabetically last first; the
// player's own folder before the install; a pak holding addon.conf left
// out, LoadZipFile and the addon filter of idFileSystemLocal::Startup), and
// which material file text it loads, in which order
// (framework/DeclManager.cpp, idDeclManagerLocal::RegisterDeclFolder: the
// materials/*.mtr names of the whole search, sorted; each read from the
// first place that has it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_ops.h"
#include "zip.h"

namespace tapizor::prepare {

// One pak of the search, opened.
struct Pak {
    PathString path;
    std::string shown;  // for messages and a copy's first line: its name, or its path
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

// Where pak004.pk4 is looked for when none is named: beside this program
// (`beside`, where known), then where the game is usually installed.
std::vector<PathString> PakPlaces(const Path& beside);

// pak004.pk4 in any case in the first of `places` that has one.
std::optional<PathString> FindPak(const std::vector<PathString>& places);

// The search over the game's folders, first to last.
struct GameFiles {
    struct Folder {
        PathString base, textures, materials;  // each ending with a separator
    };
    std::vector<Folder> folders;
    std::vector<std::unique_ptr<Pak>> paks;  // in search order
    bool ok = true;                          // every pak could be read
    // The material files by name in lower case (the engine's load order),
    // each with every place that has it, first to last. A loose copy that
    // tapizor-prepare wrote is none: it is what this run replaces.
    std::map<std::string, std::vector<Source>> materials;
    // The images of the seven folders (archive::IsWanted) by name in lower
    // case ("textures/base_wall/a.tga"), each with every place that has it.
    std::map<std::string, std::vector<Source>> images;
};

// The search over `bases` (the folder --textures writes beside, then the
// one pak004.pk4 lies in; one where both are one folder), `textures` being
// the first one's textures folder. Says each pak that cannot be read.
GameFiles SearchGame(const std::vector<PathString>& bases, const PathString& textures);

// The name the game asks for the image `path` that lies in the textures
// folder `textures` by (ending with a separator): "textures/base_wall/a.tga",
// in the case the file has.
std::string TexturesName(const PathString& textures, const PathString& path);

// No material file of the game comes near this (the largest is well under
// a megabyte); anything larger is not one, and is not inflated.
inline constexpr std::uint64_t MaxMaterialFile = 16u << 20;

// The whole content of `source` (at most `limit` bytes), or nothing with
// `why`.
std::optional<std::string> ReadSource(const Source& source, std::uint64_t limit, std::string& why);

// True if the loose file `path` holds exactly what `source` holds.
bool SameContent(const PathString& path, const Source& source);

}  // namespace tapizor::prepare
