// The material files that make the covered walls show the player's pictures
// as they are: after --textures, a loose copy of each of the game's material
// files that draws a wall of the seven folders, changed by the material
// library, in materials/ beside the textures folder (the game reads a loose
// file in place of every pak's copy of that name); and --undo, which
// removes those copies again. The paks are read with the archive library.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ascii.h"
#include "file_ops.h"
#include "game.h"
#include "prepare.h"
#include "rewrite.h"
#include "textures.h"
#include "zip.h"

namespace tapizor::prepare {
namespace {

// No material file of the game comes near this (the largest is well under
// a megabyte); anything larger is not one, and is not inflated.
constexpr std::uint64_t MaxMaterialFile = 16u << 20;

constexpr std::string_view MaterialsPrefix = "materials/";

// The name of an entry the game reads as a material file: directly in
// materials/ (the game ignores its sub-folders), ending in .mtr, both in
// any case. The file's name in lower case, or empty.
std::string MaterialFileName(const std::string& entry) {
    const std::string lower = LowerAsciiText(entry);
    if (!lower.starts_with(MaterialsPrefix) || !lower.ends_with(".mtr")) return std::string();
    const std::string name = lower.substr(MaterialsPrefix.size());
    if (name.size() <= 4 || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return std::string();
    return name;
}

// The paks of `folder` in the order the game loads them: by name, ASCII
// case ignored; a later one's file of a name replaces an earlier one's.
std::vector<PathString> PaksInLoadOrder(const PathString& folder) {
    FolderListing listing;
    if (!ListFolder(folder, "*.pk4", false, listing).ok()) return {};
    std::sort(
        listing.files.begin(), listing.files.end(), [](const PathString& a, const PathString& b) {
            const std::string la = LowerAsciiText(PathBytes(a)), lb = LowerAsciiText(PathBytes(b));
            return la != lb ? la < lb : a < b;
        });
    return listing.files;
}

// One opened pak.
struct Pak {
    std::string name;  // its file name, for the messages and the copy's first line
    std::unique_ptr<InputFile> file;
    archive::Zip zip;
};

// Where the game finds one material file.
struct Source {
    Pak* pak;
    const archive::Entry* entry;
};

// The first bytes of `path` (at most `n`), or nothing if it cannot be read.
std::optional<std::string> ReadStart(const PathString& path, std::uint64_t n) {
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok()) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(std::min(file->Size(), n)), '\0');
    if (file->ReadAt(0, bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size()))
        return std::nullopt;
    return bytes;
}

// `content` under `path` in one step: a new file never replaces one made
// meanwhile; a copy of ours is replaced whole.
Status WriteWhole(const PathString& folder, const PathString& path, const std::string& content,
                  bool replace) {
    std::unique_ptr<NewFile> out;
    Status status = NewFile::Create(folder, PrepareTemporaryPrefix, out);
    if (status.ok()) status = out->Write(content.data(), content.size());
    if (status.ok()) status = out->Sync();
    if (status.ok()) status = out->Keep(path, replace);
    return status;
}

// The folder `textures` (ending with a separator) lies in.
PathString BaseOf(const PathString& textures) {
    const PathString base = Path(textures.substr(0, textures.size() - 1)).parent_path().native();
    return WithSeparator(base.empty() ? Path(".").native() : base);  // a relative --into
}

// The loose material files of `folder`, by their names in lower case.
std::map<std::string, PathString> LooseMaterialFiles(const PathString& folder) {
    std::map<std::string, PathString> found;
    FolderListing listing;
    if (ListFolder(folder, "*.mtr", false, listing).ok())
        for (const PathString& name : listing.files)
            found.emplace(LowerAsciiText(PathBytes(name)), name);
    return found;
}

// The folder the paks lie in, ending with a separator.
PathString PakFolderOf(const PathString& pakPath) {
    PathString folder = Path(pakPath).parent_path().native();
    if (folder.empty()) folder = Path(".").native();
    return WithSeparator(folder);
}

}  // namespace

WallMaterials ReadWallMaterials(const PathString& pakPath) {
    const PathString pakFolder = PakFolderOf(pakPath);
    WallMaterials walls;

    // Every pak's directory, then each material file from the last pak
    // that holds it, as the game reads it.
    std::vector<std::unique_ptr<Pak>> paks;
    std::map<std::string, Source> sources;  // by name in lower case: the game's order
    for (const PathString& name : PaksInLoadOrder(pakFolder)) {
        auto pak = std::make_unique<Pak>();
        pak->name = PathBytes(name);
        const Status opened = InputFile::Open(pakFolder + name, pak->file);
        std::string why = "cannot be opened: " + opened.message();
        if (!opened.ok() || !pak->zip.Open(*pak->file, why)) {
            Print("%s: %s; its material files are not read\n", PathBytes(pakFolder + name).c_str(),
                  why.c_str());
            walls.ok = false;
            continue;
        }
        for (const archive::Entry& entry : pak->zip.Entries()) {
            const std::string file = MaterialFileName(entry.name);
            if (file.empty()) continue;
            // Its name becomes a file's: only a plain one (no ':', which
            // Windows reads as a stream, no byte that is not printable).
            if (const std::string why = archive::UnsafeName(entry.name); !why.empty()) {
                Print("%s in %s: refused: %s\n", entry.name.c_str(), pak->name.c_str(),
                      why.c_str());
                walls.ok = false;
                continue;
            }
            sources[file] = {pak.get(), &entry};
        }
        paks.push_back(std::move(pak));
    }
    walls.any = !sources.empty();
    for (const auto& [file, source] : sources) {
        const std::string shown = source.entry->name + " in " + source.pak->name;
        std::string text, why;
        if (!source.pak->zip.ReadWhole(*source.entry, MaxMaterialFile, text, why)) {
            Print("%s: cannot be read: %s\n", shown.c_str(), why.c_str());
            walls.ok = false;
            walls.failed[file] = shown + " cannot be read";
            continue;
        }
        const material::Rewritten copy = material::CoverMaterials(text, CoveredFolders);
        if (!copy.error.empty()) {
            Print("%s: left as the game has it, its walls keep the game's own look: %s\n",
                  shown.c_str(), copy.error.c_str());
            walls.ok = false;
            walls.failed[file] = shown + " is left as the game has it";
            continue;
        }
        for (const std::string& left : copy.leftAlone) {
            Print("%s: %s; left as the game has it, that wall keeps the game's own look\n",
                  shown.c_str(), left.c_str());
            walls.ok = false;
        }
        MaterialCopy made{file, shown, std::string(), static_cast<int>(copy.changed.size())};
        if (!copy.changed.empty())
            made.content = material::HeaderLine(source.pak->name, source.entry->name,
                                                material::LineEndOf(copy.text)) +
                           copy.text;
        walls.pictures.insert(copy.pictures.begin(), copy.pictures.end());
        walls.copies.push_back(std::move(made));
    }
    return walls;
}

bool WriteWallMaterials(const WallMaterials& walls, const PathString& pakPath,
                        const PathString& textures) {
    const PathString pakFolder = PakFolderOf(pakPath);
    bool ok = walls.ok;
    const PathString into = BaseOf(textures) + Path("materials").native();
    const PathString intoFolder = WithSeparator(into);
    const std::map<std::string, PathString> loose = LooseMaterialFiles(intoFolder);
    RemoveLeftovers({intoFolder});

    // A copy of ours that this run does not write would hide the pak's own
    // file, now newer or the game's again: it goes, with why.
    std::map<std::string, const MaterialCopy*> read;  // the files read cleanly, by name
    for (const MaterialCopy& copy : walls.copies) read[copy.file] = &copy;
    for (const auto& [file, name] : loose) {
        const auto copy = read.find(file);
        const bool held = copy != read.end();
        if (held && !copy->second->content.empty()) continue;  // written or up to date below
        const std::optional<std::string> start = ReadStart(intoFolder + name, 256);
        if (!start || !material::WrittenByUs(*start)) continue;
        const auto failed = walls.failed.find(file);
        const std::string why = failed != walls.failed.end()
                                    ? failed->second + " now, so the game reads it from there"
                                : held ? "nothing in it for tapizor-prepare to change now"
                                       : "no pak beside " + PathBytes(pakPath) +
                                             " that can be read holds materials/" + file + " now";
        if (const Status deleted = DeleteFile(intoFolder + name); deleted.ok()) {
            Print("removed %s: %s\n", PathBytes(intoFolder + name).c_str(), why.c_str());
        } else {
            Print("%s: cannot be removed (%s): %s; it hides the game's own file\n",
                  PathBytes(intoFolder + name).c_str(), why.c_str(), deleted.message().c_str());
            ok = false;
        }
    }
    if (!walls.any) {
        Print(
            "no material files in the paks in %s (the game's other paks beside pak004.pk4 hold "
            "them): without them the walls show the game's own textures at most quality "
            "settings\n",
            PathBytes(pakFolder).c_str());
        return false;
    }
    int written = 0, current = 0, materials = 0;
    std::vector<std::string> others;  // loose files not ours, left alone
    bool folderChecked = false;
    for (const MaterialCopy& copy : walls.copies) {
        const auto there = loose.find(copy.file);
        std::optional<std::string> existing;
        if (there != loose.end()) existing = ReadStart(intoFolder + there->second, MaxMaterialFile);
        const bool ours = existing && material::WrittenByUs(*existing);
        if (copy.content.empty()) continue;  // nothing to change (a copy of ours went above)
        if (there != loose.end() && !ours) {
            others.push_back(PathBytes(intoFolder + there->second));
            continue;
        }
        if (ours && *existing == copy.content) {
            ++current;
            materials += copy.materials;
            continue;
        }
        if (!folderChecked) {
            const EntryKind kind = KindOf(into);
            if (kind != EntryKind::Missing && kind != EntryKind::Folder) {
                Print(
                    "%s is in the way (not a folder, or a link, which is never followed): no "
                    "material file written\n",
                    PathBytes(into).c_str());
                return false;
            }
            if (const Status made = ForceFolders(Path(into)); !made.ok()) {
                Print("cannot make the folder %s: %s; no material file written\n",
                      PathBytes(into).c_str(), made.message().c_str());
                return false;
            }
            folderChecked = true;
        }
        const PathString target = there != loose.end() ? intoFolder + there->second
                                                       : intoFolder + Path(copy.file).native();
        if (const Status done = WriteWhole(intoFolder, target, copy.content, ours); !done.ok()) {
            Print("%s: cannot be written: %s\n", PathBytes(target).c_str(), done.message().c_str());
            ok = false;
            continue;
        }
        ++written;
        materials += copy.materials;
    }
    for (const std::string& other : others)
        Print(
            "%s: left as it is, not written by tapizor-prepare (a mod's, or your own): the "
            "walls it draws keep their relief\n",
            other.c_str());
    if (materials == 0 && others.empty()) {
        Print(
            "no material in the paks in %s draws a wall of the seven folders: are the game's "
            "other paks there?\n",
            PathBytes(pakFolder).c_str());
        return false;
    }
    Print(
        "%d material files in %s: %d written, %d already up to date, %d left alone; %d "
        "materials of the seven folders drawn flat from their textures\n",
        written + current + static_cast<int>(others.size()), PathBytes(intoFolder).c_str(), written,
        current, static_cast<int>(others.size()), materials);
    return ok;
}

int Undo(const Options& options) {
    const std::optional<PathString> textures = TexturesFolder(options);
    if (!textures) return 1;
    const PathString folder = WithSeparator(BaseOf(*textures) + Path("materials").native());
    int removed = 0, failed = 0;
    for (const auto& [lower, name] : LooseMaterialFiles(folder)) {
        const std::optional<std::string> start = ReadStart(folder + name, 256);
        if (!start || !material::WrittenByUs(*start)) continue;
        if (const Status deleted = DeleteFile(folder + name); deleted.ok()) {
            Print("removed %s\n", PathBytes(folder + name).c_str());
            ++removed;
        } else {
            Print("%s: cannot be removed: %s\n", PathBytes(folder + name).c_str(),
                  deleted.message().c_str());
            ++failed;
        }
    }
    Print("%d material files of tapizor-prepare removed from %s%s\n", removed,
          PathBytes(folder).c_str(), failed ? "; some could not be" : "");
    Print("The rest is yours to undo: delete %s (your pictures may be in it: keep a copy).\n",
          PathBytes(*textures).c_str());
    return failed == 0 ? 0 : 1;
}

}  // namespace tapizor::prepare
