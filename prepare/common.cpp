// What tapizor-prepare's modes share: printing, the folder they work in,
// and clearing away what a killed run left there.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "collect_files.h"
#include "folders.h"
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

std::optional<Destination> FindDestination(const Options& options, bool make) {
    Destination to;
    if (options.into) {
        if (make) ForceFolders(Path(*options.into));
        to.folders = {WithSeparator(*options.into)};
        to.shown = PathBytes(WithSeparator(*options.into));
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
    to.shown = PathBytes(Path(to.folders.front()).parent_path().filename().native()) + "/";
    return to;
}

void RemoveLeftovers(const std::vector<PathString>& folders) {
    FoundFiles.clear();
    for (const PathString& folder : folders)
        CollectFiles(folder, std::string(PrepareTemporaryPrefix) + "*", true);
    const PathList found = std::move(FoundFiles);
    FoundFiles.clear();
    // One still being written by another run stays (InUse); nothing to say.
    for (const PathString& path : found) RemoveLeftover(path);
}

}  // namespace tapizor::prepare
