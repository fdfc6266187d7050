// The program's only door to the file system, the console and its own
// path. Every call that changes or reads the disk answers with a Status
// (ok, or why not, in the system's words); questions answer true or false.
// Nothing throws. The platform's differences (case of names, what counts as
// hidden or read-only, how a rename refuses an existing target) are settled
// here and nowhere else. On Windows, a rename, replace or delete refused
// the way a file another program holds is refused (a virus scanner looks
// at each new file for a few milliseconds) is tried again for up to a
// second before it fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

#ifdef _WIN32
// <windows.h> makes these names macros; here they mean the engine's own.
#undef CopyFile
#undef DeleteFile
#undef ReplaceFile
#endif

namespace tapizor {

// Folders formed once, from the executable's place.
using Path = std::filesystem::path;
// A full path or a name as the system holds it: bytes on POSIX, UTF-16 on
// Windows. The walk and the run keep thousands of these, so they are kept
// as plain strings rather than parsed into components.
using PathString = Path::string_type;

// One folder's entries, in the order the file system enumerates them.
struct FolderListing {
    std::vector<PathString> subfolders;  // names of folders to descend into
    std::vector<PathString> files;       // names of files that match the mask
};

// The full path the running program was started by (not the current
// folder). On Linux a link to the program is kept, not resolved, so a
// program linked into a game folder works there. Empty if the system
// cannot tell.
Path ExecutablePath();

#ifndef _WIN32
// The path a program was started by, made absolute against `startFolder`
// (the current folder at start): `started` itself when absolute, empty when
// either is missing. Lexical only: no link is resolved.
Path AbsoluteStartPath(const std::string& started, const Path& startFolder);
#endif

// `path` as a full path from the current folder, for a message to name a
// place whatever folder the player typed it from: ".." steps taken as the
// system takes them (through linked folders on POSIX), the last name kept
// as it is (a link stays a link). `path` itself where it cannot be told.
PathString FullPath(const PathString& path);

// The folder `path` lies in, with its separator: all up to the last one
// (on Windows '/' and a drive's ':' too); empty for a bare name.
PathString FolderOf(const PathString& path);

// Text of a path for messages and comparisons: its bytes on POSIX, UTF-8 on
// Windows. Only the window turns it into display text.
std::string PathBytes(const PathString& path);

// The path whose text PathBytes gives: the bytes on POSIX; on Windows the
// UTF-8 read back, empty where it is no UTF-8.
PathString PathFromBytes(std::string_view bytes);

// `folder` ending with a separator, the form the folder lists take.
inline PathString WithSeparator(PathString folder) {
    if (folder.empty() || folder.back() != Path::preferred_separator)
        folder += Path::preferred_separator;
    return folder;
}

// Reads `folder` whole and closes it before returning. `subfolders` gets the
// entries to descend into when `withSubfolders` is set: real folders that
// are not hidden (a link to a folder is never one). `files` gets every entry
// whose name matches `mask` (ASCII case ignored; `*` any run, `?` one
// character) and that is a regular file or a link to one, hidden or not.
// Not ok, leaving `out` empty, if the folder cannot be read.
Status ListFolder(const PathString& folder, const std::string& mask, bool withSubfolders,
                  FolderListing& out);

// Every folder in `folder` named `name`, ignoring ASCII case where the file
// system does not: the exact spelling first, then the others in byte order.
// Links to folders count (the user may keep pictures on another disk).
// Empty when there is none.
std::vector<Path> FindFolders(const Path& folder, const std::string& name);

// Makes sure `folder` exists, creating missing parents. Ok if it exists as
// a folder afterwards.
Status ForceFolders(const Path& folder);

// Removes the folder `path` if it is empty (a link to a folder is never
// one: not ok). Exists when something is in it, whatever it is.
Status RemoveEmptyFolder(const PathString& path);

// Renames `from` to `to` (a link itself, never its target; also across
// folders). Between file systems the file is copied to a temporary beside
// `to`, which takes the name `to` only when complete, and `from` is removed
// last; on any failure the copy is removed again and `from` stays. A kill
// at any moment leaves the content whole under `from`, `to` or both. Exists
// if `to` already exists; not ok too if `from` is missing (or is a folder
// that would have to cross file systems; on Windows a link too) or the
// system refuses. Never replaces anything; on a POSIX file system that can
// neither refuse a rename onto a name nor make a hard link (FAT through
// FUSE), only a file another program makes under `to` in the instant
// between the look and the rename could be replaced.
Status RenameFile(const PathString& from, const PathString& to);

// The first of `stem` + `suffix`, `stem`-2 + `suffix`, `stem`-3 + `suffix`
// ... that nothing has, for a file that must never replace another.
struct FreeName {
    PathString stem, suffix;
    PathString Candidate(int n) const;
};

// Renames `from` to the first free name of `name`, which `taken` then
// holds. Not ok if the system refuses for another reason than a name being
// taken, or ten thousand names are.
Status RenameToFreeName(const PathString& from, const FreeName& name, PathString& taken);

// True if anything has the name `path`: a file, a folder, a link (even one
// leading nowhere), anything else; true too when the name cannot be looked
// up (too long, say), since nothing may then be assumed free.
bool PathExists(const PathString& path);

// Exchanges the names `a` and `b` in one step: each then names the other's
// file, and at no moment is either name missing. Not ok, changing nothing,
// if either is missing or the system cannot do it (another file system, a
// file system without the call, Windows), so the caller falls back.
Status ExchangeFiles(const PathString& a, const PathString& b);

// Deletes the file `path` (a link itself, never its target). Not ok if it
// is missing, a folder, read-only (no write permission bit at all) or
// refused. Ok only once the name is gone: a deletion the system answers as
// done but leaves (Wine does, where its user may not write the folder) is
// refused, access denied; so for RemoveEmptyFolder.
Status DeleteFile(const PathString& path);

// Replaces `to` by a copy of `from`'s content, creating it if missing. The
// copy is written to a temporary name beside `to` and renamed over it only
// when complete, so `to` is never left half-written; the temporary is gone
// on any failure. Where only the folder refuses the temporary (no write
// permission on it) an existing `to` the user may write is overwritten in
// place instead: its new size is reserved first, so a full disk refuses
// before a byte changes, but a kill (or a disk error) in the middle leaves
// it half-written. Ok, changing nothing, when `from` and `to` are one file
// (a hard link, or the same file reached through a linked folder). Not ok
// if `from` is missing or not a regular file, `to` is a folder, read-only
// or not writable by the user, or writing fails.
Status CopyFile(const PathString& from, const PathString& to);

// True if the system refuses this user a new file in `folder` (ending
// with a separator) for want of rights (access denied, a read-only file
// system): a hidden temporary is made there and at once removed again. A
// refusal of one file is that file's; one of its folder too is every
// file's there.
bool RefusesNewFiles(const PathString& folder);

// What tells one file from another without reading it: its size, its
// last change and its identity (device, inode and birth time on POSIX; on
// Windows the volume's serial, the file's index and its creation time,
// which need an open: 0 unless asked for). A rename keeps all of it; a copy keeps none but the size
// (on Windows the last change too, so that only the identity tells a copy of a picture from the
// picture).
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own unit
    std::uint64_t device = 0, inode = 0;
    // When the file was made, with its identity (0 where the file system
    // keeps none): a file made later under an inode or index freed meanwhile
    // is another file.
    std::int64_t born = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file `path`, its link not followed; with
// `identity`, its identity on Windows too. Not ok if it is missing or
// anything but a regular file.
Status StampOf(const PathString& path, FileStamp& out, bool identity = false);

// What a name is, its link not followed.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind KindOf(const PathString& path);
// What a name leads to, links followed (never Link): a name the player
// gives may be a link to their photos. Missing too where it cannot be told.
EntryKind TargetKindOf(const PathString& path);

// True if the user may change the existing file `path`: it is not
// read-only (no write permission bit at all; the attribute on Windows) and
// the system lets this user write it.
bool MayWrite(const PathString& path);

// True if `a` and `b` both exist and are one file or folder, links
// followed: the same device and inode (on Windows, the same volume serial
// and file index).
bool SameFile(const PathString& a, const PathString& b);

// True if the folder `inner` is `outer` or lies anywhere below it, every
// link on either path followed (so two names of one folder, and a folder
// linked from inside the other, count). False if either is missing.
bool FolderWithin(const Path& inner, const Path& outer);

// The hidden temporaries the file operations write under: `.tapizor-`, then
// what for, then a unique part. Never a .tga name, so no walk collects one.
inline constexpr const char* CopyTemporaryPrefix = ".tapizor-copy-";
inline constexpr const char* MoveTemporaryPrefix = ".tapizor-move-";
inline constexpr const char* PrepareTemporaryPrefix = ".tapizor-prepare-";

// Removes `path`, a temporary that a killed program left behind; one that a
// running program still writes is left alone (each writer holds it locked,
// or open without sharing on Windows). Ok if it was removed, InUse while
// its writer lives.
Status RemoveLeftover(const PathString& path);

// A file open for reading at any offset, never for writing; closed when
// destroyed.
class InputFile {
public:
    // Opens `path` (a link is followed) for reading into `out`. Not ok,
    // `out` empty, if it cannot be opened or is not a regular file (a FIFO
    // must not block the reader).
    static Status Open(const PathString& path, std::unique_ptr<InputFile>& out);
    virtual ~InputFile() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to `n` bytes at `offset` into `buffer`. Returns how many were
    // read (fewer only at the end of the file), or -1 if the system failed.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

// The one way a file is written: whole, under a hidden temporary name in
// its folder (never a .tga name, so no walk collects it), and given its
// real name in one step only when complete, so that no reader ever sees it
// half-written. The temporary stays locked until it has that name, so a
// later RemoveLeftover of a killed writer's temporary never takes a live
// one. Destroyed before it was named, it removes the temporary.
class NewFile {
public:
    // A new temporary in `folder` (ending with a separator), named `prefix`
    // and a unique part, into `out`.
    static Status Create(const PathString& folder, const char* prefix,
                         std::unique_ptr<NewFile>& out);
    virtual ~NewFile() = default;
    // Appends `n` bytes.
    virtual Status Write(const void* data, std::size_t n) = 0;
    // Makes sure what was written is on the disk before it takes a name
    // (worth its time for the player's own files, not for thousands).
    virtual Status Sync() = 0;
    // Gives it the name `to`: replacing a file there when `replace` (a
    // reader then sees the old file or the new, never a mix), else never
    // (Exists). Not ok, it stays a temporary, so another name may be tried.
    virtual Status Keep(const PathString& to, bool replace) = 0;
    // Gives it the first free name of `name`, which `taken` then holds.
    Status KeepAtFreeName(const FreeName& name, PathString& taken);

    // A new temporary in `folder` holding `content`, on the disk (synced),
    // into `out`: the caller gives it its name.
    static Status Holding(const PathString& folder, const char* prefix, std::string_view content,
                          std::unique_ptr<NewFile>& out);
};

// The first `limit` bytes of the file `path` (the whole of a shorter one)
// into `out`. Not ok if it cannot be opened or read whole that far.
Status ReadFileStart(const PathString& path, std::uint64_t limit, std::string& out);

// The whole of the file `path` into `out`; a file larger than `limit` is
// refused (Other, "larger than N MiB") before a byte is read.
Status ReadWholeFile(const PathString& path, std::uint64_t limit, std::string& out);

// Hides the file `path` from the player's file manager: on Windows it gets
// the hidden attribute; on POSIX a name that starts with a dot is hidden
// already, and nothing is done.
Status HideFile(const PathString& path);

// True if the program's standard output is a terminal (or a console window
// on Windows), where a progress line that rewrites itself can be shown.
bool StandardOutputIsTerminal();

// Writes UTF-8 text (names as bytes on POSIX) to standard output as it is
// shown: a Windows console window gets it as UTF-16, so every name reads
// right whatever the console's code page; anything else gets the bytes.
void WriteStandardOutput(std::string_view text);

}  // namespace tapizor
