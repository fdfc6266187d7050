// Follows framework/FileSystem.cpp: idFileSystemLocal::SetupGameDirectories
// and AddGameDirectory (each game folder searched, the last added first; in
// it, its loose files, then its paks sorted by name, the last first), and
// LoadZipFile's addon.conf with Startup's filter (an addon pak is searched
// only for the maps that ask for it).
#include <algorithm>

#include "ascii.h"
#include "collect_files.h"
#include "file_system.h"
#include "textures.h"

namespace tapizor::filesystem {
namespace {

// The paks of `folder` in the order the game searches them: by name, ASCII
// case ignored, the last first, so that pak001.pk4's file of a name hides
// pak000.pk4's.
std::vector<PathString> PaksInSearchOrder(const PathString& folder) {
    FolderListing listing;
    if (!ListFolder(folder, "*.pk4", false, listing).ok()) return {};
    std::sort(
        listing.files.begin(), listing.files.end(), [](const PathString& a, const PathString& b) {
            const std::string la = LowerAsciiText(PathBytes(a)), lb = LowerAsciiText(PathBytes(b));
            return la != lb ? la > lb : a > b;
        });
    return listing.files;
}

// An addon pak: the game searches it only for the maps that ask for it.
bool IsAddon(const archive::Zip& zip) {
    return std::any_of(zip.Entries().begin(), zip.Entries().end(),
                       [](const archive::Entry& e) { return EqualNoCase(e.name, "addon.conf"); });
}

}  // namespace

std::string TexturesName(const PathString& textures, const PathString& path) {
    std::string rest = PathBytes(path.substr(textures.size()));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return "textures/" + rest;
}

std::string Source::Shown() const {
    return pak ? entry->name + " in " + pak->shown : PathBytes(loose);
}

GameFiles SearchGame(const std::vector<PathString>& bases, const PathString& textures,
                     const std::function<bool(std::string_view start)>& skip) {
    GameFiles game;
    for (std::size_t f = 0; f < bases.size(); ++f) {
        GameFiles::Folder folder;
        folder.base = WithSeparator(bases[f]);
        folder.materials = WithSeparator(folder.base + Path("materials").native());
        if (f == 0) {
            folder.textures = textures;
        } else {
            const std::vector<Path> spellings = FindFolders(folder.base, "textures");
            folder.textures =
                WithSeparator(spellings.empty() ? folder.base + Path("textures").native()
                                                : spellings.front().native());
        }
        game.folders.push_back(folder);

        // Loose files first: the images of the seven folders.
        for (const PathString& path : CollectedFiles({folder.textures}, "*.tga", true)) {
            const std::string name = TexturesName(folder.textures, path);
            if (archive::IsWanted(name))
                game.images[LowerAsciiText(name)].push_back({nullptr, nullptr, path, f});
        }
        // Then its paks, the last first.
        for (const PathString& name : PaksInSearchOrder(folder.base)) {
            auto pak = std::make_unique<Pak>();
            pak->path = folder.base + name;
            pak->shown = PathBytes(f == 0 ? name : pak->path);
            pak->folder = f;
            const Status opened = InputFile::Open(pak->path, pak->file);
            std::string why = "cannot be opened: " + opened.message();
            if (!opened.ok() || !pak->zip.Open(*pak->file, why)) {
                game.problems.push_back(PathBytes(pak->path) + ": " + why +
                                        "; nothing in it is read");
                game.ok = false;
                continue;
            }
            if (IsAddon(pak->zip)) continue;
            for (const archive::Entry& entry : pak->zip.Entries())
                if (archive::IsWanted(entry.name))
                    game.images[LowerAsciiText(entry.name)].push_back({pak.get(), &entry, {}, f});
            game.paks.push_back(std::move(pak));
        }
    }
    RegisterDeclFolder(game, skip);
    return game;
}

}  // namespace tapizor::filesystem
