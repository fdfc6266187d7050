// Follows framework/FileSystem.cpp (idFileSystemLocal::SetupGameDirectories,
// AddGameDirectory, LoadZipFile's addon.conf) and framework/DeclManager.cpp
// (idDeclManagerLocal::RegisterDeclFolder) for --textures.
#include "game_files.h"

#include <algorithm>

#include "ascii.h"
#include "collect_files.h"
#include "common.h"
#include "folders.h"
#include "materials.h"
#include "platform.h"
#include "prepare.h"
#include "textures.h"

namespace tapizor::prepare {
namespace {

constexpr std::string_view MaterialsPrefix = "materials/";

// The name of an entry the game reads as a material file: directly in
// materials/ (the game ignores its sub-folders), ending in .mtr, both in
// any case. The file's name in lower case, or empty.
std::string MaterialFileName(const std::string& entry) {
    // Lower case serves both the match and the result: "Materials/Foo.MTR" gives "foo.mtr", the
    // same key a loose Foo.mtr gets in SearchGame, so the two land in one list.
    const std::string lower = LowerAsciiText(entry);
    if (!lower.starts_with(MaterialsPrefix) || !lower.ends_with(".mtr")) return std::string();
    const std::string name = lower.substr(MaterialsPrefix.size());
    // A bare ".mtr" has four characters and is no name. A separator left after the prefix means a
    // sub-folder, as in "materials/old/a.mtr".
    if (name.size() <= 4 || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return std::string();
    return name;
}

// The paks of `folder` in the order the game searches them: by name, ASCII
// case ignored, the last first, so that pak001.pk4's file of a name hides
// pak000.pk4's.
std::vector<PathString> PaksInSearchOrder(const PathString& folder) {
    FolderListing listing;
    // A folder that cannot be listed counts as one without paks, and the search goes on with the
    // others.
    if (!ListFolder(folder, "*.pk4", false, listing).ok()) return {};
    std::sort(
        listing.files.begin(), listing.files.end(), [](const PathString& a, const PathString& b) {
            const std::string la = LowerAsciiText(PathBytes(a)), lb = LowerAsciiText(PathBytes(b));
            // Names that differ only in case compare equal in lower case. The raw comparison then
            // decides, so the order does not depend on how the folder was listed.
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

// The order is the preference: FindPak takes the first place that holds the pak, so the one beside
// the program wins over an installed game.
std::vector<PathString> PakPlaces(const Path& beside) {
    std::vector<PathString> places;
    if (!beside.empty()) places.push_back(beside.native());
    for (PathString& folder : InstalledGameFolders()) places.push_back(std::move(folder));
    return places;
}

std::optional<PathString> FindPak(const std::vector<PathString>& places) {
    for (const PathString& place : places) {
        FolderListing listing;
        if (!ListFolder(place, "pak004.pk4", false, listing).ok() || listing.files.empty())
            continue;
        // Where case matters several spellings can match. Sorting makes the choice the same on
        // each run.
        std::sort(listing.files.begin(), listing.files.end());
        // Joined as they are, so a place has to end in a separator already.
        return place + listing.files.front();
    }
    return std::nullopt;
}

// `path` must begin with `textures`, since its length alone is cut off. With "/g/base/textures/"
// the file "/g/base/textures/a/b.tga" becomes "textures/a/b.tga", the form of a pak's entry names.
// The case is kept, and SearchGame lowers it for its keys.
std::string TexturesName(const PathString& textures, const PathString& path) {
    std::string rest = PathBytes(path.substr(textures.size()));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return "textures/" + rest;
}

std::string Source::Shown() const {
    return pak ? entry->name + " in " + pak->shown : PathBytes(loose);
}

// Each name's list is filled in search order: base by base, loose files before paks, later pak
// names before earlier ones. So front() is what the game reads, and the rest is what would show if
// it were removed. RemoveHandExtracted relies on this.
GameFiles SearchGame(const std::vector<PathString>& bases, const PathString& textures) {
    GameFiles game;
    for (std::size_t f = 0; f < bases.size(); ++f) {
        GameFiles::Folder folder;
        folder.base = WithSeparator(bases[f]);
        folder.materials = WithSeparator(folder.base + Path("materials").native());
        if (f == 0) {
            folder.textures = textures;
        } else {
            // Another base may spell the folder in another case. Where none is found the plain
            // name stands in.
            const std::vector<Path> spellings = FindFolders(folder.base, "textures");
            folder.textures =
                WithSeparator(spellings.empty() ? folder.base + Path("textures").native()
                                                : spellings.front().native());
        }
        game.folders.push_back(folder);

        // Loose files first: the material files but the copies of ours, and
        // the images of the seven folders.
        FolderListing listing;
        if (ListFolder(folder.materials, "*.mtr", false, listing).ok())
            for (const PathString& name : listing.files) {
                // Our own output from an earlier run must not pass for the game's material file. A
                // file whose start cannot be read stays in the list.
                if (std::string start;
                    ReadFileStart(folder.materials + name, 256, start).ok() && WrittenByUs(start))
                    continue;
                game.materials[LowerAsciiText(PathBytes(name))].push_back(
                    {nullptr, nullptr, folder.materials + name, f});
            }
        for (const PathString& path : CollectedFiles({folder.textures}, "*.tga", true)) {
            const std::string name = TexturesName(folder.textures, path);
            if (archive::IsWanted(name))
                game.images[LowerAsciiText(name)].push_back({nullptr, nullptr, path, f});
        }

        // Then its paks, the last first.
        for (const PathString& name : PaksInSearchOrder(folder.base)) {
            // Sources keep bare pointers to the pak and its entries. On the heap it stays at one
            // address while `game.paks` grows and `game` is handed back, so a source is valid as
            // long as `game.paks` lives.
            auto pak = std::make_unique<Pak>();
            pak->path = folder.base + name;
            pak->shown = PathBytes(f == 0 ? name : pak->path);
            const Status opened = InputFile::Open(pak->path, pak->file);
            // Set beforehand for a file that does not open, as the condition below then stops
            // before zip.Open can give its own reason.
            std::string why = "cannot be opened: " + opened.message();
            if (!opened.ok() || !pak->zip.Open(*pak->file, why)) {
                Print("%s: %s; nothing in it is read\n", PathBytes(pak->path).c_str(), why.c_str());
                // Only this pak is dropped, before any source points into it. The search goes on.
                game.ok = false;
                continue;
            }
            if (IsAddon(pak->zip)) continue;
            for (const archive::Entry& entry : pak->zip.Entries()) {
                if (archive::IsWanted(entry.name)) {
                    game.images[LowerAsciiText(entry.name)].push_back({pak.get(), &entry, {}, f});
                    continue;
                }
                const std::string file = MaterialFileName(entry.name);
                if (file.empty()) continue;
                // Its name becomes a file's: only a plain one (no ':', which
                // Windows reads as a stream, no byte that is not printable).
                if (const std::string why = archive::UnsafeName(entry.name); !why.empty()) {
                    Print("%s in %s: refused: %s\n", entry.name.c_str(), pak->shown.c_str(),
                          why.c_str());
                    // Only this entry is refused, and the pak's others are still taken.
                    game.ok = false;
                    continue;
                }
                game.materials[file].push_back({pak.get(), &entry, {}, f});
            }
            // Last, because the move empties `pak`, which the loop above still needs for its
            // pointers.
            game.paks.push_back(std::move(pak));
        }
    }
    return game;
}

// An empty file gives an empty string. Only a failed read gives nullopt, with the reason in `why`.
std::optional<std::string> ReadSource(const Source& source, std::uint64_t limit, std::string& why) {
    std::string text;
    if (source.pak) {
        if (!source.pak->zip.ReadWhole(*source.entry, limit, text, why)) return std::nullopt;
        return text;
    }
    if (const Status read = ReadWholeFile(source.loose, limit, text); !read.ok()) {
        why = read.message();
        return std::nullopt;
    }
    return text;
}

// A file that cannot be opened or read counts as different. RemoveHandExtracted deletes on a true
// answer, so true has to mean that each byte was compared.
bool SameContent(const PathString& path, const Source& source) {
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok()) return false;
    std::uint64_t at = 0;
    std::string mine;
    // Takes the other side's bytes piece by piece, in order, and reads as many of `path` at `at`.
    // A short read is a mismatch, and `at` moves on only after a match.
    const auto matches = [&](const char* data, std::size_t n) {
        mine.resize(n);
        if (file->ReadAt(at, mine.data(), n) != static_cast<std::int64_t>(n) ||
            mine.compare(0, n, data, n) != 0)
            return false;
        at += n;
        return true;
    };
    if (source.pak) {
        if (file->Size() != source.entry->size) return false;
        std::string why;
        // The last check catches an extraction that ends before the whole file has been compared.
        return source.pak->zip.Extract(*source.entry, matches, why) && at == file->Size();
    }
    std::unique_ptr<InputFile> other;
    if (!InputFile::Open(source.loose, other).ok() || other->Size() != file->Size()) return false;
    std::string theirs(1u << 18, '\0');
    // `at` is advanced by `matches`, which keeps both files at the same offset. With full reads,
    // 600000 bytes go as 262144, 262144 and 75712. Two empty files skip the loop and are equal.
    while (at < file->Size()) {
        const std::int64_t n = other->ReadAt(at, theirs.data(), theirs.size());
        // A read of nothing has to end the loop, as `at` would never reach the size.
        if (n <= 0 || !matches(theirs.data(), static_cast<std::size_t>(n))) return false;
    }
    return true;
}

}  // namespace tapizor::prepare
