// The game's wall and floor textures out of its archive (pak004.pk4): the
// seven texture folders tapizor works on, nothing else, each file written
// whole or not at all and never over an existing one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.h"

namespace tapizor::archive {

// True for an entry name (as stored, '\' read as '/') that lies under
// textures/ and one of the seven covered folders, ends in .tga in any case
// and is no specular or normal map (IsSpecialMap).
bool IsWanted(std::string_view name);

// Why a wanted name must not be written, or empty: a backslash, an
// absolute path, a drive letter or other ':', an empty, "." or ".."
// component, or a byte that is not printable ASCII.
std::string UnsafeName(std::string_view name);

struct TexturesReport {
    int wanted = 0;           // entries that should come out
    int written = 0;          // written by this run
    int already = 0;          // there before, left as they were
    int failed = 0;           // could not be written (each said)
    int left = 0;             // wanted by IsWanted but not asked for: left in the pak
    std::uint64_t bytes = 0;  // written by this run
    bool diskFull = false;    // stopped early: no space left
    // Stopped early: the system refused writing for want of rights (access
    // denied, a read-only file system): where, and its words. Nothing after
    // that is tried, since each would be refused alike.
    std::string denied;
    std::set<std::string> placed;  // the names written or already there, in lower case
    std::string folderError;       // why `into` could not be made, or empty
    bool folderDenied = false;     // ... refused for want of rights
    std::string error;             // the archive itself could not be read
};

// One texture to write: its name as stored ("textures/base_wall/a.tga"),
// and how to read it.
struct TextureSource {
    std::string name;
    std::uint64_t size = 0;
    std::string unsupported;  // why it cannot be read at all, or empty
    // Streams the content to `sink`, which may stop it by returning false.
    // True when all of it came out whole; else false, with `reason` unless
    // the sink stopped it.
    std::function<bool(const std::function<bool(const char*, std::size_t)>& sink,
                       std::string& reason)>
        read;
};

// Writes `sources` into `into` as ExtractTextures below writes a pak's
// entries: the same checks, folders, files and report (`left` aside).
TexturesReport WriteTextures(const std::vector<TextureSource>& sources, const PathString& into,
                             const std::function<void(const std::string&)>& say,
                             const std::function<void(const TexturesReport&)>& progress);

// The texture `entry` of the opened `zip` as a source.
class Zip;
struct Entry;
TextureSource FromPak(Zip& zip, const Entry& entry);

// Writes the wanted entries of the zip `pak` into `into` (the textures
// folder, ending with a separator), as `into`/base_wall/...; with `only`,
// just those of them whose names (in lower case) it holds. Creating
// folders as needed but never through a link. `into` itself is made only
// once the archive is read and holds wanted entries, so a run that fails
// there leaves nothing behind (`folderError` says why it cannot be made). Each file goes to a
// hidden temporary beside its place and takes its name only when whole and its CRC-32 matches; an
// existing file is left as it is. `say` gets a line for each entry that fails; `progress` is called
// after each entry.
TexturesReport ExtractTextures(InputFile& pak, const PathString& into,
                               const std::set<std::string>* only,
                               const std::function<void(const std::string&)>& say,
                               const std::function<void(const TexturesReport&)>& progress);

}  // namespace tapizor::archive
