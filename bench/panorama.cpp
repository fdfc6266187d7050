// tapizor-prepare on phone panoramas longer than the side limit: each
// written here as a one-colour JPEG of the size given (with libjpeg-turbo, a
// row at a time), then converted by the program given as a whole command;
// its time and peak memory (the child's maximum resident set) printed.
// Figures only, nothing asserted.
//   tapizor-panorama TAPIZOR_PREPARE [WIDTHxHEIGHT...]   (default: 20000x3000 30000x4000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jpeg_writer.h"

namespace {

bool WriteJpeg(const std::string& path, int width, int height) {
    // A gradient, so that there is something to decode.
    const std::string jpeg =
        tapizor::testing::JpegOf(width, height, 90, [&](int y, unsigned char* row) {
            for (int x = 0; x < width; ++x) {
                row[x * 3] = static_cast<unsigned char>(x * 255 / width);
                row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
                row[x * 3 + 2] = 128;
            }
        });
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tapizor-panorama TAPIZOR_PREPARE [WIDTHxHEIGHT...]\n");
        return 2;
    }
    std::vector<std::string> sizes(argv + 2, argv + argc);
    if (sizes.empty()) sizes = {"20000x3000", "30000x4000"};
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tapizor-panorama-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    std::printf("| panorama | file | time | peak memory | exit |\n|---|---|---|---|---|\n");
    for (const std::string& size : sizes) {
        const int width = std::atoi(size.c_str()),
                  height = std::atoi(size.substr(size.find('x') + 1).c_str());
        const std::string photo = (work / ("pano-" + size + ".jpg")).string();
        if (!WriteJpeg(photo, width, height)) return 1;
        const std::string into = (work / ("out-" + size)).string();
        std::fflush(stdout);  // not twice, by the child too
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
            execl(argv[1], argv[1], "--into", into.c_str(), photo.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("| %s | %.1f MB | %.2f s | %ld MiB | %d |\n", size.c_str(),
                    std::filesystem::file_size(photo) / 1e6, seconds, usage.ru_maxrss / 1024,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::filesystem::remove_all(work);
    return 0;
}
