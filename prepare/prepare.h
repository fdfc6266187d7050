// tapizor-prepare's parts: the options one run is given, the modes
// (convert.cpp, check.cpp, from_pak.cpp with game_files.cpp and the material
// files' materials_read.cpp and materials_write.cpp), what they share
// (common.cpp) and the platform's part (platform_posix.cpp,
// platform_win.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_ops.h"

namespace tapizor::prepare {

struct Options {
    enum Mode { Convert, Check, Fix, Textures, Undo } mode = Convert;
    int size = 512;
    bool sizeGiven = false;  // only converting takes it
    int jobs = 0;            // pictures converted at once; 0: one a hardware thread
    std::optional<PathString> into;
    std::vector<PathString> inputs;
};

// Parses the arguments and runs the mode they ask for: the exit status.
int Run(const std::vector<PathString>& args);

// The modes, each with the options parsed: the exit status.
int Convert(const Options& options);          // convert.cpp: pictures into TGA files
int CheckOrFix(const Options& options);       // check.cpp: --check and --fix
int TexturesFromPak(const Options& options);  // from_pak.cpp: --textures
int Undo(const Options& options);             // materials_write.cpp: --undo

// The textures folder --textures fills and --undo looks beside, ending with
// a separator: FOLDER of --into, or the one beside the program (an existing
// spelling in any case). Nothing, said, when it cannot be told (from_pak.cpp).
std::optional<PathString> TexturesFolder(const Options& options);

// printf to standard output, through the file layer (a Windows console gets
// UTF-16, so names in any script read right).
[[gnu::format(gnu_printf, 1, 2)]] void Print(const char* format, ...);

// The folders to write to (convert) or to look in (check, fix), and how to
// name the first in the progress lines.
struct Destination {
    std::vector<PathString> folders;
    std::string shown;
};
// FOLDER of --into, or the picture folders beside the program; with `make`
// the folder is made where missing, else nothing is. Nothing when there is
// none beside the program, with why it could not be made in `why`.
std::optional<Destination> FindDestination(const Options& options, bool make,
                                           std::string* why = nullptr);

// Removes what a killed run of this program left in `folders`: its hidden
// temporaries, unless another run still writes them.
void RemoveLeftovers(const std::vector<PathString>& folders);

// What a player can do where the system refuses writing into the game's
// folder for want of rights (platform_posix.cpp, platform_win.cpp).
std::string WriteAccessAdvice();

// Where the game is usually installed on this system, each ending with a
// separator (platform_posix.cpp, platform_win.cpp).
std::vector<PathString> InstalledGameFolders();

// The machine's physical memory in bytes, 0 if it cannot be told
// (platform_posix.cpp, platform_win.cpp).
std::uint64_t PhysicalMemory();

}  // namespace tapizor::prepare
