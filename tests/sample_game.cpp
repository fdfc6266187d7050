// Lays out a small game folder to try the program on: true-colour TGA
// pictures in tapizor/ and a texture tree in textures/, every file with
// content of its own.
//
//   sample-game DIR [TEXTURES]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// An uncompressed true-colour TGA, drawn by `pixel(x, y)`.
template <typename Pixel>
void WriteTga(const fs::path& path, int width, int height, Pixel pixel) {
    fs::create_directories(path.parent_path());
    std::vector<std::uint8_t> data = {0,
                                      0,
                                      2,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>(width & 0xff),
                                      static_cast<std::uint8_t>(width >> 8),
                                      static_cast<std::uint8_t>(height & 0xff),
                                      static_cast<std::uint8_t>(height >> 8),
                                      24,
                                      0x20};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            data.insert(data.end(), {c.b, c.g, c.r});  // TGA stores BGR
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(std::fmin(255.0, std::fmax(0.0, v)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [TEXTURES]\n", argv[0]);
        return 2;
    }
    const fs::path base = argv[1];
    const int textures = argc > 2 ? std::atoi(argv[2]) : 36;

    // Pictures that look nothing alike: stripes, rings, a checker board,
    // a gradient and a diagonal, each in its own colours.
    const int size = 128;
    WriteTga(base / "tapizor/stripes.tga", size, size, [](int x, int) {
        return (x / 16) % 2 ? Rgb{220, 40, 40} : Rgb{250, 220, 60};
    });
    WriteTga(base / "tapizor/rings.tga", size, size, [](int x, int y) {
        const double d = std::hypot(x - 64, y - 64);
        return Rgb{Clamp(128 + 127 * std::sin(d / 4)), 60, Clamp(128 - 127 * std::sin(d / 4))};
    });
    WriteTga(base / "tapizor/checker.tga", size, size, [](int x, int y) {
        return ((x / 16) + (y / 16)) % 2 ? Rgb{20, 20, 20} : Rgb{240, 240, 240};
    });
    WriteTga(base / "tapizor/sunset.tga", size, size, [](int, int y) {
        return Rgb{255, Clamp(200 - y), Clamp(40 + y)};
    });
    WriteTga(base / "tapizor/Diagonal.TGA", size, size, [](int x, int y) {
        return (x + y) % 32 < 16 ? Rgb{30, 160, 90} : Rgb{200, 250, 210};
    });

    // Textures spread over the game's folders; in each folder every fifth
    // is a specular map (_s) and every fifth a normal map (_local), which
    // the run deletes.
    const char* folders[] = {"base_wall", "base_floor", "caves", "hell/wall", "mcity"};
    for (int i = 0; i < textures; ++i) {
        std::string name = "panel" + std::to_string(i);
        if ((i / 5) % 5 == 3) name += "_s";
        if ((i / 5) % 5 == 4) name += "_local";
        const fs::path path = base / "textures" / folders[i % 5] / (name + ".tga");
        WriteTga(path, 64, 64, [i](int x, int y) {
            const auto shade = static_cast<std::uint8_t>(60 + (i * 37 + x * 3 + y) % 120);
            return Rgb{shade, shade, static_cast<std::uint8_t>(shade / 2 + i)};
        });
    }
    return 0;
}
