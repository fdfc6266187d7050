// --textures: the walls' pictures of the seven folders the window program
// works on, out of the game's paks (pak004.pk4, found beside the program or
// where the game is installed, and whatever the game reads before it) into
// the textures folder, then the material files that show them; the archive
// library does the reading and writing, this the finding and the telling.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "file_ops.h"
#include "file_system.h"
#include "folders.h"
#include "materials.h"
#include "platform.h"
#include "prepare.h"
#include "textures.h"

namespace tapizor::prepare {
namespace {

using filesystem::GameFiles;
using filesystem::Source;

// What a player who dropped the pak does once started as administrator.
constexpr const char* TypeT = "type t and Enter";

std::string Megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 19)) >> 20) + " MB";
}

// A loose image of another game folder (`textures`) as a source to copy.
archive::TextureSource FromLoose(const PathString& textures, const PathString& path) {
    archive::TextureSource source;
    source.name = filesystem::TexturesName(textures, path);
    std::unique_ptr<InputFile> file;
    if (InputFile::Open(path, file).ok()) source.size = file->Size();
    source.read = [path](const std::function<bool(const char*, std::size_t)>& sink,
                         std::string& reason) {
        std::unique_ptr<InputFile> in;
        if (const Status opened = InputFile::Open(path, in); !opened.ok()) {
            reason = PathBytes(path) + " cannot be read: " + opened.message();
            return false;
        }
        std::string buffer(1u << 18, '\0');
        for (std::uint64_t at = 0; at < in->Size();) {
            const std::int64_t n = in->ReadAt(at, buffer.data(), buffer.size());
            if (n <= 0) {
                reason = PathBytes(path) + " cannot be read";
                return false;
            }
            if (!sink(buffer.data(), static_cast<std::size_t>(n))) return false;
            at += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    return source;
}

// The images of the seven folders taken out by hand that no wall this
// program changes draws:
// height maps, glows and the like, which the run would turn into pictures.
struct HandExtracted {
    std::set<std::string> removed;  // by name in lower case
    bool ok = true;                 // none that could not be removed
};

// Removes each loose image of `game`'s first folder that no changed wall draws as
// its picture (not in `pictures`) and that holds exactly what the game
// reads in its place once it is gone; names each that differs.
HandExtracted RemoveHandExtracted(const GameFiles& game, const std::set<std::string>& pictures) {
    HandExtracted hand;
    for (const auto& [name, places] : game.images) {
        const Source& first = places.front();
        if (pictures.count(name) || first.pak || first.folder != 0) continue;
        // What the game reads once it is gone; where nothing, it is not
        // one of the game's own.
        const auto next = std::find_if(places.begin() + 1, places.end(),
                                       [](const Source& s) { return s.pak || s.folder != 0; });
        if (next == places.end()) continue;
        if (!filesystem::SameContent(first.loose, *next)) {
            Print(
                "%s: left as it is: no wall tapizor-prepare changes draws it, but it is not the "
                "game's "
                "%s (yours, or a mod's), so the run will put a picture on it\n",
                PathBytes(first.loose).c_str(), next->Shown().c_str());
            continue;
        }
        if (const Status deleted = DeleteFile(first.loose); !deleted.ok()) {
            Print("%s: cannot be removed: %s%s\n", PathBytes(first.loose).c_str(),
                  deleted.message().c_str(),
                  RightsAdvice(deleted, FolderOf(first.loose), TypeT).c_str());
            hand.ok = false;
            continue;
        }
        hand.removed.insert(name);
    }
    return hand;
}

}  // namespace

int TexturesFromPak(const Options& options) {
    const Path base = ProgramFolder();  // the picture folder is not this mode's to make
    std::optional<PathString> given;
    if (!options.inputs.empty())
        given = options.inputs.front();
    else
        given = FindPak(PakPlaces(base));
    if (!BesideTheGame(options, given)) return 1;
    PathString pakPath;
    if (given) {
        pakPath = *given;
    } else {
        Print("cannot find pak004.pk4; looked in:\n");
        for (const PathString& place : PakPlaces(base)) Print("  %s\n", PathBytes(place).c_str());
        Print(
            "name it: tapizor-prepare --textures /path/to/doom3/base/pak004.pk4 (on Windows, drop\n"
            "pak004.pk4 from the game's base folder on tapizor-prepare.exe)\n");
        return 1;
    }
    // The pak named must be the game's archive of textures, whatever else
    // the game's folders hold.
    {
        std::unique_ptr<InputFile> pak;
        if (const Status opened = InputFile::Open(pakPath, pak); !opened.ok()) {
            Print("%s: cannot be opened: %s\n", PathBytes(pakPath).c_str(),
                  opened.message().c_str());
            return 1;
        }
        archive::Zip zip;
        std::string why;
        if (!zip.Open(*pak, why)) {
            Print("%s: %s\n", PathBytes(pakPath).c_str(), why.c_str());
            return 1;
        }
        if (std::none_of(zip.Entries().begin(), zip.Entries().end(),
                         [](const archive::Entry& e) { return archive::IsWanted(e.name); })) {
            Print("%s: no textures of the seven folders in it: is it pak004.pk4?\n",
                  PathBytes(pakPath).c_str());
            return 1;
        }
    }
    const std::optional<PathString> found = TexturesFolder(options);
    if (!found) return 1;
    const PathString into = *found;
    RemoveLeftovers({into});
    // A textures folder made by hand in another case is one the game never
    // reads (Linux): named, so that no picture is looked for there.
    if (!options.into && FoldersMatchCase)
        for (const Path& other : FindFolders(base, TextureFolderName))
            if (WithSeparator(other.native()) != into)
                Print(
                    "%s: a folder the game does not read (it reads only %s, spelled so): "
                    "nothing is written into it\n",
                    PathBytes(WithSeparator(other.native())).c_str(), PathBytes(into).c_str());

    // The game's folders as the engine searches them: the one written into
    // (the player's own, with dhewm3 or id's Linux release), then pak004's.
    const PathString writeBase = BaseOf(into), pakFolder = FolderOf(pakPath);
    std::vector<PathString> bases{writeBase};
    if (writeBase != pakFolder && !SameFile(writeBase, pakFolder)) bases.push_back(pakFolder);
    const GameFiles game = filesystem::SearchGame(bases, into, WrittenByUs);
    for (const std::string& line : game.problems) Print("%s\n", line.c_str());

    // The material files first: the walls' pictures are what comes out, and
    // the folders' relief, glow and other images stay in the paks, where
    // the run cannot turn them into pictures.
    WallMaterials wanted = ReadWallMaterials(game, nullptr, false);
    const bool byWalls = wanted.namesWalls;
    if (!byWalls)
        Print(
            "no material file names a wall's picture: every image of the seven folders but "
            "their specular and normal maps comes out, so their relief, glow and other images "
            "will become pictures too\n");
    else if (wanted.pictures.empty())
        Print(
            "the material files name walls of the seven folders, but each is left as the game "
            "has it (see below): no texture comes out, and the walls keep the game's own "
            "look\n");
    const HandExtracted hand =
        byWalls ? RemoveHandExtracted(game, wanted.pictures) : HandExtracted{};

    std::vector<archive::TextureSource> sources;
    std::set<std::string> placed;              // the walls' pictures in place
    std::map<std::string, int> fromElsewhere;  // the pictures from another place than pakPath
    std::vector<std::string> nowhere;          // wanted, in no place of the search
    int already = 0, left = 0;
    for (const auto& [name, places] : game.images) {
        const Source& first = places.front();
        const bool loose = !first.pak && first.folder == 0 && !hand.removed.count(name);
        if (byWalls && !wanted.pictures.count(name)) {
            left += !loose;
            continue;
        }
        if (loose) {
            ++already;
            placed.insert(name);
            continue;
        }
        const Source& from = first;
        if (from.pak) {
            sources.push_back(archive::FromPak(from.pak->zip, *from.entry));
            if (!SameFile(from.pak->path, pakPath)) ++fromElsewhere[from.pak->shown];
        } else {
            sources.push_back(FromLoose(game.folders[from.folder].textures, from.loose));
            ++fromElsewhere[PathBytes(game.folders[from.folder].textures)];
        }
    }
    for (const std::string& name : wanted.pictures)
        if (!game.images.count(name)) nowhere.push_back(name);

    // A live count on a terminal; each line said clears it first (Print).
    const archive::TexturesReport report = archive::WriteTextures(
        sources, into, [](const std::string& line) { Print("%s\n", line.c_str()); },
        [](const archive::TexturesReport& now) {
            const int done = now.written + now.already + now.failed;
            if (done % 16 != 0 && done != now.wanted) return;
            Progress(std::to_string(done) + " of " + std::to_string(now.wanted) + " textures, " +
                     Megabytes(now.bytes));
        });
    if (!report.folderError.empty()) {
        Print("cannot make the folder %s: %s%s\n", PathBytes(into).c_str(),
              report.folderError.c_str(),
              report.folderDenied ? ("; " + WriteAccessAdvice(TypeT)).c_str() : "");
        return 1;
    }
    placed.insert(report.placed.begin(), report.placed.end());
    if (!report.denied.empty())
        Print("stopped: %s; no texture can be written there: %s\n", report.denied.c_str(),
              WriteAccessAdvice(TypeT).c_str());
    if (report.diskFull)
        Print(
            "stopped: the disk is full; the textures already written are whole and stay; "
            "make room and run this again to add the rest\n");
    for (const std::string& name : nowhere)
        Print(
            "%s: in no pak of the game's folders, nor loose: its wall keeps the game's own look\n",
            name.c_str());
    const int total = static_cast<int>(sources.size() + nowhere.size()) + already;
    const int missing = total - report.written - report.already - already;
    Print("%d textures from %s into %s: %d written (%s), %d already there, %d missing\n", total,
          PathBytes(pakPath).c_str(), PathBytes(into).c_str(), report.written,
          Megabytes(report.bytes).c_str(), report.already + already, missing);
    for (const auto& [place, count] : fromElsewhere)
        Print("%d of them from %s, where the game finds them\n", count, place.c_str());
    if (!hand.removed.empty())
        Print(
            "%d other images of the seven folders removed from %s: no wall tapizor-prepare "
            "changes draws them, and the game reads the very same from its paks\n",
            static_cast<int>(hand.removed.size()), PathBytes(into).c_str());
    if (left > 0)
        Print(
            "%d other images of the seven folders left in the paks, as the specular and normal "
            "maps are: no wall tapizor-prepare changes draws them (relief, glow and other maps, "
            "and the pictures of walls left as the game has them), and the game reads them from "
            "there as before\n",
            left);
    // The textures alone show only where the game reads them as they are:
    // the material files make it do so on every wall they cover, and only
    // on those whose picture is in place.
    const WallMaterials walls = ReadWallMaterials(game, &placed, true, &wanted);
    const bool materials = WriteWallMaterials(walls, pakFolder, into, report.denied.empty());
    return missing == 0 && materials && hand.ok ? 0 : 1;
}

}  // namespace tapizor::prepare
