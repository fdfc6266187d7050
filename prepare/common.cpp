// What tapizor-prepare's modes share: printing, the folder they work in,
// and clearing away what a killed run left there.
#include "common.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "collect_files.h"
#include "folders.h"
#include "game.h"
#include "prepare.h"

namespace tapizor::prepare {

void Print(const char* format, ...) {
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

std::optional<Destination> FindDestination(const Options& options, bool make, std::string* why) {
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
    FindBaseFolder(ExecutablePath());
    Status made;
    if (make && !BaseFolder.empty() && FindFolders(BaseFolder, PictureFolderName).empty())
        made = ForceFolders(BaseFolder / PictureFolderName);
    to.folders = PictureFolders();
    if (to.folders.empty()) {
        if (why) *why = made.ok() ? std::string() : made.message();
        return std::nullopt;
    }
    to.shown = PathBytes(Path(to.folders.front()).parent_path().filename().native()) + "/";
    return to;
}

void RemoveLeftovers(const std::vector<PathString>& folders, bool window) {
    std::string mask = std::string(PrepareTemporaryPrefix) + "*";
    if (window) mask += std::string(";") + CopyTemporaryPrefix + "*;" + MoveTemporaryPrefix + "*";
    FoundFiles.clear();
    for (const PathString& folder : folders) CollectFiles(folder, mask, true);
    const PathList found = std::move(FoundFiles);
    FoundFiles.clear();
    // One still being written by another run stays (InUse); nothing to say.
    for (const PathString& path : found)
        if (const Status removed = RemoveLeftover(path);
            !removed.ok() && !removed.Is(Status::Code::InUse))
            Print("%s: a killed run's leftover, cannot be removed: %s\n", PathBytes(path).c_str(),
                  removed.message().c_str());
}

}  // namespace tapizor::prepare
