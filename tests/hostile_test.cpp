// Trees built to break the run: links leading out of the game folder,
// entries that are not files, names that are not text, depths past the
// system's path limit, and files that change under the run's feet. Each run
// must end normally, touch nothing outside, and report what failed. These
// trees are POSIX's own (links anyone may make, FIFOs, names that are
// bytes); on Windows each case shows as skipped.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collect_files.h"
#include "folders.h"
#include "replace_textures.h"
#include "test_support.h"

namespace tapizor {
namespace {

using testing::FakeHost;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string Done = "all files processed, click OK to close tapizor";

// A game folder (base/) beside a folder of sentinels that no run may touch.
class Hostile : public ::testing::Test {
protected:
    TempFolder root;
    fs::path base = root.path() / "base";
    fs::path outside = root.path() / "outside";

    void SetUp() override {
        WriteFile(outside / "secret.tga", "sentinel file");
        WriteFile(outside / "folder/inner.tga", "sentinel in a folder");
        WriteFile(outside / "folder/inner_s.tga", "special sentinel");
        PrepareFolders(base / "tapizor.bin");
    }

    FakeHost Run(bool copy) {
        FakeHost host;
        host.checked = copy;
        ReplaceAllTextures(host);
        return host;
    }

    Files Outside() const { return Snapshot(outside); }
};

TEST_F(Hostile, LinksLeadingOutOfTheGameFolderNeverReachIt) {
    for (const fs::path& dir : {base / "tapizor", base / "textures"}) {
        fs::create_directories(dir);
        fs::create_symlink(outside / "secret.tga", dir / "to_file.tga");
        fs::create_symlink(outside / "secret.tga", dir / "to_file_s.tga");
        fs::create_symlink(outside / "folder", dir / "to_folder");
        fs::create_symlink("..", dir / "up");
        fs::create_symlink("cycle_b", dir / "cycle_a.tga");
        fs::create_symlink("cycle_a.tga", dir / "cycle_b");
        fs::create_symlink(root.path() / "nowhere", dir / "dangling.tga");
    }
    WriteFile(base / "tapizor/pic.tga", "P");
    WriteFile(base / "textures/wall.tga", "W");
    const Files sentinels = Outside();
    for (bool copy : {false, true, false}) {
        SCOPED_TRACE(copy ? "copy" : "swap");
        const FakeHost host = Run(copy);
        EXPECT_EQ(host.messages.back(), Done);
        EXPECT_EQ(Outside(), sentinels);
        EXPECT_TRUE(fs::is_symlink(base / "textures/up"));
        EXPECT_TRUE(fs::is_symlink(base / "textures/to_folder"));
    }
}

TEST_F(Hostile, EntriesThatAreNotFilesAreLeftAlone) {
    WriteFile(base / "tapizor/pic.tga", "P");
    WriteFile(base / "textures/wall.tga", "W");
    ASSERT_EQ(mkfifo((base / "textures/pipe.tga").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((base / "tapizor/pipe.tga").c_str(), 0644), 0);
    WriteFile(base / "textures/folder.tga/inside.tga", "I");
    for (bool copy : {true, false}) {
        const FakeHost host = Run(copy);
        EXPECT_EQ(host.messages, std::vector<std::string>{Done});
        EXPECT_TRUE(host.captions[4].find("using 1 files as source images") != std::string::npos);
        EXPECT_TRUE(host.captions[4].find("using 2 files as destination") != std::string::npos);
        EXPECT_TRUE(fs::is_fifo(base / "textures/pipe.tga"));
        EXPECT_TRUE(fs::is_directory(base / "textures/folder.tga"));
    }
}

// Creates `levels` nested folders below `top` by relative steps, since the
// whole path soon exceeds what the system accepts; puts a texture at the
// bottom. Returns false if the system refused.
bool MakeDeepTree(const fs::path& top, int levels) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (mkdirat(fd, "d", 0755) != 0) return close(fd), false;
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const int file = openat(fd, "deep.tga", O_CREAT | O_WRONLY, 0644);
    close(fd);
    return file >= 0 && close(file) == 0;
}

// Removes what MakeDeepTree made, bottom up.
void RemoveDeepTree(const fs::path& top) {
    std::vector<int> fds{open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) fds.push_back(openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
    fds.pop_back();
    unlinkat(fds.back(), "deep.tga", 0);
    while (fds.size() > 1) {
        close(fds.back());
        fds.pop_back();
        unlinkat(fds.back(), "d", AT_REMOVEDIR);
    }
    close(fds.back());
}

TEST_F(Hostile, TenThousandNestedFoldersEndTheWalkQuietly) {
    WriteFile(base / "tapizor/pic.tga", "P");
    WriteFile(base / "textures/top.tga", "T");
    ASSERT_TRUE(MakeDeepTree(base / "textures", 10000));
    const FakeHost host = Run(true);
    RemoveDeepTree(base / "textures");
    EXPECT_EQ(host.messages, std::vector<std::string>{Done});
    EXPECT_EQ(ReadFile(base / "textures/top.tga"), "P");
}

TEST_F(Hostile, AwkwardNamesAreHandledAsTheyAre) {
    const std::vector<std::string> names = {
        "\xff\xfe.tga",  "with space.tga",
        "new\nline.tga", "-rf.tga",
        "--help.tga",    std::string(251, 'n') + ".tga",  // 255 bytes: the longest name
        "*?[].tga",      "back\\slash.tga"};
    WriteFile(base / "tapizor/pic.tga", "P");
    for (const std::string& name : names) WriteFile(base / "textures" / name, name);

    // Copy: every one of them is replaced.
    FakeHost copy = Run(true);
    EXPECT_EQ(copy.messages, std::vector<std::string>{Done});
    for (const std::string& name : names)
        EXPECT_EQ(ReadFile(base / "textures" / name), "P") << name;

    // Swap: the 255-byte name has no room for the temporary suffix, so its
    // three renames are refused and reported; nothing is lost.
    for (const std::string& name : names) WriteFile(base / "textures" / name, name);
    const FakeHost swap = Run(false);
    const std::string longest = (base / "textures" / names[5]).string();
    const std::string temporary = longest + SwapSuffix;
    EXPECT_NE(std::find(swap.messages.begin(), swap.messages.end(),
                        "cannot move " + longest + " to " + temporary),
              swap.messages.end());
    EXPECT_EQ(swap.messages.size(), 4u);
    std::multiset<std::string> contents;
    for (const auto& [name, content] : Snapshot(base)) contents.insert(content);
    std::multiset<std::string> expected(names.begin(), names.end());
    expected.insert("P");
    EXPECT_EQ(contents, expected);
}

TEST_F(Hostile, HardLinkedPictureAndTextureSurviveBothMethods) {
    WriteFile(base / "tapizor/pic.tga", "shared");
    fs::create_directories(base / "textures");
    fs::create_hard_link(base / "tapizor/pic.tga", base / "textures/wall.tga");
    const FakeHost copy = Run(true);
    EXPECT_EQ(copy.messages, std::vector<std::string>{Done});
    EXPECT_EQ(Snapshot(base),
              (Files{{"tapizor/pic.tga", "shared"}, {"textures/wall.tga", "shared"}}));
    const FakeHost swap = Run(false);
    EXPECT_EQ(swap.messages, std::vector<std::string>{Done});
    EXPECT_EQ(Snapshot(base),
              (Files{{"tapizor/pic.tga", "shared"}, {"textures/wall.tga", "shared"}}));
}

TEST_F(Hostile, ATextureReplacedByAFolderMidRunIsMovedNotEmptied) {
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "swap");
        fs::remove_all(base / "textures");
        fs::remove_all(base / "tapizor");
        WriteFile(base / "tapizor/pic.tga", "P");
        for (const char* name : {"a.tga", "b.tga", "c_s.tga"})
            WriteFile(base / "textures" / name, name);
        FakeHost host;
        host.checked = copy;
        // Once the textures are counted, each becomes a folder holding a file.
        host.onProcess = [&](FakeHost& h) {
            if (!h.caption.ends_with("(these will appear in doom3)\r\n")) return;
            for (const char* name : {"a.tga", "b.tga", "c_s.tga"}) {
                const fs::path path = base / "textures" / name;
                if (fs::is_regular_file(path)) fs::remove(path);
                WriteFile(path / "kept", name);
            }
        };
        ReplaceAllTextures(host);
        EXPECT_EQ(host.messages.back(), Done);
        EXPECT_NE(std::find(host.messages.begin(), host.messages.end(),
                            "cannot delete " + (base / "textures/c_s.tga").string()),
                  host.messages.end());
        // Whatever moved where, every file placed in those folders remains.
        std::multiset<std::string> kept;
        for (const auto& [name, content] : Snapshot(base))
            if (name.ends_with("/kept")) kept.insert(content);
        EXPECT_EQ(kept, (std::multiset<std::string>{"a.tga", "b.tga", "c_s.tga"}));
    }
}

}  // namespace
}  // namespace tapizor
#else
#include "test_support.h"

namespace tapizor {
namespace {

constexpr const char* PosixTrees = "links anyone may make, FIFOs and names that are bytes";
TAPIZOR_POSIX_ONLY(Hostile, LinksLeadingOutOfTheGameFolderNeverReachIt, PosixTrees)
TAPIZOR_POSIX_ONLY(Hostile, EntriesThatAreNotFilesAreLeftAlone, PosixTrees)
TAPIZOR_POSIX_ONLY(Hostile, TenThousandNestedFoldersEndTheWalkQuietly, PosixTrees)
TAPIZOR_POSIX_ONLY(Hostile, AwkwardNamesAreHandledAsTheyAre, PosixTrees)
TAPIZOR_POSIX_ONLY(Hostile, HardLinkedPictureAndTextureSurviveBothMethods, PosixTrees)
TAPIZOR_POSIX_ONLY(Hostile, ATextureReplacedByAFolderMidRunIsMovedNotEmptied, PosixTrees)

}  // namespace
}  // namespace tapizor
#endif  // _WIN32
