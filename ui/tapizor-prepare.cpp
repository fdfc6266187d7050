// tapizor-prepare: turns the player's pictures into TGA files the game
// loads, in the picture folder the window program uses, and checks or fixes
// the TGA files already there. The pictures themselves are the picture
// library's work; this is the command around it.
//
//   tapizor-prepare [--size N] [--into FOLDER] PICTURE_OR_FOLDER...
//   tapizor-prepare --check [--into FOLDER]
//   tapizor-prepare --fix [--into FOLDER]
//   tapizor-prepare --textures [--into FOLDER] [PAK_FILE]
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect_files.h"
#include "file_ops.h"
#include "folders.h"
#include "picture.h"
#include "textures.h"

using namespace tapizor;

namespace {

constexpr const char* Usage =
    "usage: tapizor-prepare [--size N] [--into FOLDER] PICTURE_OR_FOLDER...\n"
    "       tapizor-prepare --check [--into FOLDER]\n"
    "       tapizor-prepare --fix [--into FOLDER]\n"
    "       tapizor-prepare --textures [--into FOLDER] [PAK_FILE]\n"
    "\n"
    "Converts pictures (JPEG, PNG, HEIC, WebP, AVIF, GIF, TIFF, BMP, TGA;\n"
    "folders are searched at any depth, and what is no picture there is\n"
    "skipped) into true-colour TGA files DOOM 3 loads, in the picture folder\n"
    "beside this program, or in FOLDER. Each is turned as the camera saw it,\n"
    "in the colours its colour profile gives, cropped to 1:1, 2:1 or 1:2 and\n"
    "scaled down to sides that are powers of two, the longer at most N\n"
    "(default 512). Your files are never changed.\n"
    "\n"
    "  --check  lists the TGA files there that the game cannot load or shows\n"
    "           mirrored, and those it will resize (sides not powers of two)\n"
    "  --fix    rewrites those it cannot load or shows mirrored as true-colour\n"
    "           TGA files, the same pixels\n"
    "  --textures  takes the game's wall and floor textures (the folders\n"
    "           base_floor, base_wall, caves, enpro, hell, mcity and outside\n"
    "           under textures/, without _s.tga and _local.tga) out of\n"
    "           pak004.pk4 into the textures folder beside this program, or\n"
    "           FOLDER; without PAK_FILE it looks for pak004.pk4 beside this\n"
    "           program and where the game is usually installed. Existing\n"
    "           files are left as they are. A PAK_FILE ending in .pk4 alone\n"
    "           does the same.\n"
    "\n"
    "Exit status: 0 all done (with --check: every TGA loads; with --textures:\n"
    "every texture is there), 1 a file failed or cannot be loaded, or no\n"
    "archive was found, 2 wrong use.\n";

struct Options {
    enum Mode { Convert, Check, Fix, Textures } mode = Convert;
    int size = 512;
    bool sizeGiven = false;  // only converting takes it
    std::optional<PathString> into;
    std::vector<PathString> inputs;
};

// printf to standard output, through the file layer (a Windows console gets
// UTF-16, so names in any script read right).
[[gnu::format(gnu_printf, 1, 2)]] void Print(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    WriteStandardOutput(text);
}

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

// A path as the user reads it.
std::string Show(const PathString& path) { return PathBytes(path); }

PathString WithSeparator(PathString folder) {
    if (folder.empty() || folder.back() != Path::preferred_separator)
        folder += Path::preferred_separator;
    return folder;
}

// A TGA in the picture folder, whole: no picture the game takes is near
// this size, so a larger file (a video named .tga) is not read at all.
constexpr std::uint64_t MaxTgaFile = 256u << 20;

bool ReadWhole(const PathString& path, std::string& bytes) {
    const std::unique_ptr<InputFile> file = InputFile::Open(path);
    if (!file || file->Size() > MaxTgaFile) return false;
    bytes.assign(static_cast<std::size_t>(file->Size()), '\0');
    return file->ReadAt(0, bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

// False on wrong use; `error` then says what.
bool Parse(const std::vector<PathString>& args, Options& options, std::string& error) {
    const auto is = [](const PathString& arg, const char* word) { return PathBytes(arg) == word; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const PathString& arg = args[i];
        if (is(arg, "--check") || is(arg, "--fix")) {
            options.mode = is(arg, "--check") ? Options::Check : Options::Fix;
        } else if (is(arg, "--textures")) {
            options.mode = Options::Textures;
        } else if (is(arg, "--size") || is(arg, "--into")) {
            if (i + 1 == args.size()) {
                error = PathBytes(arg) + " needs a value";
                return false;
            }
            const PathString& value = args[++i];
            if (is(arg, "--into")) {
                options.into = value;
                continue;
            }
            const std::string text = PathBytes(value);
            const bool digits =
                !text.empty() && text.size() <= 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            options.size = digits ? std::stoi(text) : 0;
            options.sizeGiven = true;
            if (!picture::IsPowerOfTwo(options.size) || options.size > 4096) {
                error = "--size takes a power of two from 1 to 4096, such as 256, 512 or 1024";
                return false;
            }
        } else if (PathBytes(arg).starts_with("--")) {
            error = "unknown option " + PathBytes(arg);
            return false;
        } else {
            options.inputs.push_back(arg);
        }
    }
    // The game's archive given alone (dropped on the program): its textures.
    const auto isPak = [](const PathString& input) {
        const std::string name = PathBytes(input);
        return name.size() > 4 && (name.ends_with(".pk4") || name.ends_with(".PK4") ||
                                   name.ends_with(".Pk4") || name.ends_with(".pK4"));
    };
    if (options.mode == Options::Convert && options.inputs.size() == 1 && isPak(options.inputs[0]))
        options.mode = Options::Textures;
    if (options.mode != Options::Convert && options.sizeGiven) {
        error = "--size is for converting pictures: --check, --fix and --textures take none";
        return false;
    }
    if (options.mode == Options::Textures) {
        if (options.inputs.size() > 1) {
            error = "--textures takes one archive (pak004.pk4) at most";
            return false;
        }
        return true;
    }
    if (options.mode == Options::Convert && options.inputs.empty()) {
        error = "no pictures given";
        return false;
    }
    if (options.mode != Options::Convert && !options.inputs.empty()) {
        error = "--check and --fix take no pictures: they look in the picture folder";
        return false;
    }
    return true;
}

// The folders to write to (convert) or to look in (check, fix), and how to
// name the first in the progress lines.
struct Destination {
    std::vector<PathString> folders;
    std::string shown;
};

std::optional<Destination> FindDestination(const Options& options, bool make) {
    Destination to;
    if (options.into) {
        if (make) ForceFolders(Path(*options.into));
        to.folders = {WithSeparator(*options.into)};
        to.shown = Show(WithSeparator(*options.into));
        return to;
    }
    // Beside the program, found (and, to write there, made) as the window
    // program does.
    if (make)
        PrepareFolders(ExecutablePath());
    else
        FindBaseFolder(ExecutablePath());
    to.folders = PictureFolders();
    if (to.folders.empty()) return std::nullopt;
    to.shown = Show(Path(to.folders.front()).parent_path().filename().native()) + "/";
    return to;
}

// A file to convert, and whether it was found in a folder (where a file
// that is no picture is passed over) rather than named.
struct Input {
    PathString path;
    bool inFolder;
};

// The files to convert: files as given, folders' files at any depth (in
// name order, so that the progress reads well).
std::vector<Input> Inputs(const Options& options, std::vector<std::string>& missing) {
    std::vector<Input> files;
    for (const PathString& input : options.inputs) {
        std::error_code ec;
        if (std::filesystem::is_directory(Path(input), ec)) {
            FoundFiles.clear();
            CollectFiles(WithSeparator(input), "*", true);
            std::vector<PathString> found(FoundFiles.begin(), FoundFiles.end());
            FoundFiles.clear();
            std::sort(found.begin(), found.end());
            for (PathString& file : found) files.push_back({std::move(file), true});
        } else if (std::filesystem::is_regular_file(Path(input), ec)) {
            files.push_back({input, false});
        } else if (std::filesystem::exists(Path(input), ec)) {
            missing.push_back(Show(input) + ": not a regular file");
        } else {
            missing.push_back(Show(input) + ": no such file or folder");
        }
    }
    return files;
}

// Removes what a killed run of this program left in `folders`: its hidden
// temporaries, unless another run still writes them.
void RemoveLeftovers(const std::vector<PathString>& folders) {
    FoundFiles.clear();
    for (const PathString& folder : folders)
        CollectFiles(folder, std::string(PrepareTemporaryPrefix) + "*", true);
    const PathList found = std::move(FoundFiles);
    FoundFiles.clear();
    for (const PathString& path : found) RemoveLeftover(path);
}

// Takes `file` out of the way under `file`.orig (then .orig-2 and so on:
// never replacing anything), a name no run collects. Returns that name, or
// empty if it cannot.
PathString SetAside(const PathString& file) {
    for (int n = 1; n < 10000; ++n) {
        PathString name = file + Path(".orig").native();
        if (n > 1) name += Path(std::string("-").append(std::to_string(n))).native();
        if (RenameFile(file, name)) return name;
        if (!PathExists(name)) break;  // refused for another reason
    }
    return PathString();
}

// Puts the TGA in the temporary `temporary` in the place of `file`. A file
// that is a TGA is replaced in one step (same pixels, so nothing is lost).
// Any other (a photo named .tga) is kept under a name of its own first.
// Says in `kept` where the original went, if it was kept.
bool PutInPlace(const PathString& temporary, const PathString& file, bool keepOriginal,
                PathString& kept) {
    if (!keepOriginal) return ReplaceFile(temporary, file);
    kept = SetAside(file);
    if (kept.empty()) return false;
    if (RenameFile(temporary, file)) return true;
    RenameFile(kept, file);  // back as it was
    kept.clear();
    return false;
}

// Writes `tga` into `folder` under `stem`.tga, or stem-2.tga and so on if
// that is taken: no file is ever replaced. Returns the name taken.
std::optional<PathString> Place(const std::string& tga, const PathString& folder,
                                const PathString& stem) {
    const PathString temporary = WriteTemporary(folder, tga);
    if (temporary.empty()) return std::nullopt;
    for (int n = 1; n < 10000; ++n) {
        PathString name = stem;
        if (n > 1) name += Path(std::string("-").append(std::to_string(n))).native();
        name += Path(".tga").native();
        if (RenameFile(temporary, folder + name)) return name;
        if (!PathExists(folder + name)) break;  // refused for another reason
    }
    DeleteFile(temporary);
    return std::nullopt;
}

// One picture made ready for a wall, as a TGA: or why not, or passed over.
struct Prepared {
    std::string tga, reason;
    int width = 0, height = 0;
    bool skipped = false;
};

Prepared PrepareOne(const Input& input, int size) {
    Prepared out;
    const std::unique_ptr<InputFile> file = InputFile::Open(input.path);
    if (!file) {
        out.reason = "cannot be read";
        return out;
    }
    FileSource source(*file);
    if (input.inFolder && picture::Identify(source) == picture::Kind::Unknown) {
        // Found in a folder beside the photos (a video, Thumbs.db, a
        // sidecar): passed over, by what it holds, without reading it.
        out.skipped = true;
        return out;
    }
    picture::Image scaled;
    if (!picture::DecodeForWall(source, size, scaled, out.reason)) return out;
    out.width = scaled.width;
    out.height = scaled.height;
    out.tga = picture::EncodeTga(scaled);
    return out;
}

int Convert(const Options& options) {
    std::vector<std::string> missing;
    const std::vector<Input> files = Inputs(options, missing);
    for (const std::string& line : missing) Print("%s\n", line.c_str());
    const std::optional<Destination> to = FindDestination(options, true);
    if (!to) {
        Print("cannot find or make the picture folder beside this program: use --into FOLDER\n");
        return 1;
    }
    const PathString& folder = to->folders.front();
    RemoveLeftovers(to->folders);
    int converted = 0, failed = static_cast<int>(missing.size()), skipped = 0;
    // Two pictures at a time (one a core), each decoded and shrunk on a
    // thread of its own; written and told in their order, here.
    std::deque<std::future<Prepared>> running;
    std::size_t next = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        while (next < files.size() && running.size() < 2) {
            const Input input = files[next++];
            running.push_back(std::async(
                std::launch::async, [input, &options] { return PrepareOne(input, options.size); }));
        }
        Prepared done = running.front().get();
        running.pop_front();
        const std::string where = std::string("[")
                                      .append(std::to_string(i + 1))
                                      .append("/")
                                      .append(std::to_string(files.size()))
                                      .append("] ");
        const std::string shown = Show(files[i].path);
        if (done.skipped) {
            ++skipped;
            Print("%s%s: skipped, not a picture\n", where.c_str(), shown.c_str());
            continue;
        }
        if (done.reason.empty()) {
            const std::optional<PathString> name =
                Place(done.tga, folder, Path(files[i].path).stem().native());
            if (name) {
                ++converted;
                Print("%s%s -> %s%s %dx%d\n", where.c_str(), shown.c_str(), to->shown.c_str(),
                      Show(*name).c_str(), done.width, done.height);
                continue;
            }
            done.reason = "cannot write into " + to->shown;
        }
        ++failed;
        Print("%s%s: %s\n", where.c_str(), shown.c_str(), done.reason.c_str());
    }
    Print("converted %d, failed %d, skipped %d that are not pictures, into %s\n", converted, failed,
          skipped, Show(folder).c_str());
    return failed == 0 ? 0 : 1;
}

// --check and --fix: every *.tga where the window program takes pictures.
int CheckOrFix(const Options& options) {
    const bool fix = options.mode == Options::Fix;
    if (options.into && KindOf(*options.into) != EntryKind::Folder &&
        !std::filesystem::is_directory(Path(*options.into))) {
        Print("%s: no such folder\n", Show(*options.into).c_str());
        return 1;
    }
    const std::optional<Destination> to = FindDestination(options, false);
    if (!to) {
        Print("no picture folder beside this program: use --into FOLDER\n");
        return 1;
    }
    if (fix) RemoveLeftovers(to->folders);
    FoundFiles.clear();
    for (const PathString& folder : to->folders) CollectFiles(folder, "*.tga", true);
    const std::vector<PathString> files(FoundFiles.begin(), FoundFiles.end());
    FoundFiles.clear();
    int unloadable = 0, resized = 0, mirrored = 0, fixed = 0, failed = 0;
    for (const PathString& file : files) {
        const std::string shown = Show(file);
        std::string bytes;
        if (!ReadWhole(file, bytes)) {
            ++failed;
            Print("%s: cannot be read, or larger than %d MB\n", shown.c_str(),
                  static_cast<int>(MaxTgaFile >> 20));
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
                Print("%s: the game cannot load it: %s\n", shown.c_str(), report.reason.c_str());
                continue;
            }
        }
        picture::Image image;
        std::string reason;
        // As the copy of the window program: a link is never followed out
        // of the folder, and a file the user may not write stays as it is.
        if (KindOf(file) == EntryKind::Link) {
            reason = "it is a link, left as it is";
        } else if (!MayWrite(file)) {
            reason = "it is read-only or not yours to write, left as it is";
        } else if (picture::Decode(bytes, image, reason)) {
            const PathString folder =
                file.substr(0, file.find_last_of(Path::preferred_separator) + 1);
            const PathString temporary = WriteTemporary(folder, picture::EncodeTga(image));
            // A picture of another kind named .tga (a photo) is kept; a TGA's
            // pixels are all in the new one.
            picture::MemorySource content(bytes);
            const picture::Kind kind = picture::Identify(content);
            const bool keep = kind != picture::Kind::Tga && kind != picture::Kind::Unknown;
            PathString kept;
            if (!temporary.empty() && PutInPlace(temporary, file, keep, kept)) {
                ++fixed;
                Print("%s: rewritten as true colour, %dx%d (was %s)", shown.c_str(), image.width,
                      image.height, report.reason.c_str());
                if (!kept.empty())
                    Print("; the %s file it held is kept as %s", picture::KindName(kind),
                          Show(kept).c_str());
                Print("\n");
                continue;
            }
            if (!temporary.empty()) DeleteFile(temporary);
            reason = "cannot write beside it";
        }
        ++failed;
        Print("%s: the game %s (%s) and it cannot be rewritten: %s\n", shown.c_str(),
              report.loads ? "shows it mirrored" : "cannot load it", report.reason.c_str(),
              reason.c_str());
    }
    const std::string where = to->folders.size() == 1 ? Show(to->folders.front()) : to->shown;
    if (fix) {
        Print("checked %zu TGA files in %s: %d rewritten, %d failed, %d will be resized\n",
              files.size(), where.c_str(), fixed, failed, resized);
        return failed == 0 ? 0 : 1;
    }
    Print(
        "checked %zu TGA files in %s: %d cannot be loaded, %d will be resized, %d shown mirrored\n",
        files.size(), where.c_str(), unloadable + failed, resized, mirrored);
    return unloadable + failed + mirrored == 0 ? 0 : 1;
}

// Where pak004.pk4 is looked for when none is named: beside this program,
// then where the game is usually installed.
std::vector<PathString> PakPlaces() {
    std::vector<PathString> places;
    if (!BaseFolder.empty()) places.push_back(BaseFolder.native());
#ifndef _WIN32
    places.push_back("/usr/local/games/doom3/base/");
    places.push_back("/usr/share/games/doom3/base/");
    if (const char* home = std::getenv("HOME"); home && *home) {
        places.push_back(std::string(home) + "/.doom3/base/");
        places.push_back(std::string(home) + "/.local/share/dhewm3/base/");
    }
#endif
    return places;
}

// pak004.pk4 in any case in the first of `places` that has one.
std::optional<PathString> FindPak(const std::vector<PathString>& places) {
    for (const PathString& place : places) {
        FolderListing listing;
        if (!ListFolder(place, "pak004.pk4", false, listing) || listing.files.empty()) continue;
        std::sort(listing.files.begin(), listing.files.end());
        return place + listing.files.front();
    }
    return std::nullopt;
}

std::string Megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 19)) >> 20) + " MB";
}

// --textures: the seven texture folders out of the game's archive.
int ExtractTextures(const Options& options) {
    FindBaseFolder(ExecutablePath());  // the picture folder is not this mode's to make
    PathString pakPath;
    if (!options.inputs.empty()) {
        pakPath = options.inputs.front();
    } else if (const std::optional<PathString> found = FindPak(PakPlaces())) {
        pakPath = *found;
    } else {
        Print("cannot find pak004.pk4; looked in:\n");
        for (const PathString& place : PakPlaces()) Print("  %s\n", Show(place).c_str());
        Print(
            "name it: tapizor-prepare --textures /path/to/doom3/base/pak004.pk4 (on Windows, drop\n"
            "pak004.pk4 from the game's base folder on tapizor-prepare.exe)\n");
        return 1;
    }
    const std::unique_ptr<InputFile> pak = InputFile::Open(pakPath);
    if (!pak) {
        Print("%s: cannot be opened, or is not a file\n", Show(pakPath).c_str());
        return 1;
    }
    // Made by the extraction, once the archive has proved to hold textures.
    PathString into;
    if (options.into) {
        into = WithSeparator(*options.into);
    } else if (BaseFolder.empty()) {
        Print("cannot tell where this program lies: use --into FOLDER\n");
        return 1;
    } else {
        const std::vector<Path> spellings = FindFolders(BaseFolder, TextureFolderName);
        into = WithSeparator(spellings.empty() ? (BaseFolder / TextureFolderName).native()
                                               : spellings.front().native());
    }
    RemoveLeftovers({into});
    const bool terminal = StandardOutputIsTerminal();
    bool lineShown = false;
    const auto clearLine = [&] {
        if (lineShown) Print("\r%60s\r", "");
        lineShown = false;
    };
    const archive::TexturesReport report = archive::ExtractTextures(
        *pak, into,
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
    if (report.noFolder) {
        Print("cannot make the folder %s\n", Show(into).c_str());
        return 1;
    }
    if (!report.error.empty()) {
        Print("%s: %s\n", Show(pakPath).c_str(), report.error.c_str());
        return 1;
    }
    if (report.wanted == 0) {
        Print("%s: no textures of the seven folders in it: is it pak004.pk4?\n",
              Show(pakPath).c_str());
        return 1;
    }
    if (report.diskFull)
        Print(
            "stopped: the disk is full; the textures already written are whole and stay; "
            "make room and run this again to add the rest\n");
    const int missing = report.wanted - report.written - report.already;
    Print("%d textures from %s into %s: %d written (%s), %d already there, %d missing\n",
          report.wanted, Show(pakPath).c_str(), Show(into).c_str(), report.written,
          Megabytes(report.bytes).c_str(), report.already, missing);
    return missing == 0 ? 0 : 1;
}

int Run(const std::vector<PathString>& args) {
    Options options;
    std::string error;
    for (const PathString& arg : args) {
        if (PathBytes(arg) == "--help" || PathBytes(arg) == "-h") {
            WriteStandardOutput(Usage);
            return 0;
        }
    }
    if (!Parse(args, options, error)) {
        std::fprintf(stderr, "tapizor-prepare: %s\n\n%s", error.c_str(), Usage);
        return 2;
    }
    if (options.mode == Options::Textures) return ExtractTextures(options);
    return options.mode == Options::Convert ? Convert(options) : CheckOrFix(options);
}

}  // namespace

#ifdef _WIN32
// Started by dropping files on it, the program has a console of its own,
// which would close with the last line unread: wait for Enter then.
// Double-clicked, with nothing dropped, it says what it does and offers
// to check or fix the picture folder.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    DWORD processes[2];
    const bool ownConsole = GetConsoleProcessList(processes, 2) == 1;
    std::vector<PathString> args(argv + 1, argv + argc);
    if (args.empty() && ownConsole) {
        Print(
            "tapizor-prepare makes your photos into pictures for the walls of DOOM 3.\n\n"
            "Drop photos, or a folder of them, on tapizor-prepare.exe: they are converted into\n"
            "the tapizor folder beside it. Drop pak004.pk4 on it: the game's wall and floor\n"
            "textures come out into the textures folder beside it.\n\n"
            "Or type c and Enter to check the pictures in the tapizor folder, f and Enter to\n"
            "fix those the game cannot load. Enter alone closes this window.\n");
        char answer[16] = {};
        if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'c' && answer[0] != 'f'))
            return 0;
        args.push_back(answer[0] == 'c' ? L"--check" : L"--fix");
    }
    const int status = Run(args);
    if (ownConsole) {
        Print("\npress Enter to close this window\n");
        std::getchar();
    }
    return status;
}
#else
int main(int argc, char** argv) { return Run(std::vector<PathString>(argv + 1, argv + argc)); }
#endif
