// Converting pictures (tapizor-prepare PICTURE_OR_FOLDER...): each file
// given, and each file of each folder given, made ready for a wall by the
// picture library, several at a time, and written into the picture folder
// under a name of its own, never over a file that is there.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "budget.h"
#include "collect_files.h"
#include "common.h"
#include "file_ops.h"
#include "folders.h"
#include "game.h"
#include "picture.h"
#include "platform.h"
#include "prepare.h"
#include "record.h"
#include "run_note.h"
#include "workers.h"

namespace tapizor::prepare {
namespace {

// A file of the player's, read through the file layer.
class FileSource : public picture::Source {
public:
    explicit FileSource(InputFile& file) : file_(file) {}
    std::uint64_t Size() const override { return file_.Size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        return file_.ReadAt(offset, buffer, n);
    }

private:
    InputFile& file_;
};

// A file to convert, and whether it was found in a folder (where a file
// that is no picture is passed over) rather than named.
struct Input {
    PathString path;
    bool inFolder;
};

// A picture tapizor-prepare made that lies in the picture folder or, put
// on a wall by the window's swap, in the textures folder: by its photo.
struct Made {
    PathString path;
    Record record;
    std::string id;  // the ID field, which `record` reads
    bool onWall = false;
    int width = 0, height = 0;
};
// The pictures made before, by their photo's CRC-32 and size; and the
// window's note of the player's pictures (their CRC-32 -> their home), which
// tells a picture moved onto a wall from a copy left there of one changed
// since.
struct MadeIndex {
    std::multimap<std::pair<std::uint32_t, std::uint64_t>, Made> made;
    bool noted = false;
    std::multimap<std::uint32_t, PathString> homes;
};

// Every picture with a record under `folders` (`onWall`: textures folders).
void IndexMade(const std::vector<PathString>& folders, bool onWall, MadeIndex& index) {
    const PathList found = CollectedFiles(folders, FileMask, true);
    for (const PathString& path : found) {
        std::string head;
        if (!ReadFileStart(path, 18 + 255, head).ok() || head.size() < 18) continue;
        Made made{path, {}, std::string(picture::TgaId(head)), onWall, 0, 0};
        const std::optional<Record> record = ParseRecord(made.id);
        if (!record) continue;
        made.width = static_cast<std::uint8_t>(head[12]) | static_cast<std::uint8_t>(head[13]) << 8;
        made.height = static_cast<std::uint8_t>(head[14]) | static_cast<std::uint8_t>(head[15])
                                                                << 8;
        const auto key = std::make_pair(record->crc, record->size);
        auto at = index.made.emplace(key, std::move(made));
        at->second.record = *ParseRecord(at->second.id);  // reads the copy the index keeps
    }
}

// The check of the picture `path` whose ID field is `idSize` bytes: its
// CRC-32 as PictureRecord took it; nothing if it cannot be read.
std::optional<std::uint32_t> CheckOf(const PathString& path, std::size_t idSize) {
    std::unique_ptr<InputFile> file;
    if (!InputFile::Open(path, file).ok() || file->Size() < 18 + idSize) return std::nullopt;
    char header[18];
    if (file->ReadAt(0, header, sizeof header) != sizeof header) return std::nullopt;
    return Crc32Of(*file, 18 + idSize, CheckOfHeader(std::string_view(header, sizeof header)));
}

// The files to convert: files as given, folders' files at any depth (in
// name order, so that the progress reads well).
std::vector<Input> Inputs(const Options& options, std::vector<std::string>& missing) {
    std::vector<Input> files;
    for (const PathString& input : options.inputs) {
        const EntryKind kind = TargetKindOf(input);
        if (kind == EntryKind::Folder) {
            std::vector<UnreadFolder> unread;
            const PathList listed = CollectedFiles({WithSeparator(input)}, "*", true, &unread);
            for (const UnreadFolder& folder : unread)
                missing.push_back(PathBytes(folder.folder) +
                                  ": cannot be read: " + folder.why.message());
            std::vector<PathString> found(listed.begin(), listed.end());
            std::sort(found.begin(), found.end());
            for (PathString& file : found) files.push_back({std::move(file), true});
        } else if (kind == EntryKind::File) {
            files.push_back({input, false});
        } else if (kind != EntryKind::Missing) {
            missing.push_back(PathBytes(input) + ": not a regular file");
        } else {
            missing.push_back(PathBytes(input) + ": no such file or folder");
        }
    }
    return files;
}

// Writes `tga` into `folder` under `stem`.tga, or stem-2.tga and so on if
// that is taken: no file is replaced but `own`, the photo's own earlier
// picture, in one step. `taken` gets the path written.
Status Place(const std::string& tga, const PathString& folder, const PathString& stem,
             const PathString* own, PathString& taken) {
    std::unique_ptr<NewFile> out;
    Status status = NewFile::Holding(folder, PrepareTemporaryPrefix, tga, out);
    if (status.ok() && own) {
        status = out->Keep(*own, true);
        taken = *own;
    } else if (status.ok()) {
        status = out->KeepAtFreeName({folder + stem, Path(".tga").native()}, taken);
    }
    return status;
}

// A picture of this photo's among `stem`.tga, stem-2.tga, ... up to the
// first free name: one whose record is the photo's (made by an earlier run,
// perhaps at another --size), or one holding exactly these pixels (made
// before pictures kept a record, or from another file of the same photo: a
// copy would only weigh twice in the draw). `same`: these very pixels.
struct Earlier {
    PathString path;
    bool same = false;
    int width = 0, height = 0;
};
std::optional<Earlier> EarlierPicture(const PathString& folder, const PathString& stem,
                                      const std::string& tga, const std::string& record) {
    const FreeName name{folder + stem, Path(".tga").native()};
    const std::size_t pixels = 18 + record.size();  // where the new one's header ends
    std::string chunk;
    for (int n = 1; n <= 10000; ++n) {
        const PathString candidate = name.Candidate(n);
        if (!PathExists(candidate)) return std::nullopt;
        std::unique_ptr<InputFile> file;
        if (!InputFile::Open(candidate, file).ok()) continue;
        std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), 18 + 255)),
                         '\0');
        if (file->ReadAt(0, head.data(), head.size()) != static_cast<std::int64_t>(head.size()) ||
            head.size() < 18)
            continue;
        const std::string_view id = picture::TgaId(head);
        const bool ours = id == record;
        // The rest compared: the header but its ID's length, then the pixels.
        const std::uint64_t from = 18 + id.size();
        bool same =
            file->Size() - std::min<std::uint64_t>(file->Size(), from) == tga.size() - pixels &&
            head.compare(1, 17, tga, 1, 17) == 0;
        for (std::size_t at = 0; same && at < tga.size() - pixels; at += chunk.size()) {
            chunk.resize(std::min<std::size_t>(tga.size() - pixels - at, 1u << 20));
            same = file->ReadAt(from + at, chunk.data(), chunk.size()) ==
                       static_cast<std::int64_t>(chunk.size()) &&
                   tga.compare(pixels + at, chunk.size(), chunk) == 0;
        }
        if (ours || same) {
            const auto side = [&](int at) {
                return static_cast<std::uint8_t>(head[at]) | static_cast<std::uint8_t>(head[at + 1])
                                                                 << 8;
            };
            return Earlier{candidate, same, side(12), side(14)};
        }
    }
    return std::nullopt;
}

// The memory all pictures being converted may take at once: a quarter of
// the machine's, at most 1 GiB (1 GiB where it cannot be told).
std::uint64_t ConversionBudget() {
    constexpr std::uint64_t Most = 1u << 30;
    const std::uint64_t physical = PhysicalMemory();
    return physical == 0 ? Most : std::min(Most, physical / 4);
}

// One picture made ready for a wall, as a TGA: or why not, or passed over.
struct Prepared {
    std::string tga, reason;
    std::string record;  // the photo's record (record.h), in the TGA's ID field
    int width = 0, height = 0;
    bool skipped = false;
    bool denied = false;  // its folder refused it for want of rights
    // Told by the photo's record alone, before any decode: its picture
    // that is there already; or the one it takes the place of (made at
    // another size, unchanged since); or one changed since, which it goes
    // beside.
    const Made* already = nullptr;
    const Made* own = nullptr;
    const Made* changed = nullptr;
};

// What the pictures made of the photo of CRC-32 `crc` and `size` decide:
// see Prepared. True if one is there already, so nothing is to be made.
bool Decided(const MadeIndex& index, std::uint32_t crc, std::uint64_t size, int side,
             Prepared& out) {
    const auto [from, to] = index.made.equal_range({crc, size});
    const Made *home = nullptr, *otherWall = nullptr;
    std::vector<const Made*> walls;
    for (auto it = from; it != to; ++it) {
        const Made& made = it->second;
        if (made.record.side == 0) continue;  // no check: told by its pixels, after the decode
        if (CheckOf(made.path, made.id.size()) != made.record.check)
            out.changed = &made;  // wherever it lies: the change may be the player's
        else if (made.record.side == side)
            (made.onWall ? walls.push_back(&made) : void(home = &made));
        else if (!made.onWall)
            out.own = &made;
        else
            otherWall = &made;
    }
    // On a wall, a picture the window's note knows (it comes home with the
    // next run or --undo), not a copy a ticked run left there of one changed
    // since. Without a note, any.
    const auto known = [&](const Made* wall) {
        if (!index.noted) return true;
        const std::optional<std::uint32_t> whole = Crc32OfFile(wall->path);
        const auto [first, last] = whole ? index.homes.equal_range(*whole)
                                         : std::make_pair(index.homes.end(), index.homes.end());
        return std::any_of(first, last, [&](const auto& noted) {
            return !out.changed || noted.second != out.changed->path;
        });
    };
    const Made* wall = nullptr;
    if (!home)
        for (const Made* candidate : walls)
            if (known(candidate)) {
                wall = candidate;
                break;
            }
    // One as written at this size anywhere; else one at home at another
    // size is replaced; one on a wall at another size (its home holds a
    // game texture until the window puts it back) is there all the same.
    out.already = home ? home : wall ? wall : !out.own && !out.changed ? otherWall : nullptr;
    return out.already != nullptr;
}

Prepared PrepareOne(const Input& input, int size, MemoryBudget& budget, const MadeIndex& index) {
    Prepared out;
    std::unique_ptr<InputFile> file;
    if (const Status opened = InputFile::Open(input.path, file); !opened.ok()) {
        out.reason = "cannot be read: " + opened.message();
        return out;
    }
    FileSource source(*file);
    if (input.inFolder && picture::Identify(source) == picture::Kind::Unknown) {
        // Found in a folder beside the photos (a video, Thumbs.db, a
        // sidecar): passed over, by what it holds, without reading it.
        out.skipped = true;
        return out;
    }
    // The photo's CRC-32 first: converted again, a photo whose picture is
    // there costs a read, not a decode.
    const std::optional<std::uint32_t> crc = Crc32Of(*file);
    if (!crc) {
        out.reason = "cannot be read whole";
        return out;
    }
    if (Decided(index, *crc, file->Size(), size, out)) return out;
    picture::Image scaled;
    {
        // What the decode is expected to take, held from the moment the
        // size is known until it is done.
        BudgetHold hold(budget);
        if (!picture::DecodeForWall(source, size, scaled, out.reason,
                                    [&](std::uint64_t cost) { hold.Take(cost); }))
            return out;
    }
    out.width = scaled.width;
    out.height = scaled.height;
    out.record =
        PhotoRecord(*crc, file->Size(), PathBytes(Path(input.path).filename().native()), size);
    out.tga = picture::EncodeTga(scaled, out.record);
    PictureRecord(out.tga);
    out.record = std::string(picture::TgaId(out.tga));
    return out;
}

// What a picture's failure to get memory, or any other exception, says.
constexpr const char* NoMemory =
    "not enough memory to read it: close other programs and convert it again, alone "
    "(--jobs 1)";

// One picture within its own failure boundary: what goes wrong with it is
// its line, and the run goes on.
Prepared PrepareInBoundary(const Input& input, int size, MemoryBudget& budget,
                           const MadeIndex& index) {
    try {
        return PrepareOne(input, size, budget, index);
    } catch (const std::bad_alloc&) {
        Prepared failed;
        failed.reason = NoMemory;
        return failed;
    } catch (const std::exception& e) {
        Prepared failed;
        failed.reason = std::string("cannot be converted: ") + e.what();
        return failed;
    } catch (...) {
        Prepared failed;
        failed.reason = "cannot be converted";
        return failed;
    }
}

// Writes the picture made of `input` into `folder` (shown as `to.shown`),
// unless the same picture is there already (`already` counts it). True when
// written; false with `done.reason` when it could not be, or with no reason
// when it was there.
bool Written(Prepared& done, const Input& input, const PathString& folder, const Destination& to,
             const std::string& where, const std::string& shown, int& already) {
    // Converted again (the folder given once more with a few new photos):
    // the picture is there, and a copy would only weigh twice in the draw;
    // at another --size, the new one takes its place.
    const PathString stem = Path(input.path).stem().native();
    // Where it lies is shown from the picture folder's name, or whole when
    // it is on a wall.
    const auto named = [&](const PathString& path) {
        return path.starts_with(folder) ? to.shown + PathBytes(path.substr(folder.size()))
                                        : PathBytes(path);
    };
    if (done.already) {
        ++already;
        Print("%s%s: already there as %s%s\n", where.c_str(), shown.c_str(),
              named(done.already->path).c_str(),
              done.already->onWall
                  ? ", on a wall of the game (tapizor-prepare --undo brings it back)"
                  : "");
        return false;
    }
    std::optional<Earlier> earlier;
    if (done.own)
        earlier = Earlier{done.own->path, false, done.own->width, done.own->height};
    else if (!done.changed)
        earlier = EarlierPicture(folder, stem, done.tga, done.record);
    if (earlier && earlier->same) {
        ++already;
        Print("%s%s: already there as %s%s\n", where.c_str(), shown.c_str(), to.shown.c_str(),
              PathBytes(earlier->path.substr(folder.size())).c_str());
        return false;
    }
    PathString taken;
    const Status placed = Place(done.tga, folder, stem, earlier ? &earlier->path : nullptr, taken);
    if (placed.ok()) {
        const std::string replaced =
            earlier ? ", in place of its " + std::to_string(earlier->width) + "x" +
                          std::to_string(earlier->height) + " picture"
            : done.changed ? ", beside " + named(done.changed->path) +
                                 ", which was changed since tapizor-prepare wrote it and stays "
                                 "as it is"
                           : std::string();
        Print("%s%s -> %s%s %dx%d%s\n", where.c_str(), shown.c_str(), to.shown.c_str(),
              PathBytes(taken.substr(folder.size())).c_str(), done.width, done.height,
              replaced.c_str());
        return true;
    }
    done.reason = "cannot write into " + to.shown + ": " + placed.message();
    done.denied = placed.Is(Status::Code::Denied);
    return false;
}

}  // namespace

// What to do once started again as administrator, on Windows: the photos
// are typed, since Windows takes no files dropped from Explorer on a
// program that runs as administrator.
constexpr const char* TypeThePhotos = "type the folder of your photos and Enter";

int Convert(const Options& options) {
    if (!BesideTheGame(options, FindPak(InstalledGameFolders()))) return 1;
    std::vector<std::string> missing;
    const std::vector<Input> files = Inputs(options, missing);
    for (const std::string& line : missing) Print("%s\n", line.c_str());
    Status why;
    const std::optional<Destination> to = FindDestination(options, true, &why);
    const Path base = ProgramFolder();
    if (!to) {
        const PathString wanted = base.empty() ? PathString() : (base / PictureFolderName).native();
        const EntryKind kind = wanted.empty() ? EntryKind::Missing : KindOf(wanted);
        if (kind != EntryKind::Missing && kind != EntryKind::Folder)
            Print(
                "cannot make the picture folder %s: %s is in the way (a file, or a link that "
                "leads to no folder): rename or move it, or use --into FOLDER\n",
                PathBytes(wanted).c_str(), PathBytes(wanted).c_str());
        else if (why.Is(Status::Code::Denied))
            Print("cannot make the picture folder %s: %s; %s\n", PathBytes(wanted).c_str(),
                  why.message().c_str(), WriteAccessAdvice(TypeThePhotos).c_str());
        else
            Print(
                "cannot find or make the picture folder beside this program%s: use --into "
                "FOLDER\n",
                why.ok() ? "" : (" (" + why.message() + ")").c_str());
        return 1;
    }
    const PathString& folder = to->folders.front();
    RemoveLeftovers(to->folders);
    int converted = 0, already = 0, failed = static_cast<int>(missing.size()), skipped = 0;
    bool denied = false;
    // A worker a hardware thread (or --jobs), each picture decoded and
    // shrunk on a thread of its own within the memory budget; written and
    // told in their order, here, so the output is the same with any count.
    // Each picture made waits, whole, for its turn to be written: no more
    // workers than half the budget holds of the largest (--size 4096: 10).
    const std::uint64_t most = ConversionBudget();
    const std::uint64_t largest = std::uint64_t(options.size) * std::uint64_t(options.size) * 3;
    const std::size_t jobs = std::min<std::size_t>(
        options.jobs > 0 ? std::size_t(options.jobs)
                         : std::max<std::size_t>(1, std::thread::hardware_concurrency()),
        std::max<std::uint64_t>(1, most / 2 / largest));
    MemoryBudget budget(most);
    // The pictures made before, wherever they lie: the picture folders,
    // and the walls where the window's swap put them.
    MadeIndex made;
    IndexMade(to->folders, false, made);
    if (!options.into) {
        IndexMade(FoldersIn(base, TextureFolderName), true, made);
        const std::optional<RunNote> note = ReadNote(folder);
        made.noted = note.has_value();
        if (note)
            for (const NotedFile& picture : note->pictures)
                made.homes.emplace(picture.crc, FullPath(base.native(), picture.name));
    }
    const auto make = [&](std::size_t i) {
        return PrepareInBoundary(files[i], options.size, budget, made);
    };
    const auto take = [&](std::size_t i, Prepared&& done) {
        const std::string where = std::string("[")
                                      .append(std::to_string(i + 1))
                                      .append("/")
                                      .append(std::to_string(files.size()))
                                      .append("] ");
        const std::string shown = PathBytes(files[i].path);
        if (done.skipped) {
            ++skipped;
            Print("%s%s: skipped, not a picture\n", where.c_str(), shown.c_str());
            return;
        }
        if (done.reason.empty()) {
            try {
                if (Written(done, files[i], folder, *to, where, shown, already)) {
                    ++converted;
                    return;
                }
            } catch (const std::bad_alloc&) {
                done.reason = NoMemory;
            }
            if (done.reason.empty()) return;  // already there
        }
        ++failed;
        denied = denied || done.denied;
        Print("%s%s: %s\n", where.c_str(), shown.c_str(), done.reason.c_str());
    };
    InOrder<Prepared>(files.size(), jobs, make, take);
    if (denied)
        Print("%s may not be written: %s\n", PathBytes(folder).c_str(),
              WriteAccessAdvice(TypeThePhotos).c_str());
    if (converted + already + failed == static_cast<int>(missing.size())) {
        // Nothing in what was given is a picture.
        std::string given;
        for (const PathString& input : options.inputs)
            given += (given.empty() ? "" : ", ") + PathBytes(input);
        Print(
            "no picture found in %s: tapizor-prepare reads JPEG, PNG, GIF, TIFF, BMP, TGA, HEIC, "
            "WebP and AVIF\n",
            given.c_str());
        Print(
            "converted 0, already there 0, failed %d, skipped %d that are not pictures, into %s\n",
            failed, skipped, PathBytes(folder).c_str());
        return 1;
    }
    Print("converted %d, already there %d, failed %d, skipped %d that are not pictures, into %s\n",
          converted, already, failed, skipped, PathBytes(folder).c_str());
    return failed == 0 ? 0 : 1;
}

}  // namespace tapizor::prepare
