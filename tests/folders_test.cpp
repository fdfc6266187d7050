// Where the program looks: beside its executable, in any case the user wrote.
#include "folders.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_support.h"

namespace tapizor {
namespace {

using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(PrepareFolders, CreatesThePictureFolderBesideTheExecutableNotTheCurrentFolder) {
    TempFolder game;
    TempFolder elsewhere;
    const fs::path saved = fs::current_path();
    fs::current_path(elsewhere.path());
    PrepareFolders(game.path() / "base" / "tapizor");  // missing parents are made too
    fs::current_path(saved);

    EXPECT_EQ(BaseFolder, game.path() / "base" / "");
    EXPECT_EQ(BaseFolder.native().back(), Path::preferred_separator);
    EXPECT_TRUE(fs::is_directory(game.path() / "base/tapizor"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(PictureFolders(), std::vector{(game.path() / "base" / "tapizor" / "").native()});
    EXPECT_TRUE(TextureFolders().empty());  // never made by the program
    fs::create_directories(game.path() / "base" / "textures");
    EXPECT_EQ(TextureFolders(), std::vector{(game.path() / "base" / "textures" / "").native()});
}

TEST(PrepareFolders, WithoutAnExecutablePathMakesNothingAnywhere) {
    TempFolder elsewhere;
    const fs::path saved = fs::current_path();
    fs::current_path(elsewhere.path());
    PrepareFolders(Path());
    const std::vector<PathString> pictures = PictureFolders();
    fs::current_path(saved);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_TRUE(pictures.empty());
}

#ifndef _WIN32  // there the file system ignores case by itself
TEST(PrepareFolders, UsesTheFoldersTheUserMadeInCapitals) {
    TempFolder game;
    WriteFile(game.path() / "TAPIZOR/pic.tga", "P");
    fs::create_directories(game.path() / "TEXTURES");
    PrepareFolders(game.path() / "tapizor.bin");
    EXPECT_FALSE(fs::exists(game.path() / "tapizor"));
    EXPECT_EQ(PictureFolders(), std::vector<PathString>{game.path() / "TAPIZOR/"});
    EXPECT_EQ(TextureFolders(), std::vector<PathString>{game.path() / "TEXTURES/"});
}

// The user follows the instructions to the letter after the first start
// made "tapizor": both spellings are searched, the exact one first.
TEST(PrepareFolders, SearchesEverySpellingOfEachFolder) {
    TempFolder game;
    PrepareFolders(game.path() / "tapizor.bin");
    fs::create_directories(game.path() / "TAPIZOR");
    fs::create_directories(game.path() / "Textures");
    fs::create_directories(game.path() / "TEXTURES");
    EXPECT_EQ(PictureFolders(),
              (std::vector<PathString>{game.path() / "tapizor/", game.path() / "TAPIZOR/"}));
    EXPECT_EQ(TextureFolders(),
              (std::vector<PathString>{game.path() / "TEXTURES/", game.path() / "Textures/"}));
}
#else
TAPIZOR_POSIX_ONLY(PrepareFolders, UsesTheFoldersTheUserMadeInCapitals,
                   "the file system ignores case on Windows: one folder")
TAPIZOR_POSIX_ONLY(PrepareFolders, SearchesEverySpellingOfEachFolder,
                   "the file system ignores case on Windows: one folder")
#endif

TEST(PrepareFolders, LeavesAFileNamedLikeThePictureFolderAloneAndCarriesOn) {
    TempFolder game;
    WriteFile(game.path() / "tapizor", "the executable itself, say");
    PrepareFolders(game.path() / "tapizor.bin");
    EXPECT_TRUE(fs::is_regular_file(game.path() / "tapizor"));
    EXPECT_EQ(testing::ReadFile(game.path() / "tapizor"), "the executable itself, say");
}

#ifndef _WIN32
// An executable at the root: the base is "/" and the picture folder is made
// right under it. Run in a child confined to a temporary root, so the test
// machine's own root is never touched.
TEST(PrepareFolders, AtTheRootMakesThePictureFolderUnderIt) {
    TempFolder root;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chroot(root.path().c_str()) != 0 &&
            (unshare(CLONE_NEWUSER) != 0 || chroot(root.path().c_str()) != 0))
            _exit(77);
        if (chdir("/") != 0) _exit(1);
        PrepareFolders("/tapizor");
        _exit(BaseFolder == "/" && PictureFolders() == std::vector<PathString>{"/tapizor/"} ? 0
                                                                                            : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot confine a child to a folder here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_directory(root.path() / "tapizor"));
}

#else
TAPIZOR_POSIX_ONLY(PrepareFolders, AtTheRootMakesThePictureFolderUnderIt,
                   "confines a child to a folder with chroot")
#endif  // _WIN32

}  // namespace
}  // namespace tapizor
