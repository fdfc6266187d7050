// Taking the texture folders out of generated game archives: what comes
// out and what does not, damaged entries and archives, existing files, and
// (on Linux) links in the way, a full disk and kills at random moments.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include <random>
#include <set>

#include "collect_files.h"
#include "game.h"
#include "test_support.h"
#include "textures.h"
#include "zip.h"
#include "zip_writer.h"

namespace tapizor::archive {
namespace {

using testing::MakeZip;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;
using testing::WriteFile;
using testing::ZipEntry;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// IsWanted is pure name matching, with no archive behind it. The extension and the _s and _local
// endings match in either letter case, but the folder part must be in lower case:
// "Textures/base_wall/a.tga" is not wanted. A folder has to match as a whole component, so
// base_wallpaper does not pass as base_wall. The name with backslashes is wanted although
// UnsafeName refuses it below; being wanted does not mean that a name may be written.
TEST(Textures, TakesTheSevenFoldersTgaFilesAndNothingElse) {
    struct Case {
        const char* name;
        bool wanted;
    };
    for (const Case& c : {Case{"textures/base_wall/a.tga", true},
                          Case{"textures/base_floor/deep/er/b.TGA", true},
                          Case{"textures/caves/c.Tga", true},
                          Case{"textures/enpro/d.tga", true},
                          Case{"textures/hell/e.tga", true},
                          Case{"textures/mcity/f.tga", true},
                          Case{"textures/outside/g.tga", true},
                          Case{"textures/base_wall/a_s.tga", false},
                          Case{"textures/base_wall/A_LOCAL.TGA", false},
                          Case{"textures/base_wall/x_s.tga/inner.tga", false},
                          Case{"textures/base_wall/a.tga.bak", false},
                          Case{"textures/base_wall/", false},
                          Case{"textures/base_wall/readme.txt", false},
                          Case{"textures/base_trim/a.tga", false},
                          Case{"textures/decals/a.tga", false},
                          Case{"textures/base_wallpaper/a.tga", false},
                          Case{"textures/a.tga", false},
                          Case{"guis/assets/a.tga", false},
                          Case{"dds/textures/base_wall/a.dds", false},
                          Case{"Textures/base_wall/a.tga", false},
                          Case{"textures\\base_wall\\a.tga", true}}) {
        EXPECT_EQ(IsWanted(c.name), c.wanted) << c.name;
    }
}

// The paks fuzzing keeps (tests/fuzz/pak/), read as the fuzz target reads
// them: opened or refused, each entry whole within its limit or refused,
// and what comes out as long as the directory says.
TEST(Zip, InputsFuzzingKeepsAreReadOrRefusedSafely) {
    int paks = 0;
    for (const auto& file : fs::directory_iterator(fs::path(TAPIZOR_FUZZ_INPUTS) / "pak")) {
        SCOPED_TRACE(file.path().filename().string());
        std::unique_ptr<InputFile> in;
        ASSERT_TRUE(InputFile::Open(file.path().native(), in).ok());
        Zip zip;
        std::string why;
        // A refused archive is a valid outcome here, so the loop goes on without a failure; what
        // is tested is that opening returns at all.
        if (!zip.Open(*in, why)) continue;
        ++paks;
        for (const Entry& entry : zip.Entries()) {
            std::string whole;
            // The limit is 1 MiB for an entry read into memory. An entry over it, or a damaged
            // one, may be refused; only a read that reports success has to match the size in the
            // directory.
            if (zip.ReadWhole(entry, 1u << 20, whole, why)) {
                EXPECT_EQ(whole.size(), entry.size);
            }
            std::uint64_t out = 0;
            // Adds up lengths and keeps no bytes, so Extract can be tried on each entry without
            // the memory limit ReadWhole needs.
            const auto count = [&out](const char*, std::size_t n) { return (out += n) > 0; };
            if (zip.Extract(entry, count, why)) {
                EXPECT_EQ(out, entry.size);
            }
        }
    }
    // Without this the test would also pass if the folder were empty or each archive in it were
    // refused, and the checks in the loop had never run.
    EXPECT_GT(paks, 0);  // the seeds open
}

// UnsafeName returns the reason for a refusal, and an empty string for a name it accepts. The
// colon is refused because Windows reads it as a drive or a stream, the backslash because it is a
// separator there and a plain character elsewhere. The last two names hold a control byte and
// bytes outside ASCII.
TEST(Textures, RefusesNamesThatCouldWriteElsewhere) {
    for (const char* name : {"textures/base_wall/../../x.tga", "textures/base_wall/./x.tga",
                             "textures/base_wall//x.tga", "textures\\base_wall\\x.tga",
                             "/textures/base_wall/x.tga", "textures/base_wall/c:x.tga",
                             "textures/base_wall/\x01.tga", "textures/base_wall/\xc3\xa9.tga"})
        EXPECT_FALSE(UnsafeName(name).empty()) << name;
    // The counterpart to the refusals: capitals, a hyphen, an underscore, a digit, a space and a
    // deeper folder must all stay allowed.
    EXPECT_EQ(UnsafeName("textures/base_wall/sub/A-b_c 1.tga"), "");
}

// A game folder's textures folder and an archive beside it.
class Extract : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempFolder tmp;
    fs::path pak = tmp.path() / "pak004.pk4";
    fs::path into = tmp.path() / "base/textures";
    std::vector<std::string> said;

    void SetUp() override { fs::create_directories(into); }

    void MakePak(const std::vector<ZipEntry>& entries) { WriteFile(pak, MakeZip(entries)); }

    // Opens the archive afresh and extracts it into `into`, leaving the report lines of this call
    // alone in `said`. With `only` null no entry is held back by name. It throws when the archive
    // cannot be opened, since a gtest ASSERT cannot be used in a function that returns a value.
    // Leftover temporaries are not removed here; a test that makes them has to do it.
    TexturesReport Run(const std::set<std::string>* only = nullptr) {
        std::unique_ptr<InputFile> file;
        if (!InputFile::Open(pak, file).ok()) throw std::runtime_error("cannot open the archive");
        said.clear();
        // Joining with an empty path gives the folder a trailing separator.
        return ExtractTextures(
            *file, (into / "").native(), only,
            [this](const std::string& line) { said.push_back(line); },
            [](const TexturesReport&) {});
    }
};

TEST_F(Extract, WritesEachWantedEntryWholeAndReportsTheRest) {
    const std::string big(300000, 'w');
    // Random bytes hardly compress and take in zeros and high values, so a text conversion or a
    // stop at a zero byte would show. The generator's fixed seed makes them the same on each run.
    std::string noise(70000, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    // After name and content come the compression method, the flags (bit 0 marks an encrypted
    // entry) and a switch for a wrong CRC-32. Fourteen entries go in. Six are passed over for
    // their folder or ending; of the eight wanted, four are good and four must fail, each for a
    // different reason.
    MakePak({{"textures/base_wall/big.tga", big},
             {"textures/base_wall/sub/STORED.TGA", noise, 0},
             {"textures/outside/empty.tga", ""},
             {"textures/base_wall/big_s.tga", "specular"},
             {"textures/caves/c_local.tga", "normal"},
             {"textures/decals/d.tga", "decal"},
             {"textures/base_trim/t.tga", "trim"},
             {"guis/assets/g.tga", "gui"},
             {"dds/textures/base_wall/big.dds", "dds"},
             {"textures/hell/bad-crc.tga", "damaged", 8, 0, true},
             {"textures/hell/secret.tga", "encrypted", 0, 1},
             {"textures/hell/bzip2.tga", "other method", 12},
             {"textures/hell/../../escape.tga", "escape"},
             {"textures/mcity/m.tga", "mcity"}});
    const TexturesReport report = Run();
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.wanted, 8);
    EXPECT_EQ(report.written, 4);
    EXPECT_EQ(report.failed, 4);
    // Only written files count: 300000 + 70000 + 0 for the empty one + 5 for "mcity" = 370005. The
    // four failed entries add nothing.
    EXPECT_EQ(report.bytes, big.size() + noise.size() + 5);
    // Compared whole, as truths: the large contents would drown a report.
    EXPECT_TRUE(Snapshot(tmp.path() / "base") ==
                (Files{{"textures/base_wall/big.tga", big},
                       {"textures/base_wall/sub/STORED.TGA", noise},
                       {"textures/outside/empty.tga", ""},
                       {"textures/mcity/m.tga", "mcity"}}));
    // One line for each failed entry, in archive order, and none for the six that were passed
    // over.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "textures/hell/bad-crc.tga: damaged: its CRC-32 does not match",
                        "textures/hell/secret.tga: encrypted, which is not supported",
                        "textures/hell/bzip2.tga: compressed with method 12, which is not "
                        "supported (only stored and deflated)",
                        "textures/hell/../../escape.tga: refused: it has a '..' component"}));
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.tga"));
}

// Asked for the walls' pictures alone (names in lower case, as the
// material files give them): the folders' other images stay in the pak,
// counted, in whatever case the pak spells them.
TEST_F(Extract, TakesOnlyWhatItIsAskedForAndCountsTheRest) {
    MakePak({{"textures/base_wall/Wall.TGA", "wall"},
             {"textures/base_wall/wall_h.tga", "height"},
             {"textures/hell/glow_fx.tga", "glow"},
             {"textures/hell/wall_s.tga", "specular"},
             {"textures/decals/wall.tga", "decal"}});
    // Wall.TGA matches its lower-case name here. The caves name is not in the pak and adds to none
    // of the counts checked. The decals name is in the pak, but asking for it does not help, as
    // its folder is not one of the seven.
    const std::set<std::string> only{"textures/base_wall/wall.tga", "textures/caves/gone.tga",
                                     "textures/decals/wall.tga"};
    const TexturesReport report = Run(&only);
    EXPECT_EQ(report.wanted, 1);
    EXPECT_EQ(report.written, 1);
    // These are wall_h.tga and glow_fx.tga. The specular map and the decal are not counted,
    // because they would not be taken even with no list given.
    EXPECT_EQ(report.left, 2);
    EXPECT_TRUE(Snapshot(tmp.path() / "base") == (Files{{"textures/base_wall/Wall.TGA", "wall"}}));
}

TEST_F(Extract, NeverReplacesAFileAndCompletesWhatIsMissing) {
    MakePak({{"textures/base_wall/a.tga", "A"},
             {"textures/base_wall/b.tga", "B"},
             {"textures/caves/c.tga", "C"}});
    WriteFile(into / "base_wall/a.tga", "the player's own");
    TexturesReport report = Run();
    EXPECT_EQ(report.written, 2);
    // The file there differs from the pak's "A" and still counts as already there: existing files
    // are kept by name, whatever they hold.
    EXPECT_EQ(report.already, 1);
    fs::remove(into / "caves/c.tga");
    report = Run();
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(report.already, 2);
    EXPECT_EQ(Snapshot(into), (Files{{"base_wall/a.tga", "the player's own"},
                                     {"base_wall/b.tga", "B"},
                                     {"caves/c.tga", "C"}}));
}

TEST_F(Extract, RefusesArchivesItCannotReadWhole) {
    const std::string good = MakeZip({{"textures/base_wall/a.tga", std::string(5000, 'a')}});
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string zip64 = good;
    // A zip's end record without a comment is its last 22 bytes: the directory's size starts 10
    // bytes before the end and its offset 6 before it. An offset of all ones is the zip format's
    // sign that the real value is in a zip64 record.
    zip64.replace(zip64.size() - 6, 4, "\xff\xff\xff\xff");  // the directory's offset
    std::string outside = good;
    // Changes the lowest byte of the little-endian size, while the directory's start stays as it
    // was, so start plus size reaches beyond the end of the file.
    outside[outside.size() - 10] = '\x7f';  // the directory's size, past the file
    for (const Case& c :
         {Case{"empty", "", "not a zip archive: too short"},
          Case{"no zip", std::string(1000, 'x'), "not a zip archive, or cut short: no end record"},
          Case{"cut short", good.substr(0, good.size() - 30),
               "not a zip archive, or cut short: no end record"},
          Case{"zip64", zip64, "a zip64 archive, which is not supported"},
          Case{"directory outside", outside, "damaged: its directory lies outside the file"}}) {
        SCOPED_TRACE(c.name);
        WriteFile(pak, c.bytes);
        const TexturesReport report = Run();
        EXPECT_EQ(report.error, c.reason);
        EXPECT_EQ(report.written, 0);
        EXPECT_TRUE(Snapshot(into).empty());
    }
    // An entry's compressed data garbled: that entry fails, and nothing of
    // it stays, not even its temporary.
    std::string garbled = good;
    // The local header has 30 fixed bytes and the name takes 24, so without an extra field the
    // data starts at byte 54: this spoils the end of the local name and the first six bytes of
    // data. The directory at the end of the file is untouched, so the archive still opens and the
    // report can name the entry.
    for (std::size_t i = 40; i < 60; ++i) garbled[i] = '\xff';
    WriteFile(pak, garbled);
    const TexturesReport report = Run();
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.failed, 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("textures/base_wall/a.tga: damaged")) << said[0];
    EXPECT_TRUE(Snapshot(into).empty());
}

#ifndef _WIN32
// base_wall is a link to a folder outside the tree. The entry under it must fail and leave that
// folder empty, while the entry for caves is still written: one blocked folder does not end the
// run.
TEST_F(Extract, NeverWritesThroughALinkInTheTree) {
    TempFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), into / "base_wall");
    MakePak({{"textures/base_wall/a.tga", "A"}, {"textures/caves/c.tga", "C"}});
    const TexturesReport report = Run();
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_TRUE(Snapshot(elsewhere.path()).empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is in the way"), std::string::npos);
}

// On a disk of 1 MiB, in a mount namespace of its own (needs root): the run
// stops at the first texture that does not fit, leaving none half-written.
TEST_F(Extract, StopsOnAFullDiskLeavingOnlyWholeFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
    std::vector<ZipEntry> entries;
    // Eight files of 300000 bytes, 2400000 in all, against 1048576 on the disk: three fit with
    // 900000, and the fourth would need 1200000. Each is filled with a letter of its own, so a
    // whole file can be told by its first character and length.
    for (int i = 0; i < 8; ++i)
        entries.push_back({"textures/base_wall/t" + std::to_string(i) + ".tga",
                           std::string(300000, static_cast<char>('a' + i))});
    MakePak(entries);
    // Runs in a child process, so that the mount is gone when the child ends. A failed expectation
    // there would not reach this process, so the findings come back as a string.
    const std::optional<std::string> result = testing::InChild(
        [&]() -> std::string {
            // Making the mounts private first keeps the small disk from spreading to the namespace
            // outside. Exit code 77 leaves the parent without a result, which it turns into a
            // skipped test.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tapizor-test", into.c_str(), "tmpfs", 0, "size=1m") != 0)
                _exit(77);
            const TexturesReport report = Run();
            std::string out = std::to_string(report.written) + (report.diskFull ? " full" : "");
            for (const auto& [name, content] : Snapshot(into))
                if (content != std::string(300000, content.empty() ? '?' : content[0]))
                    out += " half:" + name;
            // The number of files found is given beside the number reported as written, so a
            // leftover from the fourth texture would show as files:4.
            return out + " files:" + std::to_string(Snapshot(into).size());
        },
        false);
    if (!result) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(*result, "3 full files:3");
}

// Kills at random moments: whatever is there afterwards is whole, and the
// next run leaves every texture there and no temporary.
TEST_F(Extract, AKilledRunLeavesOnlyWholeFilesAndTheNextCompletesIt) {
    std::vector<ZipEntry> entries;
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i) {
        std::string content(20000 + random() % 100000, '\0');
        for (char& c : content) c = static_cast<char>('a' + random() % 4);
        entries.push_back(
            {"textures/" + std::string(CoveredFolders[i % 7]) + "/t" + std::to_string(i) + ".tga",
             content});
    }
    MakePak(entries);
    Files expected;
    // Drops the nine characters of "textures/", as Snapshot names files relative to `into`.
    for (const ZipEntry& e : entries) expected[e.name.substr(9)] = e.content;
    int cut = 0;  // kills that landed before the run was done
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        fs::remove_all(into);
        fs::create_directories(into);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Run();
            // Leaves without running destructors; a normal exit from the test would have the child
            // delete the temporary folder the parent still uses.
            _exit(0);
        }
        // Waits from 0 to just under 60 ms. The seed fixes the delays, but where in the run a kill
        // lands still depends on the machine.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(child, SIGKILL);
        // Waits until the child is really gone, so that nothing changes in the folder while it is
        // being compared.
        waitpid(child, nullptr, 0);
        cut += Snapshot(into) != expected;
        for (const auto& [name, content] : Snapshot(into)) {
            // A temporary may be cut off at any byte; the promise of whole content holds for files
            // under their final names.
            if (fs::path(name).filename().string().starts_with(PrepareTemporaryPrefix)) continue;
            EXPECT_TRUE(expected.count(name) && expected.at(name) == content) << name;
        }
        // The command removes a killed run's temporaries before it starts.
        for (const PathString& leftover : CollectedFiles(
                 {(into / "").native()}, std::string(PrepareTemporaryPrefix) + "*", true))
            EXPECT_TRUE(RemoveLeftover(leftover).ok());
        // Finishes in the same folder, over whatever the killed run completed. The comparison is
        // with the full set, so a missing texture or a stray temporary would both fail it.
        Run();
        EXPECT_TRUE(Snapshot(into) == expected);
    }
    EXPECT_GT(cut, 0) << "no kill landed inside a run: the test saw nothing";
}
#endif

}  // namespace
}  // namespace tapizor::archive
