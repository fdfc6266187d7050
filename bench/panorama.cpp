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

// After <cstdio>: it uses FILE and size_t without including them.
#include <jpeglib.h>

namespace {

bool WriteJpeg(const std::string& path, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {  // a gradient, so that there is something to decode
            row[x * 3] = static_cast<JSAMPLE>(x * 255 / width);
            row[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height);
            row[x * 3 + 2] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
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
