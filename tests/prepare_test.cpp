// tapizor-prepare's conversion at once on many threads: the memory budget
// its workers share, and (on Linux, where a child's peak can be read) the
// peak of a batch of large pictures converted at --jobs 8.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "budget.h"
#include "lexer.h"
#include "marker.h"
#include "menu.h"
#include "record.h"
#include "test_support.h"

#ifndef _WIN32
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#endif

namespace tapizor::prepare {
namespace {

using namespace std::chrono_literals;

TEST(MaterialCopies, TheFirstLineSaysWhoWroteItAndOnlyThatLineCounts) {
    const std::string below = "textures/x { }\r\n";
    const std::string line = HeaderLine("materials/base_wall.mtr in pak000.pk4", "\r\n", below);
    EXPECT_TRUE(
        line.starts_with("// tapizor-prepare wrote this file from "
                         "materials/base_wall.mtr in pak000.pk4"));
    EXPECT_TRUE(line.ends_with("\r\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(WrittenByUs(line + below));
    // The copy starts with a comment: the game reads it as it reads the source.
    std::vector<material::Token> tokens;
    std::string error;
    ASSERT_TRUE(material::Tokenise(line + "x { }", tokens, error));
    EXPECT_EQ(tokens.size(), 3u);
    for (const char* other : {"// a mod's own materials\n", "textures/x { }",
                              " // tapizor-prepare wrote this file", ""})
        EXPECT_FALSE(WrittenByUs(other)) << other;
}

// What --undo makes of a material file: a copy as written goes, one changed
// below its first line (an edit of the player's) stays, one written before
// copies carried their check goes as it always did, anyone else's stays.
TEST(MaterialCopies, TheFirstLineTellsACopyAsWrittenFromAChangedOne) {
    const std::string below = "textures/x\r\n{\r\n\tdiffusemap textures/x\r\n}\r\n";
    const std::string line = HeaderLine("materials/a.mtr in pak000.pk4", "\r\n", below);
    std::string crcChanged = line;
    crcChanged[line.rfind(')') - 1] ^= 1;
    const struct {
        std::string file;
        CopyState state;
    } cases[] = {
        {line + below, CopyState::AsWritten},
        {HeaderLine("materials/a.mtr", "\n", ""), CopyState::AsWritten},
        {line + below + "textures/mine { }\r\n", CopyState::Changed},
        {line + "textures/x\n{\n\tdiffusemap textures/x\n}\n", CopyState::Changed},
        {line, CopyState::Changed},
        {crcChanged + below, CopyState::Changed},
        {"// tapizor-prepare wrote this file from materials/a.mtr in pak000.pk4, so that your "
         "pictures show on the walls; tapizor-prepare --undo removes it.\r\n" +
             below,
         CopyState::Unchecked},
        {"// a mod's own\r\n" + below, CopyState::NotOurs},
    };
    for (const auto& c : cases) EXPECT_EQ(StateOf(c.file), c.state) << c.file;
}

// What the double-clicked window makes of a typed line: a letter for a
// mode, the paths a console window types for files dropped on it (quoted
// where they hold a space), and anything else not understood.
// A picture's record is read from a file like any other: what is not a
// whole record of ours is none, and the check names the picture as written.
TEST(PictureRecord, ReadsWhatItWroteAndNothingElse) {
    struct Case {
        std::string id;
        bool record;
        int side;
        std::string name;
    };
    const std::vector<Case> cases = {
        {PhotoRecord(0x1a2b3c4d, 3145728, "IMG 0001.JPG"), true, 0, "IMG 0001.JPG"},
        {PhotoRecord(0x1a2b3c4d, 3145728, "IMG_0001.JPG", 512), true, 512, "IMG_0001.JPG"},
        {"tapizor-prepare photo 1a2b3c4d 3145728 /512/0000000g x.jpg", false, 0, ""},
        {"tapizor-prepare photo 1a2b3c4d 3145728 /0/00000000 x.jpg", false, 0, ""},
        {"tapizor-prepare photo 1a2b3c4d 3145728 /512/00000000", false, 0, ""},
        {"tapizor-prepare photo 1a2b3c4d", false, 0, ""},
        {"tapizor-prepare photo zz 1 x.jpg", false, 0, ""},
        {"tapizor-prepare photo 1a2b3c4d -1 x.jpg", false, 0, ""},
        {"Tapizor-prepare photo 1a2b3c4d 1 x.jpg", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Record> read = ParseRecord(c.id);
        ASSERT_EQ(read.has_value(), c.record) << c.id;
        if (!read) continue;
        EXPECT_EQ(read->crc, 0x1a2b3c4du) << c.id;
        EXPECT_EQ(read->size, 3145728u) << c.id;
        EXPECT_EQ(read->side, c.side) << c.id;
        EXPECT_EQ(read->name, c.name) << c.id;
    }
    // The check filled in: the CRC-32 of the header but its first byte, and
    // of the pixels; a changed pixel no longer matches it.
    const std::string id = PhotoRecord(1, 2, "p.png", 256);
    std::string tga(18, '\0');
    tga[0] = static_cast<char>(id.size());
    tga[2] = 2;
    tga += id + "pixels";
    PictureRecord(tga);
    const std::optional<Record> read = ParseRecord(std::string_view(tga).substr(18, id.size()));
    ASSERT_TRUE(read);
    const std::string_view whole(tga);
    EXPECT_EQ(read->check, Crc32(whole.substr(18 + id.size()), Crc32(whole.substr(1, 17))));
    EXPECT_NE(read->check, 0u);
    tga.back() ^= 1;
    EXPECT_NE(read->check, Crc32(whole.substr(18 + id.size()), Crc32(whole.substr(1, 17))));
}

TEST(Menu, TakesALetterOrDroppedPaths) {
    testing::TempFolder tmp;
    const std::filesystem::path photo = tmp.path() / "my photo.jpg";
    const std::filesystem::path pak = tmp.path() / "PAK004.PK4";
    testing::WriteFile(photo, "x");
    testing::WriteFile(pak, "x");
    const PathString quoted = Path("\"").native() + photo.native() + Path("\"").native();
    const PathString folder = tmp.path().native();
    const auto text = [](const char* s) { return Path(s).native(); };
    struct Case {
        PathString line;
        bool close;
        std::vector<PathString> args;
    };
    const Case cases[] = {
        {text(""), true, {}},
        {text("  \r\n"), true, {}},
        {text("c"), false, {text("--check")}},
        {text("F\r\n"), false, {text("--fix")}},
        {text(" u "), false, {text("--undo")}},
        {text("t"), false, {text("--textures")}},
        {text("x"), false, {}},
        {text("check"), false, {}},
        {quoted, false, {photo.native()}},
        {quoted + text(" ") + folder, false, {photo.native(), folder}},
        {pak.native(), false, {text("--textures"), pak.native()}},
        {(tmp.path() / "gone.jpg").native(), false, {}},
        {quoted + text(" ") + (tmp.path() / "gone.jpg").native(), false, {}},
    };
    for (const Case& c : cases) {
        const MenuAnswer answer = ReadMenuAnswer(c.line);
        EXPECT_EQ(answer.close, c.close) << PathBytes(c.line);
        EXPECT_EQ(answer.args, c.args) << PathBytes(c.line);
    }
}

// Each letter the menu offers is the mode it names there; u is the whole
// undo (the pictures come back), not only the material files.
TEST(Menu, SaysWhatEachLetterDoes) {
    const std::string menu = MenuText;
    const std::pair<const char*, const char*> letters[] = {
        {"t and Enter to take the", "--textures"},
        {"c and Enter to check", "--check"},
        {"f and Enter to fix", "--fix"},
        {"u and Enter to undo it all: your pictures back in the tapizor folder", "--undo"},
    };
    for (const auto& [said, mode] : letters) {
        const std::size_t at = menu.find(said);
        ASSERT_NE(at, std::string::npos) << said;
        const MenuAnswer answer = ReadMenuAnswer(PathFromBytes(std::string(1, said[0])));
        ASSERT_EQ(answer.args.size(), 1u) << said;
        EXPECT_EQ(PathBytes(answer.args[0]), mode) << said;
    }
}

TEST(MemoryBudget, HoldsAtMostItsBudgetAndLetsALargeOneGoAlone) {
    MemoryBudget budget(100);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&] {
            budget.Acquire(40);
            std::this_thread::sleep_for(5ms);
            budget.Release(40);
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(budget.Peak(), 80u);  // two at a time, never three
    budget.Acquire(150);            // more than the budget, alone
    budget.Release(150);
    EXPECT_EQ(budget.Peak(), 150u);
}

// In turn: a small picture does not pass a large one that waits for the
// memory to be free, or the large one might wait for ever.
TEST(MemoryBudget, ServesInTurn) {
    MemoryBudget budget(100);
    budget.Acquire(60);
    std::atomic<bool> large{false}, small{false};
    std::thread first([&] {
        budget.Acquire(150);
        large = true;
        std::this_thread::sleep_for(50ms);
        budget.Release(150);
    });
    std::this_thread::sleep_for(50ms);  // the large one is in line first
    std::thread second([&] {
        budget.Acquire(10);
        small = true;
        budget.Release(10);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(large);
    EXPECT_FALSE(small) << "the small one passed the large one in line";
    budget.Release(60);
    first.join();
    second.join();
    EXPECT_TRUE(large && small);
    EXPECT_EQ(budget.Peak(), 150u);
}

#ifndef _WIN32
// An interlaced RGBA PNG of `side` x `side` (libpng keeps one whole while
// reading it: four bytes a pixel), one colour.
void WriteInterlacedPng(const std::filesystem::path& path, int side) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(std::size_t(side) * 4, 0x80);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Eight pictures that each take 151 MiB to decode, eight workers: the
// peak stays within the budget (a quarter of physical memory, at most
// 1 GiB) and a margin for the program itself and the shrinking's rows,
// where eight at once would take 1.2 GiB.
TEST(Conversion, EightLargePicturesAtOnceStayWithinTheBudget) {
    testing::TempFolder tmp;
    const std::filesystem::path photos = tmp.path() / "photos";
    std::filesystem::create_directories(photos);
    constexpr int Side = 6300;  // 39.7 megapixels: just within what an interlaced PNG may have
    WriteInterlacedPng(photos / "p1.png", Side);
    for (int i = 2; i <= 8; ++i)
        std::filesystem::copy_file(photos / "p1.png", photos / ("p" + std::to_string(i) + ".png"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        const std::string into = (tmp.path() / "out").string();
        execl(TAPIZOR_PREPARE, TAPIZOR_PREPARE, "--jobs", "8", "--into", into.c_str(),
              photos.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const long budgetMiB = std::min<long>(1024, pages / 4 * page >> 20);
    const long peakMiB = usage.ru_maxrss / 1024;
    std::printf("peak %ld MiB, budget %ld MiB\n", peakMiB, budgetMiB);
    EXPECT_LT(peakMiB, budgetMiB + 64);
}
// Runs tapizor-prepare ARGS in a child whose address space is bounded to
// `limitKiB` (as `ulimit -v`): its exit status (or 128 + the signal that
// ended it) and its output.
std::pair<int, std::string> RunBounded(long limitKiB, const std::vector<std::string>& args) {
    const std::string out = testing::TempFolder().path().string() + ".out";
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{rlim_t(limitKiB) * 1024, rlim_t(limitKiB) * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TAPIZOR_PREPARE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(TAPIZOR_PREPARE, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::string text;
    if (FILE* file = std::fopen(out.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    std::remove(out.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// A picture that cannot get the memory it needs (an interlaced PNG of
// 6000 x 6000, kept whole: 137 MiB, in an address space of 117 MiB) fails
// alone, with one worker and with several: the pictures around it are
// converted, the summary comes, exit 1; no abort and no wait for ever.
TEST(Conversion, APictureWithoutMemoryFailsAlone) {
    testing::TempFolder tmp;
    const std::filesystem::path photos = tmp.path() / "photos";
    std::filesystem::create_directories(photos);
    WriteInterlacedPng(photos / "b-large.png", 6000);
    WriteInterlacedPng(photos / "a-small.png", 64);
    std::filesystem::copy_file(photos / "a-small.png", photos / "c-small.png");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string into = (tmp.path() / (std::string("out") + jobs)).string();
        const auto [status, out] =
            RunBounded(120000, {"--jobs", jobs, "--into", into, photos.string()});
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("b-large.png: not enough memory to read it: close other programs and "
                           "convert it again, alone (--jobs 1)"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("converted 2, already there 0, failed 1"), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::exists(into + "/c-small.tga")) << out;
    }
}
#else
TEST(Conversion, APictureWithoutMemoryFailsAlone) {
    GTEST_SKIP() << "an address space is bounded on Linux only (setrlimit)";
}
TEST(Conversion, EightLargePicturesAtOnceStayWithinTheBudget) {
    GTEST_SKIP() << "a child's peak memory is read on Linux only (wait4)";
}
#endif

}  // namespace
}  // namespace tapizor::prepare
