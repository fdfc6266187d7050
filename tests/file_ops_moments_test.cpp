// The file layer at its worst moments: a power cut between two file
// systems' journals, a second program's cleanup between a temporary's
// making and its lock, a kill in the middle of a rename on a file system
// that cannot refuse one. The C library's calls are taken in this program
// (each still does what it did) to see their order and to step in between.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "file_ops.h"
#include "test_support.h"

namespace {

// What a test wants to see of the calls below, or to do before one; empty
// when no test looks. Never called for a call made from within it.
std::function<void(const char* call, int fd, const char* path)> Seen;
thread_local bool inside = false;

void See(const char* call, int fd, const char* path) {
    if (!Seen || inside) return;
    inside = true;
    Seen(call, fd, path);
    inside = false;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
int fsync(int fd) {
    See("fsync", fd, nullptr);
    return Real<int (*)(int)>("fsync")(fd);
}
int unlink(const char* path) noexcept {
    See("unlink", -1, path);
    return Real<int (*)(const char*)>("unlink")(path);
}
int flock(int fd, int operation) noexcept {
    See("flock", fd, nullptr);
    return Real<int (*)(int, int)>("flock")(fd, operation);
}
}

namespace tapizor {
namespace {

using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

bool SameInode(int fd, const fs::path& path) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Between file systems the new name must be on its disk before the old one
// goes: the two journals commit on their own, and after a power cut the
// unlink must not stand without the rename.
TEST(RenameFile, FlushesTheNewNamesFolderBeforeTheSourceGoes) {
    const fs::path other = testing::OtherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) to move to";
    TempFolder here;
    TempFolder there(other);
    WriteFile(here.path() / "p.tga", "picture");
    std::vector<std::string> calls;
    Seen = [&](const char* call, int fd, const char* path) {
        if (std::string(call) == "fsync" && SameInode(fd, there.path()))
            calls.push_back("flush the new name's folder");
        if (std::string(call) == "unlink" && path == here.path() / "p.tga")
            calls.push_back("remove the source");
    };
    const Status moved = RenameFile(here.path() / "p.tga", there.path() / "p.tga");
    Seen = nullptr;
    ASSERT_TRUE(moved.ok()) << moved.message();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"flush the new name's folder", "remove the source"}));
    EXPECT_EQ(ReadFile(there.path() / "p.tga"), "picture");
}

// A second program's cleanup that comes between a temporary's making and
// its lock removes it as a killed writer's leftover; the writer must not
// write on into a file that has no name any more.
TEST(NewFile, ACleanupBeforeTheLockCostsOnlyAnotherName) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    int cleaned = 0;
    Seen = [&](const char* call, int fd, const char*) {
        if (std::string(call) != "flock" || cleaned > 0) return;
        for (const auto& entry : fs::directory_iterator(d))
            if (SameInode(fd, entry.path()) && RemoveLeftover(entry.path().native()).ok())
                ++cleaned;
    };
    std::unique_ptr<NewFile> out;
    const Status made = NewFile::Create((d / "").native(), PrepareTemporaryPrefix, out);
    Seen = nullptr;
    ASSERT_EQ(cleaned, 1);
    ASSERT_TRUE(made.ok()) << made.message();
    ASSERT_TRUE(out->Write("mine", 4).ok());
    const Status kept = out->Keep(d / "photo.tga", false);
    EXPECT_TRUE(kept.ok()) << kept.message();
    out.reset();
    EXPECT_EQ(Snapshot(d), (std::map<std::string, std::string>{{"photo.tga", "mine"}}));
}

// In this process from now on, as on a file system that can neither
// refuse a rename onto a name nor make a hard link (FAT through FUSE, some
// network shares): renameat2's no-replace fails with EINVAL, a link with
// EPERM. With `killAtRename`, the plain rename kills the process, as a kill
// at that very moment would.
bool LikeFuseFat(bool killAtRename) {
#if defined(__x86_64__)
    const unsigned rename = killAtRename ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ALLOW;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 4, 0),       // to EPERM
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 3, 0),     // to EPERM
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 3, 0),  // to its flags
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 5, 0),     // to `rename`
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 4, 5),   // to `rename`, else allowed
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, rename),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    (void)killAtRename;
    return false;
#endif
}

// There the name is looked at before it is taken: never claimed by an
// empty file first, which a kill would leave under a real name and the
// next run would take for a texture or a picture.
TEST(RenameFile, WithoutNoReplaceOrLinksNeverLeavesAnEmptyFile) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "p.tga", "picture");
    WriteFile(d / "taken.tga", "theirs");
    struct Case {
        const char* to;
        std::string said;
    };
    for (const Case& c : {Case{"taken.tga", "exists"}, Case{"new.tga", "ok"}}) {
        SCOPED_TRACE(c.to);
        const auto said = testing::InChild(
            [&] {
                if (!LikeFuseFat(false)) _exit(77);
                const Status status = RenameFile(d / "p.tga", d / c.to);
                return std::string(status.ok()                       ? "ok"
                                   : status.Is(Status::Code::Exists) ? "exists"
                                                                     : "other");
            },
            false);
        if (!said) GTEST_SKIP() << "cannot filter system calls here";
        EXPECT_EQ(*said, c.said);
    }
    EXPECT_EQ(Snapshot(d), (std::map<std::string, std::string>{{"new.tga", "picture"},
                                                               {"taken.tga", "theirs"}}));

    // Killed at the rename itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!LikeFuseFat(true)) _exit(77);
        (void)RenameFile(d / "new.tga", d / "moved.tga");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rename was not reached";
    EXPECT_EQ(Snapshot(d), (std::map<std::string, std::string>{{"new.tga", "picture"},
                                                               {"taken.tga", "theirs"}}));
}

}  // namespace
}  // namespace tapizor
#else
#include "test_support.h"

namespace tapizor {
namespace {

TAPIZOR_POSIX_ONLY(RenameFile, FlushesTheNewNamesFolderBeforeTheSourceGoes,
                   "POSIX's folder flush, seen through the C library's calls")
TAPIZOR_POSIX_ONLY(NewFile, ACleanupBeforeTheLockCostsOnlyAnotherName,
                   "POSIX's locks; a Windows writer holds its temporary from its making")
TAPIZOR_POSIX_ONLY(RenameFile, WithoutNoReplaceOrLinksNeverLeavesAnEmptyFile,
                   "POSIX's fallbacks, under a system call filter")

}  // namespace
}  // namespace tapizor
#endif  // _WIN32
