// The material library's time against a material file's size: CoverMaterials
// (the change and its check) on generated files of N one-line walls, each a
// material of the game's short form, median of a few runs. Linear work
// gives the same time per wall at every N. Figures printed, nothing
// asserted.
//   tapizor-material-time [N...]     (default: 10000 20000 40000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite.h"

int main(int argc, char** argv) {
    using namespace tapizor::material;
    static constexpr std::string_view Seven[] = {"base_floor", "base_wall", "caves",  "enpro",
                                                 "hell",       "mcity",     "outside"};
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 20000, 40000};
    double first = 0;
    std::printf("%8s %10s %12s %14s %10s\n", "walls", "bytes", "median ms", "us per wall",
                "vs first");
    for (const int n : sizes) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            const std::string name = "textures/base_wall/w" + std::to_string(i);
            text += name + " { bumpmap " + name + "_local diffusemap " + name + " }\n";
        }
        std::vector<double> times;
        std::string error;
        std::size_t changed = 0;
        for (int rep = 0; rep < 3; ++rep) {
            const auto start = std::chrono::steady_clock::now();
            const Rewritten out = CoverMaterials(text, Seven);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            error = out.error;
            changed = out.changed.size();
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2], perWall = median * 1000 / n;
        if (first == 0) first = perWall;
        std::printf("%8d %10zu %12.1f %14.2f %9.2fx  %zu changed%s%s\n", n, text.size(), median,
                    perWall, perWall / first, changed,
                    error.empty() ? "" : "; refused: ", error.c_str());
    }
    return 0;
}
