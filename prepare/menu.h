// What the window of tapizor-prepare.exe, double-clicked, makes of a line
// the player types: a letter for a mode, or the paths a console window types
// when files are dropped on it (each in double quotes where it has a space).
// Platform-free, so that both systems test it; only Windows asks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_ops.h"

namespace tapizor::prepare {

// What the double-clicked window says first: what it does, and what each
// letter does.
inline constexpr const char* MenuText =
    "tapizor-prepare makes your photos into pictures for the walls of DOOM 3.\n\n"
    "Drop photos, or a folder of them, on tapizor-prepare.exe: they are converted into\n"
    "the tapizor folder beside it. Drop pak004.pk4 on it: the game's wall and floor\n"
    "textures come out into the textures folder beside it.\n\n"
    "Or drop them on this window and press Enter; or type t and Enter to take the\n"
    "textures out of pak004.pk4 beside it, c and Enter to check the pictures in the\n"
    "tapizor folder, f and Enter to fix those the game cannot load or shows mirrored,\n"
    "u and Enter to undo it all: your pictures back in the tapizor folder, and the\n"
    "game's own textures and the material files taken out beside them removed, so the\n"
    "game reads its own again. Enter alone closes this window.\n";

struct MenuAnswer {
    bool close = false;            // Enter alone
    std::vector<PathString> args;  // the command it stands for; empty: not understood
};

// `line` (without its line end): c, f, u or t (any case) for --check, --fix,
// --undo or --textures; one or more existing paths, a .pk4 first meaning
// --textures with it, anything else photos to convert.
MenuAnswer ReadMenuAnswer(const PathString& line);

}  // namespace tapizor::prepare
