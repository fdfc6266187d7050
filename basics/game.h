// The game's rules every part of tapizor follows: where the pictures and
// the textures lie, which textures are the special maps the run deletes,
// and the seven texture folders tapizor covers.
#pragma once

#include <string_view>

#include "ascii.h"

namespace tapizor {

// The game's own folder (framework/Licensee.h BASE_GAMEDIR), and what
// marks a folder as one of the game's: its paks, or its config (the
// original game's DoomConfig.cfg, dhewm3's dhewm.cfg: CONFIG_FILE there).
inline constexpr const char* GameFolderName = "base";
inline constexpr const char* GameFolderFiles = "*.pk4;DoomConfig.cfg;dhewm.cfg";

inline constexpr const char* PictureFolderName = "tapizor";
inline constexpr const char* TextureFolderName = "textures";
inline constexpr const char* FileMask = "*.tga";  // pictures and textures alike

// Whether the game finds a folder only as it is spelled. On Linux it does:
// its OpenOSFile corrects the case of a file's name within its folder,
// never of a folder's. Windows' file system ignores case.
#ifdef _WIN32
inline constexpr bool FoldersMatchCase = false;
#else
inline constexpr bool FoldersMatchCase = true;
#endif

// The folders under textures/ whose walls and floors tapizor covers.
inline constexpr std::string_view CoveredFolders[] = {"base_floor", "base_wall", "caves",  "enpro",
                                                      "hell",       "mcity",     "outside"};

// A specular or normal map: its path holds "_s.tga" or "_local.tga"
// anywhere, in any case. The run deletes these; --textures leaves them out.
inline bool IsSpecialMap(std::string_view path) {
    return ContainsNoCase(path, "_s.tga") || ContainsNoCase(path, "_local.tga");
}

}  // namespace tapizor
