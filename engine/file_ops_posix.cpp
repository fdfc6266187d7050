// POSIX side of file_ops.h. Names are bytes throughout: nothing here decodes
// or case-folds a whole name, so A.tga and a.TGA stay two files.
#include <dirent.h>
#include <fcntl.h>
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

}  // namespace

Path ExecutablePath() {
    std::error_code ec;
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

Path ResolveFolder(const Path& folder, const std::string& name) {
    Path exact = folder / name;
    struct stat st {};
    if (stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return exact;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return exact;
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        if (!EqualNoCase(candidate, name) || (!best.empty() && candidate >= best)) continue;
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            best = candidate;
        }
    }
    closedir(dir);
    return best.empty() ? exact : folder / best;
}

bool ForceFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameFile(const PathString& from, const PathString& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // The file system cannot refuse by itself (FUSE FAT, for one): a hard
    // link claims the name atomically, and failing that a placeholder does.
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) == 0) return true;
        unlink(to.c_str());
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    const int placeholder = open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (placeholder < 0) return false;
    close(placeholder);
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    unlink(to.c_str());
    return false;
}

bool DeleteFile(const PathString& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || IsReadOnly(st)) return false;
    return unlink(path.c_str()) == 0;
}

bool CopyFile(const PathString& from, const PathString& to) {
    struct stat target {};
    const bool targetExists = lstat(to.c_str(), &target) == 0;
    if (targetExists && (S_ISDIR(target.st_mode) || IsReadOnly(target))) return false;

    // O_NONBLOCK: a FIFO behind the name must not hang the run.
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat source {};
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        close(in);
        return false;
    }

    // A hidden name that does not end in .tga: no walk ever collects it.
    std::string temporary = to.substr(0, to.rfind('/') + 1) + ".tapizor-copy-XXXXXX";
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = CopyContent(in, out);
    if (ok) {
        // The texture keeps its own permissions and owner, as an overwrite would.
        const bool regularTarget = targetExists && S_ISREG(target.st_mode);
        ok = fchmod(out, regularTarget ? (target.st_mode & 07777) : NewFileMode()) == 0;
        if (ok && regularTarget && (target.st_uid != geteuid() || target.st_gid != getegid())) {
            (void)!fchown(out, target.st_uid, target.st_gid);
        }
    }
    ok = close(out) == 0 && ok;
    close(in);
    // Replacing `to` is the point here, so a plain rename.
    if (ok && std::rename(temporary.c_str(), to.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace tapizor
