// tapizor-prepare's part of each platform (platform_posix.cpp,
// platform_win.cpp), besides its entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_ops.h"

namespace tapizor::prepare {

// What a player can do where the system refuses writing into the game's
// folder for want of rights; `then` is what to do once started again (on
// Windows, as administrator: "type t and Enter").
std::string WriteAccessAdvice(const std::string& then);

// The bundle's files a player moves, to be named: "tapizor-prepare.exe and
// tapizor.exe".
std::string ProgramFiles();

// The player's own base folders the game reads before its install, as the
// guide names them, with the game each belongs to; none on Windows.
std::vector<std::string> OwnGameFolders();

// Where the game is usually installed on this system, each ending with a
// separator.
std::vector<PathString> InstalledGameFolders();

// The machine's physical memory in bytes, 0 if it cannot be told.
std::uint64_t PhysicalMemory();

}  // namespace tapizor::prepare
