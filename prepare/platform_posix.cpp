// tapizor-prepare's part on Linux: its entry, and where the game is
// usually installed there (id's Linux release, Debian's packages, and the
// player's own base folders of the original game and of dhewm3).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"
#include "prepare.h"

namespace tapizor::prepare {

std::vector<PathString> InstalledGameFolders() {
    std::vector<PathString> folders = {"/usr/local/games/doom3/base/",
                                       "/usr/share/games/doom3/base/"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back(std::string(home) + "/.doom3/base/");
        folders.push_back(std::string(home) + "/.local/share/dhewm3/base/");
    }
    return folders;
}

std::string WriteAccessAdvice(const std::string&) {
    return "give yourself write access to it, or work in your own base folder (the guide's "
           "step 1), or use --into FOLDER";
}

std::string ProgramFiles() {
    return "tapizor-prepare and all that was unpacked with it (tapizor.bin, qt.conf, lib and "
           "plugins)";
}

std::vector<std::string> OwnGameFolders() {
    return {"~/.local/share/dhewm3/base (dhewm3)", "~/.doom3/base (the original game)"};
}

std::uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

}  // namespace tapizor::prepare

int main(int argc, char** argv) {
    return tapizor::prepare::Run(std::vector<tapizor::PathString>(argv + 1, argv + argc));
}
