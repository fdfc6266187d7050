// --textures: the game's wall and floor textures (the seven folders the
// window program works on) out of pak004.pk4, found beside the program or
// where the game is installed, into the textures folder; the archive
// library does the reading and writing, this the finding and the telling.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_ops.h"
#include "folders.h"
#include "prepare.h"
#include "textures.h"

namespace tapizor::prepare {
namespace {

// Where pak004.pk4 is looked for when none is named: beside this program,
// then where the game is usually installed.
std::vector<PathString> PakPlaces() {
    std::vector<PathString> places;
    if (!BaseFolder.empty()) places.push_back(BaseFolder.native());
    for (PathString& folder : InstalledGameFolders()) places.push_back(std::move(folder));
    return places;
}

// pak004.pk4 in any case in the first of `places` that has one.
std::optional<PathString> FindPak(const std::vector<PathString>& places) {
    for (const PathString& place : places) {
        FolderListing listing;
        if (!ListFolder(place, "pak004.pk4", false, listing).ok() || listing.files.empty())
            continue;
        std::sort(listing.files.begin(), listing.files.end());
        return place + listing.files.front();
    }
    return std::nullopt;
}

std::string Megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 19)) >> 20) + " MB";
}

}  // namespace

std::optional<PathString> TexturesFolder(const Options& options) {
    if (options.into) return WithSeparator(*options.into);
    FindBaseFolder(ExecutablePath());  // the picture folder is not this mode's to make
    if (BaseFolder.empty()) {
        Print("cannot tell where this program lies: use --into FOLDER\n");
        return std::nullopt;
    }
    const std::vector<Path> spellings = FindFolders(BaseFolder, TextureFolderName);
    return WithSeparator(spellings.empty() ? (BaseFolder / TextureFolderName).native()
                                           : spellings.front().native());
}

int TexturesFromPak(const Options& options) {
    FindBaseFolder(ExecutablePath());  // the picture folder is not this mode's to make
    PathString pakPath;
    if (!options.inputs.empty()) {
        pakPath = options.inputs.front();
    } else if (const std::optional<PathString> found = FindPak(PakPlaces())) {
        pakPath = *found;
    } else {
        Print("cannot find pak004.pk4; looked in:\n");
        for (const PathString& place : PakPlaces()) Print("  %s\n", PathBytes(place).c_str());
        Print(
            "name it: tapizor-prepare --textures /path/to/doom3/base/pak004.pk4 (on Windows, drop\n"
            "pak004.pk4 from the game's base folder on tapizor-prepare.exe)\n");
        return 1;
    }
    std::unique_ptr<InputFile> pak;
    if (const Status opened = InputFile::Open(pakPath, pak); !opened.ok()) {
        Print("%s: cannot be opened: %s\n", PathBytes(pakPath).c_str(), opened.message().c_str());
        return 1;
    }
    // Made by the extraction, once the archive has proved to hold textures.
    const std::optional<PathString> found = TexturesFolder(options);
    if (!found) return 1;
    const PathString into = *found;
    RemoveLeftovers({into});
    // The material files first: the walls' pictures are what comes out, and
    // the folders' relief, glow and other images stay in the pak, where the
    // run cannot turn them into pictures.
    const WallMaterials walls = ReadWallMaterials(pakPath);
    if (walls.pictures.empty())
        Print(
            "no material file names a wall's picture: every image of the seven folders comes "
            "out, so their relief, glow and other images will become pictures too\n");
    const bool terminal = StandardOutputIsTerminal();
    bool lineShown = false;
    const auto clearLine = [&] {
        if (lineShown) Print("\r%60s\r", "");
        lineShown = false;
    };
    const archive::TexturesReport report = archive::ExtractTextures(
        *pak, into, walls.pictures.empty() ? nullptr : &walls.pictures,
        [&](const std::string& line) {
            clearLine();
            Print("%s\n", line.c_str());
        },
        [&](const archive::TexturesReport& now) {
            const int done = now.written + now.already + now.failed;
            if (!terminal || (done % 16 != 0 && done != now.wanted)) return;
            Print("\r%d of %d textures, %s", done, now.wanted, Megabytes(now.bytes).c_str());
            lineShown = true;
        });
    clearLine();
    if (!report.folderError.empty()) {
        Print("cannot make the folder %s: %s\n", PathBytes(into).c_str(),
              report.folderError.c_str());
        return 1;
    }
    if (!report.error.empty()) {
        Print("%s: %s\n", PathBytes(pakPath).c_str(), report.error.c_str());
        return 1;
    }
    if (report.wanted == 0 && report.left == 0) {
        Print("%s: no textures of the seven folders in it: is it pak004.pk4?\n",
              PathBytes(pakPath).c_str());
        return 1;
    }
    if (report.diskFull)
        Print(
            "stopped: the disk is full; the textures already written are whole and stay; "
            "make room and run this again to add the rest\n");
    const int missing = report.wanted - report.written - report.already;
    Print("%d textures from %s into %s: %d written (%s), %d already there, %d missing\n",
          report.wanted, PathBytes(pakPath).c_str(), PathBytes(into).c_str(), report.written,
          Megabytes(report.bytes).c_str(), report.already, missing);
    if (report.left > 0)
        Print(
            "%d other images of the seven folders left in the pak, as the specular and normal "
            "maps are: no wall draws them as its picture (relief, glow and other maps), and the "
            "game reads them from there as before\n",
            report.left);
    // The textures alone show only where the game reads them as they are:
    // the material files make it do so on every wall they cover.
    const bool materials = WriteWallMaterials(walls, pakPath, into);
    return missing == 0 && materials ? 0 : 1;
}

}  // namespace tapizor::prepare
