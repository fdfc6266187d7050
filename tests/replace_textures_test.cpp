// Whole runs of the replacement over real game folders, with a recording host.
#include "replace_textures.h"

#include <gtest/gtest.h>

#include <set>

#include "collect_files.h"
#include "folders.h"
#include "run_note.h"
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

const std::string Note =
    "IMPORTANT NOTE: make sure you have tapizor's autoexec.cfg file in your DOOM3\\BASE folder, "
    "wait for this program to finish, then start DOOM3, and enjoy :) any problems? email: "
    "tapizor.support@example.org\r\n\r\n";
const std::string Tip =
    "You can change the way your pictures look like while playing DOOM3 by activating / "
    "deactivating options in DOOM3's OPTIONS--SYSTEM--ADVANCED OPTIONS screen\r\n\r\n";
const std::string Wait = "processing... please wait\r\n";

// A game's BASE folder with the program in it.
class Game : public ::testing::Test {
protected:
    TempFolder base;
    FakeHost host;

    void SetUp() override { PrepareFolders(base.path() / "tapizor"); }

    void Picture(const std::string& name, const std::string& content) {
        WriteFile(base.path() / "tapizor" / name, content);
    }
    void Texture(const std::string& name, const std::string& content) {
        WriteFile(base.path() / "textures" / name, content);
    }
    // A path in the game folder as the run names it in its messages.
    std::string In(const std::string& relative) const {
        return testing::Text(base.path() / relative);
    }
    Files Now() const { return Snapshot(base.path()); }

    // The textures in the order the run will take them.
    std::vector<std::string> TextureOrder() {
        FoundFiles.clear();
        for (const PathString& folder : TextureFolders()) CollectFiles(folder, "*.tga", true);
        std::vector<std::string> order;
        for (const PathString& p : FoundFiles)
            order.push_back(Path(p).lexically_relative(base.path()).generic_string());
        FoundFiles.clear();
        return order;
    }
};

TEST_F(Game, WritesTheStatusLinesAndEndsWithTheCompletionBox) {
    Picture("p.tga", "P");
    Texture("walls/a.tga", "A");
    Texture("walls/b.tga", "B");
    Texture("walls/c_local.tga", "C");
    ReplaceAllTextures(host, 1);

    const std::string snapshot = Note + Tip + Wait + "using 1 files as source images\r\n" +
                                 "using 3 files as destination textures (these will appear in "
                                 "doom3)\r\n";
    EXPECT_TRUE(host.hidden);
    EXPECT_EQ(host.captions,
              (std::vector<std::string>{
                  Note, Note + Tip, Note + Tip + Wait,
                  Note + Tip + Wait + "using 1 files as source images\r\n", snapshot,
                  snapshot + "\r\n1 of 3 files processed", snapshot + "\r\n2 of 3 files processed",
                  snapshot + "\r\n3 of 3 files processed", snapshot + "\r\nall files processed"}));
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"all files processed, click OK to close tapizor"}));
    EXPECT_EQ(host.processCalls, 7);
    EXPECT_TRUE(host.terminateRequested);
}

TEST_F(Game, EndsEarlyWithoutPicturesOrTexturesAndTouchesNothing) {
    struct Case {
        const char* name;
        bool picture;
        bool texture;
        std::string lastLine;
        std::string message;
    };
    for (const Case& c :
         {Case{"no pictures", false, true, "using 0 files as source images\r\n",
               "no source images found, please restart application and follow the steps"},
          Case{"no textures", true, false,
               "using 0 files as destination textures (these will appear in doom3)\r\n",
               "no destination textures found, please restart application and follow the steps"}}) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        PrepareFolders(game.path() / "tapizor");
        if (c.picture) WriteFile(game.path() / "tapizor/p.tga", "P");
        if (c.texture) WriteFile(game.path() / "textures/t.tga", "T");
        WriteFile(game.path() / "textures/readme.txt", "not a texture");
        const Files before = Snapshot(game.path());
        FakeHost run;
        ReplaceAllTextures(run);
        EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(run.terminateRequested);
        EXPECT_TRUE(run.caption.ends_with(c.lastLine)) << run.caption;
        EXPECT_EQ(Snapshot(game.path()), before);
    }
}

TEST_F(Game, DeletesSpecialTexturesWhereverTheMarkIsAndCountsThem) {
    Picture("p.tga", "P");
    Texture("WALL_S.TGA", "");
    Texture("Floor_Local.tga", "");
    Texture("dir_s.tga/plain.tga", "");  // marked by its folder
    Texture("glass_s.tga.tga", "");      // mark in the middle of the name
    Texture("keep_st.tga", "K");         // near miss: stays, gets the picture
    host.checked = true;
    ReplaceAllTextures(host);
    EXPECT_EQ(Now(), (Files{{"tapizor/p.tga", "P"}, {"textures/keep_st.tga", "P"}}));
    EXPECT_TRUE(fs::is_directory(base.path() / "textures/dir_s.tga"));
    EXPECT_TRUE(host.caption.ends_with("\r\nall files processed"));
    EXPECT_NE(host.captions.end(), std::find(host.captions.begin(), host.captions.end(),
                                             host.captions[4] + "\r\n5 of 5 files processed"));
}

TEST_F(Game, CopyMethodGivesEveryTextureAWholePictureAndKeepsThePictures) {
    const std::vector<std::string> pictures = {std::string(70000, '1'), std::string(90000, '2'),
                                               std::string(1, '3')};
    Files expectedPictures;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string name = std::string("p") + char('0' + i) + ".tga";
        Picture(name, pictures[i]);
        expectedPictures["tapizor/" + name] = pictures[i];
    }
    for (int i = 0; i < 20; ++i) Texture("t/" + std::to_string(i) + ".tga", "texture");
    host.checked = true;
    // Seeded: from the clock, 20 draws miss one of 3 pictures about once in
    // a thousand runs.
    ReplaceAllTextures(host, 7);

    std::set<std::string> used;
    for (const auto& [name, content] : Now()) {
        if (name.starts_with("tapizor/")) continue;
        ASSERT_NE(std::find(pictures.begin(), pictures.end(), content), pictures.end()) << name;
        used.insert(content);
        EXPECT_TRUE(name.ends_with(".tga")) << "temporary left behind: " << name;
    }
    EXPECT_EQ(used.size(), pictures.size()) << "20 draws from 3 left one out";
    Files pics = Now();
    std::erase_if(pics, [](const auto& f) { return !f.first.starts_with("tapizor/"); });
    EXPECT_EQ(pics, expectedPictures);
    EXPECT_EQ(host.messages.size(), 1u);
}

// One picture and the swap method: the picture goes to the first texture,
// and each later texture receives the texture swapped out before it, which
// waits under the picture's name. The last texture ends in the picture folder.
TEST_F(Game, SwapMethodWithOnePictureChainsTexturesThroughThePictureFolder) {
    Picture("p.tga", "P");
    for (const char* name : {"a/1.tga", "a/2.tga", "b/3.tga", "4.tga"}) Texture(name, name);
    const std::vector<std::string> order = TextureOrder();
    ReplaceAllTextures(host);

    Files expected{{"tapizor/p.tga", order.back().substr(std::string("textures/").size())}};
    std::string previous = "P";
    for (const std::string& texture : order) {
        expected[texture] = previous;
        previous = texture.substr(std::string("textures/").size());
    }
    EXPECT_EQ(Now(), expected);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(Game, ReadsTheCheckBoxAnewForEveryTexture) {
    Picture("p.tga", "P");
    Texture("1.tga", "1.tga");
    Texture("2.tga", "2.tga");
    const std::vector<std::string> order = TextureOrder();
    host.checked = true;  // copy the first, then the user unticks the box
    host.onProcess = [](FakeHost& h) {
        if (h.caption.ends_with("1 of 2 files processed")) h.checked = false;
    };
    ReplaceAllTextures(host);
    // First copied (picture stays), second swapped (picture moves in, the
    // texture goes to the picture folder).
    EXPECT_EQ(Now(), (Files{{order[0], "P"},
                            {order[1], "P"},
                            {"tapizor/p.tga", order[1].substr(std::string("textures/").size())}}));
}

TEST_F(Game, AStaleSwapTemporaryRefusesAllThreeMovesAndChangesNothing) {
    Picture("p.tga", "P");
    Texture("t.tga", "T");
    Texture(std::string("t.tga") + SwapSuffix, "an earlier run's texture");
    const Files before = Now();
    ReplaceAllTextures(host);
    const std::string t = In("textures/t.tga"), p = In("tapizor/p.tga"), tmp = t + SwapSuffix;
    EXPECT_EQ(host.messages, (std::vector<std::string>{
                                 "cannot move " + t + " to " + tmp, "cannot move " + p + " to " + t,
                                 "cannot move " + tmp + " to " + p,
                                 "all files processed, click OK to close tapizor"}));
    EXPECT_EQ(Now(), before);
}

#ifndef _WIN32  // one folder there, whatever the spelling
// A user who makes TAPIZOR after the first start made tapizor: the
// pictures in it are found, and both spellings of textures are searched.
TEST_F(Game, FindsPicturesAndTexturesInEverySpellingOfTheirFolders) {
    WriteFile(base.path() / "TAPIZOR/p.tga", "P");
    Texture("a.tga", "A");
    WriteFile(base.path() / "TEXTURES/b.tga", "B");
    host.checked = true;
    ReplaceAllTextures(host);
    EXPECT_EQ(host.captions.at(3), Note + Tip + Wait + "using 1 files as source images\r\n");
    EXPECT_EQ(Now(),
              (Files{{"TAPIZOR/p.tga", "P"}, {"textures/a.tga", "P"}, {"TEXTURES/b.tga", "P"}}));
    EXPECT_TRUE(fs::is_directory(base.path() / "tapizor"));
}

// Folders that are one, or lie in each other: a swap would move textures
// into the picture list and pictures into the texture list mid-run. Each
// spelling that is the same folder is searched once; two that lie in each
// other stop the run before anything changes.
TEST_F(Game, TakesEachFolderOnceAndRefusesFoldersInsideEachOther) {
    Picture("p.tga", "P");
    Texture("wall.tga", "W");
    Texture("wall_s.tga", "S");
    fs::create_directory_symlink(base.path() / "textures", base.path() / "Textures");
    ReplaceAllTextures(host);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"all files processed, click OK to close tapizor"});
    EXPECT_NE(host.captions.at(5).find("using 2 files as destination"), std::string::npos);
    EXPECT_EQ(Now(), (Files{{"tapizor/p.tga", "W"}, {"textures/wall.tga", "P"}}));

    struct Case {
        const char* name;
        const char* link;    // made a link ...
        const char* target;  // ... to this folder
        const char* inner;
        const char* how;
        const char* outer;
    };
    for (const Case& c : {Case{"textures in the pictures", "textures", "tapizor/game", "textures",
                               " lies inside ", "tapizor"},
                          Case{"pictures in the textures", "tapizor", "textures/mine", "tapizor",
                               " lies inside ", "textures"},
                          Case{"one folder", "tapizor", "textures", "tapizor",
                               " is the same folder as ", "textures"}}) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        PrepareFolders(game.path() / "tapizor.bin");
        fs::remove_all(game.path() / "tapizor");
        WriteFile(game.path() / "tapizor/game/g.tga", "G");
        WriteFile(game.path() / "textures/mine/m.tga", "M");
        WriteFile(game.path() / "textures/t_s.tga", "S");
        fs::create_directories(game.path() / c.target);
        fs::rename(game.path() / c.link, game.path() / "moved");
        fs::create_directory_symlink(game.path() / c.target, game.path() / c.link);
        const Files before = Snapshot(game.path());
        FakeHost run;
        ReplaceAllTextures(run);
        EXPECT_EQ(run.messages,
                  std::vector<std::string>{
                      "the picture folder and the texture folder must be two separate folders, "
                      "but " +
                      testing::Text(game.path() / c.inner / "") + c.how +
                      testing::Text(game.path() / c.outer / "") + ": nothing was changed"});
        EXPECT_TRUE(run.terminateRequested);
        EXPECT_EQ(run.caption, Note + Tip + Wait);
        EXPECT_EQ(Snapshot(game.path()), before);
    }
}

// The system refuses the run's first texture for want of rights, nothing of
// it changed: one box with the system's words and what to do, then the
// end, every file as it was. A folder the user may not write whose
// textures can be written in place still gets the copy; a refusal later in
// the run, or of a read-only file, is shown as ever.
TEST_F(Game, ATextureRefusedForWantOfRightsEndsTheRunWithOneBox) {
    const std::string what =
        " Give yourself write access to the folders tapizor and textures, or put tapizor in a "
        "base folder of your own (step 1 of tapizor-guide.txt), and start it again.";
    const std::string advice =
        ": permission denied. No texture was changed: the system does not let tapizor change "
        "these files." +
        what;
    // A later texture so refused stops the run there too, with one box.
    const std::string stopped =
        ": permission denied. The run stopped there, the textures after it left as they are: the "
        "system does not let tapizor change these files." +
        what;
    const std::string p = In("tapizor/p.tga"), a = In("textures/a.tga"),
                      b = In("textures/walls/b.tga"),
                      done = "all files processed, click OK to close tapizor";
    const Files game{
        {"tapizor/p.tga", "P"}, {"textures/a.tga", "A"}, {"textures/walls/b.tga", "B"}};
    // The sub-folder's texture comes first, as the walk takes them.
    const struct {
        const char* what;
        bool copy;
        std::vector<const char*> nobodys;  // what nobody owns; the rest is root's
        bool stickyWalls;  // textures/walls and its b.tga root's, the folder sticky and open to all
        std::vector<std::string> boxes;
        Files after;
    } cases[] = {
        {"swap, the picture folder refuses",
         false,
         {"textures"},
         false,
         {"cannot move " + p + " to " + b + advice},
         game},
        {"swap, the textures folder refuses",
         false,
         {"tapizor", "textures/a.tga", "textures/walls/b.tga"},
         false,
         {"cannot move " + b + " to " + b + SwapSuffix + advice},
         game},
        {"copy, neither beside nor in place",
         true,
         {"tapizor"},
         false,
         {"cannot copy " + p + " to " + b + advice},
         game},
        {"copy in place, the folders refuse but the textures may be written",
         true,
         {"textures/a.tga", "textures/walls/b.tga"},
         false,
         {done},
         {{"tapizor/p.tga", "P"}, {"textures/a.tga", "P"}, {"textures/walls/b.tga", "P"}}},
        {"copy, the second texture refused",
         true,
         {"textures/walls"},
         false,
         {"cannot copy " + p + " to " + a + stopped},
         {{"tapizor/p.tga", "P"}, {"textures/a.tga", "A"}, {"textures/walls/b.tga", "P"}}},
        {"swap, the second texture refused",
         false,
         {"tapizor", "textures/walls", "textures/walls/b.tga"},
         false,
         {"cannot move " + a + " to " + a + SwapSuffix + stopped},
         {{"tapizor/p.tga", "B"}, {"textures/a.tga", "A"}, {"textures/walls/b.tga", "P"}}},
        // One texture of another user's in a folder anyone may write (the
        // sticky bit): that file refused, its folder not; shown as ever.
        {"swap, the first texture alone refused",
         false,
         {"tapizor", "textures"},
         true,
         {"cannot move " + b + " to " + b + SwapSuffix, "cannot move " + p + " to " + b,
          "cannot move " + b + SwapSuffix + " to " + p, done},
         {{"tapizor/p.tga", "A"}, {"textures/a.tga", "P"}, {"textures/walls/b.tga", "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder fresh;
        PrepareFolders(fresh.path() / "tapizor");
        const auto in = [&](const std::string& relative) { return fresh.path() / relative; };
        WriteFile(in("tapizor/p.tga"), "P");
        WriteFile(in("textures/a.tga"), "A");
        WriteFile(in("textures/walls/b.tga"), "B");
        ASSERT_EQ(chmod(fresh.path().c_str(), 0755), 0);
        for (const char* own : c.nobodys) testing::GiveToNobody(in(own));
        if (c.stickyWalls) {
            for (const char* rootS : {"textures/walls", "textures/walls/b.tga"})
                ASSERT_EQ(lchown(in(rootS).c_str(), 0, 0), 0);
            ASSERT_EQ(chmod(in("textures/walls").c_str(), 01777), 0);
        }
        const bool copy = c.copy;
        const std::optional<std::string> messages = testing::AsNobody([copy] {
            FakeHost run;
            run.checked = copy;
            ReplaceAllTextures(run);
            std::string all;
            for (const std::string& m : run.messages) all += m + "\n";
            return all + (run.terminateRequested ? "ends" : "");
        });
        if (!messages) GTEST_SKIP() << "cannot act as another user here";
        std::string expected;
        for (const std::string& box : c.boxes) expected += box + "\n";
        // The boxes name the fixture's folder; this case's is another.
        const std::string fixture = testing::Text(base.path()), here = testing::Text(fresh.path());
        std::string shown = *messages;
        for (std::size_t at; (at = shown.find(here)) != std::string::npos;)
            shown.replace(at, here.size(), fixture);
        EXPECT_EQ(shown, expected + "ends");
        EXPECT_EQ(Snapshot(fresh.path()), c.after);
    }
}

// The picture folder is a link to another disk: each swap moves files
// between file systems and must end as it does on one.
TEST_F(Game, SwapsWithAPictureFolderOnAnotherFileSystem) {
    const fs::path other = testing::OtherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) to keep pictures on";
    TempFolder disk(other);
    fs::remove(base.path() / "tapizor");
    fs::create_directory_symlink(disk.path(), base.path() / "tapizor");
    Picture("p.tga", "P");
    Picture("q.tga", "Q");
    for (const char* name : {"1.tga", "a/2.tga", "3.tga"}) Texture(name, name);
    std::multiset<std::string> before;
    for (const auto& [name, content] : Now()) before.insert(content);
    before.merge(std::multiset<std::string>{"P", "Q"});
    ReplaceAllTextures(host);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"all files processed, click OK to close tapizor"});
    std::multiset<std::string> after;
    for (const auto& [name, content] : Now()) after.insert(content);
    for (const auto& [name, content] : Snapshot(disk.path())) after.insert(content);
    EXPECT_EQ(after, before);  // every file once, nothing under a temporary name
    for (const char* name : {"1.tga", "a/2.tga", "3.tga"})
        EXPECT_TRUE(ReadFile(In(std::string("textures/") + name)) != name);

    // Then a copy: the swap is put back first, though every file that
    // crossed to the other disk and back is a new file there (told by its
    // size and last change), and each texture becomes a copy of a picture.
    FakeHost copy;
    copy.checked = true;
    ReplaceAllTextures(copy, 5);
    EXPECT_EQ(ReadFile(disk.path() / "p.tga"), "P");
    EXPECT_EQ(ReadFile(disk.path() / "q.tga"), "Q");
    for (const char* name : {"1.tga", "a/2.tga", "3.tga"}) {
        const std::string now = ReadFile(In(std::string("textures/") + name));
        EXPECT_TRUE(now == "P" || now == "Q") << name << ": " << now;
    }
}
#else
TAPIZOR_POSIX_ONLY_F(Game, FindsPicturesAndTexturesInEverySpellingOfTheirFolders,
                     "the file system ignores case on Windows: one folder")
TAPIZOR_POSIX_ONLY_F(Game, TakesEachFolderOnceAndRefusesFoldersInsideEachOther,
                     "links to folders need a privilege on Windows")
TAPIZOR_POSIX_ONLY_F(Game, ATextureRefusedForWantOfRightsEndsTheRunWithOneBox,
                     "POSIX permission bits, run as another user")
TAPIZOR_POSIX_ONLY_F(Game, SwapsWithAPictureFolderOnAnotherFileSystem,
                     "a link to a folder on /dev/shm; the move to another drive is the Wine "
                     "script's")
#endif

// Photos off a camera card, a disc or a synced folder are often read-only;
// the textures made of them are not, so every later run replaces them
// again without a box.
TEST_F(Game, AReadOnlyPictureMakesNoReadOnlyTexture) {
    Picture("p.tga", "P");
    testing::MakeReadOnly(base.path() / "tapizor/p.tga");
    Texture("a.tga", "A");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        FakeHost copy;
        copy.checked = true;
        ReplaceAllTextures(copy);
        EXPECT_EQ(copy.messages,
                  std::vector<std::string>{"all files processed, click OK to close tapizor"});
        EXPECT_TRUE(MayWrite(base.path() / "textures/a.tga"));
    }
    EXPECT_EQ(Now(), (Files{{"tapizor/p.tga", "P"}, {"textures/a.tga", "P"}}));
}

TEST_F(Game, ReportsEachFailedOperationAndGoesOn) {
    Picture("p.tga", "P");
    Texture("ro_s.tga", "special but read-only");
    Texture("ro.tga", "read-only");
    testing::MakeReadOnly(In("textures/ro_s.tga"));
    testing::MakeReadOnly(In("textures/ro.tga"));
    host.checked = true;
    ReplaceAllTextures(host);
    std::sort(host.messages.begin(), host.messages.end() - 1);
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{
                  "cannot copy " + In("tapizor/p.tga") + " to " + In("textures/ro.tga"),
                  "cannot delete " + In("textures/ro_s.tga"),
                  "all files processed, click OK to close tapizor"}));
    EXPECT_EQ(ReadFile(In("textures/ro.tga")), "read-only");

    // A rename is not refused by read-only: the swap method still works.
    FakeHost swap;
    ReplaceAllTextures(swap);
    EXPECT_EQ(ReadFile(In("textures/ro.tga")), "P");
}

TEST_F(Game, ATextureThatVanishesMidRunLeavesThePictureInItsPlace) {
    Picture("p.tga", "P");
    Texture("1.tga", "1.tga");
    Texture("2.tga", "2.tga");
    const std::vector<std::string> order = TextureOrder();
    host.onProcess = [&](FakeHost& h) {
        if (h.caption.ends_with("1 of 2 files processed")) fs::remove(In(order[1]));
    };
    ReplaceAllTextures(host);
    const std::string second = In(order[1]), tmp = second + SwapSuffix, p = In("tapizor/p.tga");
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"cannot move " + second + " to " + tmp,
                                        "cannot move " + tmp + " to " + p,
                                        "all files processed, click OK to close tapizor"}));
    // The first texture, swapped out, was moved on into the second's place.
    EXPECT_EQ(Now(), (Files{{order[0], "P"}, {order[1], order[0].substr(9)}}));
}

TEST_F(Game, APictureThatVanishesMidRunIsReportedByTheCopy) {
    Picture("p.tga", "P");
    Texture("1.tga", "1.tga");
    Texture("2.tga", "2.tga");
    const std::vector<std::string> order = TextureOrder();
    host.checked = true;
    host.onProcess = [&](FakeHost& h) {
        if (h.caption.ends_with("1 of 2 files processed")) fs::remove(In("tapizor/p.tga"));
    };
    ReplaceAllTextures(host);
    EXPECT_EQ(host.messages[0], "cannot copy " + In("tapizor/p.tga") + " to " + In(order[1]));
    EXPECT_EQ(Now(), (Files{{order[0], "P"}, {order[1], order[1].substr(9)}}));
}

// The swap's second rename fails (the picture is gone): the texture, moved
// aside, goes back to its own name rather than into the picture folder.
TEST_F(Game, ASwapWhosePictureCannotMovePutsTheTextureBack) {
    Picture("p.tga", "P");
    Texture("1.tga", "1.tga");
    Texture("2.tga", "2.tga");
    const std::vector<std::string> order = TextureOrder();
    host.onProcess = [&](FakeHost& h) {
        if (h.caption.ends_with("1 of 2 files processed")) fs::remove(In("tapizor/p.tga"));
    };
    ReplaceAllTextures(host);
    EXPECT_EQ(host.messages, (std::vector<std::string>{
                                 "cannot move " + In("tapizor/p.tga") + " to " + In(order[1]),
                                 "all files processed, click OK to close tapizor"}));
    EXPECT_EQ(Now(), (Files{{order[0], "P"}, {order[1], order[1].substr(9)}}));
}

// What a killed run left: a texture under its swap temporary with its own
// name free goes back to that name (and is counted and replaced); one
// beside its texture stays, and refuses that swap as before; the hidden
// temporaries of copies and moves are removed, another program's are not.
TEST_F(Game, PutsRightWhatAKilledRunLeftBeforeCountingTheTextures) {
    Picture("p.tga", "P");
    Texture(std::string("stranded.tga") + SwapSuffix, "stranded");
    Texture("sub/STRANDED.TGA" + std::string(SwapSuffix), "stranded in capitals");
    Texture("pair.tga", "pair");
    Texture(std::string("pair.tga") + SwapSuffix, "an earlier run's texture");
    Texture(std::string(CopyTemporaryPrefix) + "a1b2c3", "half a copy");
    Texture(std::string("sub/") + MoveTemporaryPrefix + "d4e5f6", "half a move");
    Picture(std::string(MoveTemporaryPrefix) + "g7h8i9", "half a move back");
    Picture(std::string(PrepareTemporaryPrefix) + "j0k1l2", "tapizor-prepare's own");
    Texture("not-ours.tgaR74GDUETYT3GDTE", "a name of the player's, whatever its case");
    host.checked = true;
    ReplaceAllTextures(host);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"all files processed, click OK to close tapizor"});
    EXPECT_NE(host.captions.at(5).find("using 3 files as destination"), std::string::npos);
    EXPECT_EQ(Now(),
              (Files{{"tapizor/p.tga", "P"},
                     {std::string("tapizor/") + PrepareTemporaryPrefix + "j0k1l2",
                      "tapizor-prepare's own"},
                     {"textures/stranded.tga", "P"},
                     {"textures/sub/STRANDED.TGA", "P"},
                     {"textures/pair.tga", "P"},
                     {std::string("textures/pair.tga") + SwapSuffix, "an earlier run's texture"},
                     {"textures/not-ours.tgaR74GDUETYT3GDTE",
                      "a name of the player's, whatever its case"}}));
}

TEST_F(Game, AClosedWindowStopsTheRunAfterTheTextureInHand) {
    struct Case {
        const char* name;
        std::string closeWhenCaptionEndsWith;
        int handled;
    };
    for (const Case& c : {Case{"closed while waiting", "please wait\r\n", 1},
                          Case{"closed after counting", "(these will appear in doom3)\r\n", 1},
                          Case{"closed in the loop", "2 of 4 files processed", 2},
                          Case{"closed at the last texture", "4 of 4 files processed", 4}}) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        PrepareFolders(game.path() / "tapizor");
        WriteFile(game.path() / "tapizor/p.tga", "P");
        for (int i = 0; i < 4; ++i)
            WriteFile(game.path() / "textures" / (std::to_string(i) + ".tga"), "T");
        FakeHost run;
        run.checked = true;
        run.onProcess = [&](FakeHost& h) {
            if (h.caption.ends_with(c.closeWhenCaptionEndsWith)) h.Close();
        };
        ReplaceAllTextures(run);
        EXPECT_TRUE(run.caption.ends_with(std::to_string(c.handled) + " of 4 files processed"));
        EXPECT_TRUE(run.messages.empty());
        int copied = 0;
        for (const auto& [name, content] : Snapshot(game.path())) copied += content == "P";
        EXPECT_EQ(copied, 1 + c.handled);  // the picture itself and the textures handled
    }
}

// A run on a game where an earlier run's swaps still stand puts them back
// first, so the second run ends as it would on a fresh game: after a swap a
// copy copies pictures, never the textures parked under their names; a swap
// after a copy run finds copies of pictures where the textures were and
// copies over them, so no copy lies in the picture folder under another
// picture's name.
TEST_F(Game, ARunAfterAnotherEndsAsItWouldOnAFreshGame) {
    struct Case {
        const char* name;
        bool first, second;  // the methods: true is the copy
    };
    for (const Case& c :
         {Case{"swap, then copy", false, true}, Case{"swap, then swap", false, false},
          Case{"copy, then swap", true, false}, Case{"copy, then copy", true, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        PrepareFolders(game.path() / "tapizor");
        const Files pictures{{"tapizor/p.tga", "picture P"}, {"tapizor/q.tga", "picture Q!"}};
        for (const auto& [name, content] : pictures) WriteFile(game.path() / name, content);
        Files textures;
        for (int i = 0; i < 6; ++i)
            textures["textures/w/" + std::to_string(i) + ".tga"] = "texture " + std::to_string(i);
        for (const auto& [name, content] : textures) WriteFile(game.path() / name, content);
        FakeHost first, second;
        first.checked = c.first;
        second.checked = c.second;
        ReplaceAllTextures(first, 3);
        ReplaceAllTextures(second, 4);
        EXPECT_EQ(second.messages.back(), "all files processed, click OK to close tapizor");
        EXPECT_EQ(second.messages.size(), 1u);
        const Files now = Snapshot(game.path());
        std::multiset<std::string> all;
        for (const auto& [name, content] : now) all.insert(content);
        if (c.second) {
            // Every texture a copy of a picture; the pictures at home.
            for (const auto& [name, content] : textures)
                EXPECT_TRUE(content != now.at(name) &&
                            (now.at(name) == "picture P" || now.at(name) == "picture Q!"))
                    << name << ": " << now.at(name);
            for (const auto& [name, content] : pictures) EXPECT_EQ(now.at(name), content);
        } else if (!c.first) {
            // The files of a fresh game, each once, every name still there.
            std::multiset<std::string> expected;
            for (const Files* files : {&pictures, static_cast<const Files*>(&textures)})
                for (const auto& [name, content] : *files) expected.insert(content);
            EXPECT_EQ(all, expected);
            EXPECT_EQ(now.size(), pictures.size() + textures.size());
        } else {
            // Copies stay copies: the picture folder holds each picture once,
            // under its own name.
            for (const auto& [name, content] : pictures) EXPECT_EQ(now.at(name), content);
        }
    }
    PrepareFolders(base.path() / "tapizor");
}

// The note tells a picture by its bytes where its stamp changed (moved to
// another disk, or copied back by hand): it still comes home. A note that is
// damaged leads to nothing: the run is the plain run.
TEST_F(Game, APictureIsToldByItsBytesAndADamagedNoteLeadsToNothing) {
    Picture("p.tga", "P");
    Texture("a.tga", "A");
    ReplaceAllTextures(host);  // swap: a.tga holds the picture, p.tga the texture
    ASSERT_EQ(ReadFile(base.path() / "textures/a.tga"), "P");
    // The picture on the wall as a new file of the same bytes.
    fs::remove(base.path() / "textures/a.tga");
    WriteFile(base.path() / "textures/a.tga", "P");
    FakeHost copy;
    copy.checked = true;
    ReplaceAllTextures(copy);
    EXPECT_EQ(Now(), (Files{{"tapizor/p.tga", "P"}, {"textures/a.tga", "P"}}));

    FakeHost swap;
    ReplaceAllTextures(swap);  // a copy on the wall: copied over, not swapped
    EXPECT_EQ(Now(), (Files{{"tapizor/p.tga", "P"}, {"textures/a.tga", "P"}}));

    Texture("b.tga", "B");
    FakeHost again;
    ReplaceAllTextures(again);  // b.tga swapped
    const fs::path note = base.path() / "tapizor" / NoteName;
    std::string text = ReadFile(note);
    text[text.size() / 2] ^= 1;
    WriteFile(note, text);
    FakeHost plain;
    plain.checked = true;
    ReplaceAllTextures(plain);  // no note: the file under p.tga is copied, as the plain run does
    const Files now = Now();
    EXPECT_EQ(now.at("textures/a.tga"), now.at("tapizor/p.tga"));
    EXPECT_EQ(now.at("textures/b.tga"), now.at("tapizor/p.tga"));
}

// A ticked run's copies of a picture the player has changed since are no
// picture of theirs now: a later swap copies over them rather than put one
// in the picture folder under another picture's name.
TEST_F(Game, ACopyOfAPictureChangedSinceIsCopiedOverNotSwapped) {
    Picture("a.tga", std::string(250, 'a'));
    Picture("b.tga", std::string(300, 'b'));
    for (int i = 0; i < 6; ++i) Texture(std::to_string(i) + ".tga", std::string(300, '0' + i));
    host.checked = true;
    ReplaceAllTextures(host, 1);
    WriteFile(base.path() / "tapizor/a.tga", std::string(250, 'a') + " edited");
    FakeHost swap;
    ReplaceAllTextures(swap, 2);
    const Files now = Now();
    std::multiset<std::string> all;
    for (const auto& [name, content] : now) {
        all.insert(content);
        EXPECT_NE(content, std::string(250, 'a')) << name << " still holds a copy of the old a";
    }
    EXPECT_TRUE(all.count(std::string(250, 'a') + " edited")) << "the changed a is lost";
    EXPECT_TRUE(all.count(std::string(300, 'b'))) << "b is lost";
}

// A picture of the note that cannot come home, its name taken by a file the
// note does not know: the run says so with the two names and ends, changing
// nothing, rather than take the picture for a texture.
TEST_F(Game, APictureThatCannotComeHomeEndsTheRunChangingNothing) {
    Picture("p.tga", "P");
    Texture("a.tga", "A");
    ReplaceAllTextures(host);
    WriteFile(base.path() / "tapizor/p.tga", "the player's new picture");
    const Files before = Now();
    FakeHost copy;
    copy.checked = true;
    ReplaceAllTextures(copy);
    EXPECT_EQ(copy.messages, (std::vector<std::string>{"cannot move " + In("textures/a.tga") +
                                                       " to " + In("tapizor/p.tga")}));
    EXPECT_TRUE(copy.terminateRequested);
    EXPECT_EQ(Now(), before);
}

TEST(RunNote, ReadsBackWhatItWroteAndRefusesAnythingElse) {
    RunNote note;
    note.pictures.push_back({"tapizor/a b\nc.tga", {5, -7, 1, 2, -3}, 0x1234abcd, false});
    note.textures.push_back({"textures/w/1.tga", {9, 8, 7, 6, 5}, 0, true});
    const std::string text = NoteText(note);
    const std::optional<RunNote> back = ParseNote(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pictures.size(), 1u);
    EXPECT_EQ(back->pictures[0].name, "tapizor/a b\nc.tga");
    EXPECT_EQ(back->pictures[0].stamp, (FileStamp{5, -7, 1, 2, -3}));
    EXPECT_EQ(back->pictures[0].crc, 0x1234abcdu);
    ASSERT_EQ(back->textures.size(), 1u);
    EXPECT_TRUE(back->textures[0].copy);
    const auto with = [&](const std::string& name) {
        RunNote one;
        one.pictures.push_back({name, {1, 1, 0, 0, 0}, 1, false});
        return NoteText(one);
    };
    for (const std::string& bad :
         {text.substr(0, text.size() - 1), text.substr(1), std::string(), text + "x",
          with("../outside.tga"), with("tapizor/../../x.tga"), with("/etc/passwd"),
          with("tapizor//x.tga"), with("tapizor/./x.tga")})
        EXPECT_FALSE(ParseNote(bad)) << bad;
    std::string flipped = text;
    flipped[20] ^= 1;
    EXPECT_FALSE(ParseNote(flipped));
}

// Names beyond ASCII (and beyond any one code page) are handled whole and
// named in messages as UTF-8, on every system.
TEST_F(Game, HandlesNamesInAnyScript) {
    const fs::path picture = fs::path(u8"tapizor") / u8"Bild_\u00fc_\u5e73.tga";
    const fs::path texture = fs::path(u8"textures") / u8"\u0421\u0442\u0435\u043d\u0430.tga";
    WriteFile(base.path() / picture, "P");
    WriteFile(base.path() / texture, "T");
    ReplaceAllTextures(host);  // swap
    EXPECT_EQ(ReadFile(base.path() / texture), "P");
    EXPECT_EQ(ReadFile(base.path() / picture), "T");
    FakeHost again;  // the swap put back, then a copy
    again.checked = true;
    ReplaceAllTextures(again);
    EXPECT_EQ(ReadFile(base.path() / texture), "P");
    EXPECT_EQ(ReadFile(base.path() / picture), "P");

    testing::MakeReadOnly(base.path() / texture);
    FakeHost copy;
    copy.checked = true;
    ReplaceAllTextures(copy);
    EXPECT_EQ(copy.messages[0], "cannot copy " + testing::Text(base.path() / picture) + " to " +
                                    testing::Text(base.path() / texture));
    EXPECT_NE(copy.messages[0].find("\xd0\xa1\xd1\x82\xd0\xb5\xd0\xbd\xd0\xb0.tga"),
              std::string::npos);  // the texture's name, in UTF-8
}

#ifndef _WIN32  // names are UTF-16 there, never arbitrary bytes
TEST_F(Game, HandlesNamesThatAreNotTextInEveryMethod) {
    const std::string picture = "\xc3(pic.tga", texture = "\xff\xfe wall.tga";
    Picture(picture, "P");
    Texture(texture, "T");
    Texture("\x80_local.tga", "special");
    ReplaceAllTextures(host);  // swap
    EXPECT_EQ(Now(), (Files{{"tapizor/" + picture, "T"}, {"textures/" + texture, "P"}}));
    FakeHost copy;
    copy.checked = true;
    ReplaceAllTextures(copy);  // the swap put back first: the picture is copied, not the texture
    EXPECT_EQ(Now(), (Files{{"tapizor/" + picture, "P"}, {"textures/" + texture, "P"}}));

    testing::MakeReadOnly(In("textures/" + texture));
    FakeHost failing;
    failing.checked = true;
    ReplaceAllTextures(failing);
    EXPECT_EQ(failing.messages[0],
              "cannot copy " + In("tapizor/" + picture) + " to " + In("textures/" + texture));
}
#else
TAPIZOR_POSIX_ONLY_F(Game, HandlesNamesThatAreNotTextInEveryMethod,
                     "names are UTF-16 on Windows, never arbitrary bytes")
#endif

}  // namespace
}  // namespace tapizor
