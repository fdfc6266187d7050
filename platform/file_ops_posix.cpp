// POSIX side of file_ops.h. Names are bytes throughout: nothing here decodes
// or case-folds a whole name, so A.tga and a.TGA stay two files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "file_ops.h"
#include "mask.h"

namespace tapizor {
namespace {

// `error` (an errno value) as a status: its code, and the system's words.
Status ErrorStatus(int error) {
    using Code = Status::Code;
    Code code = Code::Other;
    switch (error) {
        case EEXIST:
        case ENOTEMPTY:
            code = Code::Exists;
            break;
        case ENOENT:
        case ENOTDIR:
            code = Code::Missing;
            break;
        case ENOSPC:
        case EDQUOT:
            code = Code::DiskFull;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = Code::Denied;
            break;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:
            code = Code::InUse;
            break;
        default:
            break;
    }
    char buffer[256];
    return Status(code, MessageTail(strerror_r(error, buffer, sizeof buffer)));
}

// What the last failed call left in errno.
Status LastError() { return ErrorStatus(errno); }

// Ok, or what errno says.
Status Checked(bool ok) { return ok ? Status::Ok() : LastError(); }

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
Kind KindOfEntry(int dirFd, const dirent& entry) {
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

bool SameId(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    // Neither: the name is looked at, then taken. Claiming it first with an
    // empty file would leave that empty file under a real name if the
    // program were killed in between, and nothing could tell it from a
    // file of the player's; here only another program making that very
    // name in that instant could lose its file.
    struct stat st {};
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return std::rename(from, to) == 0;
}

// The folder part of `path`, with its separator.

// A new, empty hidden file in `folder` (which ends with a separator), named
// `prefix` and six random characters: never a .tga name, so no walk
// collects it. Returns its descriptor and sets `name`, or -1 with errno.
// The file is locked for as long as the descriptor (or a dup of it) is
// open, which tells a later cleanup that its writer still lives.
int MakeTemporary(const std::string& folder, const char* prefix, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + prefix + "XXXXXX";
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // A cleanup that came between the making and the lock has it (and
        // removes it) or has removed it already: another one.
        struct stat mine {
        }, named{};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &mine) == 0 &&
            lstat(name.c_str(), &named) == 0 && SameId(mine, named))
            return fd;
        close(fd);
    }
    errno = EBUSY;
    return -1;
}

// Closes a descriptor when it goes out of scope.
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) close(fd);
    }
};

// The one writer (NewFile): a locked temporary, named only when whole. The
// lock goes with the descriptor, so a duplicate of it is held from the
// close (which reports a late write error) until the temporary has its
// name.
class PosixNewFile : public NewFile {
public:
    PosixNewFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixNewFile() override {
        if (!named_) unlink(path_.c_str());  // still locked: nobody else took it
        if (fd_ >= 0) close(fd_);
        if (hold_ >= 0) close(hold_);
    }
    // Open for writing until Keep is first called; the file layer's own
    // copies write through it.
    int Descriptor() const { return fd_; }

    Status Write(const void* data, std::size_t n) override {
        for (std::size_t done = 0; done < n;) {
            const ssize_t wrote = write(fd_, static_cast<const char*>(data) + done, n - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return LastError();
            if (wrote == 0) return ErrorStatus(ENOSPC);
            done += static_cast<std::size_t>(wrote);
        }
        return Status::Ok();
    }
    Status Sync() override { return Checked(fsync(fd_) == 0); }
    Status Keep(const PathString& to, bool replace) override {
        if (fd_ >= 0) {
            hold_ = dup(fd_);
            const int fd = fd_;
            fd_ = -1;
            if (hold_ < 0) {
                const Status failed = LastError();
                close(fd);
                return failed;
            }
            if (close(fd) != 0) return LastError();
        }
        if (!(replace ? std::rename(path_.c_str(), to.c_str()) == 0
                      : RenameNoReplace(path_.c_str(), to.c_str())))
            return LastError();
        named_ = true;
        close(hold_);
        hold_ = -1;
        return Status::Ok();
    }

private:
    int fd_, hold_ = -1;
    std::string path_;
    bool named_ = false;
};

// A new temporary in `folder`, made the way every file is written.
std::unique_ptr<PosixNewFile> MakeNewFile(const std::string& folder, const char* prefix,
                                          Status& status) {
    std::string name;
    const int fd = MakeTemporary(folder, prefix, name);
    if (fd < 0) {
        status = LastError();
        return nullptr;
    }
    status = Status::Ok();
    return std::make_unique<PosixNewFile>(fd, std::move(name));
}

// Makes room for `size` bytes in the open file `fd` (described by `st`)
// before its first byte is overwritten: reserved where the file system can,
// else checked against the free space. False, the file unchanged, when it
// does not fit.
bool Reserve(int fd, const struct stat& st, off_t size) {
    if (size == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        const int saved = errno;
        (void)!ftruncate(fd, st.st_size);  // frees what a failed reservation took past the end
        errno = saved;
        return false;
    }
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) != 0) return false;
    const off_t held = static_cast<off_t>(st.st_blocks) * 512;
    const auto available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (size <= held || static_cast<unsigned long long>(size - held) <= available) return true;
    errno = ENOSPC;
    return false;
}

// Overwrites the existing file `to` with `in`'s content (`source` is its
// stat), for a folder that refuses a temporary. Reserves the new size
// first and cuts off the old tail last, never truncating up front.
bool CopyInPlace(int in, const struct stat& source, const PathString& to) {
    const Closer out{open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st {};
    if (out.fd < 0 || fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (SameId(st, source)) return true;  // the name now leads to the picture itself
    if (!Reserve(out.fd, st, source.st_size)) return false;
    if (!CopyContent(in, out.fd)) return false;
    const off_t written = lseek(out.fd, 0, SEEK_CUR);
    return written >= 0 && ftruncate(out.fd, written) == 0 && fsync(out.fd) == 0;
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

// A link's copy beside `to`, under a fresh temporary name: the same
// target. A link is made at once, so it has nothing to lock. Returns the
// temporary's name, or empty (errno set) on failure.
std::string LinkBeside(const PathString& from, const struct stat& st, const PathString& to) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) >= target.size()) {
        errno = EAGAIN;  // changed meanwhile
        return std::string();
    }
    target.resize(static_cast<size_t>(n));
    // A fresh name, claimed as a file and taken over by the link; should
    // another take it in between, the next one.
    std::string temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = MakeTemporary(FolderOf(to), MoveTemporaryPrefix, temporary);
        if (fd < 0) return std::string();
        close(fd);
        unlink(temporary.c_str());
        if (symlink(target.c_str(), temporary.c_str()) == 0) return temporary;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

// A rename between file systems, as one file system's rename would look to
// the user: the new name holds the whole file or does not exist.
Status MoveAcross(const PathString& from, const PathString& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return LastError();
    if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return ErrorStatus(EXDEV);
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) return ErrorStatus(EEXIST);  // checked again when named
    if (S_ISLNK(st.st_mode)) {
        const std::string temporary = LinkBeside(from, st, to);
        if (temporary.empty()) return LastError();
        if (!RenameNoReplace(temporary.c_str(), to.c_str())) {
            const Status failed = LastError();
            unlink(temporary.c_str());
            return failed;
        }
    } else {
        const Closer in{open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW)};
        if (in.fd < 0) return LastError();
        Status status;
        const std::unique_ptr<PosixNewFile> out =
            MakeNewFile(FolderOf(to), MoveTemporaryPrefix, status);
        if (!out) return status;
        // The same content, mode and times; on disk before it takes a name
        // the game reads.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        const int fd = out->Descriptor();
        if (!CopyContent(in.fd, fd) || !TakeLook(fd, &st) || futimens(fd, times) != 0)
            return LastError();
        if (!(status = out->Sync()).ok() || !(status = out->Keep(to, false)).ok()) return status;
    }
    // The new name on its disk before the old one goes: the two file
    // systems' journals commit on their own, and after a power cut the
    // unlink must not stand without the rename (the file would be left only
    // under a temporary name the next cleanup removes).
    const Closer folder{open(FolderOf(to).empty() ? "." : FolderOf(to).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0 || fsync(folder.fd) != 0) {
        const Status failed = LastError();
        unlink(to.c_str());  // not known to be on disk: undone, the source stays
        return failed;
    }
    if (unlink(from.c_str()) == 0) return Status::Ok();
    const Status failed = LastError();
    unlink(to.c_str());  // the source could not go: undo, as a failed rename changes nothing
    return failed;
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

PathString FullPath(const PathString& path) {
    std::error_code ec;
    const Path full = std::filesystem::absolute(Path(path), ec);
    if (ec || path.empty()) return path;
    // Up to the last "..", the folders the kernel walks (a linked folder's
    // ".." is its target's parent); after it, plain names.
    Path head, tail;
    bool up = false;
    for (const Path& part : full) up = up || part == "..";
    if (!up) return full.lexically_normal().native();
    std::vector<Path> parts(full.begin(), full.end());
    std::size_t last = parts.size();
    while (parts[last - 1] != "..") --last;
    for (std::size_t i = 0; i < parts.size(); ++i) (i < last ? head : tail) /= parts[i];
    const Path real = std::filesystem::canonical(head, ec);
    if (ec) return full.lexically_normal().native();
    return tail.empty() ? real.native() + (path.ends_with('/') ? "/" : "")
                        : (real / tail).lexically_normal().native();
}

PathString FolderOf(const PathString& path) { return path.substr(0, path.rfind('/') + 1); }

std::string PathBytes(const PathString& path) { return path; }

PathString PathFromBytes(std::string_view bytes) { return PathString(bytes); }

Status ListFolder(const PathString& folder, const std::string& mask, bool withSubfolders,
                  FolderListing& out) {
    out.subfolders.clear();
    out.files.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return LastError();
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (IsDots(entry->d_name)) continue;
        const bool wantFile = MatchesMask<char>(entry->d_name, mask);
        const bool wantFolder = withSubfolders && entry->d_name[0] != '.';
        if (!wantFile && !wantFolder) continue;
        const Kind kind = KindOfEntry(fd, *entry);
        if (kind == Kind::Folder && wantFolder) {
            out.subfolders.emplace_back(entry->d_name);
        } else if (kind == Kind::File && wantFile) {
            out.files.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    return Status::Ok();
}

std::vector<Path> FindFolders(const Path& folder, const std::string& name) {
    std::vector<Path> found;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::pair<std::string, struct stat>> spellings;
    while (const dirent* entry = readdir(dir)) {
        struct stat st {};
        if (EqualNoCase(entry->d_name, name) && fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 &&
            S_ISDIR(st.st_mode))
            spellings.emplace_back(entry->d_name, st);
    }
    closedir(dir);
    // The exact spelling first, then the others in byte order; a spelling
    // that is a folder already taken (a link to it, a bind mount) is skipped,
    // or its files would be collected twice.
    std::sort(spellings.begin(), spellings.end(), [&name](const auto& a, const auto& b) {
        return (a.first == name) != (b.first == name) ? a.first == name : a.first < b.first;
    });
    std::vector<struct stat> taken;
    for (const auto& [spelling, st] : spellings) {
        if (std::any_of(taken.begin(), taken.end(),
                        [&st = st](const struct stat& t) { return SameId(t, st); }))
            continue;
        taken.push_back(st);
        found.push_back(folder / spelling);
    }
    return found;
}

Status ForceFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return ec ? ErrorStatus(ec.value()) : LastError();
    return S_ISDIR(st.st_mode) ? Status::Ok() : ErrorStatus(ENOTDIR);
}

Status RemoveEmptyFolder(const PathString& path) {
    // rmdir refuses a link (ENOTDIR) and anything not empty (ENOTEMPTY).
    return Checked(rmdir(path.c_str()) == 0);
}

Status RenameFile(const PathString& from, const PathString& to) {
    if (RenameNoReplace(from.c_str(), to.c_str())) return Status::Ok();
    return errno == EXDEV ? MoveAcross(from, to) : LastError();
}

bool PathExists(const PathString& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Status HideFile(const PathString&) { return Status::Ok(); }

Status StampOf(const PathString& path, FileStamp& out, bool) {
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) !=
        0)
        return LastError();
    if (!S_ISREG(st.stx_mode)) return Status(Status::Code::Other, "not a regular file");
    const auto nanoseconds = [](const statx_timestamp& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    out.size = st.stx_size;
    out.modified = nanoseconds(st.stx_mtime);
    out.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    out.inode = st.stx_ino;
    out.born = (st.stx_mask & STATX_BTIME) ? nanoseconds(st.stx_btime) : 0;
    return Status::Ok();
}

Status ExchangeFiles(const PathString& a, const PathString& b) {
    return Checked(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0);
}

Status DeleteFile(const PathString& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode)) return ErrorStatus(EISDIR);
    if (IsReadOnly(st)) return Status(Status::Code::ReadOnly, "the file is read-only");
    return Checked(unlink(path.c_str()) == 0);
}

Status CopyFile(const PathString& from, const PathString& to) {
    struct stat target {};
    const bool targetExists = lstat(to.c_str(), &target) == 0;
    const bool regularTarget = targetExists && S_ISREG(target.st_mode);
    // A file the user may not write is refused, even where the folder would
    // let the temporary take its name (and its owner with it).
    if (targetExists && S_ISDIR(target.st_mode)) return ErrorStatus(EISDIR);
    if (targetExists && IsReadOnly(target))
        return Status(Status::Code::ReadOnly, "the file is read-only");
    if (regularTarget && faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0) return LastError();

    // O_NONBLOCK: a FIFO behind the name must not hang the run.
    const Closer in{open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat source {};
    if (in.fd < 0 || fstat(in.fd, &source) != 0) return LastError();
    if (!S_ISREG(source.st_mode)) return Status(Status::Code::Other, "not a regular file");
    // One file under two names: the texture already holds the picture, and
    // writing it would read what it has just overwritten.
    if (regularTarget && SameId(target, source)) return Status::Ok();

    Status status;
    const std::unique_ptr<PosixNewFile> out =
        MakeNewFile(FolderOf(to), CopyTemporaryPrefix, status);
    if (!out) {
        // The folder alone refuses: write over the texture itself.
        if (regularTarget && status.Is(Status::Code::Denied))
            return Checked(CopyInPlace(in.fd, source, to));
        return status;
    }
    // The texture keeps its own permissions and owner, as an overwrite would.
    if (!CopyContent(in.fd, out->Descriptor()) ||
        !TakeLook(out->Descriptor(), regularTarget ? &target : nullptr))
        return LastError();
    // Replacing `to` is the point here.
    return out->Keep(to, true);
}

EntryKind KindOf(const PathString& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return S_ISLNK(st.st_mode) ? EntryKind::Link : EntryKind::Other;
}

EntryKind TargetKindOf(const PathString& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool MayWrite(const PathString& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !IsReadOnly(st) &&
           faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool SameFile(const PathString& a, const PathString& b) {
    struct stat x {
    }, y{};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && SameId(x, y);
}

bool FolderWithin(const Path& inner, const Path& outer) {
    struct stat top {};
    const std::unique_ptr<char, void (*)(void*)> real(realpath(inner.c_str(), nullptr), std::free);
    if (stat(outer.c_str(), &top) != 0 || !real) return false;
    // Up from the real place of `inner`, one folder at a time.
    for (std::string path = real.get();;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && SameId(st, top)) return true;
        if (path == "/") return false;
        const std::size_t slash = path.rfind('/');
        path.resize(slash == 0 ? 1 : slash);
    }
}

Status RemoveLeftover(const PathString& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return LastError();
    // A link being moved cannot be locked; it is made and renamed at once.
    if (S_ISLNK(st.st_mode)) return Checked(unlink(path.c_str()) == 0);
    if (!S_ISREG(st.st_mode)) return Status(Status::Code::Other, "not a regular file");
    const Closer fd{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat held {};
    // Free of its lock: the program that wrote it is gone. Still the same
    // file under that name: removed.
    if (fd.fd < 0 || flock(fd.fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd.fd, &held) != 0 ||
        lstat(path.c_str(), &st) != 0)
        return LastError();
    if (!SameId(held, st)) return ErrorStatus(EBUSY);  // taken over meanwhile
    return Checked(unlink(path.c_str()) == 0);
}

namespace {

class PosixInputFile : public InputFile {
public:
    PosixInputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixInputFile() override { close(fd_); }
    std::uint64_t Size() const override { return size_; }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, n - done,
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

Status InputFile::Open(const PathString& path, std::unique_ptr<InputFile>& out) {
    out.reset();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastError();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const Status failed =
            S_ISREG(st.st_mode) ? LastError() : Status(Status::Code::Other, "not a regular file");
        close(fd);
        return failed;
    }
    out = std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
    return Status::Ok();
}

Status NewFile::Create(const PathString& folder, const char* prefix,
                       std::unique_ptr<NewFile>& out) {
    Status status;
    std::unique_ptr<PosixNewFile> file = MakeNewFile(folder, prefix, status);
    if (file && !TakeLook(file->Descriptor(), nullptr)) return LastError();
    out = std::move(file);
    return status;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tapizor
