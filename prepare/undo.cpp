// --undo: the game as it was before tapizor, and every picture back in the
// picture folder, whichever way the window put them on the walls. What
// tapizor-prepare cannot vouch for is left where it is and named.
//
// Each step is one delete or one move through the file layer, and each is
// decided from what lies on the disk now, never from what an earlier run
// meant to do: a run killed at any moment is finished by the next. The
// order keeps the pictures safe: a copy of a picture goes only once the same
// bytes lie in the picture folder, and the game's own files go first, so
// that the names they took there are free for the pictures coming back.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ascii.h"
#include "collect_files.h"
#include "common.h"
#include "file_content.h"
#include "file_system.h"
#include "folders.h"
#include "game.h"
#include "materials.h"
#include "picture.h"
#include "platform.h"
#include "prepare.h"
#include "put_back.h"
#include "record.h"
#include "run_note.h"

namespace tapizor::prepare {
namespace {

using filesystem::GameFiles;
using filesystem::Pak;
using filesystem::Source;

// The game's own images of the seven folders, every entry of a pak the game
// searches under textures/<folder>/ (specular and normal maps too: the run
// deletes them from the textures folder, and taken out by hand they lie
// there), by size.
using GameImages = std::multimap<std::uint64_t, Source>;

bool InCoveredFolder(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    name = LowerAsciiText(name);
    return std::any_of(std::begin(CoveredFolders), std::end(CoveredFolders),
                       [&name](std::string_view folder) {
                           return name.starts_with("textures/" + std::string(folder) + "/");
                       });
}

GameImages ImagesOf(const GameFiles& game) {
    GameImages images;
    for (const std::unique_ptr<Pak>& pak : game.paks)
        for (const archive::Entry& entry : pak->zip.Entries())
            if (InCoveredFolder(entry.name) && archive::Zip::Unsupported(entry).empty())
                images.emplace(entry.size, Source{pak.get(), &entry, {}, 0});
    return images;
}

std::uint64_t SizeOf(const PathString& path) {
    std::unique_ptr<InputFile> file;
    return InputFile::Open(path, file).ok() ? file->Size() : 0;
}

// True if `path` holds byte for byte an image of the game's paks.
bool IsGameImage(const PathString& path, std::uint64_t size, const GameImages& images) {
    auto [from, to] = images.equal_range(size);
    if (from == to) return false;
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok()) return false;
    const std::optional<std::uint32_t> crc = Crc32Of(*file);
    if (!crc) return false;
    for (; from != to; ++from)
        if (from->second.entry->crc == *crc && filesystem::SameContent(path, from->second))
            return true;
    return false;
}

// The record in the image ID field of the TGA file `path` if tapizor-prepare
// made it from a photo; else empty.
std::string RecordOf(const PathString& path) {
    std::string head;
    if (!ReadFileStart(path, 18 + 255, head).ok() || head.size() < 18) return std::string();
    const std::string_view id = picture::TgaId(head);
    return id.starts_with(RecordMark) ? std::string(id) : std::string();
}

// The name a picture goes back under: its photo's name from the record,
// with .tga for its extension. The record is read from a file like any
// other, so only a plain name is taken: its last component, no byte below
// a space, none Windows refuses in a name; "picture" where nothing is left.
PathString HomeStem(const std::string& record) {
    const std::optional<Record> read = ParseRecord(record);
    std::string_view rest = read ? read->name : std::string_view();
    if (const std::size_t slash = rest.find_last_of("/\\"); slash != std::string_view::npos)
        rest = rest.substr(slash + 1);
    std::string name(rest.substr(0, rest.rfind('.')));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
            std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            c = '_';
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    const PathString stem = PathFromBytes(name);
    return stem.empty() ? Path("picture").native() : stem;
}

// A picture in the picture folder, by its record and size: the bytes there.
using Homes = std::map<std::pair<std::string, std::uint64_t>, std::vector<PathString>>;

// The home of the note's picture whose size and CRC-32 `path` has, if any.
std::optional<PathString> NotedHome(const PathString& path, std::uint64_t size,
                                    const std::multimap<std::uint64_t, const NotedFile*>& noted,
                                    const PathString& base) {
    auto [from, to] = noted.equal_range(size);
    if (from == to) return std::nullopt;
    const std::optional<std::uint32_t> crc = Crc32OfFile(path);
    for (; crc && from != to; ++from)
        if (from->second->crc == *crc) return FullPath(base, from->second->name);
    return std::nullopt;
}

struct Tally {
    int back = 0, copies = 0, game = 0, materials = 0, left = 0, failed = 0;
    bool stopped = false;  // refused for want of rights: nothing more is tried
};

// A step the system refused (`what`: "x: cannot be removed"), said and
// counted. One refused for want of rights in a folder it works in (a game
// under Program Files without administrator rights: `folders` refuse new
// files too) stops the undo, with what to do: every other step there would
// be refused alike. A refusal of one file alone is that file's.
void Refused(Tally& tally, const std::string& what, const Status& why,
             const std::vector<PathString>& folders) {
    ++tally.failed;
    if (!why.Is(Status::Code::Denied) ||
        std::none_of(folders.begin(), folders.end(), RefusesNewFiles)) {
        Print("%s: %s\n", what.c_str(), why.message().c_str());
        return;
    }
    Print("stopped: %s: %s; nothing can be changed there: %s\n", what.c_str(),
          why.message().c_str(), WriteAccessAdvice("type u and Enter").c_str());
    tally.stopped = true;
}

// Deletes `path`, counting it in `count` (and with `say`, naming it).
void Delete(const PathString& path, int& count, Tally& tally, bool say = false) {
    if (const Status deleted = DeleteFile(path); deleted.ok()) {
        if (say) Print("removed %s\n", PathBytes(path).c_str());
        ++count;
    } else {
        Refused(tally, PathBytes(path) + ": cannot be removed", deleted, {FolderOf(path)});
    }
}

// Every file under `folders` matching `mask`, sorted; a folder that cannot
// be read is said and counted.
std::vector<PathString> FilesUnder(const std::vector<PathString>& folders, const char* mask,
                                   Tally& tally) {
    std::vector<UnreadFolder> unread;
    const PathList found = CollectedFiles(folders, mask, true, &unread);
    std::vector<PathString> files(found.begin(), found.end());
    std::sort(files.begin(), files.end());
    for (const UnreadFolder& folder : unread) {
        if (folder.why.Is(Status::Code::Missing)) continue;  // no such folder: nothing to undo
        Print("%s: cannot be read: %s; what is in it stays\n", PathBytes(folder.folder).c_str(),
              folder.why.message().c_str());
        ++tally.failed;
    }
    return files;
}

// Removes the empty folders under `folder` (ending with a separator), the
// deepest first, and `folder` itself when `self` and it is empty at the end.
// True if it is gone.
bool RemoveEmptyFolders(const PathString& folder, bool self, Tally& tally) {
    FolderListing listing;
    if (!ListFolder(folder, "", true, listing).ok()) return false;
    for (const PathString& sub : listing.subfolders)
        if (!tally.stopped) RemoveEmptyFolders(WithSeparator(folder + sub), true, tally);
    if (!self || tally.stopped) return false;
    const PathString path = folder.substr(0, folder.size() - 1);
    const Status removed = RemoveEmptyFolder(path);
    if (!removed.ok() && !removed.Is(Status::Code::Exists))
        Refused(tally, PathBytes(folder) + ": cannot be removed", removed, {FolderOf(path)});
    return removed.ok();
}

// The material copies tapizor-prepare wrote in `folder`, removed; one
// changed since is left and named.
void RemoveMaterialCopies(const PathString& folder, Tally& tally) {
    FolderListing listing;
    if (!ListFolder(folder, "*.mtr", false, listing).ok()) return;
    std::sort(listing.files.begin(), listing.files.end());
    for (const PathString& name : listing.files) {
        if (tally.stopped) return;
        const PathString path = folder + name;
        std::string whole;
        if (!ReadFileStart(path, filesystem::MaxMaterialFile, whole).ok()) continue;
        switch (StateOf(whole)) {
            case CopyState::NotOurs:
                break;
            case CopyState::Changed:
                Print("%s: %s\n", PathBytes(path).c_str(), ChangedCopyWords);
                ++tally.left;
                break;
            case CopyState::AsWritten:
            case CopyState::Unchecked:  // written before copies carried their check
                Delete(path, tally.materials, tally, true);
                break;
        }
    }
    // The folder --textures made for them goes when nothing is in it (an
    // empty one is nothing to anyone), so that an undo killed just before
    // ends the same when run again.
    (void)RemoveEmptyFolder(folder.substr(0, folder.size() - 1));
}

}  // namespace

int Undo(const Options& options) {
    // A folder that is not there holds nothing to put back: a mistyped name.
    if (options.into && TargetKindOf(*options.into) != EntryKind::Folder) {
        Print("%s: no such folder\n", PathBytes(*options.into).c_str());
        return 1;
    }
    if (!BesideTheGame(options, FindPak(InstalledGameFolders()))) return 1;
    const std::optional<PathString> first = TexturesFolder(options);
    if (!first) return 1;
    const PathString base = BaseOf(*first);
    // Every spelling the window works in, or the one named.
    std::vector<PathString> textures{*first};
    if (!options.into)
        for (const PathString& folder : FoldersIn(ProgramFolder(), TextureFolderName))
            if (folder != *first) textures.push_back(folder);
    std::vector<PathString> pictures;
    for (const Path& folder : FindFolders(base, PictureFolderName))
        pictures.push_back(WithSeparator(folder.native()));
    // One inside the other (a link, say), a picture would be its own copy.
    if (const std::optional<FolderOverlap> o = FindOverlap(pictures, textures)) {
        Print(
            "%s and %s must be two separate folders, but one lies in the other: nothing was "
            "changed\n",
            PathBytes(o->picture).c_str(), PathBytes(o->texture).c_str());
        return 1;
    }
    std::vector<PathString> trees = textures;
    trees.insert(trees.end(), pictures.begin(), pictures.end());
    RemoveLeftovers(trees, true);
    Tally tally;

    // What the window's swaps left goes back first, by the window's note:
    // each picture home under its own name (those of another program too,
    // which carry no record), each texture under its own.
    PathString noteFolder;
    std::optional<RunNote> note;
    for (const PathString& folder : pictures)
        if ((note = ReadNote(folder))) {
            noteFolder = folder;
            break;
        }
    std::vector<PutBackResult::Away> away;
    if (note) {
        PutBackResult back = PutBack(base, *note);
        for (const PutBackResult::Failure& failure : back.failures)
            if (!tally.stopped) Refused(tally, failure.text, failure.why, trees);
        tally.back += back.pictures;
        away = std::move(back.away);
    }
    // The note's pictures by size, to tell their copies on the walls.
    std::multimap<std::uint64_t, const NotedFile*> noted;
    if (note)
        for (const NotedFile& file : note->pictures) noted.emplace(file.stamp.size, &file);

    // The game's paks: those beside the textures folder, and pak004.pk4's
    // where it lies elsewhere (the install, for a player's own folder).
    std::vector<PathString> places{base};
    // (Beside this program too, with --into.)
    for (PathString& place : PakPlaces(ProgramFolder())) places.push_back(std::move(place));
    const std::optional<PathString> pak = FindPak(places);
    std::vector<PathString> bases{base};
    if (pak && FolderOf(*pak) != base && !SameFile(FolderOf(*pak), base))
        bases.push_back(FolderOf(*pak));
    const GameFiles game = filesystem::SearchGame(bases, *first, WrittenByUs);
    for (const std::string& line : game.problems) Print("%s\n", line.c_str());
    const GameImages images = ImagesOf(game);
    if (!pak) {
        Print("cannot find pak004.pk4; looked in:\n");
        for (const PathString& place : places) Print("  %s\n", PathBytes(place).c_str());
        Print("without it the game's own textures cannot be told from yours, so they stay\n");
        ++tally.failed;
    }

    // The picture folder: the game's files the swap moved there go; the
    // pictures there are at home.
    Homes homes;
    std::multimap<std::uint64_t, PathString> atHome;  // every picture there, by size
    const std::vector<PathString> atHomeFiles = FilesUnder(pictures, FileMask, tally);
    const std::vector<PathString> onWalls = FilesUnder(textures, "*", tally);
    // A live count, as a large game folder takes seconds.
    const std::size_t total = atHomeFiles.size() + onWalls.size();
    std::size_t looked = 0;
    const auto lookedAt = [&] {
        if (++looked % 64 == 0 || looked == total)
            Progress(std::to_string(looked) + " of " + std::to_string(total) + " files looked at");
    };
    for (const PathString& path : atHomeFiles) {
        if (tally.stopped) break;
        lookedAt();
        const std::uint64_t size = SizeOf(path);
        if (const std::string record = RecordOf(path); !record.empty()) {
            homes[{record, size}].push_back(path);
            atHome.emplace(size, path);
        } else if (IsGameImage(path, size, images)) {
            Delete(path, tally.game, tally);
        } else {
            atHome.emplace(size, path);
        }
    }
    // True if the picture folder holds the bytes of `path` (of `size`).
    const auto heldAtHome = [&atHome](const PathString& path, std::uint64_t size) {
        const auto [from, to] = atHome.equal_range(size);
        return std::any_of(from, to,
                           [&](const auto& home) { return SameBytes(path, home.second); });
    };

    // The textures folder: the game's files go, the pictures come home once
    // and their further copies go, anything else stays, named.
    std::vector<std::pair<PathString, std::string>> found;  // the pictures, with their records
    for (const PathString& path : onWalls) {
        if (tally.stopped) break;
        lookedAt();
        const std::uint64_t size = SizeOf(path);
        // The note's first: it knows the pictures as the player last had
        // them, and a record only the photo a picture was made of.
        if (std::any_of(away.begin(), away.end(),
                        [&](const PutBackResult::Away& a) { return a.at == path; })) {
            continue;  // one of the note's pictures: brought home below
        } else if (const std::optional<PathString> at = NotedHome(path, size, noted, base)) {
            if (SameBytes(path, *at) || heldAtHome(path, size)) {
                Delete(path, tally.copies, tally);  // a copy of a picture that lies at home
                continue;
            }
            Print(
                "%s: left as it is: a copy of what %s held when the window last ran, which has "
                "changed since; delete it, or move it into %s if you want it back\n",
                PathBytes(path).c_str(), PathBytes(*at).c_str(), PictureFolderName);
            ++tally.left;
        } else if (std::string record = RecordOf(path); !record.empty()) {
            if (!note) {
                found.emplace_back(path, std::move(record));
                continue;
            }
            // The note holds every picture the window found at its last
            // run, the only pictures it moves: one it does not know is a copy
            // a ticked run made, of a picture since changed or removed.
            if (heldAtHome(path, size)) {
                Delete(path, tally.copies, tally);
                continue;
            }
            Print(
                "%s: left as it is: a copy the window made of a picture that is not in %s as it "
                "was then (changed or removed since); delete it, or move it into %s if you want "
                "it back\n",
                PathBytes(path).c_str(), PictureFolderName, PictureFolderName);
            ++tally.left;
        } else if (IsGameImage(path, size, images)) {
            Delete(path, tally.game, tally);
        } else {
            Print(
                "%s: left as it is: neither a picture of tapizor-prepare's nor one of the game's "
                "own (a picture made with another program, a mod's texture or an edit of "
                "yours); move it into %s if it is yours\n",
                PathBytes(path).c_str(), PictureFolderName);
            ++tally.left;
        }
    }
    PathString home = pictures.empty() ? PathString() : pictures.front();
    for (const auto& [path, record] : found) {
        if (tally.stopped) break;
        std::vector<PathString>& same = homes[{record, SizeOf(path)}];
        if (std::any_of(same.begin(), same.end(), [&](const PathString& there) {
                return !SameFile(path, there) && SameBytes(path, there);
            })) {
            Delete(path, tally.copies, tally);
            continue;
        }
        if (home.empty()) {
            const Path made = Path(base) / PictureFolderName;
            if (const Status status = ForceFolders(made); !status.ok()) {
                Refused(tally,
                        PathBytes(path) + ": stays: the picture folder " +
                            PathBytes(made.native()) + " cannot be made",
                        status, {base});
                continue;
            }
            home = WithSeparator(made.native());
        }
        PathString taken;
        const Status moved =
            RenameToFreeName(path, {home + HomeStem(record), Path(".tga").native()}, taken);
        if (!moved.ok()) {
            Refused(tally, PathBytes(path) + ": cannot be moved into " + PathBytes(home), moved,
                    {FolderOf(path), home});
            continue;
        }
        Print("%s -> %s\n", PathBytes(path).c_str(), PathBytes(taken).c_str());
        ++tally.back;
        same.push_back(taken);
    }

    // The note's pictures that could not go home by the note (their name
    // taken by a file it does not know): home under the first free name.
    for (const PutBackResult::Away& a : away) {
        if (tally.stopped) break;
        if (a.at.empty() || !PathExists(a.at)) continue;
        const Path home(a.home);
        PathString taken;
        const Status moved = RenameToFreeName(
            a.at, {(home.parent_path() / home.stem()).native(), home.extension().native()}, taken);
        if (!moved.ok()) {
            Refused(tally,
                    PathBytes(a.at) + ": cannot be moved into " +
                        PathBytes(home.parent_path().native()),
                    moved, {FolderOf(a.at), FolderOf(a.home)});
            continue;
        }
        Print("%s -> %s\n", PathBytes(a.at).c_str(), PathBytes(taken).c_str());
        ++tally.back;
    }

    // Empty folders go, the textures folder too when nothing is left in it.
    for (const PathString& folder : textures) {
        if (tally.stopped || KindOf(folder.substr(0, folder.size() - 1)) != EntryKind::Folder)
            continue;
        if (RemoveEmptyFolders(folder, true, tally))
            Print("removed %s: nothing is left in it\n", PathBytes(folder).c_str());
        else if (tally.left == 0 && tally.failed == 0)
            Print(
                "%s stays: it holds what tapizor-prepare does not look into (a hidden folder, a "
                "link to a folder)\n",
                PathBytes(folder).c_str());
    }
    if (!tally.stopped) RemoveMaterialCopies(MaterialsBeside(*first), tally);

    // Every picture the note knows is at home, or named.
    if (note && !tally.stopped) {
        bool all = true;
        for (const NotedFile& file : note->pictures) {
            if (PathExists(FullPath(base, file.name))) continue;
            all = false;
            ++tally.failed;
            Print(
                "%s: this picture of yours is not there, and it was found nowhere tapizor put "
                "it\n",
                PathBytes(FullPath(base, file.name)).c_str());
        }
        // Done with once nothing is left: the picture folder as the player
        // had it. Kept while a copy stays on a wall, it still tells that copy
        // from a picture there.
        if (all && tally.failed == 0 && tally.left == 0) {
            const Status removed = DeleteFile(NotePath(noteFolder));
            if (!removed.ok())
                Refused(tally, PathBytes(NotePath(noteFolder)) + ": cannot be removed", removed,
                        {noteFolder});
        }
    }

    const PathString shownHome =
        home.empty() ? (Path(base) / PictureFolderName / "").native() : home;
    Print(
        "%d pictures back in %s, %d further copies of them removed; %d of the game's own files "
        "removed (it reads them from its paks); %d material files of tapizor-prepare removed; "
        "%d files left as they are\n",
        tally.back, PathBytes(shownHome).c_str(), tally.copies, tally.game, tally.materials,
        tally.left);
    if (tally.left || tally.failed) {
        Print("Not all is undone: see the lines above.\n");
        return 1;
    }
    Print("The game reads its own files again, and your pictures are in %s.\n",
          PathBytes(shownHome).c_str());
    return 0;
}

}  // namespace tapizor::prepare
