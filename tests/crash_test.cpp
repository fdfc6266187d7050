// Kills real runs at random moments and checks that no file was lost or
// left half-written.
//
//   crash_test [--kills N] [--seed S]
//
// Each kill point lays out a fresh game folder whose every file has content
// of its own, starts a run in a child process (the engine with a host that
// answers nothing), kills it with SIGKILL after a random delay, and checks:
//  - swap method: every content that was under tapizor/ and textures/ is
//    still there exactly once, under a collected name, except deleted
//    special textures; every other texture's name still holds a whole file
//    (each pair is exchanged in one step: no swap temporary ever appears);
//    nothing else appears;
//  - copy method: every texture holds its own content or the whole content
//    of a picture, the pictures are unchanged, and only a copy temporary
//    (never a collected name) may hold anything else;
//  - swap method by three renames (the exchange refused, as on a file
//    system without it): as the swap, but a texture may be under its swap
//    temporary, its own name missing;
//  - swap method with the picture folder on another file system (a link to
//    a folder in /dev/shm), where every rename into or out of it is a copy:
//    every content still there once, under a collected or swap-temporary
//    name (an exchange cannot cross file systems: three renames), except
//    that a move temporary may hold a partial copy and one content may be
//    under two names (copied, source not yet gone).
// A run that completes must leave no temporary at all. After each kill a
// second run goes to its end and must put right what the kill left: no
// hidden temporary, every texture's name there again, a swap temporary only
// beside its texture (the pair an interrupted swap leaves, which the run
// leaves alone), and no content lost.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "folders.h"
#include "replace_textures.h"
#include "test_support.h"

using namespace tapizor;
using tapizor::testing::ReadFile;
using tapizor::testing::TempFolder;
using tapizor::testing::WriteFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Pictures = 6;

// Distinct content: a header naming the file, then filler up to `size`.
std::string Content(const std::string& id, size_t size) {
    std::string data = "<" + id + ">";
    data.resize(std::max(size, data.size()), static_cast<char>('a' + id.size() % 26));
    return data;
}

enum Method { Swap, Copy, SwapRenames, SwapAcross };
const char* const MethodNames[] = {"swap", "copy", "swap by three renames",
                                   "swap across file systems"};

// Makes the kernel refuse renameat2's exchange in this process, as a file
// system without it does (EINVAL), so the swap takes its three renames.
bool RefuseExchange() {
#if defined(__x86_64__)
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

struct Layout {
    std::map<std::string, std::string> pictures;  // relative path -> content
    std::map<std::string, std::string> textures;
};

// A game folder; with `pictureDisk`, its tapizor folder is a link to it.
struct Game {
    TempFolder base;
    std::unique_ptr<TempFolder> pictureDisk;
    explicit Game(const fs::path& otherFileSystem) {
        if (otherFileSystem.empty()) return;
        pictureDisk = std::make_unique<TempFolder>(otherFileSystem);
        fs::create_directory_symlink(pictureDisk->path(), base.path() / "tapizor");
    }
};

// For the copy method, large pictures, so that kills land inside copies;
// for the swap method, many small files, so that they land between renames.
Layout MakeGame(const fs::path& base, Method method, std::mt19937& random) {
    const bool copy = method == Copy;
    Layout layout;
    for (int i = 0; i < Pictures; ++i) {
        const std::string name = "tapizor/pic" + std::to_string(i) + ".tga";
        layout.pictures[name] =
            Content(name, copy ? (256u << 10) + random() % (768u << 10) : random() % 4096);
    }
    const int textures = method == Copy ? 30 : method == SwapAcross ? 100 : 300;
    for (int i = 0; i < textures; ++i) {
        std::string name = "textures/" + std::string(i % 2 ? "walls/" : "floors/") + "t" +
                           std::to_string(i) +
                           (i % 7 == 3   ? "_s"
                            : i % 7 == 5 ? "_local"
                                         : "") +
                           ".tga";
        layout.textures[name] = Content(name, random() % (copy ? 65536 : 4096));
    }
    for (const auto& [name, content] : layout.pictures) WriteFile(base / name, content);
    for (const auto& [name, content] : layout.textures) WriteFile(base / name, content);
    return layout;
}

bool IsSpecial(const std::string& name) {
    return name.find("_s.tga") != std::string::npos || name.find("_local.tga") != std::string::npos;
}

// Every file now under the game folder, the picture folder's too when it
// lies on another disk; but the run's note, which holds no picture (its
// own tests read it).
std::map<std::string, std::string> Files(const Game& game) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(game.base.path())) {
        if (!entry.is_directory() && !entry.is_symlink() &&
            entry.path().filename() != ".tapizor-note")
            files[fs::relative(entry.path(), game.base.path()).string()] = ReadFile(entry.path());
    }
    if (game.pictureDisk) {
        for (const auto& entry : fs::recursive_directory_iterator(game.pictureDisk->path()))
            if (entry.path().filename() != ".tapizor-note")
                files["tapizor" / fs::relative(entry.path(), game.pictureDisk->path())] =
                    ReadFile(entry.path());
    }
    return files;
}

bool IsSwapTemporary(const std::string& name) { return name.ends_with(SwapSuffix); }
bool IsCopyTemporary(const std::string& name) {
    return fs::path(name).filename().string().starts_with(".tapizor-copy-");
}
bool IsMoveTemporary(const std::string& name) {
    return fs::path(name).filename().string().starts_with(".tapizor-move-");
}

struct Outcome {
    std::string error;  // empty when every invariant held
    bool swapTemporary = false, copyTemporary = false, moveTemporary = false;
};

// `renames`: the swap may have been cut between its renames; `across`: also
// between a move's copy and the removal of its source.
Outcome CheckSwap(const Layout& layout, const std::map<std::string, std::string>& now, bool renames,
                  bool across) {
    Outcome out;
    int duplicates = 0;
    std::map<std::string, int> expected;  // content -> times it must appear
    std::map<std::string, bool> special;
    for (const auto* group : {&layout.pictures, &layout.textures}) {
        for (const auto& [name, content] : *group) {
            ++expected[content];
            special[content] = IsSpecial(name);
        }
    }
    for (const auto& [name, content] : now) {
        if (across && IsMoveTemporary(name)) {
            out.moveTemporary = true;  // may hold a partial copy: never read
            continue;
        }
        if (IsCopyTemporary(name) && name.starts_with("tapizor")) {
            out.copyTemporary = true;  // the note, killed while it was written
            continue;
        }
        if (IsSwapTemporary(name)) {
            out.swapTemporary = true;
            if (!renames) {
                out.error = "a swap temporary appeared: " + name;
                return out;
            }
        } else if (!name.ends_with(".tga") || IsCopyTemporary(name)) {
            out.error = "unexpected file " + name;
            return out;
        }
        auto it = expected.find(content);
        if (it == expected.end()) {
            out.error = name + " holds content that never existed";
            return out;
        }
        // Between file systems a content is under both names from when its
        // copy takes the new name until the old one is removed: one move.
        if (--it->second < 0 && (!across || ++duplicates > 1)) {
            out.error = "content of " + name + " appears twice";
            return out;
        }
    }
    for (const auto& [content, left] : expected) {
        if (left > 0 && !special[content]) {
            out.error = "lost: " + content.substr(0, content.find('>') + 1);
            return out;
        }
    }
    if (!renames) {
        for (const auto& [name, content] : layout.textures) {
            if (!IsSpecial(name) && !now.count(name)) {
                out.error = "a texture's name went missing: " + name;
                return out;
            }
        }
    }
    return out;
}

Outcome CheckCopy(const Layout& layout, const std::map<std::string, std::string>& now) {
    Outcome out;
    std::map<std::string, bool> isPicture;
    for (const auto& [name, content] : layout.pictures) isPicture[content] = true;
    for (const auto& [name, content] : layout.pictures) {
        auto it = now.find(name);
        if (it == now.end() || it->second != content) {
            out.error = "picture changed or gone: " + name;
            return out;
        }
    }
    for (const auto& [name, content] : now) {
        if (IsCopyTemporary(name)) {
            out.copyTemporary = true;
            continue;
        }
        if (layout.pictures.count(name)) continue;
        auto original = layout.textures.find(name);
        if (original == layout.textures.end()) {
            out.error = "unexpected file " + name;
            return out;
        }
        if (content != original->second && !isPicture.count(content)) {
            out.error = name + " is neither its own content nor a whole picture (" +
                        std::to_string(content.size()) + " bytes)";
            return out;
        }
    }
    for (const auto& [name, content] : layout.textures) {
        if (!now.count(name) && !IsSpecial(name)) {
            out.error = "texture gone: " + name;
            return out;
        }
    }
    return out;
}

// Runs the replacement in a child; kills it after `delay` unless negative.
// Returns how long the child lived.
Clock::duration RunChild(const fs::path& base, Method method, Clock::duration delay) {
    const bool copy = method == Copy;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        if (method == SwapRenames && !RefuseExchange()) _exit(3);
        PrepareFolders(base / "tapizor.bin");
        testing::QuietHost host(copy);
        ReplaceAllTextures(host);
        _exit(0);
    }
    if (delay >= Clock::duration::zero()) {
        std::this_thread::sleep_for(delay);
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (delay < Clock::duration::zero() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        std::fprintf(stderr, "a run that was not killed failed\n");
        std::exit(1);
    }
    return Clock::now() - start;
}

Outcome Check(Method method, const Layout& layout, const std::map<std::string, std::string>& now) {
    return method == Copy ? CheckCopy(layout, now)
                          : CheckSwap(layout, now, method != Swap, method == SwapAcross);
}

// What a completed run after a kill must leave: see the top.
std::string CheckRecovered(Method method, const Layout& layout,
                           const std::map<std::string, std::string>& now) {
    const Outcome out = Check(method, layout, now);
    if (!out.error.empty()) return out.error;
    for (const auto& [name, content] : now) {
        if (fs::path(name).filename().string().starts_with(".tapizor-"))
            return "a hidden temporary is left: " + name;
        if (IsSwapTemporary(name) &&
            !now.count(name.substr(0, name.size() - std::strlen(SwapSuffix))))
            return "a texture is left under its swap temporary: " + name;
    }
    for (const auto& [name, content] : layout.textures) {
        if (!IsSpecial(name) && !now.count(name)) return "a texture's name is missing: " + name;
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    int kills = 200;
    unsigned seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kills") == 0) kills = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::mt19937 random(seed);
    std::printf("crash test: %d kill points, seed %u\n", kills, seed);
    const fs::path otherFileSystem = testing::OtherFileSystem();
    const int methods = otherFileSystem.empty() ? 3 : 4;
    if (otherFileSystem.empty())
        std::printf("no second file system (/dev/shm): the swap across file systems is skipped\n");
    const auto gameFor = [&](Method method) {
        return std::make_unique<Game>(method == SwapAcross ? otherFileSystem : fs::path());
    };

    // A whole run of each method, timed, with no kill: it must leave no
    // temporary, and gives the range the kill points are spread over.
    Clock::duration runTime[4];
    for (int m = 0; m < methods; ++m) {
        const Method method = static_cast<Method>(m);
        const auto game = gameFor(method);
        const Layout layout = MakeGame(game->base.path(), method, random);
        runTime[m] = RunChild(game->base.path(), method, Clock::duration(-1));
        const Outcome out = Check(method, layout, Files(*game));
        if (!out.error.empty() || out.swapTemporary || out.copyTemporary || out.moveTemporary) {
            std::printf("FAIL completed %s run: %s%s\n", MethodNames[m], out.error.c_str(),
                        out.error.empty() ? "temporary left behind" : "");
            return 1;
        }
    }

    int failures = 0, midCopy = 0, midSwap = 0, midMove = 0, leftPairs = 0;
    for (int k = 0; k < kills; ++k) {
        const Method method = static_cast<Method>(k % methods);
        const auto game = gameFor(method);
        const Layout layout = MakeGame(game->base.path(), method, random);
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(runTime[method]);
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        RunChild(game->base.path(), method, delay);
        const Outcome out = Check(method, layout, Files(*game));
        midCopy += out.copyTemporary;
        midSwap += out.swapTemporary;
        midMove += out.moveTemporary;
        if (!out.error.empty()) {
            ++failures;
            std::printf("FAIL kill %d (%s, after %lld us): %s\n", k, MethodNames[method],
                        static_cast<long long>(delay.count()), out.error.c_str());
            continue;
        }
        RunChild(game->base.path(), method, Clock::duration(-1));
        const auto after = Files(*game);
        const std::string error = CheckRecovered(method, layout, after);
        for (const auto& [name, content] : after) leftPairs += IsSwapTemporary(name);
        if (!error.empty()) {
            ++failures;
            std::printf("FAIL the run after kill %d (%s, after %lld us): %s\n", k,
                        MethodNames[method], static_cast<long long>(delay.count()), error.c_str());
        }
    }
    std::printf(
        "kills inside a copy: %d, between swap renames: %d, inside a move between file "
        "systems: %d; swap temporaries left beside their textures after the next run: %d\n",
        midCopy, midSwap, midMove, leftPairs);
    std::printf("%d passed, %d failed\n", kills - failures, failures);
    return failures == 0 ? 0 : 1;
}
