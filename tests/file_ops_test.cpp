// The file operations' documented results, on real folders.
#include "file_ops.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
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

// Snapshot maps each file's path relative to the folder to its content, so one comparison shows
// that the source name is gone, the content arrived whole and nothing else was left. The emptied
// folder "a" does not appear in it: folders are not entries there.
TEST(RenameFile, MovesAFileAcrossFolders) {
    TempFolder tmp;
    WriteFile(tmp.path() / "a/x.tga", "X");
    fs::create_directories(tmp.path() / "b");
    ASSERT_TRUE(RenameFile(tmp.path() / "a/x.tga", tmp.path() / "b/y.tga").ok());
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"b/y.tga", "X"}}));
}

// The refusals are judged by the folder and not by the returned status alone: a snapshot from
// before the call must equal the one after it, which would show a lost source, an overwritten
// target or a stray file.
TEST(RenameFile, RefusesWhatItCannotDoAndChangesNothing) {
    struct Case {
        const char* name;
        bool makeTarget;
        bool makeSource;
    };
    // The last case has a target but no source. It would catch a rename that clears the target's
    // name before finding out that there is nothing to put there.
    for (const Case& c : {Case{"existing target", true, true}, Case{"missing source", false, false},
                          Case{"missing source, existing target", true, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        if (c.makeSource) WriteFile(tmp.path() / "from.tga", "source");
        if (c.makeTarget) WriteFile(tmp.path() / "to.tga", "target");
        const auto before = Snapshot(tmp.path());
        EXPECT_FALSE(RenameFile(tmp.path() / "from.tga", tmp.path() / "to.tga").ok());
        EXPECT_EQ(Snapshot(tmp.path()), before);
    }
}

// The read-only mark guards a file's content, and a rename leaves the content alone, so it is no
// obstacle here. DeleteFile takes the other view and refuses such a file.
TEST(RenameFile, IgnoresReadOnlyAndMovesALinkItself) {
    TempFolder tmp;
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    EXPECT_TRUE(RenameFile(tmp.path() / "ro.tga", tmp.path() / "moved.tga").ok());
#ifndef _WIN32  // links to files need a privilege there
    WriteFile(tmp.path() / "outside/target", "T");
    fs::create_symlink(tmp.path() / "outside/target", tmp.path() / "link.tga");
    ASSERT_TRUE(RenameFile(tmp.path() / "link.tga", tmp.path() / "renamed.tga").ok());
    // is_symlink looks at the entry itself without following it. Reading renamed.tga would give
    // "T" both for a moved link and for a copy of its target, so the content could not tell the
    // two apart.
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "renamed.tga"));
    EXPECT_EQ(ReadFile(tmp.path() / "outside/target"), "T");
#endif
}

// Deleting through a link has to take the name in the folder and leave what it points to. The
// target therefore gets a content check of its own after the link is gone.
TEST(DeleteFile, DeletesAFileOrALinkButNotItsTarget) {
    TempFolder tmp;
    WriteFile(tmp.path() / "x.tga", "X");
    EXPECT_TRUE(DeleteFile(tmp.path() / "x.tga").ok());
    EXPECT_FALSE(fs::exists(tmp.path() / "x.tga"));
#ifndef _WIN32
    WriteFile(tmp.path() / "target", "T");
    fs::create_symlink(tmp.path() / "target", tmp.path() / "link_s.tga");
    EXPECT_TRUE(DeleteFile(tmp.path() / "link_s.tga").ok());
    EXPECT_EQ(ReadFile(tmp.path() / "target"), "T");
#endif
}

// Three refusals with one rule behind them: after a failed delete the entry is still there. The
// checks at the end look at the read-only file and the folder again for that reason.
TEST(DeleteFile, RefusesMissingReadOnlyAndFolders) {
    TempFolder tmp;
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    fs::create_directories(tmp.path() / "dir.tga");
    EXPECT_FALSE(DeleteFile(tmp.path() / "missing.tga").ok());
    // On POSIX the system decides a removal by the rights on the folder and not by those on the
    // file, so it would let this one go. The refusal has to come from a check of DeleteFile's own.
    EXPECT_FALSE(DeleteFile(tmp.path() / "ro.tga").ok());  // holds for root too
    // The folder is empty, so a general remove such as std::filesystem::remove would succeed on
    // it. DeleteFile has to tell it from a file first.
    EXPECT_FALSE(DeleteFile(tmp.path() / "dir.tga").ok());
    EXPECT_TRUE(fs::exists(tmp.path() / "ro.tga"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "dir.tga"));
}

TEST(CopyFile, ReplacesOrCreatesTheTargetAndLeavesNoTemporary) {
    TempFolder tmp;
    const std::string big(3 << 20, 'p');  // several kernel copy calls' worth
    WriteFile(tmp.path() / "pic.tga", big);
    // The old texture is longer than the picture, 5 MiB against 3 MiB. A copy that wrote over it
    // without cutting it would leave 2 MiB of 't' at the end, and the snapshot below would differ.
    WriteFile(tmp.path() / "tex/old.tga", std::string(5 << 20, 't'));
#ifndef _WIN32
    // 0640 is not what a newly created file gets under the usual umask, which gives 0644. If the
    // replacement brought its own mode instead of taking over the texture's, the permission check
    // further down would see it.
    ASSERT_EQ(chmod((tmp.path() / "tex/old.tga").c_str(), 0640), 0);
#endif
    // The first call replaces a texture and the second creates one, both from the same picture.
    // The snapshot lists exactly three files, so a temporary forgotten by either call would appear
    // as a fourth entry.
    EXPECT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "tex/old.tga").ok());
    EXPECT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "tex/new.tga").ok());
    EXPECT_EQ(Snapshot(tmp.path()),
              (std::map<std::string, std::string>{
                  {"pic.tga", big}, {"tex/old.tga", big}, {"tex/new.tga", big}}));
#ifndef _WIN32
    // The texture keeps its own permissions, as an overwrite in place would.
    EXPECT_EQ(fs::status(tmp.path() / "tex/old.tga").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#else
    // As the system's own copy there: the picture's last write time comes
    // with it; its read-only bit does not (a photo off a camera card), so
    // the next run replaces the texture again.
    WriteFile(tmp.path() / "ro-pic.tga", "R");
    // Fifty hours back is far enough that the time of the copy itself cannot be mistaken for the
    // picture's time when the two are compared below.
    const auto written = fs::last_write_time(tmp.path() / "ro-pic.tga") - std::chrono::hours(50);
    fs::last_write_time(tmp.path() / "ro-pic.tga", written);
    MakeReadOnly(tmp.path() / "ro-pic.tga");
    EXPECT_TRUE(CopyFile(tmp.path() / "ro-pic.tga", tmp.path() / "tex/old.tga").ok());
    EXPECT_EQ(ReadFile(tmp.path() / "tex/old.tga"), "R");
    EXPECT_NE(fs::status(tmp.path() / "tex/old.tga").permissions() & fs::perms::owner_write,
              fs::perms::none);
    EXPECT_EQ(fs::last_write_time(tmp.path() / "tex/old.tga"), written);
    // This second replacement is the practical proof that the read-only bit stayed behind: had the
    // texture inherited it from ro-pic.tga, this copy would be refused, as one onto a read-only
    // file is.
    EXPECT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "tex/old.tga").ok());
    EXPECT_EQ(ReadFile(tmp.path() / "tex/old.tga"), big);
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
    // In each pair one side alone is at fault, so a refusal cannot be put down to something else:
    // a missing picture, a read-only texture, a folder in the texture's place, and a texture
    // folder that does not exist.
    std::vector<Case> cases = {{"missing.tga", "tex.tga"},
                               {"pic.tga", "ro.tga"},
                               {"pic.tga", "dir.tga"},
                               {"pic.tga", "no-such-folder/x.tga"}};
#ifndef _WIN32
    // Opening a FIFO to read normally waits until somebody opens it to write, and nobody does
    // here. The copy has to recognise it as no regular file, or this test would hang instead of
    // failing.
    ASSERT_EQ(mkfifo((tmp.path() / "fifo.tga").c_str(), 0644), 0);
    cases.push_back({"fifo.tga", "tex.tga"});
#endif
    // Taken after every entry is in place, the FIFO included, and compared once after all the
    // cases. A change made by one case would still be visible at the end, though not which case
    // made it.
    const auto before = Snapshot(tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_FALSE(CopyFile(tmp.path() / c.from, tmp.path() / c.to).ok());
    }
    EXPECT_EQ(Snapshot(tmp.path()), before);  // no temporary survives either
}

// A hard link of the picture as the texture: the same file, left as it is
// (on Windows told by volume serial and file index).
TEST(CopyFile, OntoAHardLinkOfItselfChangesNothing) {
    TempFolder tmp;
    WriteFile(tmp.path() / "pics/p.tga", "picture");
    fs::create_directories(tmp.path() / "walls");
    fs::create_hard_link(tmp.path() / "pics/p.tga", tmp.path() / "walls/w.tga");
    // The call reports success although it has nothing to write. The contents are equal whether
    // the link was kept or replaced by a fresh copy, so the check of identity with SameFile is
    // what tells the two outcomes apart.
    EXPECT_TRUE(CopyFile(tmp.path() / "pics/p.tga", tmp.path() / "walls/w.tga").ok());
    EXPECT_TRUE(
        SameFile(tmp.path() / "pics/p.tga", tmp.path() / "walls/w.tga"));  // not replaced by a copy
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{
                                        {"pics/p.tga", "picture"}, {"walls/w.tga", "picture"}}));
}

// What --fix asks before rewriting a file, on both systems.
TEST(KindOfAndMayWrite, TellFilesFoldersAndReadOnlyApart) {
    // KindOf says what an entry is and MayWrite whether its content may be changed, so the
    // read-only file is a File to the first and a no to the second. A folder and a missing path
    // are answered with no as well, without an error of their own.
    TempFolder tmp;
    WriteFile(tmp.path() / "file.tga", "F");
    WriteFile(tmp.path() / "ro.tga", "R");
    MakeReadOnly(tmp.path() / "ro.tga");
    fs::create_directories(tmp.path() / "folder");
    EXPECT_EQ(KindOf(tmp.path() / "file.tga"), EntryKind::File);
    EXPECT_EQ(KindOf(tmp.path() / "ro.tga"), EntryKind::File);
    EXPECT_EQ(KindOf(tmp.path() / "folder"), EntryKind::Folder);
    EXPECT_EQ(KindOf(tmp.path() / "missing"), EntryKind::Missing);
    EXPECT_TRUE(MayWrite(tmp.path() / "file.tga"));
    EXPECT_FALSE(MayWrite(tmp.path() / "ro.tga"));
    EXPECT_FALSE(MayWrite(tmp.path() / "folder"));
    EXPECT_FALSE(MayWrite(tmp.path() / "missing"));
    EXPECT_EQ(ReadFile(tmp.path() / "file.tga"), "F");  // asking wrote nothing
}

// Links, FIFOs, hidden names and case: the POSIX side's own decisions.
// Each failure says why: a code the program acts on, and the system's own
// words as a sentence's tail (lower case first, no closing stop).
TEST(Status, SaysWhyAsACodeAndTheSystemsWords) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "a.tga", "A");
    WriteFile(d / "b.tga", "B");
    WriteFile(d / "ro.tga", "R");
    MakeReadOnly(d / "ro.tga");
    std::unique_ptr<InputFile> file;
    FolderListing listing;
    struct Case {
        const char* what;
        Status status;
        Status::Code code;
    };
    // The braced list is built in full, left to right, before the loop body first runs. All the
    // operations have therefore been carried out by then, and the body only inspects the statuses
    // they returned. Since each of them has to fail, the order does not disturb a.tga and b.tga.
    for (const Case& c : {
             Case{"rename onto a file", RenameFile(d / "a.tga", d / "b.tga"), Status::Code::Exists},
             Case{"rename a missing file", RenameFile(d / "none.tga", d / "c.tga"),
                  Status::Code::Missing},
             Case{"delete a missing file", DeleteFile(d / "none.tga"), Status::Code::Missing},
             Case{"delete a read-only file", DeleteFile(d / "ro.tga"), Status::Code::ReadOnly},
             Case{"copy a missing file", CopyFile(d / "none.tga", d / "a.tga"),
                  Status::Code::Missing},
             Case{"list a missing folder", ListFolder(d / "none" / "", "*", true, listing),
                  Status::Code::Missing},
             Case{"open a missing file", InputFile::Open(d / "none.tga", file),
                  Status::Code::Missing},
#ifdef _WIN32
             // Under Wine as nobody: the root of the file system refuses a
             // folder; the system says so, not that the path is missing.
             Case{"make a folder where it is refused",
                  ForceFolders(Path(L"Z:\\tapizor-refused\\sub")), Status::Code::Denied},
#endif
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.code(), c.code);
        const std::string& why = c.status.message();
        // This has to stop the test on an empty message, because the next line calls back() on it,
        // which is undefined for an empty string.
        ASSERT_FALSE(why.empty());
        EXPECT_FALSE(why.back() == '.' || why.back() == '\n' || std::isupper(why[0]) != 0) << why;
    }
    // A failed Open hands out no object, so a caller can test the pointer as well as the status.
    EXPECT_FALSE(file);
#ifndef _WIN32
    // One message is compared word for word: the system's "No such file or directory" with its
    // first letter lowered, ready to follow other words in a sentence.
    EXPECT_EQ(RenameFile(d / "none.tga", d / "c.tga").message(), "no such file or directory");
#endif
    EXPECT_TRUE(Status::Ok().ok());
    EXPECT_EQ(ReadFile(d / "a.tga"), "A");
    EXPECT_EQ(ReadFile(d / "b.tga"), "B");
}

// The hidden temporaries NewFile has in `folder`.
std::vector<fs::path> Temporaries(const fs::path& folder) {
    // The scan does not enter subfolders, and directory_iterator promises no order. A caller may
    // take front() as the temporary only after checking that exactly one was found.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(PrepareTemporaryPrefix))
            found.push_back(entry.path());
    return found;
}

// A file written whole under a temporary name takes its real name in one
// step: never over another file unless asked, and the temporary is gone
// whatever becomes of it.
TEST(NewFile, TakesItsNameOnlyWhenWholeAndReplacesOnlyWhenAsked) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "taken.tga", "theirs");
    // Joining with an empty name adds the trailing separator, so Create is handed the folder as a
    // plain string that already ends in one.
    const PathString folder = (d / "").native();
    std::unique_ptr<NewFile> out;
    ASSERT_TRUE(NewFile::Create(folder, PrepareTemporaryPrefix, out).ok());
    ASSERT_TRUE(out->Write("mine", 4).ok());
    ASSERT_TRUE(out->Sync().ok());
    // A refused name does not use up the NewFile: the bytes stay under the temporary name, and the
    // same object is given a free name three lines on. Create, Write, Sync, then Keep as often as
    // it takes is the order of calls.
    EXPECT_EQ(out->Keep(d / "taken.tga", false).code(), Status::Code::Exists);
    EXPECT_EQ(ReadFile(d / "taken.tga"), "theirs");
    EXPECT_EQ(Temporaries(d).size(), 1u);  // still there, for another name
    EXPECT_TRUE(out->Keep(d / "new.tga", false).ok());
    // The object is let go before the result is read, so the check sees the state after its
    // destructor has run: the named file must survive it, unlike a temporary that was never named.
    out.reset();
    EXPECT_EQ(ReadFile(d / "new.tga"), "mine");

    ASSERT_TRUE(NewFile::Create(folder, PrepareTemporaryPrefix, out).ok());
    ASSERT_TRUE(out->Write("replaced", 8).ok());
    // With true, the name may already belong to another file, whose content is then replaced. The
    // same call with false was refused above for this very name.
    EXPECT_TRUE(out->Keep(d / "taken.tga", true).ok());
    out.reset();
    EXPECT_EQ(ReadFile(d / "taken.tga"), "replaced");

    ASSERT_TRUE(NewFile::Create(folder, PrepareTemporaryPrefix, out).ok());
    ASSERT_TRUE(out->Write("dropped", 7).ok());
    // Destroying a NewFile that got no name is the way to give up on it. The written bytes go with
    // the temporary, and the two files left are taken.tga and new.tga.
    out.reset();  // never named
    EXPECT_TRUE(Temporaries(d).empty());
    EXPECT_EQ(Snapshot(d).size(), 2u);
    // The same type of failure one step earlier: with no folder to write in, Create itself reports
    // it and no Write is reached.
    EXPECT_FALSE(NewFile::Create((d / "none" / "").native(), PrepareTemporaryPrefix, out).ok());
}

// The temporary is held until it has its name, a failed naming included,
// so a second run clearing a killed run's leftovers never takes it.
TEST(NewFile, KeepsItsTemporaryFromACleanupUntilNamed) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "photo.tga", "theirs");
    std::unique_ptr<NewFile> out;
    ASSERT_TRUE(NewFile::Create((d / "").native(), PrepareTemporaryPrefix, out).ok());
    ASSERT_TRUE(out->Write("mine", 4).ok());
    ASSERT_TRUE(out->Sync().ok());
    ASSERT_EQ(Temporaries(d).size(), 1u);
    // A copy and not a reference: the vector returned by Temporaries is gone at the end of this
    // statement, while the path is needed for both cleanup attempts below.
    const fs::path temporary = Temporaries(d).front();
    // The hold works against a call from the same process too, so this needs no second program,
    // and it can be checked on Windows as well. InUse tells a cleanup to pass over the file,
    // unlike a failure to remove it.
    EXPECT_EQ(RemoveLeftover(temporary).code(), Status::Code::InUse);
    EXPECT_EQ(out->Keep(d / "photo.tga", false).code(), Status::Code::Exists);
    // Asked again after the failed Keep, since that is where a hold could be lost: an
    // implementation that let go before trying the name would leave the temporary open to removal
    // while the caller is still choosing another one.
    EXPECT_EQ(RemoveLeftover(temporary).code(), Status::Code::InUse);
    PathString taken;
    // The name comes in two parts so that the number can go between them. "photo" and ".tga" give
    // photo.tga, which is taken, then photo-2.tga, which is free. `taken` reports the name that
    // was used.
    ASSERT_TRUE(out->KeepAtFreeName({(d / "photo").native(), Path(".tga").native()}, taken).ok());
    EXPECT_EQ(Path(taken), d / "photo-2.tga");
    out.reset();
    EXPECT_EQ(ReadFile(d / "photo-2.tga"), "mine");
    EXPECT_TRUE(Temporaries(d).empty());
}

// "name", "name-2", "name-3" ...: the first that nothing has, for a file
// that must never replace another.
TEST(FreeName, TakesTheFirstNameNothingHas) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    struct Case {
        const char* what;
        std::vector<const char*> there;
        const char* taken;
    };
    // In the gap case "-2" is free although "-3" exists, so the search counts up from the plain
    // name and does not continue after the highest number. Nothing is tried before the plain name,
    // and the first number used is 2.
    for (const Case& c :
         {Case{"free", {}, "p.tga.orig"}, Case{"taken once", {"p.tga.orig"}, "p.tga.orig-2"},
          Case{"a gap", {"p.tga.orig", "p.tga.orig-3"}, "p.tga.orig-2"},
          Case{"taken twice", {"p.tga.orig", "p.tga.orig-2"}, "p.tga.orig-3"}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder. On the first pass there is no "f" yet, which
        // remove_all treats as nothing to do.
        fs::remove_all(d / "f");
        for (const char* name : c.there) WriteFile(d / "f" / name, name);
        WriteFile(d / "f/p.tga", "photo");
        PathString taken;
        // The second part of the name is empty, so the number lands at the very end, as in
        // p.tga.orig-2, and not before an extension.
        ASSERT_TRUE(
            RenameToFreeName(d / "f/p.tga", {(d / "f/p.tga.orig").native(), {}}, taken).ok());
        EXPECT_EQ(Path(taken), d / "f" / c.taken);
        EXPECT_EQ(ReadFile(d / "f" / c.taken), "photo");
        // The photo changes its name without adding a file, so the folder holds the files of
        // `there` plus one. With two names taken that is 3. Had one of them been replaced, the
        // count would be 2.
        EXPECT_EQ(Snapshot(d / "f").size(), c.there.size() + 1);  // nothing replaced
    }
    // Any other failure ends the search at once.
    PathString taken;
    EXPECT_EQ(RenameToFreeName(d / "none.tga", {(d / "x").native(), {}}, taken).code(),
              Status::Code::Missing);
    // On failure `taken` stays empty, so it cannot be mistaken for a name that was given. A
    // missing source would fail for every candidate, and going on to the next number would not
    // end.
    EXPECT_TRUE(taken.empty());
}

#ifndef _WIN32
// Opening a link to write follows it, so a copy that wrote straight to link.tga would change
// `outside`. Instead the link's name has to become a regular file holding the picture.
TEST(CopyFile, ReplacesALinkItselfNeverItsTarget) {
    TempFolder tmp;
    WriteFile(tmp.path() / "pic.tga", "P");
    WriteFile(tmp.path() / "outside", "O");
    fs::create_symlink(tmp.path() / "outside", tmp.path() / "link.tga");
    ASSERT_TRUE(CopyFile(tmp.path() / "pic.tga", tmp.path() / "link.tga").ok());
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
    ASSERT_TRUE(ExchangeFiles(tmp.path() / "tapizor/p.tga", tmp.path() / "textures/t.tga").ok());
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"tapizor/p.tga", "T"},
                                                                        {"textures/t.tga", "P"}}));
    // The missing name is tried on each side in turn. A plain rename would succeed in one
    // direction and leave one name empty, while an exchange needs both files to be there.
    EXPECT_FALSE(
        ExchangeFiles(tmp.path() / "tapizor/p.tga", tmp.path() / "textures/none.tga").ok());
    EXPECT_FALSE(
        ExchangeFiles(tmp.path() / "tapizor/none.tga", tmp.path() / "textures/t.tga").ok());
    // An empty path means that no second file system was found, and then just this part is left
    // out. Two names on different file systems cannot be exchanged in one step, so the call has to
    // refuse and leave both files as they were.
    const fs::path other = testing::OtherFileSystem();
    if (!other.empty()) {
        TempFolder there(other);
        WriteFile(there.path() / "q.tga", "Q");
        EXPECT_FALSE(ExchangeFiles(there.path() / "q.tga", tmp.path() / "textures/t.tga").ok());
        EXPECT_EQ(ReadFile(there.path() / "q.tga"), "Q");
    }
    // The expected state is the one after the first, successful exchange: "T" and "P" have changed
    // places once, and none of the refused calls swapped them back.
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"tapizor/p.tga", "T"},
                                                                        {"textures/t.tga", "P"}}));
}

TEST(PathExists, SeesEveryKindOfEntryAndNamesTooLongToLookUp) {
    TempFolder tmp;
    WriteFile(tmp.path() / "file", "F");
    fs::create_directories(tmp.path() / "folder");
    // The link leads nowhere, and fs::exists, which follows links, would answer no. The name is
    // nevertheless taken: a file created or renamed to it would meet the link, so PathExists has
    // to look at the entry itself.
    fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
    for (const char* name : {"file", "folder", "dangling"})
        EXPECT_TRUE(PathExists(tmp.path() / name)) << name;
    EXPECT_FALSE(PathExists(tmp.path() / "missing"));
    EXPECT_FALSE(PathExists(tmp.path() / "missing/below"));
    // 300 characters exceed the usual limit of 255 bytes for one name, so the lookup fails without
    // showing that the name is absent. The answer is then true, while a missing file or a missing
    // parent folder gives false.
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
    // Set well into the past, because a file written during the move would otherwise carry nearly
    // the same time, and the comparison at the end could not show that the old one was brought
    // along.
    const auto mtime = fs::last_write_time(here.path() / "big.tga") - std::chrono::hours(50);
    fs::last_write_time(here.path() / "big.tga", mtime);
    WriteFile(here.path() / "outside", "O");
    fs::create_symlink(here.path() / "outside", here.path() / "link.tga");
    WriteFile(there.path() / "taken.tga", "T");

    ASSERT_TRUE(RenameFile(here.path() / "big.tga", there.path() / "big.tga").ok());
    ASSERT_TRUE(RenameFile(here.path() / "link.tga", there.path() / "link.tga").ok());
    // The kernel's plain rename silently replaces an existing file, so the refusal of a taken name
    // has to hold on this path too, as it does within one file system.
    EXPECT_FALSE(RenameFile(here.path() / "outside", there.path() / "taken.tga").ok());
    EXPECT_FALSE(RenameFile(here.path() / "missing.tga", there.path() / "new.tga").ok());
    fs::create_directories(here.path() / "folder.tga");
    EXPECT_FALSE(RenameFile(here.path() / "folder.tga", there.path() / "folder.tga").ok());

    // The two moved entries are gone from here, and the source of each refused move is still in
    // place. The folder is checked separately because a snapshot does not list folders.
    EXPECT_EQ(Snapshot(here.path()), (std::map<std::string, std::string>{{"outside", "O"}}));
    EXPECT_TRUE(fs::is_directory(here.path() / "folder.tga"));
    // Only the two moved files and the one that was there: no temporary.
    EXPECT_EQ(Snapshot(there.path()),
              (std::map<std::string, std::string>{{"big.tga", big}, {"taken.tga", "T"}}));
    // A snapshot does not list the moved link either, so it is read directly. It has to hold the
    // same target path as before, not the content of the file behind it.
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
    // The child works as nobody and has to pass through this folder and read the picture in it.
    // Without the permission for others each case would fail for that reason, whatever the copy
    // decides.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    WriteFile(tmp.path() / "pic.tga", "P");
    struct Case {
        const char* name;
        mode_t folderMode;
        bool ownTexture;  // owned by nobody; else by root, 0644
        bool makeTexture;
        bool copied;
    };
    // In the second case no temporary can be made in the folder, yet the texture is the user's, so
    // it is written in place. In the third the folder would allow a swap of files, but the texture
    // is root's and 0644, so the copy must refuse. The last has no texture, which makes ownTexture
    // meaningless there.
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
            // The user id is given up last, because changing the groups still needs root's rights.
            // Exit code 77 means that the identity could not be changed, kept apart from 0 for
            // copied and 1 for refused.
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0)
                _exit(77);
            // _exit ends the child at once, without the exit handlers and the buffered output it
            // inherited from the test program, which would otherwise run or be printed a second
            // time.
            _exit(CopyFile(tmp.path() / "pic.tga", folder / "t.tga").ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "cannot become another user here";
        }
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.copied);
        std::map<std::string, std::string> expected;
        // After a refusal the old "T" must still be there. In the case without a texture the
        // expected map stays empty, so even an empty file left by a failed creation is noticed.
        if (c.makeTexture) expected["t.tga"] = c.copied ? "P" : "T";
        EXPECT_EQ(Snapshot(folder), expected);  // no temporary either
        if (c.makeTexture) {
            struct stat st {};
            ASSERT_EQ(stat((folder / "t.tga").c_str(), &st), 0);
            // Replacing the file by one of nobody's would give the right content but a new owner.
            // For the refused case the owner simply has to be root still.
            EXPECT_EQ(st.st_uid, c.ownTexture ? nobody : 0u);  // never changes hands
        }
        chmod(folder.c_str(), 0755);
    }
}

// The copy onto the file it copies from (a hard link of the picture, or the
// picture reached through a linked folder) must change nothing: writing it
// would read what it has just overwritten. Both in the usual way and in the
// corner where the folder refuses a temporary and the texture is written
// in place (as nobody, in a folder of root's).
TEST(CopyFile, OneFileUnderTwoNamesIsLeftWhole) {
    struct Case {
        const char* name;
        bool hardLink;  // else the texture folder is a link to the picture folder
        bool inPlace;
    };
    for (const Case& c :
         {Case{"hard link", true, false}, Case{"linked folder", false, false},
          Case{"hard link, in place", true, true}, Case{"linked folder, in place", false, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
        const std::string picture(300 << 10, 'p');
        WriteFile(tmp.path() / "pics/p.tga", picture);
        // With a linked folder the texture must have the picture's own name to be the same file:
        // walls/p.tga then leads to pics/p.tga. The hard link can have any name, and w.tga shows
        // that equal names are not what counts.
        const fs::path texture =
            c.hardLink ? tmp.path() / "walls/w.tga" : tmp.path() / "walls/p.tga";
        if (c.hardLink) {
            fs::create_directories(tmp.path() / "walls");
            fs::create_hard_link(tmp.path() / "pics/p.tga", texture);
        } else {
            fs::create_directory_symlink(tmp.path() / "pics", tmp.path() / "walls");
        }
        // The outcome is returned as text because the same function is run either here or through
        // AsNobody, whose result comes back as an optional string.
        const auto copy = [&] {
            return std::string(CopyFile(tmp.path() / "pics/p.tga", texture).ok() ? "copied"
                                                                                 : "refused");
        };
        std::optional<std::string> result;
        if (c.inPlace) {
            // The picture goes to nobody while its folder stays root's. The user may then write
            // the file but not create a temporary beside it, which forces the copy into the
            // in-place way, where truncating the shared file would destroy the picture.
            testing::GiveToNobody(tmp.path() / "pics/p.tga");
            result = testing::AsNobody(copy);
            if (!result) GTEST_SKIP() << "cannot act as another user here";
        } else {
            result = copy();
        }
        EXPECT_EQ(*result, "copied");
        // Compared as truths: 300 KiB of differences would drown the report.
        EXPECT_TRUE(ReadFile(tmp.path() / "pics/p.tga") == picture);
        EXPECT_TRUE(ReadFile(texture) == picture);
        EXPECT_EQ(Snapshot(tmp.path() / "pics").size(), 1u);  // no temporary left either
    }
}

// Mounts a tmpfs of `size` on `folder` in a mount namespace of this process
// alone (call it in a child). False where that cannot be done here.
bool MountSmallDisk(const fs::path& folder, const char* size) {
    // The order matters. The process first gets its own mount namespace, then marks everything
    // below "/" private so that the new mount does not spread to the rest of the system, and then
    // mounts. The chmod lets nobody enter. The first failing step ends the chain with false, and
    // the mount disappears with the process, so nothing unmounts it.
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tapizor-test", folder.c_str(), "tmpfs", 0,
                 (std::string("size=") + size).c_str()) == 0 &&
           chmod(folder.c_str(), 0755) == 0;
}

// The copy in place (a texture nobody may write, in a folder of root's) on
// a disk of 1 MiB: a picture that cannot fit is refused before a byte of
// the texture changes; one that fits replaces it exactly, longer or
// shorter than the texture was.
TEST(CopyFile, InPlaceReservesTheSizeFirstAndCutsTheOldTail) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk and act as another user";
    struct Case {
        const char* name;
        // Both sizes are in bytes: 512 << 10 is 512 KiB, and the disk holds 1024 KiB in all.
        std::size_t texture, picture;
        bool copied;
    };
    // In the second case the two together need 1500 KiB, more than the disk has, so a copy beside
    // the texture could not fit. Written in place, the picture needs 300 KiB beyond the 600
    // already there, and 424 are free. The third and fifth need the old tail cut off, the fifth
    // down to 0 bytes.
    for (const Case& c :
         {Case{"larger than the disk", 512 << 10, 3 << 20, false},
          Case{"fits only once the texture's room is counted", 600 << 10, 900 << 10, true},
          Case{"shorter than the texture", 512 << 10, 100 << 10, true},
          Case{"longer than the texture", 100 << 10, 700 << 10, true},
          Case{"an empty picture", 100 << 10, 0, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
        const fs::path disk = tmp.path() / "disk";
        fs::create_directories(disk);
        const std::string picture(c.picture, 'p'), texture(c.texture, 't');
        // The picture lies outside the small disk, so its size does not count against the 1 MiB
        // and the texture is the one file there.
        WriteFile(tmp.path() / "p.tga", picture);
        const std::optional<std::string> result = testing::InChild(
            [&]() -> std::string {
                if (!MountSmallDisk(disk, "1m")) _exit(77);
                // Written after the mount, so it lands on the small disk and not in the folder
                // underneath. The folder "walls" is created by root and stays root's. With the
                // chown of the texture alone, nobody can write the file but cannot add one next to
                // it.
                WriteFile(disk / "walls/w.tga", texture);
                if (chown((disk / "walls/w.tga").c_str(), testing::Nobody, testing::Nobody) != 0)
                    return "chown failed";
                const std::optional<std::string> copy = testing::AsNobody([&] {
                    const Status status = CopyFile(tmp.path() / "p.tga", disk / "walls/w.tga");
                    return status.ok() ? std::string("copied") : status.message();
                });
                // Everything is read back here in the child, because the small disk exists in its
                // mount namespace alone and the parent would find an empty folder.
                const std::string now = ReadFile(disk / "walls/w.tga");
                // The answer packs three facts into one line: what the copy said, which content
                // the texture has now, and how many files are on the disk. "mix of" would mean a
                // texture that was partly overwritten, and a count of 2 a temporary left behind.
                return copy.value_or("?") + " " +
                       (now == picture   ? "picture"
                        : now == texture ? "texture"
                                         : "mix of " + std::to_string(now.size())) +
                       " " + std::to_string(Snapshot(disk).size());
            },
            false);
        if (!result) GTEST_SKIP() << "cannot mount a small tmpfs here";
        // The refused case expects the old texture untouched, which holds only if the room is
        // secured before the first byte is written. Writing until the disk is full would give a
        // mix instead.
        EXPECT_EQ(*result, c.copied ? "copied picture 1" : "no space left on device texture 1");
    }
}

// A file that does not fit says so, and leaves nothing behind on the disk.
TEST(NewFile, OnAFullDiskSaysSoAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
    TempFolder tmp;
    const fs::path disk = tmp.path() / "disk";
    fs::create_directories(disk);
    const std::optional<std::string> result = testing::InChild(
        [&]() -> std::string {
            if (!MountSmallDisk(disk, "1m")) _exit(77);
            std::string said;
            {
                // This inner block ends the NewFile's life before the files are counted. Outside
                // it the temporary would still be there and the answer would say 1 file. `said` is
                // declared before the block so that the message outlives it.
                std::unique_ptr<NewFile> out;
                const Status created =
                    NewFile::Create((disk / "").native(), PrepareTemporaryPrefix, out);
                if (!created.ok()) return "not created: " + created.message();
                // 2 MiB cannot fit on the disk of 1 MiB, so Write must fail however much of the
                // room is free. The code DiskFull is checked together with the system's words, so
                // a failure of another kind reads "not full".
                const std::string big(2 << 20, 'b');
                const Status written = out->Write(big.data(), big.size());
                said = written.Is(Status::Code::DiskFull) ? "full: " + written.message()
                                                          : "not full: " + written.message();
            }
            return said + ", " + std::to_string(Snapshot(disk).size()) + " files";
        },
        false);
    if (!result) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(*result, "full: no space left on device, 0 files");
}

// Two spellings that are one folder (a link, a bind mount) are searched
// once, or every file in them would be collected twice.
TEST(FindFolders, TakesEachFolderOnceWhateverItsNames) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    fs::create_directories(d / "textures");
    fs::create_directories(d / "TEXTURES");
    // Each link differs from its folder's name only in case, so all four names match the search.
    // Of each pair that is one folder, the result keeps the real one: "textures" as the exact
    // spelling, then "TEXTURES", which sorts before "TeXtUrEs" because capitals come first in byte
    // order.
    fs::create_directory_symlink(d / "textures", d / "Textures");
    fs::create_directory_symlink(d / "TEXTURES", d / "TeXtUrEs");
    EXPECT_EQ(FindFolders(d, "textures"), (std::vector<Path>{d / "textures", d / "TEXTURES"}));
    // With its folder removed, the link "Textures" leads nowhere and is not a folder any more, so
    // it must not move up into the free place. TEXTURES and its link still count as one.
    fs::remove(d / "textures");
    EXPECT_EQ(FindFolders(d, "textures"), (std::vector<Path>{d / "TEXTURES"}));
}

TEST(FolderWithin, SeesAFolderInsideAnotherThroughEveryLink) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    fs::create_directories(d / "base/textures/walls");
    fs::create_directories(d / "base/elsewhere/game");
    fs::create_directories(d / "base/pictures");
    fs::create_directory_symlink(d / "base/elsewhere/game", d / "base/linked");
    fs::create_directory_symlink(d / "base/textures", d / "base/textures-too");
    struct Case {
        const char* inner;
        const char* outer;
        bool within;
    };
    // The answer concerns the folders themselves and not their spelling: base/linked lies in
    // base/elsewhere because it leads to base/elsewhere/game, although its path does not say so. A
    // folder counts as within itself, the relation does not hold in reverse for walls, and a
    // missing folder on either side gives false.
    for (const Case& c :
         {Case{"base/textures", "base/textures", true},
          Case{"base/textures/walls", "base/textures", true},
          Case{"base/textures", "base/textures/walls", false},
          Case{"base/textures-too/walls", "base/textures", true},
          Case{"base/textures", "base/textures-too", true},
          Case{"base/linked", "base/elsewhere", true},
          Case{"base/pictures", "base/textures", false},
          Case{"base/textures", "base/pictures", false}, Case{"base/textures", "base", true},
          Case{"base/missing", "base", false}, Case{"base/textures", "base/missing", false}}) {
        SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
        EXPECT_EQ(FolderWithin(d / c.inner, d / c.outer), c.within);
    }
}

// A temporary whose writer was killed is removed; one a running program
// still writes (holding its lock) is left to it.
TEST(RemoveLeftover, RemovesWhatNoRunningProgramHolds) {
    TempFolder tmp;
    const fs::path free = tmp.path() / ".tapizor-copy-free01";
    const fs::path held = tmp.path() / ".tapizor-copy-held01";
    const fs::path link = tmp.path() / ".tapizor-move-link01";
    WriteFile(free, "killed writer");
    WriteFile(held, "running writer");
    WriteFile(tmp.path() / "target.tga", "T");
    fs::create_symlink(tmp.path() / "target.tga", link);
    // The pipe replaces waiting for a guessed time: the child sends one byte once it has the lock,
    // and the parent's read returns only when that byte is there. Without it RemoveLeftover could
    // run before the lock is taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {  // holds the lock as a writer does, until killed
        const int fd = open(held.c_str(), O_WRONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        // The writer keeps its descriptor open and sleeps, since the lock lives as long as that
        // open file does. It stays until the parent kills it.
        pause();
        _exit(0);
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    EXPECT_TRUE(RemoveLeftover(free).ok());
    EXPECT_FALSE(RemoveLeftover(held).ok());
    // Removing a leftover link takes the link and leaves the file it points to, which is why
    // target.tga has to appear in the snapshot below.
    EXPECT_TRUE(RemoveLeftover(link).ok());
    EXPECT_FALSE(RemoveLeftover(tmp.path() / ".tapizor-copy-missing").ok());
    EXPECT_EQ(Snapshot(tmp.path()),
              (std::map<std::string, std::string>{{".tapizor-copy-held01", "running writer"},
                                                  {"target.tga", "T"}}));
    // SIGKILL gives the writer no chance to tidy up, so its file stays as after a real crash.
    // Waiting for the child makes sure that it has ended and its lock is released before the same
    // file is tried again.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(RemoveLeftover(held).ok());
    EXPECT_FALSE(fs::exists(held));
}

TEST(KindOfAndMayWrite, TellLinksFifosAndOtherUsersFilesApart) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    WriteFile(d / "file.tga", "F");
    WriteFile(d / "ro.tga", "R");
    testing::MakeReadOnly(d / "ro.tga");
    fs::create_directories(d / "folder");
    fs::create_symlink(d / "file.tga", d / "link.tga");
    ASSERT_EQ(mkfifo((d / "fifo.tga").c_str(), 0644), 0);
    struct Case {
        const char* name;
        EntryKind kind;
        bool mayWrite;
    };
    // The link is refused for writing although its target is writable, so MayWrite judges the
    // entry itself. A FIFO is there and has mode 0644, but it is Other, and that alone is enough
    // for a no.
    for (const Case& c :
         {Case{"file.tga", EntryKind::File, true}, Case{"ro.tga", EntryKind::File, false},
          Case{"folder", EntryKind::Folder, false}, Case{"link.tga", EntryKind::Link, false},
          Case{"fifo.tga", EntryKind::Other, false},
          Case{"missing.tga", EntryKind::Missing, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOf(d / c.name), c.kind);
        EXPECT_EQ(MayWrite(d / c.name), c.mayWrite);
    }
    // Root's own file, 0644: writable by root, not by nobody.
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const auto asNobody =
        testing::AsNobody([&] { return std::string(MayWrite(d / "file.tga") ? "yes" : "no"); });
    // Where the process cannot act as another user there is no answer to compare. This last check
    // is then left out, and those above still count.
    if (asNobody) {
        EXPECT_EQ(*asNobody, "no");
    }
}

std::vector<std::string> Names(std::vector<PathString> names) {
    // The order in which a folder is listed is up to the file system, so the names are sorted by
    // bytes before they are compared. The vector is taken by value, which leaves the caller's
    // listing as it was.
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
    // The relative target is looked up from the link's own folder, so the link names itself.
    // Following it ends in an error and not in a file, and the listing has to go on past that.
    fs::create_symlink("loop.tga", d / "loop.tga");               // link to itself: skipped
    ASSERT_EQ(mkfifo((d / "fifo.tga").c_str(), 0644), 0);         // would block: skipped

    FolderListing listing;
    ASSERT_TRUE(ListFolder(d, "*.tga", true, listing).ok());
    // dirlink and .git are absent although both lead to folders: the search enters neither links
    // nor hidden folders. folder.tga stands here and not among the files, although its name fits
    // the mask.
    EXPECT_EQ(Names(listing.subfolders),
              (std::vector<std::string>{"folder.tga", "outside", "sub"}));
    EXPECT_EQ(Names(listing.files),
              (std::vector<std::string>{".hidden.tga", "UPPER.TGA", "filelink.tga", "plain.tga"}));

    // The same listing object is used again on purpose. The subfolders of the first call must be
    // gone from it, and the four files must not be added a second time.
    ASSERT_TRUE(ListFolder(d, "*.tga", false, listing).ok());
    EXPECT_TRUE(listing.subfolders.empty());
    EXPECT_EQ(listing.files.size(), 4u);

    // A failed listing also empties the object, so a caller who goes on after the error does not
    // work through the files of the folder before.
    EXPECT_FALSE(ListFolder(d / "missing", "*.tga", true, listing).ok());
    EXPECT_TRUE(listing.files.empty());
}

TEST(ListFolder, MatchesMasksLikeTheWindowsSearch) {
    TempFolder tmp;
    // "\xff\xfe" is not valid UTF-8: on POSIX a name is just bytes, and matching must neither fail
    // on such a name nor skip it. "*x.tga" has a real star in its name, which is an ordinary
    // character there and a wildcard in a mask alone.
    for (const char* name :
         {"a.tga", "b.TgA", "ab.tga", "a.tg", "tga", "a.b.tga", "\xff\xfe.tga", "*x.tga"})
        WriteFile(tmp.path() / name, "");
    struct Case {
        const char* mask;
        std::vector<std::string> expected;
    };
    // "?" stands for exactly one character, so "?.tga" takes a.tga but not ab.tga. "a*.*" wants a
    // dot somewhere after the a. A semicolon separates masks, and the empty one at the end of
    // "x;y;" matches nothing. Letters match in either case, which brings in b.TgA.
    for (const Case& c :
         {Case{"*.tga", {"*x.tga", "a.b.tga", "a.tga", "ab.tga", "b.TgA", "\xff\xfe.tga"}},
          Case{"?.tga", {"a.tga", "b.TgA"}}, Case{"a*.*", {"a.b.tga", "a.tg", "a.tga", "ab.tga"}},
          Case{"?.tga;*.tg;tga", {"a.tg", "a.tga", "b.TgA", "tga"}}, Case{"x;y;", {}},
          Case{"*",
               {"*x.tga", "a.b.tga", "a.tg", "a.tga", "ab.tga", "b.TgA", "tga", "\xff\xfe.tga"}}}) {
        SCOPED_TRACE(c.mask);
        FolderListing listing;
        ASSERT_TRUE(ListFolder(tmp.path(), c.mask, false, listing).ok());
        EXPECT_EQ(Names(listing.files), c.expected);
    }
}

TEST(FindFolders, FindsEveryFolderOfTheNameInAnyCaseExactSpellingFirst) {
    TempFolder tmp;
    const fs::path& d = tmp.path();
    EXPECT_TRUE(FindFolders(d, "tapizor").empty());
    // A plain file holds the exact name at first. It is passed over, as is tapizor2, which merely
    // begins with the name.
    WriteFile(d / "tapizor", "a file is not the folder");
    fs::create_directories(d / "TaPizor");
    fs::create_directories(d / "TAPIZOR");
    fs::create_directories(d / "tapizor2");
    // Without an exact match the spellings come in byte order: "TAPIZOR" before "TaPizor", since
    // 'A' sorts before 'a'.
    EXPECT_EQ(FindFolders(d, "tapizor"), (std::vector<Path>{d / "TAPIZOR", d / "TaPizor"}));
    // The file has to go first, because a file and a folder cannot share one name. Once the folder
    // exists it leads the list, although small letters would put it last in byte order.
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
    // The third and fourth cases join the two paths and tidy the result as text: "/game/bin" with
    // "../base/tapizor.bin" becomes /game/base/tapizor.bin without a look at the disk. An absolute
    // start path ignores the folder. A relative one without a folder, and an empty one with a
    // folder, both give an empty path.
    for (const Case& c : {Case{"/game/base/tapizor.bin", "/home/me", "/game/base/tapizor.bin"},
                          Case{"./tapizor.bin", "/game/base", "/game/base/tapizor.bin"},
                          Case{"base/tapizor.bin", "/game", "/game/base/tapizor.bin"},
                          Case{"../base/tapizor.bin", "/game/bin", "/game/base/tapizor.bin"},
                          Case{"tapizor.bin", "", ""}, Case{"", "/game/base", ""}}) {
        SCOPED_TRACE(c.started);
        EXPECT_EQ(AbsoluteStartPath(c.started, c.startFolder), c.expected);
    }
}

#else
// Each test of the POSIX half has an entry here under the same suite and test name, together with
// the reason why it does not apply on Windows. The two sides are a matched pair, so a test added,
// renamed or removed above changes this list too.
TAPIZOR_POSIX_ONLY(CopyFile, ReplacesALinkItselfNeverItsTarget,
                   "a link to a file needs a privilege on Windows")
TAPIZOR_POSIX_ONLY(ExchangeFiles, SwapsTwoNamesOrChangesNothing,
                   "Windows has no exchange: it always refuses, and the swap takes three moves")
TAPIZOR_POSIX_ONLY(PathExists, SeesEveryKindOfEntryAndNamesTooLongToLookUp,
                   "a link leading nowhere needs a privilege on Windows")
TAPIZOR_POSIX_ONLY(RenameFile, MovesBetweenFileSystemsWholeOrNotAtAll,
                   "POSIX modes and links; the move to another drive is the Wine script's")
TAPIZOR_POSIX_ONLY(CopyFile, FollowsTheTexturesPermissionsNotItsFolders,
                   "POSIX owners and permission bits")
TAPIZOR_POSIX_ONLY(CopyFile, OneFileUnderTwoNamesIsLeftWhole,
                   "hard links and linked folders as POSIX makes them, and the in-place copy")
TAPIZOR_POSIX_ONLY(CopyFile, InPlaceReservesTheSizeFirstAndCutsTheOldTail,
                   "the in-place copy is POSIX's alone")
TAPIZOR_POSIX_ONLY(NewFile, OnAFullDiskSaysSoAndLeavesNothing, "mounts a small tmpfs as root")
TAPIZOR_POSIX_ONLY(FindFolders, TakesEachFolderOnceWhateverItsNames,
                   "names that differ only in case are one folder on Windows")
TAPIZOR_POSIX_ONLY(FolderWithin, SeesAFolderInsideAnotherThroughEveryLink,
                   "a link to a folder needs a privilege on Windows")
TAPIZOR_POSIX_ONLY(RemoveLeftover, RemovesWhatNoRunningProgramHolds,
                   "a writer's lock from another process (fork); NewFile's own case runs")
TAPIZOR_POSIX_ONLY(KindOfAndMayWrite, TellLinksFifosAndOtherUsersFilesApart,
                   "links, FIFOs and other users as POSIX has them")
TAPIZOR_POSIX_ONLY(ListFolder, SortsEntriesIntoFoldersToEnterAndFilesToCollect,
                   "links and FIFOs as POSIX has them")
TAPIZOR_POSIX_ONLY(ListFolder, MatchesMasksLikeTheWindowsSearch,
                   "names that are bytes, and '*' in a name")
TAPIZOR_POSIX_ONLY(FindFolders, FindsEveryFolderOfTheNameInAnyCaseExactSpellingFirst,
                   "names that differ only in case are one folder on Windows")
TAPIZOR_POSIX_ONLY(AbsoluteStartPath, KeepsThePathTheProgramWasStartedBy,
                   "Windows tells the program's path itself")
#endif  // _WIN32

}  // namespace
}  // namespace tapizor
