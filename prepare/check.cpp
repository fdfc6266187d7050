// --check and --fix: every TGA in the picture folder, told (and with
// --fix rewritten) when the game cannot load it or shows it mirrored, and
// told when the game will resize it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect_files.h"
#include "common.h"
#include "file_ops.h"
#include "folders.h"
#include "game.h"
#include "picture.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {
namespace {

// A TGA in the picture folder, whole: no picture the game takes is near
// this size, so a larger file (a video named .tga) is not read at all.
constexpr std::uint64_t MaxTgaFile = 256u << 20;

// Puts the TGA written to `out` in the place of `file`. A file that is a
// TGA is replaced in one step (same pixels, so nothing is lost). Any other
// (a photo named .tga) is first taken out of the way under `file`.orig
// (then .orig-2 and so on: never replacing anything), a name no run
// collects; `kept` then says where.
Status PutInPlace(NewFile& out, const PathString& file, bool keepOriginal, PathString& kept) {
    if (!keepOriginal) return out.Keep(file, true);
    const Status aside = RenameToFreeName(file, {file + Path(".orig").native(), {}}, kept);
    if (!aside.ok()) return aside;
    const Status placed = out.Keep(file, false);
    if (placed.ok()) return placed;
    // Back as it was; where even that fails, the picture it held stays
    // under its new name, and the reason says so.
    if (const Status back = RenameFile(kept, file); !back.ok())
        return Status(placed.code(), placed.message() + "; what it held is now " + PathBytes(kept) +
                                         " (it cannot be named back: " + back.message() + ")");
    kept.clear();
    return placed;
}

// What a player can do with a TGA the game cannot load and --fix cannot
// mend, as its line ends.
constexpr std::string_view Advice =
    "; it cannot be mended from what it holds: delete it, or convert its original again with "
    "tapizor-prepare";

// What rewriting a TGA came to: its size, or why it was not rewritten;
// where the file went if it held another kind of picture.
struct Rewritten {
    int width = 0, height = 0;
    std::string reason;
    bool unreadable = false;  // its pixels cannot be read back: nothing to mend it from
    picture::Kind kind = picture::Kind::Unknown;
    PathString kept;
    bool denied = false;  // its folder refused it for want of rights
};

// Rewrites `file` (its bytes read already) as the one TGA form the game
// reads, the same pixels, in one step.
Rewritten Rewrite(const PathString& file, const std::string& bytes) {
    Rewritten done;
    picture::Image image;
    // As the copy of the window program: a link is never followed out of
    // the folder, and a file the user may not write stays as it is.
    if (KindOf(file) == EntryKind::Link) {
        done.reason = "it is a link, left as it is";
        return done;
    }
    if (!MayWrite(file)) {
        done.reason = "it is read-only or not yours to write, left as it is";
        return done;
    }
    if (!picture::Decode(bytes, image, done.reason, true)) {  // a 32-bit TGA stays 32-bit
        done.unreadable = true;
        return done;
    }
    const PathString folder = FolderOf(file);
    // A picture of another kind named .tga (a photo) is kept; a TGA's pixels
    // are all in the new one.
    picture::MemorySource content(bytes);
    done.kind = picture::Identify(content);
    const bool keep = done.kind != picture::Kind::Tga && done.kind != picture::Kind::Unknown;
    const std::string tga = picture::EncodeTga(image, picture::TgaId(bytes));  // its record kept
    std::unique_ptr<NewFile> out;
    Status status = NewFile::Holding(folder, PrepareTemporaryPrefix, tga, out);
    if (status.ok()) status = PutInPlace(*out, file, keep, done.kept);
    if (status.ok()) {
        done.width = image.width;
        done.height = image.height;
        return done;
    }
    done.reason = "cannot write beside it: " + status.message();
    done.denied = status.Is(Status::Code::Denied);
    return done;
}

}  // namespace

// Every TGA where the window program takes pictures.
int CheckOrFix(const Options& options) {
    const bool fix = options.mode == Options::Fix;
    if (options.into && TargetKindOf(*options.into) != EntryKind::Folder) {
        Print("%s: no such folder\n", PathBytes(*options.into).c_str());
        return 1;
    }
    if (fix && !BesideTheGame(options, FindPak(InstalledGameFolders()))) return 1;
    const std::optional<Destination> to = FindDestination(options, false);
    if (!to) {
        Print("no picture folder beside this program: use --into FOLDER\n");
        return 1;
    }
    if (fix) RemoveLeftovers(to->folders);
    std::vector<UnreadFolder> unread;
    const PathList found = CollectedFiles(to->folders, "*.tga", true, &unread);
    const std::vector<PathString> files(found.begin(), found.end());
    int unloadable = 0, resized = 0, mirrored = 0, fixed = 0, failed = 0;
    bool denied = false;
    int beyond = 0;  // cannot be loaded, nor mended from what they hold
    for (const UnreadFolder& folder : unread) {
        ++failed;
        Print("%s: cannot be read: %s\n", PathBytes(folder.folder).c_str(),
              folder.why.message().c_str());
    }
    for (const PathString& file : files) {
        const std::string shown = PathBytes(file);
        std::string bytes;
        if (const Status read = ReadWholeFile(file, MaxTgaFile, bytes); !read.ok()) {
            ++failed;
            Print("%s: cannot be read: %s\n", shown.c_str(), read.message().c_str());
            continue;
        }
        picture::TgaReport report = picture::CheckTga(bytes);
        if (report.loads && report.resized) {
            ++resized;
            Print(
                "%s: the game will resize it: %dx%d, sides not powers of two (convert it "
                "with tapizor-prepare for sides it keeps, then remove this one)\n",
                shown.c_str(), report.width, report.height);
        }
        if (report.loads && !report.mirrored) continue;
        if (report.loads) {
            ++mirrored;
            report.reason = "stored right to left, which the game shows mirrored";
            if (!fix) {
                Print("%s: the game shows it mirrored: its rows are stored right to left\n",
                      shown.c_str());
                continue;
            }
        } else {
            ++unloadable;
            if (!fix) {
                // Told now, so that the player knows before a run puts it on
                // a wall: --fix can mend only what can be read back.
                picture::Image image;
                std::string why;
                const bool mendable = picture::Decode(bytes, image, why);
                beyond += !mendable;
                Print("%s: the game cannot load it: %s%s\n", shown.c_str(), report.reason.c_str(),
                      mendable ? "" : std::string(Advice).c_str());
                continue;
            }
        }
        const Rewritten done = Rewrite(file, bytes);
        if (done.reason.empty()) {
            ++fixed;
            Print("%s: rewritten as true colour, %dx%d (was %s)", shown.c_str(), done.width,
                  done.height, report.reason.c_str());
            if (!done.kept.empty())
                Print("; the %s file it held is kept as %s", picture::KindName(done.kind),
                      PathBytes(done.kept).c_str());
            Print("\n");
            continue;
        }
        const std::string& reason = done.reason;
        ++failed;
        denied = denied || done.denied;
        if (done.unreadable && !report.loads) {
            ++beyond;  // one reason, said once, and what to do
            Print("%s: the game cannot load it: %s%s\n", shown.c_str(), report.reason.c_str(),
                  std::string(Advice).c_str());
            continue;
        }
        Print("%s: the game %s (%s) and it cannot be rewritten: %s\n", shown.c_str(),
              report.loads ? "shows it mirrored" : "cannot load it", report.reason.c_str(),
              reason.c_str());
    }
    const std::string remain =
        beyond == 0 ? std::string()
                    : "; " + std::to_string(beyond) +
                          (beyond == 1 ? " can be neither loaded nor mended: delete it, or "
                                         "convert its original again"
                                       : " can be neither loaded nor mended: delete them, or "
                                         "convert their originals again");
    const std::string where = to->folders.size() == 1 ? PathBytes(to->folders.front()) : to->shown;
    if (denied)
        Print("%s may not be written: %s\n", where.c_str(),
              WriteAccessAdvice("type f and Enter").c_str());
    if (fix) {
        Print("checked %zu TGA files in %s: %d rewritten, %d failed, %d will be resized%s\n",
              files.size(), where.c_str(), fixed, failed, resized, remain.c_str());
        return failed == 0 ? 0 : 1;
    }
    Print(
        "checked %zu TGA files in %s: %d cannot be loaded, %d will be resized, %d shown "
        "mirrored%s\n",
        files.size(), where.c_str(), unloadable + failed, resized, mirrored, remain.c_str());
    return unloadable + failed + mirrored == 0 ? 0 : 1;
}

}  // namespace tapizor::prepare
