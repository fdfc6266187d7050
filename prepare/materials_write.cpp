// The material copies --textures writes beside the textures folder (--undo,
// which removes them again, is undo.cpp's).
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ascii.h"
#include "common.h"
#include "file_ops.h"
#include "materials.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {
namespace {

// `content` under `path` in one step: a new file never replaces one made
// meanwhile; a copy of ours is replaced whole.
Status WriteWhole(const PathString& folder, const PathString& path, const std::string& content,
                  bool replace) {
    std::unique_ptr<NewFile> out;
    Status status = NewFile::Holding(folder, PrepareTemporaryPrefix, content, out);
    if (status.ok()) status = out->Keep(path, replace);
    return status;
}

// The loose material files of `folder`, by their names in lower case.
std::map<std::string, PathString> LooseMaterialFiles(const PathString& folder) {
    // Keyed in lower case to match MaterialCopy::file, while the value keeps the spelling on the
    // disk, which opening or deleting needs where case counts. Of two names that differ only in
    // case, the first listed stays; a folder that cannot be listed gives an empty map.
    std::map<std::string, PathString> found;
    FolderListing listing;
    if (ListFolder(folder, "*.mtr", false, listing).ok())
        for (const PathString& name : listing.files)
            found.emplace(LowerAsciiText(PathBytes(name)), name);
    return found;
}

// A copy of ours changed since it was written: named once, and never
// replaced or removed.
void LeftChanged(std::vector<std::string>& changed, const std::string& path) {
    if (std::find(changed.begin(), changed.end(), path) != changed.end()) return;
    Print("%s: %s\n", path.c_str(), ChangedCopyWords);
    changed.push_back(path);
}

}  // namespace

PathString BaseOf(const PathString& textures) {
    // The closing separator is cut first, or parent_path() would give the textures folder itself:
    // "/g/base/textures/" becomes "/g/base/textures", then "/g/base".
    const PathString base = Path(textures.substr(0, textures.size() - 1)).parent_path().native();
    return WithSeparator(base.empty() ? Path(".").native() : base);  // a relative --into
}

PathString MaterialsBeside(const PathString& textures) {
    return WithSeparator(BaseOf(textures) + Path("materials").native());
}

bool WriteWallMaterials(const WallMaterials& walls, const PathString& pakFolder,
                        const PathString& textures, bool expectWalls) {
    bool ok = walls.ok;
    const PathString intoFolder = MaterialsBeside(textures);
    const PathString into = intoFolder.substr(0, intoFolder.size() - 1);
    const std::map<std::string, PathString> loose = LooseMaterialFiles(intoFolder);
    RemoveLeftovers({intoFolder});

    // A copy of ours that this run does not write would hide the game's own
    // file, now newer or the game's again: it goes, with why.
    std::vector<std::string> changed;  // copies of ours changed since: never replaced or removed
    std::map<std::string, const MaterialCopy*> read;  // the files read cleanly, by name
    for (const MaterialCopy& copy : walls.copies) read[copy.file] = &copy;
    for (const auto& [file, name] : loose) {
        const auto copy = read.find(file);
        const bool held = copy != read.end();
        if (held && !copy->second->content.empty() && !copy->second->theirs) continue;
        std::string whole;
        if (!ReadFileStart(intoFolder + name, filesystem::MaxMaterialFile, whole).ok() ||
            !WrittenByUs(whole))
            continue;
        if (StateOf(whole) == CopyState::Changed) {  // the change may be the player's
            LeftChanged(changed, PathBytes(intoFolder + name));
            continue;
        }
        const auto failed = walls.failed.find(file);
        const std::string why = failed != walls.failed.end()
                                    ? failed->second + " now, so the game reads it from there"
                                : held ? "nothing in it for tapizor-prepare to change now"
                                       : "no pak of the game's folders that can be read holds "
                                         "materials/" +
                                             file + " now";
        if (const Status deleted = DeleteFile(intoFolder + name); deleted.ok()) {
            Print("removed %s: %s\n", PathBytes(intoFolder + name).c_str(), why.c_str());
        } else {
            Print("%s: cannot be removed (%s): %s; it hides the game's own file%s\n",
                  PathBytes(intoFolder + name).c_str(), why.c_str(), deleted.message().c_str(),
                  RightsAdvice(deleted, intoFolder, "type t and Enter").c_str());
            ok = false;
        }
    }
    if (!walls.any) {
        Print(
            "no material files in the game's folders (its paks in %s hold them): without them "
            "the walls show the game's own textures at most quality settings\n",
            PathBytes(pakFolder).c_str());
        return false;
    }
    int written = 0, current = 0, materials = 0;
    std::vector<std::string> others;         // loose files not ours, left alone
    std::map<std::string, int> fromSources;  // the copies' sources, by pak (or loose file)
    bool folderChecked = false;
    for (const MaterialCopy& copy : walls.copies) {
        if (copy.content.empty()) continue;  // nothing to change (a copy of ours went above)
        const auto there = loose.find(copy.file);
        if (copy.theirs) {  // a loose file of the player's (or a mod's) here
            if (there != loose.end()) others.push_back(PathBytes(intoFolder + there->second));
            continue;
        }
        std::optional<std::string> existing;
        if (std::string bytes;
            there != loose.end() &&
            ReadFileStart(intoFolder + there->second, filesystem::MaxMaterialFile, bytes).ok())
            existing = std::move(bytes);
        const bool ours = existing && WrittenByUs(*existing);
        if (there != loose.end() && !ours) {  // made meanwhile: not ours to replace
            others.push_back(PathBytes(intoFolder + there->second));
            continue;
        }
        if (ours && StateOf(*existing) == CopyState::Changed) {
            LeftChanged(changed, PathBytes(intoFolder + there->second));
            continue;
        }
        ++fromSources[copy.pak ? copy.pak->shown : copy.shown];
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
                Print("cannot make the folder %s: %s; no material file written%s\n",
                      PathBytes(into).c_str(), made.message().c_str(),
                      RightsAdvice(made, intoFolder, "type t and Enter").c_str());
                return false;
            }
            folderChecked = true;
        }
        const PathString target = there != loose.end() ? intoFolder + there->second
                                                       : intoFolder + Path(copy.file).native();
        if (const Status done = WriteWhole(intoFolder, target, copy.content, ours); !done.ok()) {
            Print("%s: cannot be written: %s%s\n", PathBytes(target).c_str(),
                  done.message().c_str(),
                  RightsAdvice(done, intoFolder, "type t and Enter").c_str());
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
    const int left = static_cast<int>(others.size() + changed.size());
    if (materials == 0 && left == 0) {
        // Walls refused are named already, with why.
        const bool named = std::any_of(walls.leftLines.begin(), walls.leftLines.end(),
                                       [](const auto& file) { return !file.second.empty(); });
        if (!expectWalls || named) return ok;
        Print(
            "no material in the game's folders draws a wall of the seven folders: are the game's "
            "paks in %s?\n",
            PathBytes(pakFolder).c_str());
        return false;
    }
    Print(
        "%d material files in %s: %d written, %d already up to date, %d left alone; %d "
        "materials of the seven folders drawn flat from their textures\n",
        written + current + left, PathBytes(intoFolder).c_str(), written, current, left, materials);
    if (!fromSources.empty()) {
        std::string from;
        for (const auto& [source, count] : fromSources)
            from += (from.empty() ? "" : ", ") + source + " (" + std::to_string(count) + ")";
        Print("their text as the game reads it, from: %s\n", from.c_str());
    }
    return ok;
}

}  // namespace tapizor::prepare
