// Writes a generated game archive for the benchmark: COUNT TGA textures of
// 256 to 768 KiB, deflated, spread over the seven texture folders and a few
// others, with specular and normal maps beside them, written one entry at a
// time (the archive is larger than what should be held in memory). With
// --materials, a pak of material files instead, of the game's size (60
// files, about 4 MB of text): a material for each of those COUNT textures
// in the game's forms, and as many again for other surfaces.
//
//   tapizor-make-pak FILE COUNT
//   tapizor-make-pak --materials FILE COUNT
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zip_writer.h"

namespace {

using tapizor::testing::Put16;
using tapizor::testing::Put32;
using tapizor::testing::RawDeflate;

// A texture-like TGA: smooth shading with fine noise, which deflates to
// about half, as real wall textures do.
std::string Texture(std::mt19937& random, std::size_t bytes) {
    const int width = 256, height = static_cast<int>((bytes - 18) / (width * 3));
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(width & 0xFF);
    tga[13] = static_cast<char>(width >> 8);
    tga[14] = static_cast<char>(height & 0xFF);
    tga[15] = static_cast<char>(height >> 8);
    tga[16] = 24;
    const int base = static_cast<int>(random() % 128);
    tga.reserve(18 + std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                tga += static_cast<char>(base + (x + y * c) / 8 % 64 + random() % 8);
    return tga;
}

const char* Folders[] = {"base_floor", "base_wall", "caves",  "enpro",    "hell",
                         "mcity",      "outside",   "decals", "base_trim"};

std::string Stem(int i) {
    return std::string("textures/") + Folders[i % 9] + "/set" + std::to_string(i % 13) + "/wall" +
           std::to_string(i);
}

// The material files, in the game's proportions: of the images of the
// seven folders they draw (the specular and normal maps aside), 887 of
// 1,229 are walls' pictures, and the rest height maps, glows and the like
// that only other materials read; here 10 of every 14, each in a wall's
// material (long and short forms in turn), and the other 4 read by a
// material of another folder, as a height map or a glow. Then other
// surfaces' materials until the text is about 4 MB.
int Materials(const char* file, int count) {
    constexpr int Files = 60;
    std::vector<std::string> texts(Files);
    for (int i = 0; i < count; ++i) {
        const std::string stem = Stem(i);
        std::string& text = texts[i % Files];
        text += "// " + stem + ", from the level's walls { and a brace in a comment }\n";
        const bool covered = i % 9 < 7;  // Stem's first seven folders
        if (covered && i % 18 < 4) {
            const std::string other = "textures/base_trim/over" + std::to_string(i);
            text += other + "\n{\n\tdiffusemap\t" + other + "\n\t" +
                    (i % 2 ? "bumpmap\t\theightmap( " + stem + ", 4 )\n"
                           : "{\n\t\tblend\tadd\n\t\tmap\t" + stem + "\n\t}\n") +
                    "}\n\n";
        } else if (i % 2) {
            text += stem + "\n{\n\tqer_editorimage\t" + stem + ".tga\n\tbumpmap\t\taddnormals( " +
                    stem + "_local, heightmap( " + stem + "_h, 4 ) )\n\tdiffusemap\t" + stem +
                    "\n\tspecularmap\t" + stem + "_s\n}\n\n";
        } else {
            text += stem + "\n{\n\tmetal\n\t{\n\t\tblend\tbumpmap\n\t\tmap\t" + stem +
                    "_local\n\t}\n\t{\n\t\tblend\tdiffusemap\n\t\tmap\t" + stem +
                    "\n\t}\n\t{\n\t\tblend\tspecularmap\n\t\tmap\t" + stem +
                    "_s\n\t}\n\t{\n\t\tif ( parm7 == 0 )\n\t\tblend\tadd\n\t\tmap\t" + stem +
                    "_glow\n\t\trgb\tglowTable[ time * 0.5 ]\n\t}\n}\n\n";
        }
    }
    std::size_t total = 0;
    for (const std::string& text : texts) total += text.size();
    for (int i = 0; total < (4u << 20); ++i) {
        const std::string stem = "models/mapobjects/thing" + std::to_string(i);
        const std::string material = stem + "\n{\n\tnoselfshadow\n\tdiffusemap\t" + stem +
                                     "_d\n\tbumpmap\t\t" + stem + "_local\n\tspecularmap\t" + stem +
                                     "_s\n}\n\n";
        texts[i % Files] += material;
        total += material.size();
    }
    std::vector<tapizor::testing::ZipEntry> entries;
    for (int f = 0; f < Files; ++f)
        entries.push_back({"materials/set" + std::to_string(f) + ".mtr", texts[f]});
    const std::string zip = tapizor::testing::MakeZip(entries);
    FILE* out = std::fopen(file, "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(zip.data(), 1, zip.size(), out) == zip.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--materials")
        return Materials(argv[2], std::atoi(argv[3]));
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: tapizor-make-pak FILE COUNT\n"
                     "       tapizor-make-pak --materials FILE COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    std::mt19937 random(1);
    std::string directory;
    std::uint32_t offset = 0, entries = 0;
    for (int i = 0; i < count; ++i) {
        const std::string stem = Stem(i);
        for (const char* suffix : {".tga", "_s.tga", "_local.tga"}) {
            if (suffix[0] == '_' && i % 3 != 0) continue;  // maps beside a third of them
            const std::string name = stem + suffix;
            const std::string content = Texture(random, (256u << 10) + random() % (512u << 10));
            const std::string data = RawDeflate(content);
            const auto crc =
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                 static_cast<uInt>(content.size())));
            std::string local;
            Put32(local, 0x04034b50);
            Put16(local, 20);
            Put16(local, 0);
            Put16(local, 8);
            Put32(local, 0x210000);
            Put32(local, crc);
            Put32(local, static_cast<std::uint32_t>(data.size()));
            Put32(local, static_cast<std::uint32_t>(content.size()));
            Put16(local, static_cast<std::uint32_t>(name.size()));
            Put16(local, 0);
            local += name;
            std::string central;
            Put32(central, 0x02014b50);
            Put16(central, 20);
            central += local.substr(4, 26);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put32(central, 0);
            Put32(central, offset);
            central += name;
            directory += central;
            std::fwrite(local.data(), 1, local.size(), out);
            std::fwrite(data.data(), 1, data.size(), out);
            offset += static_cast<std::uint32_t>(local.size() + data.size());
            ++entries;
        }
    }
    std::string end = directory;
    Put32(end, 0x06054b50);
    Put32(end, 0);
    Put16(end, entries);
    Put16(end, entries);
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, offset);
    Put16(end, 0);
    std::fwrite(end.data(), 1, end.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
