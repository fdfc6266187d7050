// POSIX side of file_ops.h. Names are bytes throughout: nothing here decodes
// or case-folds a whole name, so A.tga and a.TGA stay two files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "file_ops.h"
#include "mask.h"

namespace tapizor {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

enum class Kind { Folder, File, Other };

// A link counts as a file only when it leads to a regular file, and never as
// a folder, so the walk cannot leave the tree or loop.
Kind LinkKind(int dirFd, const char* name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// The kind of an entry, from d_type when the file system gives it.
Kind EntryKind(int dirFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_REG:
            return Kind::File;
        case DT_LNK:
            return LinkKind(dirFd, entry.d_name);
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
            if (S_ISDIR(st.st_mode)) return Kind::Folder;
            if (S_ISREG(st.st_mode)) return Kind::File;
            return S_ISLNK(st.st_mode) ? LinkKind(dirFd, entry.d_name) : Kind::Other;
        }
        default:
            return Kind::Other;  // FIFOs, sockets, devices: opening one could block
    }
}

// Windows' read-only attribute, told from the mode bits so that it holds for
// root as well. A link's own mode is never read-only.
bool IsReadOnly(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Copies all of `in` to `out` with the kernel's copy, which also shares
// blocks where the file system can.
bool CopyContent(int in, int out) {
    bool useSendfile = false;
    for (;;) {
        ssize_t n = -1;
        if (!useSendfile) {
            n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                useSendfile = true;
                continue;
            }
        } else {
            n = sendfile(out, in, nullptr, size_t{1} << 30);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
    }
}

// The mode open(2) would give a new file: 0666 less the umask.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Renames within one file system, never replacing; errno tells why not.
bool RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // The file system cannot refuse by itself (FUSE FAT, for one): a hard
    // link claims the name atomically, and failing that a placeholder does.
    if (link(from, to) == 0) {
        if (unlink(from) == 0) return true;
        const int saved = errno;
        unlink(to);
        errno = saved;
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    const int placeholder = open(to, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (placeholder < 0) return false;
    close(placeholder);
    if (std::rename(from, to) == 0) return true;
    const int saved = errno;
    unlink(to);
    errno = saved;
    return false;
}

// The folder part of `path`, with its separator.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A new, empty hidden file in `folder` (which ends with a separator), named
// `prefix` and six random characters: never a .tga name, so no walk
// collects it. Returns its descriptor and sets `name`, or -1 with errno.
int MakeTemporary(const std::string& folder, const char* prefix, std::string& name) {
    name = folder + prefix + "XXXXXX";
    return mkostemp(name.data(), O_CLOEXEC);
}

// Gives the temporary `out` the permissions and, where allowed, the owner
// of `like`; a new file's permissions when there is none.
bool TakeLook(int out, const struct stat* like) {
    if (like == nullptr) return fchmod(out, NewFileMode()) == 0;
    if (fchmod(out, like->st_mode & 07777) != 0) return false;
    if (like->st_uid != geteuid() || like->st_gid != getegid())
        (void)!fchown(out, like->st_uid, like->st_gid);
    return true;
}

// Makes a temporary beside `to` holding what `from` (already lstat'ed as
// `st`) is: the same content, mode and times for a file, the same target
// for a link. Returns the temporary's name, or empty (and nothing left) on
// failure.
std::string CopyBeside(const PathString& from, const struct stat& st, const PathString& to) {
    std::string temporary;
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::string();
        target.resize(static_cast<size_t>(n));
        // A fresh name, claimed as a file and taken over by the link; should
        // another take it in between, the next one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = MakeTemporary(FolderOf(to), ".tapizor-move-", temporary);
            if (fd < 0) return std::string();
            close(fd);
            unlink(temporary.c_str());
            if (symlink(target.c_str(), temporary.c_str()) == 0) return temporary;
            if (errno != EEXIST) return std::string();
        }
        return std::string();
    }
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return std::string();
    const int out = MakeTemporary(FolderOf(to), ".tapizor-move-", temporary);
    if (out < 0) {
        close(in);
        return std::string();
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // On disk before it takes a name the game reads.
    bool ok =
        CopyContent(in, out) && TakeLook(out, &st) && futimens(out, times) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    close(in);
    if (ok) return temporary;
    unlink(temporary.c_str());
    return std::string();
}

// A rename between file systems, as one file system's rename would look to
// the user: the new name holds the whole file or does not exist.
bool MoveAcross(const PathString& from, const PathString& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) return false;  // checked again when claimed
    const std::string temporary = CopyBeside(from, st, to);
    if (temporary.empty()) return false;
    if (!RenameNoReplace(temporary.c_str(), to.c_str())) {
        unlink(temporary.c_str());
        return false;
    }
    if (unlink(from.c_str()) == 0) return true;
    unlink(to.c_str());  // the source could not go: undo, as a failed rename changes nothing
    return false;
}

}  // namespace

Path AbsoluteStartPath(const std::string& started, const Path& startFolder) {
    if (started.empty()) return Path();
    const Path path(started);
    if (path.is_absolute()) return path.lexically_normal();
    return startFolder.empty() ? Path() : (startFolder / path).lexically_normal();
}

Path ExecutablePath() {
    // AT_EXECFN is the path given to exec, a link to the program included;
    // /proc/self/exe would resolve that link to wherever the build lies.
    std::error_code ec;
    if (const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN))) {
        Path path = AbsoluteStartPath(started, std::filesystem::current_path(ec));
        if (!path.empty()) return path;
    }
    Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? Path() : exe;
}

std::string PathBytes(const PathString& path) { return path; }

bool ListFolder(const PathString& folder, const std::string& mask, bool withSubfolders,
                FolderListing& out) {
    out.subfolders.clear();
    out.files.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (IsDots(entry->d_name)) continue;
        const bool wantFile = MatchesMask<char>(entry->d_name, mask);
        const bool wantFolder = withSubfolders && entry->d_name[0] != '.';
        if (!wantFile && !wantFolder) continue;
        const Kind kind = EntryKind(fd, *entry);
        if (kind == Kind::Folder && wantFolder) {
            out.subfolders.emplace_back(entry->d_name);
        } else if (kind == Kind::File && wantFile) {
            out.files.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    return true;
}

std::vector<Path> FindFolders(const Path& folder, const std::string& name) {
    std::vector<Path> found;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::string> others;
    bool exact = false;
    while (const dirent* entry = readdir(dir)) {
        struct stat st {};
        if (!EqualNoCase(entry->d_name, name) || fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        if (name == entry->d_name) {
            exact = true;
        } else {
            others.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(others.begin(), others.end());
    if (exact) found.push_back(folder / name);
    for (const std::string& other : others) found.push_back(folder / other);
    return found;
}

bool ForceFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameFile(const PathString& from, const PathString& to) {
    if (RenameNoReplace(from.c_str(), to.c_str())) return true;
    return errno == EXDEV && MoveAcross(from, to);
}

bool PathExists(const PathString& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool ExchangeFiles(const PathString& a, const PathString& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool DeleteFile(const PathString& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || IsReadOnly(st)) return false;
    return unlink(path.c_str()) == 0;
}

bool CopyFile(const PathString& from, const PathString& to) {
    struct stat target {};
    const bool targetExists = lstat(to.c_str(), &target) == 0;
    const bool regularTarget = targetExists && S_ISREG(target.st_mode);
    // A file the user may not write is refused, even where the folder would
    // let the temporary take its name (and its owner with it).
    if (targetExists && (S_ISDIR(target.st_mode) || IsReadOnly(target) ||
                         (regularTarget && faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0)))
        return false;

    // O_NONBLOCK: a FIFO behind the name must not hang the run.
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat source {};
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        close(in);
        return false;
    }

    std::string temporary;
    const int out = MakeTemporary(FolderOf(to), ".tapizor-copy-", temporary);
    if (out < 0) {
        // The folder alone refuses: write over the texture itself.
        bool ok = false;
        if (regularTarget && (errno == EACCES || errno == EPERM)) {
            const int inPlace = open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (inPlace >= 0) {
                ok = CopyContent(in, inPlace);
                ok = close(inPlace) == 0 && ok;
            }
        }
        close(in);
        return ok;
    }
    // The texture keeps its own permissions and owner, as an overwrite would.
    bool ok = CopyContent(in, out) && TakeLook(out, regularTarget ? &target : nullptr);
    ok = close(out) == 0 && ok;
    close(in);
    // Replacing `to` is the point here, so a plain rename.
    if (ok && std::rename(temporary.c_str(), to.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

PathString WriteTemporary(const PathString& folder, std::string_view bytes) {
    std::string temporary;
    const int out = MakeTemporary(folder, ".tapizor-prepare-", temporary);
    if (out < 0) return PathString();
    bool ok = TakeLook(out, nullptr);
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok) return temporary;
    unlink(temporary.c_str());
    return PathString();
}

bool ReplaceFile(const PathString& temporary, const PathString& to) {
    return std::rename(temporary.c_str(), to.c_str()) == 0;
}

}  // namespace tapizor
