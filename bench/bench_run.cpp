// Whole-run timings for scripts/bench. Each command prints one number, the
// seconds its timed part took, so the script can repeat, compare and plot.
//
//   tapizor-bench make DIR TEXTURES [PICTURES]  lay out a game folder
//   tapizor-bench engine DIR swap|copy          the run with a host that
//                                               only keeps the status text
//   tapizor-bench bare DIR swap|exchange|copy   the same walk and the bare
//                                               system calls, nothing else:
//                                               three renames, one lstat
//                                               and one exchange, or a copy
//   tapizor-bench window DIR swap|copy          the run in the real window
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Unit2.h"
#include "collect_files.h"
#include "folders.h"
#include "replace_textures.h"
#include "test_support.h"

using namespace tapizor;
using tapizor::testing::QuietHost;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The game's texture folders, each with sub-folders of about 100 files.
int Make(const fs::path& base, int textures, int pictures) {
    const char* top[] = {"base_floor", "base_wall", "caves", "enpro", "hell", "mcity", "outside"};
    std::string data(64 << 10, 'x');
    const auto put = [&data](const fs::path& path, int id) {
        std::snprintf(data.data(), 32, "<%d>", id);  // every file its own content
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        const bool ok = fd >= 0 && write(fd, data.data(), data.size()) == ssize_t(data.size());
        return fd >= 0 && close(fd) == 0 && ok;
    };
    fs::create_directories(base / "tapizor");
    for (int i = 0; i < pictures; ++i)
        if (!put(base / "tapizor" / ("picture" + std::to_string(i) + ".tga"), -i - 1)) return 1;
    for (int i = 0; i < textures; ++i) {
        const fs::path folder = base / "textures" / top[i % 7] / ("set" + std::to_string(i / 700));
        if (i < 7 * 100 || i % 700 < 7) fs::create_directories(folder);
        if (!put(folder / ("tex" + std::to_string(i) + ".tga"), i)) return 1;
    }
    return 0;
}

// The window, with its message boxes answered at once.
class BenchForm : public TForm2 {
public:
    using TForm2::TForm2;
    void ShowMessage(const std::string&) override {}
};

PathList Collect(const std::vector<PathString>& folders) {
    FoundFiles.clear();
    for (const PathString& folder : folders) CollectFiles(folder, "*.tga", true);
    return std::move(FoundFiles);
}

// The least the run could do: the same walks, the same draws, and for each
// texture three renameat2 calls, a look for the temporary name and one
// exchange, or one kernel copy into a new file renamed over the texture.
void Bare(const std::string& method) {
    const PathList pictures = Collect(PictureFolders());
    const PathList textures = Collect(TextureFolders());
    std::mt19937_64 random(1);
    std::uniform_int_distribution<size_t> pick(0, pictures.size() - 1);
    for (const PathString dst : textures) {
        const PathString src = pictures[pick(random)];
        if (method == "copy") {
            const int in = open(src.c_str(), O_RDONLY);
            std::string tmp = dst.substr(0, dst.rfind('/') + 1) + ".copy-XXXXXX";
            const int out = mkstemp(tmp.data());
            while (copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
            }
            close(out);
            close(in);
            rename(tmp.c_str(), dst.c_str());
        } else if (method == "exchange") {
            struct stat st {};
            if (lstat((dst + SwapSuffix).c_str(), &st) != 0)
                renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_EXCHANGE);
        } else {
            const std::string tmp = dst + SwapSuffix;
            renameat2(AT_FDCWD, dst.c_str(), AT_FDCWD, tmp.c_str(), RENAME_NOREPLACE);
            renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
            renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, src.c_str(), RENAME_NOREPLACE);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: see the top of bench/bench_run.cpp\n");
        return 2;
    }
    const std::string command = argv[1];
    const fs::path base = argv[2];
    if (command == "make")
        return Make(base, std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 200);

    PrepareFolders(base / "tapizor.bin");
    const bool copy = argc > 3 && std::strcmp(argv[3], "copy") == 0;
    double seconds = 0;
    if (command == "engine") {
        QuietHost host(copy);
        const auto start = Clock::now();
        ReplaceAllTextures(host, 1);
        seconds = Seconds(start);
    } else if (command == "bare") {
        const auto start = Clock::now();
        Bare(argc > 3 ? argv[3] : "swap");
        seconds = Seconds(start);
    } else if (command == "window") {
        QApplication application(argc, argv);
        BenchForm form(base / "tapizor.bin");
        form.CheckBox1->setChecked(copy);
        form.show();
        // Let it appear and paint first: the run is what is timed.
        const auto shown = Clock::now();
        while (Seconds(shown) < 0.2) QApplication::processEvents();
        const auto start = Clock::now();
        form.Button1->click();  // returns when the run does
        seconds = Seconds(start);
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
