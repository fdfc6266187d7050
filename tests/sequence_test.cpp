// A player's steps in any order, as often as they like, stopped at any
// moment: the window's swap and copy runs (closed part-way, or on Linux
// killed before a random change of a name), converting photos again or a
// new one, a picture of another program's added, a picture edited,
// --fix, --textures again and --undo. After every step a small model of the
// player's pictures is checked against the disk:
//  - no picture is lost: each lies byte for byte in tapizor/ or textures/;
//  - none lies in tapizor/ under another picture's name, or twice there;
//  - after a whole copy run, tapizor/ is as the player had it and every
//    texture is a copy of one of the pictures;
//  - after --undo, tapizor/ is exactly as the player had it;
//  - converting again writes a picture only for a photo whose picture was
//    edited since, never a second one of a picture at home or on a wall;
//  - --fix turns the player's 32-bit picture stored right to left the
//    right way round, keeping its alpha, and changes nothing else;
//  - a killed --undo loses nothing, and the next one finishes it.
// The steps are drawn from a seed (TAPIZOR_SEQUENCE_SEED repeats one;
// TAPIZOR_SEQUENCES sets how many), and a short table of sequences runs
// on both systems.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "zip_writer.h"

namespace tapizor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Files = std::map<std::string, std::string>;

#ifdef _WIN32
fs::path Beside(const char* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}
const fs::path Prepare = Beside("tapizor-prepare.exe");
const fs::path Window = Beside("tapizor-run.exe");

// Runs `program` with `args` in `folder`, its output into out.txt there;
// its exit code.
int Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
        long = 0) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::string& arg : args) line += L" \"" + fs::path(arg).wstring() + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW((folder / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = start.hStdError = out;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                        &start, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(out);
    return static_cast<int>(code);
}
constexpr bool CanKill = false;
#else
const fs::path Prepare = TAPIZOR_PREPARE;
// The window's run, or another build of it (the sanitizers').
const fs::path Window = std::getenv("TAPIZOR_RUN") ? std::getenv("TAPIZOR_RUN") : TAPIZOR_RUN;

// As above; with `killAt`, the program is killed just before its killAt-th
// change of a name (tests/kill_at.cpp): its exit code, or 128 + the signal.
int Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
        long killAt = 0) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen("out.txt", "w", stdout)) _exit(126);
        dup2(fileno(stdout), 2);
        setenv("HOME", folder.c_str(), 1);  // no game folder of the player's own
        if (killAt > 0) {
            setenv("LD_PRELOAD", TAPIZOR_KILL_AT_LIBRARY, 1);
            setenv("TAPIZOR_KILL_AT", std::to_string(killAt).c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
constexpr bool CanKill = true;
#endif

// A photo: a 24-bit BMP of 8x8 whose pixels `seed` draws.
std::string Photo(unsigned seed) {
    std::string bmp = "BM";
    testing::Put32(bmp, 54 + 192);
    testing::Put32(bmp, 0);
    testing::Put32(bmp, 54);
    testing::Put32(bmp, 40);
    testing::Put32(bmp, 8);
    testing::Put32(bmp, 8);
    testing::Put16(bmp, 1);
    testing::Put16(bmp, 24);
    for (int i = 0; i < 6; ++i) testing::Put32(bmp, 0);
    std::mt19937 random(seed);
    for (int i = 0; i < 192; ++i) bmp += static_cast<char>(random() & 0xff);
    return bmp;
}

// A TGA of another program's: no ID field, pixels of its own, `size`
// bytes in all (some as large as a texture).
std::string OtherPicture(unsigned seed, std::size_t size) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 24;
    std::mt19937 random(seed);
    while (tga.size() < size) tga += static_cast<char>(random() & 0xff);
    return tga;
}

// Another program's 4x4 picture of 32 bits stored right to left (bit 4 of
// the descriptor), bottom row first, each pixel's alpha its own: one the
// game shows mirrored, which --fix rewrites.
std::string MirroredPicture(unsigned seed) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 32;
    tga[17] = 0x10 | 8;
    std::mt19937 random(seed);
    for (int i = 0; i < 4 * 4 * 4; ++i) tga += static_cast<char>(random() & 0xff);
    return tga;
}

// What --fix must make of MirroredPicture's `tga` (an edit may have added
// bytes after its pixels): the same rows, each pixel's four bytes where a
// viewer shows them, rows from the bottom, left to right (descriptor 8:
// its 8 alpha bits), as the game's LoadTGA reads a 32-bit pixel; nothing
// after the pixels.
std::string Unmirrored(const std::string& tga) {
    std::string fixed = tga.substr(0, 18);
    fixed[17] = 8;
    for (int row = 0; row < 4; ++row)
        for (int x = 3; x >= 0; --x) fixed += tga.substr(18 + (row * 4 + x) * 4, 4);
    return fixed;
}

constexpr std::size_t TextureSizes[] = {300, 300, 420, 300, 512};
constexpr int Textures = 10;

enum Step {
    Swap,
    Copy,
    Closed,  // a run of either method, closed part-way
    Killed,  // a run of either method, killed at a random change of a name
    ConvertAgain,
    NewPhoto,
    OtherProgram,
    Edit,
    Fix,
    TexturesAgain,
    Undo,
    KilledUndo,  // on Linux: --undo killed before a random change of a name
    Steps
};
const char* const StepNames[] = {"swap",          "copy",       "closed run",    "killed run",
                                 "convert again", "new photo",  "other picture", "edit",
                                 "--fix",         "--textures", "--undo",        "killed --undo"};

class Sequence {
public:
    explicit Sequence(unsigned seed) : random_(seed) {
        fs::create_directories(base_ / "photos");
        std::vector<testing::ZipEntry> entries;
        std::string materials;
        for (int i = 0; i < Textures; ++i) {
            const std::string name = "textures/base_wall/t" + std::to_string(i);
            entries.push_back(
                {name + ".tga", Content("texture " + std::to_string(i), TextureSizes[i % 5])});
            materials += name + " { diffusemap " + name + " }\n";
        }
        entries.push_back({"materials/walls.mtr", materials});
        WriteFile(base_ / "pak004.pk4", testing::MakeZip(entries));
        fs::copy_file(Prepare, base_ / Prepare.filename());
        EXPECT_EQ(RunPrepare({"--textures"}), 0) << Output();
        for (int i = 0; i < 2; ++i) AddPhoto();
        EXPECT_EQ(RunPrepare({"photos"}), 0) << Output();
        EXPECT_EQ(Learn(), 2u) << Output();
        for (int i = 0; i < 3; ++i) AddOther();
    }

    // Takes `step`, then checks the disk against the model; the trace so
    // far names each failure.
    void Take(Step step) {
        trace_ += std::string(trace_.empty() ? "" : ", ") + StepNames[step];
        switch (step) {
            case Swap:
            case Copy:
                WindowRun(step == Copy, 0, 0);
                if (step == Copy && HasTextures()) {
                    EXPECT_EQ(PictureFolder(), pictures_) << trace_;
                    for (const auto& [name, content] : TextureFiles())
                        EXPECT_TRUE(IsPicture(content)) << trace_ << ": " << name;
                }
                swapped_ = step == Swap;
                break;
            case Closed:
                WindowRun(Draw(2) == 1, 1 + static_cast<long>(Draw(Textures)), 0);
                swapped_ = true;
                break;
            case Killed:
                WindowRun(Draw(2) == 1, 0, 1 + static_cast<long>(Draw(3 * Textures)));
                swapped_ = true;
                break;
            case ConvertAgain:
            case NewPhoto: {
                if (step == NewPhoto) AddPhoto();
                const Files textures = TextureFiles();
                EXPECT_EQ(RunPrepare({"photos"}), 0) << trace_ << "\n" << Output();
                const std::size_t expected = EditedPhotos() + (step == NewPhoto ? 1 : 0);
                EXPECT_EQ(Learn(), expected) << trace_ << "\n" << Output();
                EXPECT_EQ(TextureFiles(), textures) << trace_;
                break;
            }
            case OtherProgram:
                AddOther();
                break;
            case Edit:
                if (swapped_) return Take(Copy);  // the player sees their pictures only at home
                {
                    auto it = pictures_.begin();
                    std::advance(it, static_cast<long>(Draw(pictures_.size())));
                    earlier_.insert(it->second);
                    it->second += "edited " + std::to_string(++edits_);
                    WriteFile(base_ / "tapizor" / it->first, it->second);
                    edited_.insert(it->first);
                }
                break;
            case Fix: {
                if (swapped_) return Take(Copy);  // as for an edit: the pictures at home
                // Only the mirrored picture changes, to the same pixels the
                // right way round; what it held before is an earlier
                // version, as an edit's.
                const Files textures = TextureFiles();
                Files expected = pictures_;
                for (auto& [name, content] : expected)
                    if (content.size() >= 18 + 64 && content[16] == 32 && (content[17] & 0x10)) {
                        earlier_.insert(content);
                        content = Unmirrored(content);
                    }
                EXPECT_EQ(RunPrepare({"--fix"}), 0) << trace_ << "\n" << Output();
                EXPECT_EQ(PictureFolder(), expected) << trace_ << "\n" << Output();
                EXPECT_EQ(TextureFiles(), textures) << trace_;
                pictures_ = std::move(expected);
                break;
            }
            case TexturesAgain:
                RunPrepare({"--textures"});
                break;
            case Undo: {
                // A copy on a wall of a picture the player changed since is
                // theirs to judge: left and named (exit 1), never lost.
                // (Anywhere: one a swap put in the picture folder goes back
                // to its wall.)
                std::set<std::string> stale;
                for (const Files& files : {PictureFolder(), TextureFiles()})
                    for (const auto& [name, content] : files)
                        if (earlier_.count(content) && !IsPicture(content)) stale.insert(content);
                EXPECT_EQ(RunPrepare({"--undo"}), stale.empty() ? 0 : 1) << trace_ << "\n"
                                                                         << Output();
                const bool clean = stale.empty();
                for (const auto& [name, content] : TextureFiles()) stale.erase(content);
                EXPECT_TRUE(stale.empty()) << trace_ << ": a copy of an earlier picture is lost";
                EXPECT_EQ(PictureFolder(), pictures_) << trace_ << "\n" << Output();
                if (clean) {
                    EXPECT_FALSE(fs::exists(base_ / "tapizor" / ".tapizor-note")) << trace_ << "\n"
                                                                                  << Output();
                }
                swapped_ = false;
                break;
            }
            case KilledUndo: {
                if (!CanKill) return Take(Undo);
                const int status =
                    RunPrepare({"--undo"}, 1 + static_cast<long>(Draw(4 * Textures)));
                EXPECT_TRUE(status == 0 || status == 1 || status == 128 + 9)
                    << trace_ << ": exit status " << status << "\n"
                    << Output();
                swapped_ = true;  // half done, perhaps: the player sees nothing sure
                break;
            }
            case Steps:
                break;
        }
        CheckAlways();
    }

    const std::string& trace() const { return trace_; }

private:
    static std::string Content(const std::string& id, std::size_t size) {
        std::string data = "<" + id + ">";
        data.resize(size, static_cast<char>('a' + id.size() % 26));
        return data;
    }

    std::size_t Draw(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    int RunPrepare(const std::vector<std::string>& args, long killAt = 0) {
        return Run(base_ / Prepare.filename(), args, base_, killAt);
    }
    std::string Output() const { return ReadFile(base_ / "out.txt"); }

    void WindowRun(bool copy, long closeAfter, long killAt) {
        if (!CanKill) killAt = 0;
        const int status = Run(Window,
                               {base_.string(), copy ? "copy" : "swap", std::to_string(closeAfter),
                                std::to_string(random_())},
                               base_, killAt);
        // Killed (SIGKILL), or done before the kill came; never otherwise.
        EXPECT_TRUE(status == 0 || (killAt > 0 && status == 128 + 9))
            << trace_ << ": exit status " << status << "\n"
            << Output();
        // The window shows a box for a failed move only where the system
        // refused it; nothing here refuses.
        const std::string out = Output();
        EXPECT_EQ(out.find("box: cannot"), std::string::npos) << trace_ << "\n" << out;
    }

    void AddPhoto() {
        const int n = photos_++;
        WriteFile(base_ / "photos" / ("photo" + std::to_string(n) + ".bmp"), Photo(1000 + n));
    }
    void AddOther() {
        const int n = others_++;
        const std::string name = "mine" + std::to_string(n) + ".tga";
        pictures_[name] =
            n == 2 ? MirroredPicture(2000 + n) : OtherPicture(2000 + n, n % 2 ? 300 : 250);
        WriteFile(base_ / "tapizor" / name, pictures_[name]);
    }
    // The new files of the picture folder, from a conversion: the player's
    // pictures now; how many came.
    std::size_t Learn() {
        std::size_t added = 0;
        for (const auto& [name, content] : PictureFolder())
            if (!pictures_.count(name) && !IsPicture(content) && !IsGameTexture(content)) {
                pictures_[name] = content;
                ++added;
            }
        return added;
    }

    // The photo a picture of tapizor-prepare's was made of, from the name
    // its record ends with; empty for another program's.
    static std::string PhotoOf(const std::string& tga) {
        const std::string id = tga.substr(18, static_cast<unsigned char>(tga[0]));
        const std::size_t at = id.rfind(' ');
        return id.starts_with("tapizor-prepare photo ") ? id.substr(at + 1) : std::string();
    }
    // How many photos have no picture left as tapizor-prepare wrote it:
    // converted again, each gets a new one.
    std::size_t EditedPhotos() const {
        std::map<std::string, bool> edited;  // photo -> every picture of it edited
        for (const auto& [name, content] : pictures_) {
            const std::string photo = PhotoOf(content);
            if (photo.empty()) continue;
            const auto [it, added] = edited.emplace(photo, true);
            it->second = it->second && edited_.count(name);
        }
        std::size_t n = 0;
        for (const auto& [photo, all] : edited) n += all;
        return n;
    }

    bool IsPicture(const std::string& content) const {
        for (const auto& [name, picture] : pictures_)
            if (picture == content) return true;
        return false;
    }
    bool IsGameTexture(const std::string& content) const {
        for (int i = 0; i < Textures; ++i)
            if (content == Content("texture " + std::to_string(i), TextureSizes[i % 5]))
                return true;
        return false;
    }
    bool HasTextures() const { return !TextureFiles().empty(); }

    // The .tga files under a folder of the base, by name.
    Files Under(const std::string& folder) const {
        Files files;
        if (!fs::exists(base_ / folder)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(base_ / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".tga")
                files[fs::relative(entry.path(), base_ / folder).generic_string()] =
                    ReadFile(entry.path());
        return files;
    }
    Files PictureFolder() const { return Under("tapizor"); }
    Files TextureFiles() const { return Under("textures"); }

    void CheckAlways() {
        const Files folder = PictureFolder(), textures = TextureFiles();
        for (const auto& [name, content] : pictures_) {
            bool found = false;
            for (const Files* files : {&folder, &textures})
                for (const auto& [where, there] : *files) found = found || there == content;
            EXPECT_TRUE(found) << trace_ << ": the picture " << name << " is lost";
        }
        std::map<std::string, std::string> seen;  // picture content -> its file in tapizor/
        for (const auto& [name, content] : folder) {
            for (const auto& [picture, bytes] : pictures_) {
                if (bytes != content) continue;
                EXPECT_EQ(name, picture) << trace_ << ": " << picture << "'s bytes under " << name;
                EXPECT_FALSE(seen.count(content)) << trace_ << ": " << picture << " twice";
                seen[content] = name;
            }
        }
    }

    TempFolder folder_;
    fs::path base_ = folder_.path() / "base";
    std::mt19937 random_;
    Files pictures_;                 // the player's: name in tapizor/ -> content
    std::set<std::string> edited_;   // pictures edited since they were made
    std::set<std::string> earlier_;  // what they held before
    int photos_ = 0, others_ = 0, edits_ = 0;
    bool swapped_ = false;
    std::string trace_;
};

std::string Describe(const char* kind, unsigned seed) {
    return std::string(kind) + " (seed " + std::to_string(seed) + ")";
}

// The sequences a player's trial and the issue named, on both systems.
TEST(Sequences, TheTableOfPlayersSequences) {
    const std::vector<std::vector<Step>> table = {
        {Swap, Copy, Undo},
        {Copy, Swap, Undo},
        {Swap, ConvertAgain, Undo, ConvertAgain},
        {Swap, Swap, Closed, Copy, Copy, Undo},
        {Copy, Edit, ConvertAgain, Swap, TexturesAgain, Undo},
        {Swap, Undo, Undo, TexturesAgain, Copy, Swap, Undo},
        {Copy, Swap, KilledUndo, KilledUndo, Undo},
        {Copy, Fix, Swap, Undo},
        {Swap, Fix, Edit, Fix, ConvertAgain, Copy, Undo},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        Sequence sequence(static_cast<unsigned>(i + 1));
        for (const Step step : table[i]) {
            sequence.Take(step);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(Sequences, RandomSequencesKeepEveryPicture) {
    const char* fixed = std::getenv("TAPIZOR_SEQUENCE_SEED");
    const char* count = std::getenv("TAPIZOR_SEQUENCES");
#ifdef _WIN32
    const int sequences = count ? std::atoi(count) : 0;  // the table is Wine's share
#else
    const int sequences = count ? std::atoi(count) : 12;
#endif
    std::random_device device;
    for (int s = 0; s < (fixed ? 1 : sequences); ++s) {
        const unsigned seed = fixed ? static_cast<unsigned>(std::atol(fixed)) : device();
        Sequence sequence(seed);
        std::mt19937 steps(seed);
        for (int i = 0; i < 14; ++i) {
            sequence.Take(static_cast<Step>(steps() % Steps));
            ASSERT_FALSE(::testing::Test::HasFailure())
                << Describe("sequence", seed) << ": " << sequence.trace();
        }
    }
}

}  // namespace
}  // namespace tapizor
