// tapizor-prepare's parts: the options one run is given, the modes
// (convert.cpp, check.cpp, from_pak.cpp, materials.cpp), what they share (common.cpp) and
// the platform's part (platform_posix.cpp, platform_win.cpp).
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
int Undo(const Options& options);             // materials.cpp: --undo

// The material files of the paks beside `pak` (materials.cpp), each read
// from the pak the game takes it from and changed in memory, before the
// textures come out: they tell which textures the walls draw as their
// pictures.
struct MaterialCopy {
    std::string file;     // its name in materials/, lower case
    std::string shown;    // "materials/X.mtr in PAK", for the messages
    std::string content;  // the copy to write (our first line, then the file); empty if unchanged
    int materials = 0;    // the materials changed in it
};
struct WallMaterials {
    bool ok = true;                    // every pak and material file read, every material changed
    bool any = false;                  // the paks hold material files
    std::vector<MaterialCopy> copies;  // those read cleanly, in the game's order
    // Those that could not be read or changed, by name: why, for a copy of
    // ours that would otherwise hide the pak's file.
    std::map<std::string, std::string> failed;
    std::set<std::string> pictures;  // the walls' pictures, as "textures/base_wall/a.tga"
};
WallMaterials ReadWallMaterials(const PathString& pak);

// After the textures (`textures`, ending with a separator) came out: the
// copies of `walls` that change something written into materials/ beside
// `textures` (the game reads a loose file in place of every pak's copy of
// that name); every other copy of ours in materials/ removed, since it
// would hide the pak's own file (its source no longer changes anything,
// cannot be read, or is in no pak now). Says what it did;
// false if anything failed or no material draws a wall's picture.
bool WriteWallMaterials(const WallMaterials& walls, const PathString& pak,
                        const PathString& textures);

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

// Where the game is usually installed on this system, each ending with a
// separator (platform_posix.cpp, platform_win.cpp).
std::vector<PathString> InstalledGameFolders();

// The machine's physical memory in bytes, 0 if it cannot be told
// (platform_posix.cpp, platform_win.cpp).
std::uint64_t PhysicalMemory();

}  // namespace tapizor::prepare
