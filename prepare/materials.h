// The material files --textures writes so that the covered walls show the
// player's pictures as they are: read from where the game reads them and
// changed by the material library (materials_read.cpp), then written as
// loose copies in materials/ beside the textures folder, which the game
// reads in place of every pak's file of that name (materials_write.cpp),
// and removed again by --undo (undo.cpp).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"
#include "file_system.h"
#include "marker.h"
#include "rewrite.h"

namespace tapizor::prepare {

// The folder `textures` (ending with a separator) lies in, and the
// materials folder beside it, each ending with a separator.
PathString BaseOf(const PathString& textures);
PathString MaterialsBeside(const PathString& textures);

// One material file of the game, read and changed in memory.
struct MaterialCopy {
    std::string file;            // its name in materials/, lower case
    std::string shown;           // where the game reads it from, for the messages
    const filesystem::Pak* pak;  // the pak it was read from; null for a loose file
    bool theirs = false;         // a loose file in the folder written into: never ours to replace
    std::string content;  // the copy to write (our first line, then the file); empty if unchanged
    int materials = 0;    // the materials changed in it
};
struct WallMaterials {
    bool ok = true;                    // every material file read, every material changed
    bool any = false;                  // the game's folders hold material files
    std::vector<MaterialCopy> copies;  // those read cleanly, in the game's load order
    // Those that could not be read or changed, by name: why, for a copy of
    // ours that would otherwise hide the game's file.
    std::map<std::string, std::string> failed;
    std::set<std::string> pictures;  // the walls' pictures, as "textures/base_wall/a.tga"
    // A file draws a wall's picture (changed or not), or could not be read
    // or told: the pictures are taken by the walls, never all at once.
    bool namesWalls = false;
    // Each line that names a wall, or a whole file, left as the game has
    // it, by file: said once, by the reading that says them.
    std::map<std::string, std::vector<std::string>> leftLines;
    // Each file as changed, by name, where no earlier reading was given.
    std::map<std::string, material::Rewritten> changed;
};

// The material files of `game` in the engine's load order, each read from
// the first place that has it, only the definition the engine keeps of each
// material changed; the walls whose pictures are not `placed` (null: all
// are) left as the game has them. With `say`, each file left or material
// left alone is said, those of `before` too (whose pictures stayed in the
// paks). A file of `before` (an earlier reading with every picture in
// place) all of whose candidates are `placed` is taken over from there,
// not read again.
WallMaterials ReadWallMaterials(const filesystem::GameFiles& game,
                                const std::set<std::string>* placed, bool say,
                                WallMaterials* before = nullptr);

// After the textures (`textures`, ending with a separator) came out: the
// copies of `walls` that change something written into materials/ beside
// `textures`; every other copy of ours there removed, since it would hide
// the game's own file (its source no longer changes anything, cannot be
// read, or is in no pak now). Says what it did, `pakFolder` being where
// pak004.pk4 lies; false if anything failed or, `expectWalls` being set,
// no material draws a wall's picture.
bool WriteWallMaterials(const WallMaterials& walls, const PathString& pakFolder,
                        const PathString& textures, bool expectWalls);

}  // namespace tapizor::prepare
