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

struct MenuAnswer {
    bool close = false;            // Enter alone
    std::vector<PathString> args;  // the command it stands for; empty: not understood
};

// `line` (without its line end): c, f, u or t (any case) for --check, --fix,
// --undo or --textures; one or more existing paths, a .pk4 first meaning
// --textures with it, anything else photos to convert.
MenuAnswer ReadMenuAnswer(const PathString& line);

}  // namespace tapizor::prepare
