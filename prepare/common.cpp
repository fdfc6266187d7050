// What tapizor-prepare's modes share: printing, the folder they work in,
// and clearing away what a killed run left there.
#include "common.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ascii.h"
#include "collect_files.h"
#include "folders.h"
#include "game.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {

namespace {
// The progress line on the terminal, as long as it stands there (spaces
// clear it: a Windows console may not know terminal codes).
std::size_t progressShown = 0;
}  // namespace

void Progress(const std::string& line) {
    static const bool terminal = StandardOutputIsTerminal();
    if (!terminal) return;
    const std::size_t pad = progressShown > line.size() ? progressShown - line.size() : 0;
    std::string text(1, '\r');
    text.append(line).append(pad, ' ');
    WriteStandardOutput(text);
    progressShown = line.size();
}

void Print(const char* format, ...) {
    if (progressShown) {
        std::string blank(progressShown + 2, ' ');
        blank.front() = blank.back() = '\r';
        WriteStandardOutput(blank);
    }
    progressShown = 0;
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

Path ProgramFolder() { return ExecutableFolder(ExecutablePath()); }

std::string RightsAdvice(const Status& why, const PathString& folder, const std::string& then) {
    if (!why.Is(Status::Code::Denied)) return "";
    if (PathExists(folder) && !RefusesNewFiles(folder)) return "";  // that one file's
    return "; " + WriteAccessAdvice(then);
}

std::optional<PathString> TexturesFolder(const Options& options) {
    if (options.into) return WithSeparator(*options.into);
    const Path base = ProgramFolder();
    if (base.empty()) {
        Print("cannot tell where this program lies: use --into FOLDER\n");
        return std::nullopt;
    }
    // Where the game reads it: as spelled on Linux, any spelling elsewhere.
    const std::vector<Path> spellings = FindFolders(base, TextureFolderName);
    return WithSeparator(spellings.empty() || FoldersMatchCase ? (base / TextureFolderName).native()
                                                               : spellings.front().native());
}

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
        std::sort(listing.files.begin(), listing.files.end());
        return place + listing.files.front();
    }
    return std::nullopt;
}

bool IsGameFolder(const PathString& folder) {
    // With a closing separator, filename() would be empty and "base/" would not be recognised by
    // its name.
    const PathString trimmed =
        folder.ends_with(Path::preferred_separator) ? folder.substr(0, folder.size() - 1) : folder;
    if (EqualNoCase(PathBytes(Path(trimmed).filename().native()), GameFolderName)) return true;
    FolderListing listing;
    // A folder that cannot be listed counts as not the game's.
    return ListFolder(WithSeparator(trimmed), GameFolderFiles, false, listing).ok() &&
           !listing.files.empty();
}

bool BesideTheGame(const Options& options, const std::optional<PathString>& pak) {
    if (options.into) return true;
    const Path base = ProgramFolder();
    if (base.empty()) return true;  // each mode says it cannot tell where it lies
    const PathString here = base.native();
    if (IsGameFolder(here)) return true;
    Print(
        "%s is not the game's folder (it is not named base and holds no pak or config of the "
        "game), so the game would never see what tapizor-prepare writes here: nothing was done\n",
        PathBytes(here).c_str());
    // An unpacker's own folder inside the game's: the way out is up.
    const std::optional<PathString> game = pak ? std::optional(FolderOf(*pak)) : std::nullopt;
    std::optional<PathString> above;
    if (game && FolderWithin(here, *game)) {
        above = game;
    } else if (const PathString parent =
                   WithSeparator(Path(here.substr(0, here.size() - 1)).parent_path().native());
               parent != here && IsGameFolder(parent)) {
        above = parent;
    }
    if (above) {
        Print("move %s up into %s and start it there\n", ProgramFiles().c_str(),
              PathBytes(*above).c_str());
        return false;
    }
    // The player's own base folder first where there is one (Linux): the
    // game reads it before its install, and only it is surely theirs to
    // write.
    std::string own;
    for (const std::string& folder : OwnGameFolders()) own += (own.empty() ? "" : " or ") + folder;
    const std::string place =
        game ? "the game's base folder, where " + PathBytes(Path(*pak).filename().native()) +
                   " lies: " + PathBytes(*game)
             : "the game's base folder, the one that holds pak004.pk4 (step 1 of "
               "tapizor-guide.txt says where it is)";
    const char* orInto = game ? "" : ", or name the folder to write into with --into FOLDER";
    if (!own.empty())
        Print(
            "move %s into your own base folder, which the game reads before the one it is "
            "installed in: %s; or into %s%s\n",
            ProgramFiles().c_str(), own.c_str(), place.c_str(), orInto);
    else
        Print("move %s into %s%s\n", ProgramFiles().c_str(), place.c_str(), orInto);
    return false;
}

std::optional<Destination> FindDestination(const Options& options, bool make, Status* why) {
    Destination to;
    if (options.into) {
        // Where it cannot be made, writing into it says why, for each file.
        if (make) (void)ForceFolders(Path(*options.into));
        to.folders = {WithSeparator(*options.into)};
        to.shown = PathBytes(WithSeparator(*options.into));
        return to;
    }
    // Beside the program, found (and, to write there, made) as the window
    // program does: "tapizor" made only where no spelling of it is there.
    const Path base = ProgramFolder();
    Status made;
    if (make && !base.empty() && FindFolders(base, PictureFolderName).empty())
        made = ForceFolders(base / PictureFolderName);
    to.folders = FoldersIn(base, PictureFolderName);
    if (to.folders.empty()) {
        if (why) *why = made;
        return std::nullopt;
    }
    to.shown = PathBytes(Path(to.folders.front()).parent_path().filename().native()) + "/";
    return to;
}

void RemoveLeftovers(const std::vector<PathString>& folders, bool window) {
    std::string mask = std::string(PrepareTemporaryPrefix) + "*";
    if (window) mask += std::string(";") + CopyTemporaryPrefix + "*;" + MoveTemporaryPrefix + "*";
    const PathList found = CollectedFiles(folders, mask, true);
    // One still being written by another run stays (InUse); nothing to say.
    for (const PathString& path : found)
        if (const Status removed = RemoveLeftover(path);
            !removed.ok() && !removed.Is(Status::Code::InUse))
            Print("%s: a killed run's leftover, cannot be removed: %s\n", PathBytes(path).c_str(),
                  removed.message().c_str());
}

}  // namespace tapizor::prepare
