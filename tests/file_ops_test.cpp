// The file operations' documented results, on real folders.
#include "file_ops.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "test_support.h"

namespace tapizor {
namespace {

using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

using testing::MakeReadOnly;

TEST(RenameFile, MovesAFileAcrossFolders) {
    TempFolder tmp;
    WriteFile(tmp.path() / "a/x.tga", "X");
    fs::create_directories(tmp.path() / "b");
    ASSERT_TRUE(RenameFile(tmp.path() / "a/x.tga", tmp.path() / "b/y.tga"));
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"b/y.tga", "X"}}));
}

TEST(RenameFile, RefusesWhatItCannotDoAndChangesNothing) {
    struct Case {
        const char* name;
        bool makeTarget;
        bool makeSource;
    };
    for (const Case& c : {Case{"existing target", true, true}, Case{"missing source", false, false},
                          Case{"missing source, existing target", true, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        if (c.makeSource) WriteFile(tmp.path() / "from.tga", "source");
        if (c.makeTarget) WriteFile(tmp.path() / "to.tga", "target");
        const auto before = Snapshot(tmp.path());
        EXPECT_FALSE(RenameFile(tmp.path() / "from.tga", tmp.path() / "to.tga"));
        EXPECT_EQ(Snapshot(tmp.path()), before);
    }
}

TEST(RenameFile, IgnoresReadOnlyAndMovesALinkItself) {
    TempFolder tmp;
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    EXPECT_TRUE(RenameFile(tmp.path() / "ro.tga", tmp.path() / "moved.tga"));
#ifndef _WIN32  // links to files need a privilege there
    WriteFile(tmp.path() / "outside/target", "T");
    fs::create_symlink(tmp.path() / "outside/target", tmp.path() / "link.tga");
    ASSERT_TRUE(RenameFile(tmp.path() / "link.tga", tmp.path() / "renamed.tga"));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "renamed.tga"));
    EXPECT_EQ(ReadFile(tmp.path() / "outside/target"), "T");
#endif
}

TEST(DeleteFile, DeletesAFileOrALinkButNotItsTarget) {
    TempFolder tmp;
    WriteFile(tmp.path() / "x.tga", "X");
    EXPECT_TRUE(DeleteFile(tmp.path() / "x.tga"));
    EXPECT_FALSE(fs::exists(tmp.path() / "x.tga"));
#ifndef _WIN32
    WriteFile(tmp.path() / "target", "T");
    fs::create_symlink(tmp.path() / "target", tmp.path() / "link_s.tga");
    EXPECT_TRUE(DeleteFile(tmp.path() / "link_s.tga"));
    EXPECT_EQ(ReadFile(tmp.path() / "target"), "T");
#endif
}

TEST(DeleteFile, RefusesMissingReadOnlyAndFolders) {
    TempFolder tmp;
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    fs::create_directories(tmp.path() / "dir.tga");
    EXPECT_FALSE(DeleteFile(tmp.path() / "missing.tga"));
    EXPECT_FALSE(DeleteFile(tmp.path() / "ro.tga"));  // holds for root too
    EXPECT_FALSE(DeleteFile(tmp.path() / "dir.tga"));
    EXPECT_TRUE(fs::exists(tmp.path() / "ro.tga"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "dir.tga"));
}

TEST(CopyFile, ReplacesOrCreatesTheTargetAndLeavesNoTemporary) {
    TempFolder tmp;
    const std::string big(3 << 20, 'p');  // several kernel copy calls' worth
    WriteFile(tmp.path() / "pic.tga", big);
    WriteFile(tmp.path() / "tex/old.tga", std::string(5 << 20, 't'));
#ifndef _WIN32
    ASSERT_EQ(chmod((tmp.path() / "tex/old.tga").c_str(), 0640), 0);
#endif
    EXPECT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "tex/old.tga"));
    EXPECT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "tex/new.tga"));
    EXPECT_EQ(Snapshot(tmp.path()),
              (std::map<std::string, std::string>{
                  {"pic.tga", big}, {"tex/old.tga", big}, {"tex/new.tga", big}}));
#ifndef _WIN32
    // The texture keeps its own permissions, as an overwrite in place would.
    EXPECT_EQ(fs::status(tmp.path() / "tex/old.tga").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

TEST(CopyFile, RefusesAndLeavesEverythingAsItWas) {
    TempFolder tmp;
    WriteFile(tmp.path() / "pic.tga", "P");
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    fs::create_directories(tmp.path() / "dir.tga");
    WriteFile(tmp.path() / "tex.tga", "T");
    struct Case {
        const char* from;
        const char* to;
    };
    std::vector<Case> cases = {{"missing.tga", "tex.tga"},
                               {"pic.tga", "ro.tga"},
                               {"pic.tga", "dir.tga"},
                               {"pic.tga", "no-such-folder/x.tga"}};
#ifndef _WIN32
    ASSERT_EQ(mkfifo((tmp.path() / "fifo.tga").c_str(), 0644), 0);
    cases.push_back({"fifo.tga", "tex.tga"});
#endif
    const auto before = Snapshot(tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_FALSE(CopyFile(tmp.path() / c.from, tmp.path() / c.to));
    }
    EXPECT_EQ(Snapshot(tmp.path()), before);  // no temporary survives either
}

// Links, FIFOs, hidden names and case: the POSIX side's own decisions.
#ifndef _WIN32
TEST(CopyFile, ReplacesALinkItselfNeverItsTarget) {
    TempFolder tmp;
    WriteFile(tmp.path() / "pic.tga", "P");
    WriteFile(tmp.path() / "outside", "O");
    fs::create_symlink(tmp.path() / "outside", tmp.path() / "link.tga");
    ASSERT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "link.tga"));
    EXPECT_FALSE(fs::is_symlink(tmp.path() / "link.tga"));
    EXPECT_EQ(ReadFile(tmp.path() / "link.tga"), "P");
    EXPECT_EQ(ReadFile(tmp.path() / "outside"), "O");
}

// One step, both names always there; refused, changing nothing, where it
// cannot be done, so the swap falls back to its three renames.
TEST(ExchangeFiles, SwapsTwoNamesOrChangesNothing) {
    TempFolder tmp;
    WriteFile(tmp.path() / "tapizor/p.tga", "P");
    WriteFile(tmp.path() / "textures/t.tga", "T");
    ASSERT_TRUE(ExchangeFiles(tmp.path() / "tapizor/p.tga", tmp.path() / "textures/t.tga"));
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"tapizor/p.tga", "T"},
                                                                        {"textures/t.tga", "P"}}));
    EXPECT_FALSE(ExchangeFiles(tmp.path() / "tapizor/p.tga", tmp.path() / "textures/none.tga"));
    EXPECT_FALSE(ExchangeFiles(tmp.path() / "tapizor/none.tga", tmp.path() / "textures/t.tga"));
    const fs::path other = testing::OtherFileSystem();
    if (!other.empty()) {
        TempFolder there(other);
        WriteFile(there.path() / "q.tga", "Q");
        EXPECT_FALSE(ExchangeFiles(there.path() / "q.tga", tmp.path() / "textures/t.tga"));
        EXPECT_EQ(ReadFile(there.path() / "q.tga"), "Q");
    }
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"tapizor/p.tga", "T"},
                                                                        {"textures/t.tga", "P"}}));
}

TEST(PathExists, SeesEveryKindOfEntryAndNamesTooLongToLookUp) {
    TempFolder tmp;
    WriteFile(tmp.path() / "file", "F");
    fs::create_directories(tmp.path() / "folder");
    fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
    for (const char* name : {"file", "folder", "dangling"})
        EXPECT_TRUE(PathExists(tmp.path() / name)) << name;
    EXPECT_FALSE(PathExists(tmp.path() / "missing"));
    EXPECT_FALSE(PathExists(tmp.path() / "missing/below"));
    EXPECT_TRUE(PathExists(tmp.path() / std::string(300, 'x')));
}

// A rename between file systems (the picture folder on another disk, or a
// link to one) moves the file as the kernel's rename would within one.
TEST(RenameFile, MovesBetweenFileSystemsWholeOrNotAtAll) {
    const fs::path other = testing::OtherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) to move to";
    TempFolder here;
    TempFolder there(other);
    const std::string big(3 << 20, 'x');
    WriteFile(here.path() / "big.tga", big);
    ASSERT_EQ(chmod((here.path() / "big.tga").c_str(), 0640), 0);
    const auto mtime = fs::last_write_time(here.path() / "big.tga") - std::chrono::hours(50);
    fs::last_write_time(here.path() / "big.tga", mtime);
    WriteFile(here.path() / "outside", "O");
    fs::create_symlink(here.path() / "outside", here.path() / "link.tga");
    WriteFile(there.path() / "taken.tga", "T");

    ASSERT_TRUE(RenameFile(here.path() / "big.tga", there.path() / "big.tga"));
    ASSERT_TRUE(RenameFile(here.path() / "link.tga", there.path() / "link.tga"));
    EXPECT_FALSE(RenameFile(here.path() / "outside", there.path() / "taken.tga"));
    EXPECT_FALSE(RenameFile(here.path() / "missing.tga", there.path() / "new.tga"));
    fs::create_directories(here.path() / "folder.tga");
    EXPECT_FALSE(RenameFile(here.path() / "folder.tga", there.path() / "folder.tga"));

    EXPECT_EQ(Snapshot(here.path()), (std::map<std::string, std::string>{{"outside", "O"}}));
    EXPECT_TRUE(fs::is_directory(here.path() / "folder.tga"));
    // Only the two moved files and the one that was there: no temporary.
    EXPECT_EQ(Snapshot(there.path()),
              (std::map<std::string, std::string>{{"big.tga", big}, {"taken.tga", "T"}}));
    EXPECT_EQ(fs::read_symlink(there.path() / "link.tga"), here.path() / "outside");
    EXPECT_EQ(fs::status(there.path() / "big.tga").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(there.path() / "big.tga"), mtime);
}

// The copy asks what the user may do with the texture, not with its folder.
// Needs another user than root, who may write anything: run in a child as
// the unprivileged user nobody.
TEST(CopyFile, FollowsTheTexturesPermissionsNotItsFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t nobody = 65534;
    TempFolder tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    WriteFile(tmp.path() / "pic.tga", "P");
    struct Case {
        const char* name;
        mode_t folderMode;
        bool ownTexture;  // owned by nobody; else by root, 0644
        bool makeTexture;
        bool copied;
    };
    for (const Case& c : {Case{"own texture, folder writable", 0755, true, true, true},
                          Case{"own texture, folder not writable", 0555, true, true, true},
                          Case{"root's texture, folder writable", 0755, false, true, false},
                          Case{"new texture, folder not writable", 0555, true, false, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tmp.path() / "dir";
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.makeTexture) WriteFile(folder / "t.tga", "T");
        ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
        if (c.makeTexture && c.ownTexture) {
            ASSERT_EQ(chown((folder / "t.tga").c_str(), nobody, nobody), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0)
                _exit(77);
            _exit(CopyFile(tmp.path() / "pic.tga", folder / "t.tga") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "cannot become another user here";
        }
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.copied);
        std::map<std::string, std::string> expected;
        if (c.makeTexture) expected["t.tga"] = c.copied ? "P" : "T";
        EXPECT_EQ(Snapshot(folder), expected);  // no temporary either
        if (c.makeTexture) {
            struct stat st {};
            ASSERT_EQ(stat((folder / "t.tga").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.ownTexture ? nobody : 0u);  // never changes hands
        }
        chmod(folder.c_str(), 0755);
    }
}

std::vector<std::string> Names(std::vector<PathString> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListFolder, SortsEntriesIntoFoldersToEnterAndFilesToCollect) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "plain.tga", "");
    WriteFile(d / "UPPER.TGA", "");
    WriteFile(d / ".hidden.tga", "");       // hidden files are collected
    WriteFile(d / "notes.txt", "");         // wrong mask
    WriteFile(d / "x.tga.bak", "");         // mask must match the whole name
    WriteFile(d / "sub/inner.tga", "");     // folder: entered
    WriteFile(d / ".git/a.tga", "");        // hidden folder: never entered
    WriteFile(d / "folder.tga/a.tga", "");  // a folder named *.tga is a folder
    WriteFile(d / "outside/o.tga", "");
    fs::create_symlink(d / "outside", d / "dirlink");             // link to folder: not entered
    fs::create_symlink(d / "outside/o.tga", d / "filelink.tga");  // link to file: collected
    fs::create_symlink(d / "nowhere", d / "dangling.tga");        // leads nowhere: skipped
    fs::create_symlink("loop.tga", d / "loop.tga");               // link to itself: skipped
    ASSERT_EQ(mkfifo((d / "fifo.tga").c_str(), 0644), 0);         // would block: skipped

    FolderListing listing;
    ASSERT_TRUE(ListFolder(d, "*.tga", true, listing));
    EXPECT_EQ(Names(listing.subfolders),
              (std::vector<std::string>{"folder.tga", "outside", "sub"}));
    EXPECT_EQ(Names(listing.files),
              (std::vector<std::string>{".hidden.tga", "UPPER.TGA", "filelink.tga", "plain.tga"}));

    ASSERT_TRUE(ListFolder(d, "*.tga", false, listing));
    EXPECT_TRUE(listing.subfolders.empty());
    EXPECT_EQ(listing.files.size(), 4u);

    EXPECT_FALSE(ListFolder(d / "missing", "*.tga", true, listing));
    EXPECT_TRUE(listing.files.empty());
}

TEST(ListFolder, MatchesMasksLikeTheWindowsSearch) {
    TempFolder tmp;
    for (const char* name :
         {"a.tga", "b.TgA", "ab.tga", "a.tg", "tga", "a.b.tga", "\xff\xfe.tga", "*x.tga"})
        WriteFile(tmp.path() / name, "");
    struct Case {
        const char* mask;
        std::vector<std::string> expected;
    };
    for (const Case& c :
         {Case{"*.tga", {"*x.tga", "a.b.tga", "a.tga", "ab.tga", "b.TgA", "\xff\xfe.tga"}},
          Case{"?.tga", {"a.tga", "b.TgA"}}, Case{"a*.*", {"a.b.tga", "a.tg", "a.tga", "ab.tga"}},
          Case{"*",
               {"*x.tga", "a.b.tga", "a.tg", "a.tga", "ab.tga", "b.TgA", "tga", "\xff\xfe.tga"}}}) {
        SCOPED_TRACE(c.mask);
        FolderListing listing;
        ASSERT_TRUE(ListFolder(tmp.path(), c.mask, false, listing));
        EXPECT_EQ(Names(listing.files), c.expected);
    }
}

TEST(FindFolders, FindsEveryFolderOfTheNameInAnyCaseExactSpellingFirst) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    EXPECT_TRUE(FindFolders(d, "tapizor").empty());
    WriteFile(d / "tapizor", "a file is not the folder");
    fs::create_directories(d / "TaPizor");
    fs::create_directories(d / "TAPIZOR");
    fs::create_directories(d / "tapizor2");
    EXPECT_EQ(FindFolders(d, "tapizor"), (std::vector<Path>{d / "TAPIZOR", d / "TaPizor"}));
    fs::remove(d / "tapizor");
    fs::create_directories(d / "tapizor");
    EXPECT_EQ(FindFolders(d, "tapizor"),
              (std::vector<Path>{d / "tapizor", d / "TAPIZOR", d / "TaPizor"}));
}

// Started by a path, as exec was given it: relative ones against the folder
// the program was started from, links and all, never resolved.
TEST(AbsoluteStartPath, KeepsThePathTheProgramWasStartedBy) {
    struct Case {
        std::string started;
        Path startFolder, expected;
    };
    for (const Case& c : {Case{"/game/base/tapizor.bin", "/home/me", "/game/base/tapizor.bin"},
                          Case{"./tapizor.bin", "/game/base", "/game/base/tapizor.bin"},
                          Case{"base/tapizor.bin", "/game", "/game/base/tapizor.bin"},
                          Case{"../base/tapizor.bin", "/game/bin", "/game/base/tapizor.bin"},
                          Case{"tapizor.bin", "", ""}, Case{"", "/game/base", ""}}) {
        SCOPED_TRACE(c.started);
        EXPECT_EQ(AbsoluteStartPath(c.started, c.startFolder), c.expected);
    }
}

#endif  // _WIN32

}  // namespace
}  // namespace tapizor
