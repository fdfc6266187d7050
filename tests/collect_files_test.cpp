// The collector's order and reach on real folder trees.
#include "collect_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "test_support.h"

namespace tapizor {
namespace {

using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

// Works on the shared FoundFiles, which CollectFiles only appends to: cleared first so an earlier
// test's paths can't leak in, and again at the end so none are left for the next. Paths come back
// relative to the folder and with forward slashes, so one expected list fits every platform.
std::vector<std::string> Collected(const fs::path& folder, bool recurse = true) {
    FoundFiles.clear();
    // Joining an empty name adds the trailing separator; found paths are this text with the rest
    // appended, so without it folder and file name would run together.
    CollectFiles(folder / "", "*.tga", recurse);
    std::vector<std::string> paths;
    for (const PathString& p : FoundFiles)
        paths.push_back(Path(p).lexically_relative(folder).generic_string());
    FoundFiles.clear();
    return paths;
}

TEST(CollectFiles, PutsEachFoldersFilesAfterThoseOfItsSubfolders) {
    TempFolder tmp;
    WriteFile(tmp.path() / "A/x.tga", "");
    WriteFile(tmp.path() / "A/B/y.tga", "");
    WriteFile(tmp.path() / "A/B/C/z.tga", "");
    EXPECT_EQ(Collected(tmp.path()),
              (std::vector<std::string>{"A/B/C/z.tga", "A/B/y.tga", "A/x.tga"}));
    // Without recursion B and C are not entered, and the path is relative to A, hence a bare
    // x.tga.
    EXPECT_EQ(Collected(tmp.path() / "A", false), (std::vector<std::string>{"x.tga"}));
}

TEST(CollectFiles, FormsPathsFromTheFolderAsGivenAndOnlyAppends) {
    TempFolder tmp;
    WriteFile(tmp.path() / "p/one.tga", "");
    FoundFiles.clear();
    // StartFolder sets the folder that the following Add calls belong to. The separator is made
    // native here because the expected path below is compared as exact text.
    FoundFiles.StartFolder(Path("earlier/").make_preferred().native());
    FoundFiles.Add(Path("kept").native());
    const PathString folder = tmp.path() / "p" / "";
    CollectFiles(folder, "*.tga", true);
    // The same walk again lists one.tga a second time: duplicates are kept.
    CollectFiles(folder, "*.tga", true);
    // With no list for unread folders given, a missing one simply adds nothing.
    CollectFiles(tmp.path() / "missing" / "", "*.tga", true);
    const PathString one = folder + Path("one.tga").native();
    EXPECT_EQ(std::vector<PathString>(FoundFiles.begin(), FoundFiles.end()),
              (std::vector<PathString>{Path("earlier/kept").make_preferred().native(), one, one}));
    FoundFiles.clear();
    EXPECT_TRUE(FoundFiles.empty());
}

// The packed list gives back exactly the paths put in, in their order,
// folders of any length and names of any bytes, across many folders.
TEST(PathList, GivesBackEveryPathAsItWasAdded) {
    PathList list;
    std::vector<PathString> expected;
    for (int f = 0; f < 50; ++f) {
        // Lengths of the first part rise by 7 and wrap: f = 42 gives 295 letters, f = 43 gives 2.
        // The number after it keeps each folder distinct.
        const PathString folder =
            Path(std::string(f * 7 % 300 + 1, 'd') + "/" + std::to_string(f) + "/").native();
        list.StartFolder(folder);
        for (int n = 0; n < f % 4; ++n) {  // some folders hold no file
            std::string text = std::to_string(n);
            // Names grow with n: 0 gives 0.tga, 2 gives 85 characters.
            text.append(n * 40, 'x').append(".tga");
            const PathString name = Path(text).native();
            list.Add(name);
            expected.push_back(folder + name);
        }
    }
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
    // Iteration must agree with indexing, checked above.
    EXPECT_EQ(std::vector<PathString>(list.begin(), list.end()), expected);
    list.clear();
    EXPECT_TRUE(list.empty());
}

// A folder the walk cannot read is handed back with the reason, when asked
// for; the rest of the tree is still collected.
TEST(CollectFiles, HandsBackTheFoldersItCannotRead) {
    TempFolder tmp;
    WriteFile(tmp.path() / "a/x.tga", "");
    std::vector<UnreadFolder> unread;
    FoundFiles.clear();
    CollectFiles((tmp.path() / "missing" / "").native(), "*.tga", true, &unread);
    // A readable folder adds no entry, so the same list still holds just the missing one.
    CollectFiles((tmp.path() / "a" / "").native(), "*.tga", true, &unread);
    EXPECT_EQ(FoundFiles.size(), 1u);
    FoundFiles.clear();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(Path(unread[0].folder), tmp.path() / "missing" / "");
    EXPECT_EQ(unread[0].why.code(), Status::Code::Missing);
#ifndef _WIN32
    // A sub-folder nobody may read, walked as nobody.
    WriteFile(tmp.path() / "a/closed/y.tga", "");
    fs::permissions(tmp.path() / "a/closed", fs::perms::owner_all);
    // Both parents are opened to everyone, so that the walk as another user is stopped at closed
    // and not before it.
    fs::permissions(tmp.path(), fs::perms::all);
    fs::permissions(tmp.path() / "a", fs::perms::all);
    const std::optional<std::string> said = testing::AsNobody([&] {
        std::vector<UnreadFolder> closed;
        FoundFiles.clear();
        CollectFiles((tmp.path() / "a" / "").native(), "*.tga", true, &closed);
        std::string out = std::to_string(FoundFiles.size()) + " found";
        for (const UnreadFolder& folder : closed)
            out += "; " + Path(folder.folder).lexically_relative(tmp.path()).string() + ": " +
                   folder.why.message();
        return out;
    });
    // No value means the walk could not be run as nobody, so nothing is checked.
    if (said) {
        EXPECT_EQ(*said, "1 found; a/closed/: permission denied");
    }
#endif
}

#ifndef _WIN32  // hidden is an attribute there, and names are not bytes
TEST(CollectFiles, SearchesAHiddenStartingFolderButNoHiddenSubfolder) {
    TempFolder tmp;
    WriteFile(tmp.path() / ".pics/a.tga", "");
    WriteFile(tmp.path() / ".pics/sub/b.tga", "");
    WriteFile(tmp.path() / ".pics/.thumbs/c.tga", "");
    EXPECT_EQ(Collected(tmp.path() / ".pics"), (std::vector<std::string>{"sub/b.tga", "a.tga"}));
}

TEST(CollectFiles, HandlesNamesThatAreNotText) {
    TempFolder tmp;
    // The space after \xfe is needed: a hex escape takes every hex digit that follows, and the d
    // of dir is one.
    const std::string odd = "\xff\xfe dir\n-x";
    WriteFile(tmp.path() / odd / "\x80 wall.tga", "");
    EXPECT_EQ(Collected(tmp.path()), (std::vector<std::string>{odd + "/\x80 wall.tga"}));
}

// Each level is closed before the next is opened, so a tree deeper than the
// open-file limit is collected whole.
TEST(CollectFiles, WalksATreeDeeperThanTheOpenFileLimit) {
    TempFolder tmp;
    fs::path deep = tmp.path();
    // 300 levels against a limit of 64, yet only about 600 characters of path.
    for (int i = 0; i < 300; ++i) deep /= "d";
    WriteFile(deep / "bottom.tga", "");
    WriteFile(tmp.path() / "top.tga", "");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered; it can be raised back up to the untouched hard limit without
    // privileges.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::vector<std::string> found = Collected(tmp.path());
    // Restored before the results are checked, since the limit holds for the whole process and a
    // failed ASSERT leaves the test at once.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], deep.lexically_relative(tmp.path()) / "bottom.tga");
    EXPECT_EQ(found[1], "top.tga");
}

#else
TAPIZOR_POSIX_ONLY(CollectFiles, SearchesAHiddenStartingFolderButNoHiddenSubfolder,
                   "hidden is an attribute on Windows, not a leading dot")
TAPIZOR_POSIX_ONLY(CollectFiles, HandlesNamesThatAreNotText,
                   "names are UTF-16 on Windows, never arbitrary bytes")
TAPIZOR_POSIX_ONLY(CollectFiles, WalksATreeDeeperThanTheOpenFileLimit,
                   "POSIX's limit on open files")
#endif  // _WIN32

}  // namespace
}  // namespace tapizor
