// The one file the window writes of its own: a note, in the picture folder,
// of the player's pictures and of the textures as the last run found them.
// A swap leaves game textures under the pictures' names and pictures under
// the textures' names, and a picture made by another program carries
// nothing that tells it from a texture; the note does. Every file is told
// by what it is (its stamp, and for a picture its size and CRC-32) as well
// as by its name, so a note that a killed run left, or one that no longer
// matches the disk, never leads a file anywhere but home.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"

namespace tapizor {

// Hidden, and no .tga name: no walk takes it for a picture.
inline constexpr const char* NoteName = ".tapizor-note";

struct NotedFile {
    std::string name;  // relative to the base folder, as PathBytes gives it
    FileStamp stamp;
    std::uint32_t crc = 0;  // a picture's
    bool copy = false;      // a texture that held a copy of a picture
};

struct RunNote {
    std::vector<NotedFile> pictures;  // each under the name it has at home
    std::vector<NotedFile> textures;  // each under its own name
};

// The note as written, and read back; nothing if it is not one whole note
// (it ends with the CRC-32 of all before it).
std::string NoteText(const RunNote& note);
std::optional<RunNote> ParseNote(std::string_view text);

// `folder` + NoteName, for the picture folder `folder` (ending with a
// separator).
PathString NotePath(const PathString& folder);
// The note in `folder`; nothing if there is none or it is damaged.
std::optional<RunNote> ReadNote(const PathString& folder);
// Writes the note into `folder` whole, replacing the one there.
Status WriteNote(const PathString& folder, const RunNote& note);

// A full path's name relative to `base` (ending with a separator), and back.
std::string RelativeName(const PathString& base, const PathString& path);
PathString FullPath(const PathString& base, const std::string& name);

}  // namespace tapizor
