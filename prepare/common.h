// What tapizor-prepare's modes share (common.cpp): printing,
// the folders they work in, and clearing away what a killed run left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_content.h"
#include "file_ops.h"
#include "prepare.h"

namespace tapizor::prepare {

// The textures folder --textures fills and --undo looks beside, ending with
// a separator: FOLDER of --into, or the one beside the program (on Linux
// spelled as the game reads it; elsewhere an existing spelling in any
// case). Nothing, said, when it cannot be told.
std::optional<PathString> TexturesFolder(const Options& options);

// The folder this program lies in, ending with a separator; empty when the
// system cannot tell.
Path ProgramFolder();

// Where pak004.pk4 is looked for when none is named: beside this program
// (`beside`, where known), then where the game is usually installed.
std::vector<PathString> PakPlaces(const Path& beside);

// pak004.pk4 in any case in the first of `places` that has one.
std::optional<PathString> FindPak(const std::vector<PathString>& places);

// True if `folder` is one of the game's: named base (any case), or holding
// its paks or its config (GameFolderFiles).
bool IsGameFolder(const PathString& folder);

// Without --into, what a mode writes goes beside the program, which must
// then lie in one of the game's folders: true if it does (or with --into).
// Else says so and where to move the program's files: up into the game
// folder it lies in (that of `pak`, the game's pak004.pk4 where known, or
// the one just above), else into the folder of `pak`; and returns false,
// nothing written, since the game would never see it.
bool BesideTheGame(const Options& options, const std::optional<PathString>& pak);

// Where `why` is a refusal for want of rights in `folder` (or where it
// would be made), not of one file alone: "; " and what to do
// (WriteAccessAdvice(`then`)); else nothing.
std::string RightsAdvice(const Status& why, const PathString& folder, const std::string& then);

// printf to standard output, through the file layer (a Windows console gets
// UTF-16, so names in any script read right).
[[gnu::format(gnu_printf, 1, 2)]] void Print(const char* format, ...);

// On a terminal, `line` in place of the last progress line (nothing
// elsewhere); the next Print clears it first.
void Progress(const std::string& line);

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
                                           Status* why = nullptr);

// Removes what a killed run of this program left in `folders`: its hidden
// temporaries (with `window`, the window program's too), unless another
// run still writes them.
void RemoveLeftovers(const std::vector<PathString>& folders, bool window = false);

}  // namespace tapizor::prepare
