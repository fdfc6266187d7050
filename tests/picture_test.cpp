// The picture library on its own: every format and variant players bring
// (tests/pictures/, made by scripts/make-picture-fixtures), damaged copies,
// the eight EXIF orientations, the crop and scale plan, and what the game
// can load.
#include "picture.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include "jpeg_writer.h"
#include "shrink.h"

#ifndef _WIN32
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace tapizor::picture {
namespace {

// The fixtures' folder: TAPIZOR_PICTURES in the environment (the Windows
// tests get a copy), else the source tree's.
std::filesystem::path Fixtures() {
    const char* set = std::getenv("TAPIZOR_PICTURES");
    return set ? set : TAPIZOR_PICTURES;
}

std::string Fixture(const std::string& name) {
    std::ifstream in(Fixtures() / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Rgb = std::array<int, 3>;

Rgb At(const Image& image, int x, int y) {
    const std::uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance = 40) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

std::string Text(const Rgb& c) {
    return std::string("(")
        .append(std::to_string(c[0]))
        .append(",")
        .append(std::to_string(c[1]))
        .append(",")
        .append(std::to_string(c[2]))
        .append(")");
}

// The fixtures' drawing: left half red, right half blue, green top-left
// 4x4 corner. Grey ones hold the same drawing's grey levels.
constexpr Rgb Red{255, 0, 0}, Blue{0, 0, 255}, Green{0, 255, 0}, Black{0, 0, 0},
    White{255, 255, 255};
Rgb Grey(const Rgb& c) {
    const int y = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
    return {y, y, y};
}

// Black and white: the green corner white, the rest black (a fax's or a
// scanner's one bit a pixel).
enum Drawing { Colour, GreyLevels, RightHalfTransparent, BlackAndWhite };

struct Input {
    const char* file;
    Drawing kind;
};
const Input Inputs[] = {
    {"jpeg-baseline.jpg", Colour},
    {"jpeg-progressive.jpg", Colour},
    {"jpeg-grey.jpg", GreyLevels},
    {"jpeg-cmyk.jpg", Colour},
    {"png-rgb.png", Colour},
    {"png-palette.png", Colour},
    {"png-grey.png", GreyLevels},
    {"png-16bit.png", Colour},
    {"png-alpha.png", RightHalfTransparent},
    {"bmp-24bit.bmp", Colour},
    {"gif-animated.gif", Colour},
    {"gif-interlaced.gif", Colour},
    {"gif-transparent.gif", RightHalfTransparent},
    {"tiff-lzw.tif", Colour},
    {"tiff-tiled-alpha.tif", RightHalfTransparent},
    {"tiff-grey.tif", GreyLevels},
    {"tiff-bigtiff.tif", Colour},
    {"tiff-12bit.tif", Colour},
    {"tiff-float.tif", Colour},
    {"tiff-lzma.tif", Colour},
    {"tiff-zstd.tif", Colour},
    {"tiff-lerc.tif", Colour},
    {"tiff-jbig.tif", BlackAndWhite},
    {"tga-type2-24bit.tga", Colour},
    {"tga-type2-32bit.tga", Colour},
    {"tga-type10-24bit.tga", Colour},
    {"tga-type1-colour-mapped.tga", Colour},
    {"tga-type9-colour-mapped-rle.tga", Colour},
    {"tga-type3-grey.tga", GreyLevels},
    {"webp-lossy.webp", Colour},
    {"webp-animated.webp", Colour},  // its first frame
    {"webp-alpha.webp", RightHalfTransparent},
    {"heic-photo.heic", Colour},
    {"avif-photo.avif", Colour},
    {"avif-10bit.avif", Colour},
};

// Each input becomes a 16x8 TGA of type 2, 24 bits, bottom row first, with
// the drawing's colours where they belong.
TEST(Picture, TurnsEveryFormatIntoTheTgaTheGameLoads) {
    for (const Input& input : Inputs) {
        SCOPED_TRACE(input.file);
        Image image;
        std::string reason;
        ASSERT_TRUE(Decode(Fixture(input.file), image, reason)) << reason;
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 8);
        const Plan plan = PlanFor(image.width, image.height, 512);
        const Image out = CropAndScale(image, plan);
        const std::string tga = EncodeTga(out);

        ASSERT_EQ(tga.size(), 18u + 16 * 8 * 3);
        const std::string header = tga.substr(0, 18);
        EXPECT_EQ(header, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x08\0\x18\0", 18));
        // Bottom-left first, as blue, green, red: red there.
        const Rgb bottomLeft{static_cast<std::uint8_t>(tga[20]), static_cast<std::uint8_t>(tga[19]),
                             static_cast<std::uint8_t>(tga[18])};
        const bool bilevel = input.kind == BlackAndWhite;
        const Rgb red = input.kind == GreyLevels ? Grey(Red) : bilevel ? Black : Red;
        EXPECT_TRUE(Near(bottomLeft, red)) << Text(bottomLeft);

        const Rgb green = input.kind == GreyLevels ? Grey(Green)
                          : bilevel                ? Rgb{255, 255, 255}
                                                   : Green;
        // Transparency shows as on a page: white.
        const Rgb right = input.kind == GreyLevels             ? Grey(Blue)
                          : input.kind == RightHalfTransparent ? White
                          : bilevel                            ? Black
                                                               : Blue;
        EXPECT_TRUE(Near(At(out, 1, 1), green)) << Text(At(out, 1, 1));
        EXPECT_TRUE(Near(At(out, 6, 5), red)) << Text(At(out, 6, 5));
        EXPECT_TRUE(Near(At(out, 12, 4), right)) << Text(At(out, 12, 4));
        EXPECT_TRUE(CheckTga(tga).loads);
        EXPECT_FALSE(CheckTga(tga).resized);
    }
}

// A HEIC as iPhones write it: tiles coded one by one on a grid, the
// picture cut from it (here 2 x 2 tiles of 64 x 64, red, green, blue and
// yellow, the picture 128 x 96). Each tile where it belongs, whole and made
// ready for a wall (the centre 96 x 96, shrunk to 64 x 64).
TEST(Picture, ReadsTheTiledHeicPhonesWrite) {
    const std::string bytes = Fixture("heic-grid.heic");
    Image whole, wall;
    std::string reason;
    ASSERT_TRUE(Decode(bytes, whole, reason)) << reason;
    ASSERT_EQ(whole.width, 128);
    ASSERT_EQ(whole.height, 96);
    constexpr Rgb Yellow{255, 255, 0};
    EXPECT_TRUE(Near(At(whole, 32, 24), Red)) << Text(At(whole, 32, 24));
    EXPECT_TRUE(Near(At(whole, 96, 24), Green)) << Text(At(whole, 96, 24));
    EXPECT_TRUE(Near(At(whole, 32, 80), Blue)) << Text(At(whole, 32, 80));
    EXPECT_TRUE(Near(At(whole, 96, 80), Yellow)) << Text(At(whole, 96, 80));
    MemorySource source(bytes);
    ASSERT_TRUE(DecodeForWall(source, 512, wall, reason)) << reason;
    ASSERT_EQ(wall.width, 64);
    ASSERT_EQ(wall.height, 64);
    EXPECT_TRUE(Near(At(wall, 10, 10), Red)) << Text(At(wall, 10, 10));
    EXPECT_TRUE(Near(At(wall, 54, 10), Green)) << Text(At(wall, 54, 10));
    EXPECT_TRUE(Near(At(wall, 10, 54), Blue)) << Text(At(wall, 10, 54));
    EXPECT_TRUE(Near(At(wall, 54, 54), Yellow)) << Text(At(wall, 54, 54));
}

// A copy of each input cut short (by its last byte, to 99, 90, 75 or 50
// percent, to its first bytes) is refused with a reason, or read to exactly
// what the whole file gives (a file whose tail holds nothing of the
// picture); never read into anything else. The sanitized build runs this
// too.
TEST(Picture, DamagedFilesAreRefusedOrReadSafely) {
    for (const Input& input : Inputs) {
        const std::string bytes = Fixture(input.file);
        Image whole;
        std::string why;
        ASSERT_TRUE(Decode(bytes, whole, why)) << input.file << ": " << why;
        const std::size_t n = bytes.size();
        for (std::size_t size : {n - 1, n * 99 / 100, n * 9 / 10, n * 3 / 4, n / 2, std::size_t(30),
                                 std::size_t(3), std::size_t(0)}) {
            SCOPED_TRACE(std::string(input.file) + " cut to " + std::to_string(size) + " of " +
                         std::to_string(n));
            Image image;
            std::string reason;
            if (Decode(bytes.substr(0, size), image, reason)) {
                EXPECT_EQ(image.width, whole.width);
                EXPECT_EQ(image.height, whole.height);
                EXPECT_TRUE(image.rgb == whole.rgb) << "read into other pixels";
            } else {
                EXPECT_FALSE(reason.empty());
            }
        }
    }
    Image image;
    std::string reason;
    EXPECT_FALSE(Decode("just some text, not a picture", image, reason));
    EXPECT_EQ(
        reason,
        "not a picture this program reads (JPEG, PNG, HEIC, WebP, AVIF, GIF, TIFF, BMP or TGA)");
    EXPECT_FALSE(Decode(Fixture("png-rgb.png").substr(0, 40), image, reason));
    EXPECT_FALSE(reason.empty());
}

// Pictures stored in another colour space, with its ICC profile: each
// comes out in sRGB, whole or made ready for a wall. The fixtures hold sRGB
// (200,100,50) as Adobe RGB values (177,99,56), or with red and green
// swapped under a profile that swaps them back.
TEST(Picture, TurnsColoursToSrgbAsTheirProfileSays) {
    for (const char* file :
         {"colour-adobe-rgb.jpg", "colour-adobe-rgb.png", "colour-adobe-rgb.tif",
          "colour-adobe-rgb.webp", "colour-adobe-rgb.heic", "colour-swapped.png"}) {
        SCOPED_TRACE(file);
        const std::string bytes = Fixture(file);
        Image whole, wall;
        std::string reason;
        ASSERT_TRUE(Decode(bytes, whole, reason)) << reason;
        MemorySource source(bytes);
        ASSERT_TRUE(DecodeForWall(source, 512, wall, reason)) << reason;
        ASSERT_EQ(wall.width, 16);
        for (const Image* image : {&whole, &wall})
            for (const auto& [x, y] : {std::pair{1, 1}, {8, 4}, {14, 6}})
                EXPECT_TRUE(Near(At(*image, x, y), {200, 100, 50}, 4)) << Text(At(*image, x, y));
    }
}

// A profile of tables rather than curves and a matrix (as printers' and
// scanners' are), made here with lcms2: sRGB with red and green swapped,
// sampled into a lookup table to Lab. Applied whole, before the shrinking.
TEST(Picture, AppliesAProfileOfTablesWhole) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toLab, nullptr);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) {
        const cmsUInt16Number swapped[3] = {in[1], in[0], in[2]};
        cmsDoTransform(transform, swapped, out, 1);
        return 1;
    };
    ASSERT_TRUE(cmsStageSampleCLut16bit(table, sample, toLab, 0));
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsHPROFILE tables = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(tables, 2.1);
    cmsSetDeviceClass(tables, cmsSigInputClass);
    cmsSetColorSpace(tables, cmsSigRgbData);
    cmsSetPCS(tables, cmsSigLabData);
    ASSERT_TRUE(cmsWriteTag(tables, cmsSigAToB0Tag, pipeline));
    ASSERT_TRUE(cmsWriteTag(tables, cmsSigMediaWhitePointTag, cmsD50_XYZ()));
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(tables, nullptr, &size));
    std::string icc(size, '\0');
    ASSERT_TRUE(cmsSaveProfileToMem(tables, icc.data(), &size));
    cmsPipelineFree(pipeline);
    cmsCloseProfile(tables);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);

    const auto colour = tapizor::picture::Colour::FromProfile(icc);
    ASSERT_TRUE(colour.convert) << "not applied as a whole";
    // 16 x 8 stored as (100, 200, 50): whole, and shrunk to 8 x 4.
    std::vector<std::uint8_t> stored(16 * 3);
    for (int x = 0; x < 16; ++x) {
        stored[x * 3] = 100;
        stored[x * 3 + 1] = 200;
        stored[x * 3 + 2] = 50;
    }
    std::uint8_t one[3];
    colour.ToSrgb(stored.data(), one, 1);
    EXPECT_TRUE(Near({one[0], one[1], one[2]}, {200, 100, 50}, 3))
        << Text({one[0], one[1], one[2]});
    Shrinker shrinker({0, 0, 16, 8}, 8, 4, colour);
    const Rect need = shrinker.Needed();
    for (int y = need.y0; y < need.y1; ++y) shrinker.Row(y, stored.data(), 0);
    const Image small = shrinker.Finish();
    ASSERT_EQ(small.width, 8);
    EXPECT_TRUE(Near(At(small, 3, 2), {200, 100, 50}, 3)) << Text(At(small, 3, 2));
}

// An EXIF block (the TIFF structure) in either byte order: IFD0 with an
// unrelated tag and the orientation (none when 0); with `colourSpace`, an
// EXIF IFD holding it and, with `interop`, an interoperability IFD holding
// that index (such as "R03").
std::string ExifTiff(int orientation, bool bigEndian, int colourSpace = 0,
                     const char* interop = nullptr) {
    std::string tiff =
        bigEndian ? std::string("MM\0\x2A\0\0\0\x08", 8) : std::string("II\x2A\0\x08\0\0\0", 8);
    const auto put16 = [&tiff, bigEndian](std::uint32_t v) {
        tiff += bigEndian ? char(v >> 8 & 0xFF) : char(v & 0xFF);
        tiff += bigEndian ? char(v & 0xFF) : char(v >> 8 & 0xFF);
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(bigEndian ? v >> 16 : v & 0xFFFF);
        put16(bigEndian ? v & 0xFFFF : v >> 16);
    };
    struct Entry {
        int tag, type;
        std::uint32_t value;  // a SHORT, a LONG, or 4 ASCII bytes
    };
    // Each IFD: its entries, the next IFD's offset (none), and where the
    // next one (if any) begins.
    const auto ifd = [&](const std::vector<Entry>& entries) {
        put16(static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.type == 2 ? 4 : 1);
            if (e.type == 3) {
                put16(e.value);
                put16(0);
            } else if (e.type == 2) {
                tiff.append(interop, 3);
                tiff += '\0';
            } else {
                put32(e.value);
            }
        }
        put32(0);
    };
    const auto size = [](std::size_t entries) {
        return static_cast<std::uint32_t>(2 + 12 * entries + 4);
    };
    std::vector<Entry> first = {{0x010F, 3, 7}};
    if (orientation) first.push_back({0x0112, 3, static_cast<std::uint32_t>(orientation)});
    const std::uint32_t exifAt = 8 + size(first.size() + (colourSpace ? 1 : 0));
    if (colourSpace) first.push_back({0x8769, 4, exifAt});
    ifd(first);
    if (colourSpace) {
        std::vector<Entry> exif = {{0xA001, 3, static_cast<std::uint32_t>(colourSpace)}};
        if (interop) exif.push_back({0xA005, 4, exifAt + size(2)});
        ifd(exif);
        if (interop) ifd({{0x0001, 2, 0}});
    }
    return tiff;
}

// The EXIF block of a JPEG with `orientation` in it, in either byte order.
std::string ExifSegment(int orientation, bool bigEndian, int colourSpace = 0,
                        const char* interop = nullptr) {
    const std::string data =
        std::string("Exif\0\0", 6) + ExifTiff(orientation, bigEndian, colourSpace, interop);
    const std::size_t length = data.size() + 2;
    return std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + data;
}

void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

// What a file is, by its first bytes: never by its name.
TEST(Picture, TellsWhatAFileHoldsByItsContent) {
    const auto kind = [](const std::string& bytes) {
        MemorySource source(bytes);
        return Identify(source);
    };
    EXPECT_EQ(kind(Fixture("jpeg-baseline.jpg")), Kind::Jpeg);
    EXPECT_EQ(kind(Fixture("png-rgb.png")), Kind::Png);
    EXPECT_EQ(kind(Fixture("gif-animated.gif")), Kind::Gif);
    EXPECT_EQ(kind(Fixture("bmp-24bit.bmp")), Kind::Bmp);
    for (const char* tga : {"tga-type2-24bit.tga", "tga-type10-24bit.tga",
                            "tga-type1-colour-mapped.tga", "tga-type3-grey.tga"})
        EXPECT_EQ(kind(Fixture(tga)), Kind::Tga) << tga;
    EXPECT_EQ(kind(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), Kind::WebP);
    EXPECT_EQ(kind(std::string("\0\0\0\x18"
                               "ftypheic\0\0\0\0mif1heic",
                               24)),
              Kind::Heif);
    EXPECT_EQ(kind(std::string("\0\0\0\x1c"
                               "ftypavif\0\0\0\0avifmif1",
                               24)),
              Kind::Avif);
    // TIFF and BigTIFF in either byte order, by all four bytes of the mark.
    for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
        EXPECT_EQ(kind(std::string(tiff, 4) + std::string("\0\0\0\x08", 4)), Kind::Tiff) << tiff;
    EXPECT_EQ(kind("MMMM is no TIFF"), Kind::Unknown);
    EXPECT_EQ(kind(std::string("\0\0\0\x20"
                               "ftypisom\0\0\2\0isomiso2",
                               24)),
              Kind::Unknown);
    EXPECT_EQ(kind("[.ShellClassInfo]\r\nIconResource=x\r\n"), Kind::Unknown);
    EXPECT_EQ(kind(""), Kind::Unknown);
}

// A file shorter than its header says is refused, never filled with
// whatever memory held (each format's own reader, strict about sizes).
TEST(Picture, RefusesFilesCutShortInsteadOfFillingThem) {
    const std::string tga2 = Fixture("tga-type2-24bit.tga"),
                      tga10 = Fixture("tga-type10-24bit.tga"),
                      tga1 = Fixture("tga-type1-colour-mapped.tga"), bmp = Fixture("bmp-24bit.bmp"),
                      gif = Fixture("gif-interlaced.gif"), tiff = Fixture("tiff-orientation-6.tif");
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"TGA type 2, last byte gone", tga2.substr(0, tga2.size() - 1)},
                          Case{"TGA type 10, last run gone", tga10.substr(0, tga10.size() - 3)},
                          Case{"TGA type 1, cut in its colour map", tga1.substr(0, 24)},
                          Case{"BMP, last row gone", bmp.substr(0, bmp.size() - 10)},
                          Case{"GIF, cut in its pixels", gif.substr(0, gif.size() - 6)},
                          Case{"TIFF, cut in its pixels", tiff.substr(0, 200)},
                          Case{"JPEG, cut in its image data",
                               [] {
                                   std::vector<std::uint8_t> noise(64 * 64 * 3);
                                   for (std::size_t i = 0; i < noise.size(); ++i)
                                       noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
                                   std::string j;
                                   stbi_write_jpg_to_func(Append, &j, 64, 64, 3, noise.data(), 90);
                                   return j.substr(0, j.size() * 7 / 10);
                               }()},
                          // 54 bytes declaring 16384 x 16384: refused at once.
                          Case{"BMP header of a huge picture", [] {
                                   std::string b = Fixture("bmp-24bit.bmp").substr(0, 54);
                                   b[18] = b[22] = 0;
                                   b[19] = b[23] = 0x40;  // 16384
                                   return b;
                               }()}}) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string reason;
        EXPECT_FALSE(Decode(c.bytes, image, reason));
        EXPECT_TRUE(reason.starts_with("cut short")) << reason;
        MemorySource source(c.bytes);
        EXPECT_FALSE(DecodeForWall(source, 512, image, reason));
    }
}

// The inputs fuzzing once found to crash the decoders or to make them ask
// for gigabytes (tests/fuzz/, by format): read or refused, safely.
TEST(Picture, InputsFuzzingFoundAreHandled) {
#ifndef TAPIZOR_FUZZ_INPUTS
    GTEST_SKIP() << "this build has no copy of tests/fuzz";
#else
    int seen = 0;
    for (const auto& folder : std::filesystem::directory_iterator(TAPIZOR_FUZZ_INPUTS)) {
        // Not the suppressions beside them, nor the material library's inputs.
        if (!folder.is_directory() || folder.path().filename() == "material") continue;
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            SCOPED_TRACE(file.path().filename().string());
            std::ifstream in(file.path(), std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            Image image;
            std::string reason;
            MemorySource source(bytes);
            if (Decode(source, image, reason)) {
                EXPECT_EQ(image.rgb.size(), std::size_t(image.width) * image.height * 3);
                EXPECT_TRUE(CheckTga(EncodeTga(image)).loads);  // as the fuzzer checks
            } else {
                EXPECT_FALSE(reason.empty());
            }
            MemorySource again(bytes);
            DecodeForWall(again, 512, image, reason);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
#endif
}

// BMP as painters write it: palettes, bit fields, top-down rows.
std::string Bmp(int bits, bool topDown, std::uint32_t compression, const std::string& extra,
                const std::string& rows) {
    std::string b = "BM" + std::string(12, '\0');
    const auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i) & 0xFF);
    };
    std::string info(40, '\0');
    put32(info, 0, 40);
    put32(info, 4, 2);
    put32(info, 8, topDown ? std::uint32_t(-1) : 1u);
    info[12] = 1;
    info[14] = char(bits);
    put32(info, 16, compression);
    if (bits <= 8) put32(info, 32, static_cast<std::uint32_t>(extra.size() / 4));  // colours used
    b += info + extra;
    put32(b, 10, static_cast<std::uint32_t>(b.size()));
    b += rows;
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

TEST(Picture, ReadsTheBmpKindsPaintersWrite) {
    // 2 x 1 pictures, red then blue.
    const std::string palette = std::string("\0\0\xff\0", 4) + std::string("\xff\0\0\0", 4);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"8 bits, palette", Bmp(8, false, 0, palette, std::string("\0\1\0\0", 4))},
          Case{"1 bit, palette", Bmp(1, false, 0, palette, std::string("\x40\0\0\0", 4))},
          Case{"24 bits, top-down", Bmp(24, true, 0, "", std::string("\0\0\xff\xff\0\0\0\0", 8))},
          Case{"16 bits, 5-6-5 fields",
               Bmp(16, false, 3, std::string("\0\xf8\0\0\xe0\x07\0\0\x1f\0\0\0", 12),
                   std::string("\0\xf8\x1f\0", 4))},
          Case{"32 bits, fields",
               Bmp(32, false, 3, std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12),
                   std::string("\0\0\xff\0\xff\0\0\0", 8))}}) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string reason;
        ASSERT_TRUE(Decode(c.bytes, image, reason)) << reason;
        ASSERT_EQ(image.width, 2);
        ASSERT_EQ(image.height, 1);
        EXPECT_TRUE(Near(At(image, 0, 0), Red, 4)) << Text(At(image, 0, 0));
        EXPECT_TRUE(Near(At(image, 1, 0), Blue, 4)) << Text(At(image, 1, 0));
    }
    Image image;
    std::string reason;
    EXPECT_FALSE(Decode(Bmp(8, false, 1, palette, std::string(4, '\0')), image, reason));
    EXPECT_EQ(reason, "a run-length compressed BMP, which this program does not read");
    // A pixel whose index lies past the two colours of its palette: there
    // is no colour to draw it with, so the file is damaged (not black).
    for (const std::string& rows : {std::string("\0\2\0\0", 4), std::string("\x20\0\0\0", 4)}) {
        const int bits = rows[0] == '\x20' ? 4 : 8;
        EXPECT_FALSE(Decode(Bmp(bits, false, 0, palette, rows), image, reason)) << bits << " bits";
        EXPECT_EQ(reason, "damaged: a colour index outside its palette");
    }
}

// Made ready for a wall, a photo comes out as the whole decoded picture
// cropped and scaled would: the crop found in the stored picture for each
// of the eight orientations, no shift.
// How far (in levels, the worst channel) `wall`, decoded for a wall of
// `size`, lies from the crop of the `whole` picture made ready the same way;
// 256 where their sizes differ.
int WorstAgainstWholeCrop(const Image& whole, const Image& wall, int size) {
    const Image expected = CropAndScale(whole, PlanFor(whole.width, whole.height, size));
    if (wall.width != expected.width || wall.height != expected.height) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < wall.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(wall.rgb[i]) - int(expected.rgb[i])));
    return worst;
}

TEST(Picture, DecodesOnlyTheCropWithoutShiftInEveryOrientation) {
    constexpr int W = 96, H = 40;  // 2.4:1, cropped to 2:1 (or 1:2 turned)
    std::vector<std::uint8_t> pixels(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            pixels[(y * W + x) * 3] = static_cast<std::uint8_t>(x * 255 / (W - 1));
            pixels[(y * W + x) * 3 + 1] = static_cast<std::uint8_t>(y * 255 / (H - 1));
            pixels[(y * W + x) * 3 + 2] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 * 200);
        }
    std::string plain;
    ASSERT_TRUE(stbi_write_jpg_to_func(Append, &plain, W, H, 3, pixels.data(), 100));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string jpeg = plain;
        jpeg.insert(2, ExifSegment(orientation, orientation % 2 == 1));
        Image whole, wall;
        std::string reason;
        ASSERT_TRUE(Decode(jpeg, whole, reason)) << reason;
        MemorySource source(jpeg);
        ASSERT_TRUE(DecodeForWall(source, 32, wall, reason)) << reason;
        EXPECT_LE(WorstAgainstWholeCrop(whole, wall, 32), 2);
    }
}

// Shapes the wall's crop cuts, in every format (2.25:1 and 1:2.25, a
// gradient from red to blue along the longer side): the crop decoded alone
// for the wall is the crop of the whole picture, and the gradient runs the
// way it was drawn.
TEST(Picture, CropsEveryFormatAsTheWholePictureGives) {
    for (const char* shape : {"45x20", "20x45"}) {
        for (const char* format :
             {"jpg", "png", "gif", "tif", "bmp", "tga", "webp", "heic", "avif"}) {
            const std::string file = std::string("crop-") + shape + "." + format;
            SCOPED_TRACE(file);
            const std::string bytes = Fixture(file.c_str());
            Image whole, wall;
            std::string reason;
            ASSERT_TRUE(Decode(bytes, whole, reason)) << reason;
            const bool wide = whole.width > whole.height;
            ASSERT_EQ(whole.width, wide ? 45 : 20);
            ASSERT_EQ(whole.height, wide ? 20 : 45);
            MemorySource source(bytes);
            ASSERT_TRUE(DecodeForWall(source, 512, wall, reason)) << reason;
            ASSERT_EQ(wall.width, wide ? 32 : 16);
            ASSERT_EQ(wall.height, wide ? 16 : 32);
            EXPECT_LE(WorstAgainstWholeCrop(whole, wall, 512), 2);
            // Red at the start of the longer side, blue at its end, halfway
            // between in the middle (the crop centred).
            const int along = wide ? wall.width : wall.height;
            const auto at = [&](int i) { return wide ? At(wall, i, 8) : At(wall, 8, i); };
            EXPECT_GT(at(1)[0], 200) << Text(at(1));
            EXPECT_GT(at(along - 2)[2], 200) << Text(at(along - 2));
            const Rgb middle = at(along / 2);
            EXPECT_LT(std::abs(middle[0] - middle[2]), 40) << Text(middle);
        }
    }
}

// A JPEG of `width` x `height` in one colour.
std::string OneColourJpeg(int width, int height, const std::array<std::uint8_t, 3>& colour) {
    return testing::JpegOf(width, height, 75, [&](int, unsigned char* row) {
        for (int x = 0; x < width; ++x) std::copy(colour.begin(), colour.end(), row + x * 3);
    });
}

// A phone's panorama longer than the side limit: decoded by the DCT at a
// fraction of its size (what is decoded stays within the limit), cropped
// 2:1 and shrunk, within a budget a few MiB; one too long even at an
// eighth is refused, saying what to do.
TEST(Picture, APanoramaIsReadAtAFractionOfItsSize) {
    const std::array<std::uint8_t, 3> colour{200, 120, 40};
    const std::string panorama = OneColourJpeg(30000, 4000, colour);
    MemorySource source(panorama);
    Image wall;
    std::string reason;
    std::uint64_t cost = 0;
    ASSERT_TRUE(DecodeForWall(source, 512, wall, reason, [&](std::uint64_t c) { cost = c; }))
        << reason;
    EXPECT_EQ(wall.width, 512);
    EXPECT_EQ(wall.height, 256);
    for (std::size_t i = 0; i < wall.rgb.size(); ++i)
        ASSERT_NEAR(wall.rgb[i], colour[i % 3], 3) << "at byte " << i;
    EXPECT_LT(cost, 32u << 20);
    // Standing: 1:2.
    const std::string tall = OneColourJpeg(2000, 20000, colour);
    MemorySource tallSource(tall);
    ASSERT_TRUE(DecodeForWall(tallSource, 512, wall, reason)) << reason;
    EXPECT_EQ(wall.width, 256);
    EXPECT_EQ(wall.height, 512);
    // What cannot be decoded smaller (a BMP of 20000 x 1) is refused with
    // what to do.
    std::string bmp = "BM" + std::string(52, '\0');
    const auto le32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    le32(10, 54);
    le32(14, 40);
    le32(18, 20000);
    le32(22, 1);
    bmp[26] = 1;
    bmp[28] = 24;
    bmp += std::string(60000, '\x80');
    le32(2, static_cast<std::uint32_t>(bmp.size()));
    MemorySource wide(bmp);
    EXPECT_FALSE(DecodeForWall(wide, 512, wall, reason));
    EXPECT_EQ(reason,
              "larger than 16384 pixels a side, the most it reads: make it smaller first (a "
              "photo editor's resize), then convert that");
}

#ifndef _WIN32
// Whatever a picture's size, made ready for a wall it costs a few times the
// output: an 8192 x 8192 TGA (200 MB decoded whole) in a child, whose peak
// memory is measured.
// The process's peak of memory taken (VmPeak, KiB): what it asked for,
// touched or not.
long PeakTaken() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
    return -1;
}

// How much a child's peak memory grows while `decode` runs (MiB), as it
// used it or as it asked for it, whichever grew more; and what it returned.
std::pair<long, bool> PeakGrowth(const std::function<bool()>& decode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {-1, false};
    const pid_t child = fork();
    if (child == 0) {
        // One malloc arena: a thread's own (64 MiB reserved, libheif decodes
        // tiles on threads) is the C library's, not what a decode asks for.
        mallopt(M_ARENA_MAX, 1);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const long takenBefore = PeakTaken();
        const long ok = decode();
        getrusage(RUSAGE_SELF, &after);
        const long used = (after.ru_maxrss - before.ru_maxrss) / 1024,
                   taken = (PeakTaken() - takenBefore) / 1024;
        const long result[2] = {std::max(used, taken), ok};
        (void)!write(pipeFds[1], result, sizeof result);
        _exit(0);
    }
    long result[2] = {-1, 0};
    if (child < 0 || read(pipeFds[0], result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result[0] = -1;
    if (child > 0) waitpid(child, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {result[0], result[1] != 0};
}

TEST(Picture, MemoryStaysBoundedWhateverThePictureSize) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's own memory would be measured";
#endif
    struct Case {
        const char* name;
        std::string bytes;
        int width;  // of the wall's picture; 0: refused
    };
    std::vector<Case> cases;
    // 8192 x 8192 (200 MB decoded whole), run-length: each row two packets
    // of 128-pixel runs... of one colour.
    constexpr int Side = 8192;
    std::string tga(18, '\0');
    tga[2] = 10;
    tga[13] = tga[15] = Side >> 8;
    tga[16] = 24;
    tga[17] = 0x20;
    for (int i = 0; i < Side * Side / 128; ++i) tga += std::string("\xff\x40\x80\xc0", 4);
    cases.push_back({"a TGA of 8192 x 8192", tga, 512});
    // An animation of a few bytes whose canvas claims 16384 x 16384: refused
    // before libwebp asks for two canvases of 1 GiB.
    std::string webp = Fixture("webp-animated.webp");
    for (int at : {24, 27}) webp.replace(at, 3, std::string("\xff\x3f\0", 3));
    cases.push_back({"an animated WebP's canvas", webp, 0});
#ifdef TAPIZOR_FUZZ_INPUTS
    // A 16 x 8 HEIC whose grid (damaged) claims 29817 x 28769: refused
    // before libheif asks for the grid whole (858 MB a plane; found by
    // fuzzing).
    std::ifstream in(
        std::filesystem::path(TAPIZOR_FUZZ_INPUTS) / "heif" / "heif-grid-claims-29817x28769.heic",
        std::ios::binary);
    cases.push_back({"a HEIC's grid", std::string(std::istreambuf_iterator<char>(in), {}), 0});
    ASSERT_FALSE(cases.back().bytes.empty());
    // A 16 x 8 JBIG TIFF whose strip's own JBIG header claims 2 GiB:
    // refused before JBIG-KIT takes it (found by fuzzing).
    std::ifstream jbig(
        std::filesystem::path(TAPIZOR_FUZZ_INPUTS) / "tiff" / "tiff-jbig-claims-2gib.tif",
        std::ios::binary);
    cases.push_back(
        {"a JBIG strip's header", std::string(std::istreambuf_iterator<char>(jbig), {}), 0});
    ASSERT_FALSE(cases.back().bytes.empty());
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [grew, decoded] = PeakGrowth([&] {
            MemorySource source(c.bytes);
            Image out;
            std::string reason;
            return DecodeForWall(source, 512, out, reason) && out.width == c.width;
        });
        EXPECT_EQ(decoded, c.width > 0);
        EXPECT_GE(grew, 0);
        EXPECT_LT(grew, 48) << "MiB more than before the decode";
    }
}
#endif

// A photo taken in each of the eight EXIF orientations: the corner marked
// in the file where the camera put what the viewer sees at the top left
// must end at the top left, and turned photos exchange their sides.
TEST(Picture, StandsJpegsAsTheirExifOrientationSays) {
    constexpr int W = 32, H = 16;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        // Where the pixel shown at the top left lies in the file.
        const bool right =
            orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
        const bool bottom =
            orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
        std::vector<std::uint8_t> pixels(W * H * 3, 40);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int fx = right ? W - 1 - x : x, fy = bottom ? H - 1 - y : y;
                pixels[(fy * W + fx) * 3 + 1] = 250;  // green
            }
        std::string jpeg;
        ASSERT_TRUE(stbi_write_jpg_to_func(Append, &jpeg, W, H, 3, pixels.data(), 95));
        jpeg.insert(2, ExifSegment(orientation, orientation % 2 == 0));
        EXPECT_EQ(ExifOrientation(jpeg), orientation);

        Image image;
        std::string reason;
        ASSERT_TRUE(Decode(jpeg, image, reason)) << reason;
        EXPECT_EQ(image.width, orientation >= 5 ? H : W);
        EXPECT_EQ(image.height, orientation >= 5 ? W : H);
        EXPECT_GT(At(image, 2, 2)[1], 200) << "marked corner not at the top left";
        EXPECT_LT(At(image, image.width - 3, image.height - 3)[1], 100);
        EXPECT_LT(At(image, image.width - 3, 2)[1], 100);
        EXPECT_LT(At(image, 2, image.height - 3)[1], 100);
    }
    // A TIFF says the same in its own Orientation tag: stored as the other
    // fixtures, shown turned a quarter clockwise (green corner top right).
    Image turned;
    std::string why;
    ASSERT_TRUE(Decode(Fixture("tiff-orientation-6.tif"), turned, why)) << why;
    ASSERT_EQ(turned.width, 8);
    ASSERT_EQ(turned.height, 16);
    EXPECT_TRUE(Near(At(turned, 6, 1), Green)) << Text(At(turned, 6, 1));
    EXPECT_TRUE(Near(At(turned, 1, 6), Red)) << Text(At(turned, 1, 6));
    EXPECT_TRUE(Near(At(turned, 4, 12), Blue)) << Text(At(turned, 4, 12));

    // No EXIF, a damaged one, or not a JPEG at all: as it stands.
    std::string jpeg = Fixture("jpeg-baseline.jpg");
    EXPECT_EQ(ExifOrientation(jpeg), 1);
    EXPECT_EQ(ExifOrientation(jpeg.substr(0, 2) + ExifSegment(6, true).substr(0, 20)), 1);
    EXPECT_EQ(ExifOrientation("II*\0"), 1);
}

// The shape nearest the picture's own, its centre, and sides that are
// powers of two, never larger than the crop nor than the limit.
// The same orientation in a PNG (its eXIf chunk) and a WebP (its EXIF
// chunk), which browsers heed: the drawing stored as the other fixtures,
// shown turned a quarter clockwise (8 x 16, the green corner at the top
// right), whole and made ready for a wall.
std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char b : bytes) {
        crc ^= static_cast<std::uint8_t>(b);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

std::string Big32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string Little32(std::uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

// `png` with a chunk put in after its header chunk.
std::string WithPngChunk(std::string png, const std::string& type, const std::string& data) {
    png.insert(8 + 25, Big32(static_cast<std::uint32_t>(data.size())) + type + data +
                           Big32(Crc32(type + data)));
    return png;
}

// A simple WebP of `width` x `height` in the extended form, with an EXIF
// chunk after its picture.
std::string WithWebpExif(const std::string& webp, int width, int height, std::string exif) {
    std::string vp8x = std::string("VP8X") + Little32(10) + '\x08' + std::string(3, '\0');
    vp8x += Little32(width - 1).substr(0, 3) + Little32(height - 1).substr(0, 3);
    if (exif.size() % 2) exif += '\0';
    std::string body = "WEBP" + vp8x + webp.substr(12) + "EXIF" +
                       Little32(static_cast<std::uint32_t>(exif.size())) + exif;
    return "RIFF" + Little32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(Picture, StandsPngAndWebpAsTheirExifOrientationSays) {
    struct Case {
        const char* name;
        std::string bytes;
        Rgb right;  // the right half, shown at the bottom
    };
    for (const Case& c :
         {Case{"PNG, eXIf", WithPngChunk(Fixture("png-rgb.png"), "eXIf", ExifTiff(6, true)), Blue},
          Case{"WebP, EXIF", WithWebpExif(Fixture("webp-lossy.webp"), 16, 8, ExifTiff(6, false)),
               Blue},
          Case{"WebP with alpha, EXIF after its Exif mark",
               WithWebpExif(Fixture("webp-alpha.webp"), 16, 8,
                            std::string("Exif\0\0", 6) + ExifTiff(6, true)),
               White}}) {
        SCOPED_TRACE(c.name);
        Image whole, wall;
        std::string reason;
        ASSERT_TRUE(Decode(c.bytes, whole, reason)) << reason;
        MemorySource source(c.bytes);
        ASSERT_TRUE(DecodeForWall(source, 512, wall, reason)) << reason;
        for (const Image* image : {&whole, &wall}) {
            ASSERT_EQ(image->width, 8);
            ASSERT_EQ(image->height, 16);
            EXPECT_TRUE(Near(At(*image, 6, 1), Green)) << Text(At(*image, 6, 1));
            EXPECT_TRUE(Near(At(*image, 2, 2), Red)) << Text(At(*image, 2, 2));
            EXPECT_TRUE(Near(At(*image, 4, 12), c.right)) << Text(At(*image, 4, 12));
        }
    }
}

// A camera set to Adobe RGB often embeds no profile and says so in EXIF
// alone: ColorSpace "uncalibrated" and the interoperability index "R03".
// Such a JPEG holding sRGB (200,100,50) as Adobe RGB values (177,99,56)
// comes out as (200,100,50); without "R03", or with sRGB's "R98", it is
// taken as sRGB.
TEST(Picture, TakesAdobeRgbFromACameraThatSaysSoInExif) {
    std::vector<std::uint8_t> pixels(16 * 8 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 177;
        pixels[i + 1] = 99;
        pixels[i + 2] = 56;
    }
    std::string plain;
    ASSERT_TRUE(stbi_write_jpg_to_func(Append, &plain, 16, 8, 3, pixels.data(), 100));
    struct Case {
        const char* name;
        std::string exif;
        Rgb expected;
    };
    for (const Case& c :
         {Case{"uncalibrated, R03", ExifSegment(1, false, 0xFFFF, "R03"), {200, 100, 50}},
          Case{"the same, big-endian", ExifSegment(0, true, 0xFFFF, "R03"), {200, 100, 50}},
          Case{"uncalibrated alone", ExifSegment(1, false, 0xFFFF), {177, 99, 56}},
          Case{"sRGB, R98", ExifSegment(1, false, 1, "R98"), {177, 99, 56}}}) {
        SCOPED_TRACE(c.name);
        std::string jpeg = plain;
        jpeg.insert(2, c.exif);
        Image whole, wall;
        std::string reason;
        ASSERT_TRUE(Decode(jpeg, whole, reason)) << reason;
        MemorySource source(jpeg);
        ASSERT_TRUE(DecodeForWall(source, 512, wall, reason)) << reason;
        EXPECT_TRUE(Near(At(whole, 8, 4), c.expected, 4)) << Text(At(whole, 8, 4));
        EXPECT_TRUE(Near(At(wall, 8, 4), c.expected, 4)) << Text(At(wall, 8, 4));
    }
}

// A TIFF written by libtiff itself: `fill` sets its fields and writes its
// data. Through a file of its own, as libtiff writes files.
std::string WrittenTiff(const std::function<void(TIFF*)>& fill) {
    std::random_device random;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("tapizor-picture-test-" + std::to_string(random()) + std::to_string(random()) + ".tif");
    TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff) return {};
    fill(tiff);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    in.close();
    std::filesystem::remove(path);
    return bytes;
}

// The fields every TIFF here has: its size and samples.
void SetPicture(TIFF* tiff, int width, int height, int bits, int samples, int photometric) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// The value (or the offset of the values) of `tag` in a little-endian
// classic TIFF's first IFD, and where it lies.
std::size_t TagAt(const std::string& tiff, int tag) {
    const auto u16 = [&](std::size_t at) {
        return std::size_t(std::uint8_t(tiff[at])) | std::size_t(std::uint8_t(tiff[at + 1])) << 8;
    };
    const std::size_t ifd = u16(4) | u16(6) << 16, entries = u16(ifd);
    for (std::size_t i = 0; i < entries; ++i)
        if (u16(ifd + 2 + 12 * i) == std::size_t(tag)) return ifd + 2 + 12 * i + 8;
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}
std::uint32_t Le32At(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// libtiff reports some damage only to its error handler, filling the
// pixels in and going on: a fax (CCITT Group 4) strip with bad code words,
// tiles whose byte counts are wrong. Such a file is refused, never written
// with invented pixels; the whole files read.
TEST(Picture, RefusesTiffsLibtiffFindsDamaged) {
    const std::string fax = WrittenTiff([](TIFF* tiff) {
        SetPicture(tiff, 64, 32, 1, 1, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 32);
        std::uint8_t row[8];
        for (std::uint32_t y = 0; y < 32; ++y) {
            std::memset(row, (y / 8) % 2 ? 0xF0 : 0x0F, sizeof row);
            TIFFWriteScanline(tiff, row, y, 0);
        }
    });
    const std::string tiles = WrittenTiff([](TIFF* tiff) {
        SetPicture(tiff, 32, 32, 8, 3, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(16 * 16 * 3);
        for (std::uint32_t i = 0; i < 4; ++i) {
            for (std::size_t p = 0; p < tile.size(); ++p)
                tile[p] = static_cast<std::uint8_t>(p * 7 + i);
            TIFFWriteEncodedTile(tiff, i, tile.data(), static_cast<tmsize_t>(tile.size()));
        }
    });
    Image image;
    std::string reason;
    ASSERT_TRUE(Decode(fax, image, reason)) << reason;
    ASSERT_TRUE(Decode(tiles, image, reason)) << reason;

    // Code words no fax coder writes, in the strip's data.
    std::string badCodes = fax;
    const std::size_t strip = Le32At(fax, TagAt(fax, TIFFTAG_STRIPOFFSETS));
    badCodes.replace(strip + 1, 4, std::string("\0\x10\0\x10", 4));
    // Every tile's byte count cut to 5: the deflated data ends early.
    std::string badCounts = tiles;
    const std::size_t counts = Le32At(tiles, TagAt(tiles, TIFFTAG_TILEBYTECOUNTS));
    for (std::size_t i = 0; i < 4; ++i) badCounts.replace(counts + 4 * i, 4, Little32(5));
    for (const auto& [name, bytes] :
         {std::pair{"bad code words", badCodes}, std::pair{"wrong tile byte counts", badCounts}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Decode(bytes, image, reason));
        EXPECT_TRUE(reason.starts_with("damaged (")) << reason;
        MemorySource source(bytes);
        EXPECT_FALSE(DecodeForWall(source, 512, image, reason));
    }
}

// A TIFF whose colour profile lies after its pixels (where libtiff writes
// it), cut anywhere in the profile: libtiff only warns that it ignores the
// tag, and the picture would come out in the wrong colours as if whole.
// Refused as cut short; the whole file reads in its colours.
TEST(Picture, RefusesATiffCutInItsColourProfile) {
    std::uint32_t size = 0;
    void* data = nullptr;
    std::string icc;
    {
        const std::string fixture = Fixture("colour-adobe-rgb.tif");
        MemorySource source(fixture);
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("tapizor-icc-" + std::to_string(std::random_device()()) + ".tif"))
                .string();
        std::ofstream(path, std::ios::binary) << fixture;
        TIFF* in = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(TIFFGetField(in, TIFFTAG_ICCPROFILE, &size, &data));
        icc.assign(static_cast<const char*>(data), size);
        TIFFClose(in);
        std::filesystem::remove(path);
    }
    const std::string tiff = WrittenTiff([&icc](TIFF* out) {
        SetPicture(out, 4, 2, 8, 3, PHOTOMETRIC_RGB);
        TIFFSetField(out, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        const std::uint8_t row[12] = {177, 99, 56, 177, 99, 56, 177, 99, 56, 177, 99, 56};
        for (std::uint32_t y = 0; y < 2; ++y)
            TIFFWriteScanline(out, const_cast<std::uint8_t*>(row), y, 0);
    });
    const std::size_t profileAt = Le32At(tiff, TagAt(tiff, TIFFTAG_ICCPROFILE));
    const std::size_t pixelsEnd = Le32At(tiff, TagAt(tiff, TIFFTAG_STRIPOFFSETS)) + 24;
    ASSERT_GE(profileAt, pixelsEnd) << "the profile lies before the pixels";
    Image image;
    std::string reason;
    ASSERT_TRUE(Decode(tiff, image, reason)) << reason;
    EXPECT_TRUE(Near(At(image, 1, 1), {200, 100, 50}, 4)) << Text(At(image, 1, 1));
    // Whole, but with a profile libtiff will not take (a type it has no
    // bytes for): it warns and goes on without it. Refused as damaged.
    std::string wrongType = tiff;
    wrongType[TagAt(tiff, TIFFTAG_ICCPROFILE) - 6] = 12;  // the entry's type: DOUBLE
    EXPECT_FALSE(Decode(wrongType, image, reason));
    EXPECT_TRUE(reason.starts_with("damaged (") && reason.find("ICC Profile") != std::string::npos)
        << reason;
    for (int percent : {99, 90, 75, 50}) {
        const std::size_t cut = tiff.size() * percent / 100;
        SCOPED_TRACE("cut to " + std::to_string(percent) + "%");
        ASSERT_GT(cut, profileAt);
        ASSERT_LT(cut, profileAt + icc.size());
        EXPECT_FALSE(Decode(tiff.substr(0, cut), image, reason));
        EXPECT_EQ(reason, "cut short: its data ends before the picture does");
        const std::string bytes = tiff.substr(0, cut);
        MemorySource source(bytes);
        EXPECT_FALSE(DecodeForWall(source, 512, image, reason));
    }
}

// Samples libtiff's RGBA interface does not take: floating point is light
// (a grey of 0.2158 is sRGB's 128), and what is not read is named for what
// it is, never called damaged.
TEST(Picture, ReadsFloatingPointTiffsAsLightAndNamesWhatItDoesNotRead) {
    const auto grey = [](int tileSide, int format, int bits) {
        return WrittenTiff([=](TIFF* tiff) {
            SetPicture(tiff, 16, 16, bits, 1, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
            const float light = 0.2158f;
            const std::int32_t level = 1 << 20;
            std::vector<std::uint8_t> data(16 * 16 * 4);
            for (std::size_t i = 0; i < data.size(); i += 4)
                std::memcpy(&data[i],
                            format == SAMPLEFORMAT_IEEEFP ? static_cast<const void*>(&light)
                                                          : static_cast<const void*>(&level),
                            4);
            if (tileSide) {
                TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tileSide);
                TIFFSetField(tiff, TIFFTAG_TILELENGTH, tileSide);
                TIFFWriteEncodedTile(tiff, 0, data.data(), static_cast<tmsize_t>(data.size()));
            } else {
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
                TIFFWriteEncodedStrip(tiff, 0, data.data(), static_cast<tmsize_t>(data.size()));
            }
        });
    };
    Image image;
    std::string reason;
    ASSERT_TRUE(Decode(grey(0, SAMPLEFORMAT_IEEEFP, 32), image, reason)) << reason;
    EXPECT_TRUE(Near(At(image, 5, 5), {128, 128, 128}, 1)) << Text(At(image, 5, 5));
    EXPECT_FALSE(Decode(grey(16, SAMPLEFORMAT_IEEEFP, 32), image, reason));
    EXPECT_EQ(reason,
              "a tiled TIFF of 32-bit floating-point samples, which this program does not read");
    EXPECT_FALSE(Decode(grey(0, SAMPLEFORMAT_INT, 32), image, reason));
    EXPECT_EQ(reason, "a TIFF of 32-bit signed samples, which this program does not read");
    // A compression this libtiff has no codec for: one it knows but was built
    // without, else (both programs have every codec Debian's libtiff has)
    // one it does not know at all.
    std::string unknown = WrittenTiff([](TIFF* tiff) {
        SetPicture(tiff, 4, 4, 8, 1, PHOTOMETRIC_MINISBLACK);
        const std::uint8_t data[16] = {};
        TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(data), sizeof data);
    });
    std::uint16_t missing = 9999;
    for (const std::uint16_t known :
         {COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_JBIG, COMPRESSION_LERC})
        if (!TIFFIsCODECConfigured(known)) missing = known;
    const std::size_t compression = TagAt(unknown, TIFFTAG_COMPRESSION);
    unknown[compression] = static_cast<char>(missing & 0xFF);
    unknown[compression + 1] = static_cast<char>(missing >> 8);
    EXPECT_FALSE(Decode(unknown, image, reason));
    EXPECT_EQ(reason, "a TIFF compressed in a way this program does not read (compression " +
                          std::to_string(missing) + ")");
}

// A one-bit JBIG TIFF in one strip, as `tiffcp -c jbig` writes one, cropped
// for a wall: libtiff's JBIG codec decodes a strip only whole, so the crop
// reads whole strips (96 x 64 is cut to 96 x 48 from row 8).
TEST(Picture, CropsAJbigTiffInOneStrip) {
    if (!TIFFIsCODECConfigured(COMPRESSION_JBIG)) GTEST_SKIP() << "no JBIG codec";
    constexpr int W = 96, H = 64;
    const std::string tiff = WrittenTiff([](TIFF* t) {
        SetPicture(t, W, H, 1, 1, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JBIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
        std::vector<std::uint8_t> rows(W / 8 * H);
        for (int y = 0; y < H; ++y)  // white squares of 8 on black
            for (int b = 0; b < W / 8; ++b) rows[y * (W / 8) + b] = (b + y / 8) % 2 ? 0xFF : 0;
        TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    });
    Image whole, wall;
    std::string reason;
    ASSERT_TRUE(Decode(tiff, whole, reason)) << reason;
    ASSERT_EQ(whole.width, W);
    MemorySource source(tiff);
    ASSERT_TRUE(DecodeForWall(source, 64, wall, reason)) << reason;
    EXPECT_EQ(WorstAgainstWholeCrop(whole, wall, 64), 0);
}

// A GIF frame whose LZW code size is over 8 bits is damaged, not short.
TEST(Picture, NamesAGifsRealFault) {
    std::string gif = Fixture("gif-animated.gif");
    // The code size is the byte after the first frame's descriptor and its
    // colour table (if any).
    const auto table = [](std::uint8_t flags) { return flags & 0x80 ? 3 << ((flags & 7) + 1) : 0; };
    const std::size_t frame = gif.find('\x2C', 13 + table(std::uint8_t(gif[10])));
    ASSERT_NE(frame, std::string::npos);
    const std::size_t codeSize = frame + 10 + table(std::uint8_t(gif[frame + 9]));
    ASSERT_LE(gif[codeSize], 8);
    gif[codeSize] = 12;
    Image image;
    std::string reason;
    EXPECT_FALSE(Decode(gif, image, reason));
    EXPECT_EQ(reason, "damaged: its LZW code size is 12 bits, where GIF allows at most 8");
    EXPECT_FALSE(Decode(gif.substr(0, codeSize), image, reason));
    EXPECT_EQ(reason, "cut short: its data ends before the picture does");
}

TEST(Picture, PlansTheCropAndTheSize) {
    struct Case {
        int width, height, maxSide;
        Plan expected;
    };
    for (const Case& c : {
             Case{4000, 3000, 512, {500, 0, 3000, 3000, 512, 512}},  // 4:3 photo: square
             // Upright: a third of the way down, where faces are.
             Case{3000, 4000, 512, {0, 333, 3000, 3000, 512, 512}},
             Case{600, 1400, 512, {0, 66, 600, 1200, 256, 512}},  // taller than 1:2
             Case{4000, 3000, 1024, {500, 0, 3000, 3000, 1024, 1024}},
             Case{4000, 2000, 512, {0, 0, 4000, 2000, 512, 256}},  // 2:1 panorama
             Case{1920, 1080, 512, {0, 60, 1920, 960, 512, 256}},  // 16:9 is nearer 2:1
             Case{600, 1200, 512, {0, 0, 600, 1200, 256, 512}},    // 1:2
             Case{300, 200, 512, {0, 25, 300, 150, 256, 128}},     // small: never up
             Case{100, 100, 512, {0, 0, 100, 100, 64, 64}},
             Case{1, 1, 512, {0, 0, 1, 1, 1, 1}},
             Case{3, 1, 512, {0, 0, 2, 1, 2, 1}},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Plan p = PlanFor(c.width, c.height, c.maxSide);
        EXPECT_EQ(std::vector({p.cropX, p.cropY, p.cropWidth, p.cropHeight, p.width, p.height}),
                  std::vector({c.expected.cropX, c.expected.cropY, c.expected.cropWidth,
                               c.expected.cropHeight, c.expected.width, c.expected.height}));
    }
}

// Shrinking averages light, not sRGB numbers: fine black and white stripes
// become the grey of half the light (188), not a dark 128.
TEST(Picture, ScalesDownInLinearLight) {
    Image stripes;
    stripes.width = 64;
    stripes.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) stripes.rgb.push_back(x % 2 ? 255 : 0);
    const Image out = CropAndScale(stripes, PlanFor(64, 32, 16));
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 8);
    EXPECT_TRUE(Near(At(out, 8, 4), {188, 188, 188}, 6)) << Text(At(out, 8, 4));
}

// A TGA the player made elsewhere: what the game makes of it.
std::string Tga(int type, int bits, int width, int height, std::size_t dataBytes) {
    std::string tga(18, '\0');
    tga[2] = char(type);
    tga[12] = char(width);
    tga[14] = char(height);
    tga[16] = char(bits);
    return tga + std::string(dataBytes, '\x7F');
}

// The same file with its rows stored right to left (bit 4 of the
// descriptor set, each row's pixels reversed): as any viewer shows it, the
// same picture.
std::string StoredRightToLeft(std::string tga) {
    const int width = static_cast<std::uint8_t>(tga[12]),
              height = static_cast<std::uint8_t>(tga[14]);
    const int bytes = static_cast<std::uint8_t>(tga[16]) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            for (int b = 0; b < bytes; ++b)
                std::swap(tga[18 + (y * width + x) * bytes + b],
                          tga[18 + (y * width + width - 1 - x) * bytes + b]);
    tga[17] = static_cast<char>(tga[17] | 0x10);
    return tga;
}

TEST(Picture, TellsWhichTgaFilesTheGameCannotLoad) {
    struct Case {
        const char* name;
        std::string file;
        bool loads, resized;
        std::string reason;
        bool mirrored = false;
    };
    const std::string rle = Fixture("tga-type10-24bit.tga");
    // Bits the game's loader does not read change nothing: the origin
    // fields, the alpha bits of the descriptor.
    std::string origin = Fixture("tga-type2-24bit.tga");
    origin[8] = origin[10] = 7;
    origin[17] = static_cast<char>(origin[17] | 0x08);
    for (const Case& c : {
             Case{"type 2, 24 bits", Fixture("tga-type2-24bit.tga"), true, false, ""},
             Case{"origin and alpha bits", origin, true, false, ""},
             Case{"right to left", StoredRightToLeft(Fixture("tga-type2-24bit.tga")), true, false,
                  "", true},
             Case{"right to left, 32 bits", StoredRightToLeft(Fixture("tga-type2-32bit.tga")), true,
                  false, "", true},
             Case{"type 2, 32 bits", Fixture("tga-type2-32bit.tga"), true, false, ""},
             Case{"type 10", rle, true, false, ""},
             Case{"type 3, grey", Fixture("tga-type3-grey.tga"), true, false, ""},
             Case{"type 1", Fixture("tga-type1-colour-mapped.tga"), false, false,
                  "colour-mapped (TGA type 1)"},
             Case{"type 9", Fixture("tga-type9-colour-mapped-rle.tga"), false, false,
                  "colour-mapped (TGA type 9)"},
             Case{"16 bits", Tga(2, 16, 4, 4, 32), false, false,
                  "16-bit colour (the game takes 24 or 32 bits)"},
             Case{"3x2", Tga(2, 24, 3, 2, 18), true, true, ""},
             Case{"no pixels", Tga(2, 24, 0, 4, 0), false, false, "has no pixels"},
             Case{"type 2 cut short", Tga(2, 24, 4, 4, 47), false, false,
                  "cut short: its pixels end before the picture does"},
             Case{"type 10 cut short", rle.substr(0, rle.size() - 2), false, false,
                  "cut short: its pixels end before the picture does"},
             Case{"not even a header", "short", false, false,
                  "not a TGA: shorter than its 18-byte header"},
             Case{"a PNG", Fixture("png-rgb.png"), false, false,
                  "a kind of TGA the game does not read (type 78)"},
         }) {
        SCOPED_TRACE(c.name);
        const TgaReport report = CheckTga(c.file);
        EXPECT_EQ(report.loads, c.loads);
        EXPECT_EQ(report.resized, c.resized);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.mirrored, c.mirrored);
    }
}

// What --fix makes of a TGA stored right to left: the picture as it is
// meant to be seen, in the one form the game reads the right way round.
TEST(Picture, RewritesATgaStoredRightToLeftAsItIsSeen) {
    Image upright, mirrored;
    std::string reason;
    ASSERT_TRUE(Decode(Fixture("tga-type2-24bit.tga"), upright, reason)) << reason;
    ASSERT_TRUE(Decode(StoredRightToLeft(Fixture("tga-type2-24bit.tga")), mirrored, reason))
        << reason;
    EXPECT_EQ(mirrored.rgb, upright.rgb);
    const std::string fixed = EncodeTga(mirrored);
    const TgaReport report = CheckTga(fixed);
    EXPECT_TRUE(report.loads);
    EXPECT_FALSE(report.mirrored);
    EXPECT_EQ(fixed, EncodeTga(upright));
}

// A record in the image ID field (which the game's loader skips): the
// same header and pixels after it, loaded upright, read back whole; the
// field holds 255 bytes at most.
TEST(Picture, ATgaCarriesItsRecordBesideTheSamePixels) {
    Image image;
    std::string reason;
    ASSERT_TRUE(Decode(Fixture("tga-type2-24bit.tga"), image, reason)) << reason;
    const std::string plain = EncodeTga(image);
    const std::string record = "tapizor-prepare photo 1a2b3c4d 3145728 IMG_0001.JPG";
    const std::string tga = EncodeTga(image, record);
    EXPECT_EQ(static_cast<std::uint8_t>(tga[0]), record.size());
    EXPECT_EQ(TgaId(tga), record);
    EXPECT_EQ(tga.substr(1, 17), plain.substr(1, 17));
    EXPECT_EQ(tga.substr(18 + record.size()), plain.substr(18));
    const TgaReport report = CheckTga(tga);
    EXPECT_TRUE(report.loads) << report.reason;
    EXPECT_FALSE(report.mirrored);
    Image again;
    ASSERT_TRUE(Decode(tga, again, reason)) << reason;
    EXPECT_EQ(again.rgb, image.rgb);
    EXPECT_EQ(TgaId(EncodeTga(image, std::string(300, 'x'))), std::string(255, 'x'));
    EXPECT_EQ(TgaId(plain), "");
}

// What --fix does to a colour-mapped TGA: the same pixels, now loadable.
TEST(Picture, RewritesAColourMappedTgaWithTheSamePixels) {
    Image mapped, truecolour;
    std::string reason;
    ASSERT_TRUE(Decode(Fixture("tga-type1-colour-mapped.tga"), mapped, reason)) << reason;
    ASSERT_TRUE(Decode(Fixture("tga-type2-24bit.tga"), truecolour, reason)) << reason;
    const std::string fixed = EncodeTga(mapped);
    EXPECT_TRUE(CheckTga(fixed).loads);
    Image again;
    ASSERT_TRUE(Decode(fixed, again, reason)) << reason;
    EXPECT_EQ(again.rgb, truecolour.rgb);
}

// A 4x2 picture with every kind of opacity, as the player sees it: RGBA
// per pixel, rows from the top.
constexpr std::uint8_t SeenRgba[2][4][4] = {
    {{255, 0, 0, 0}, {0, 255, 0, 64}, {0, 0, 255, 128}, {10, 20, 30, 255}},
    {{40, 50, 60, 255}, {70, 80, 90, 0}, {100, 110, 120, 200}, {130, 140, 150, 1}}};

// SeenRgba as a 32-bit TGA stored as `descriptor` says (bit 4 right to
// left, bit 5 top first), in true colour (type 2) or through a colour map
// of 32-bit entries (type 1), one entry a pixel.
std::string Tga32(int type, int descriptor) {
    std::string tga(18, '\0');
    tga[2] = char(type);
    if (type == 1) {
        tga[1] = 1;
        tga[5] = 8;  // eight entries
        tga[7] = 32;
    }
    tga[12] = 4;
    tga[14] = 2;
    tga[16] = char(type == 1 ? 8 : 32);
    tga[17] = char(descriptor | 8);
    const auto bgra = [](const std::uint8_t* p) {
        return std::string{char(p[2]), char(p[1]), char(p[0]), char(p[3])};
    };
    if (type == 1)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) tga += bgra(SeenRgba[y][x]);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            const int y = descriptor & 0x20 ? row : 1 - row;
            const int x = descriptor & 0x10 ? 3 - column : column;
            tga += type == 1 ? std::string(1, char(y * 4 + x)) : bgra(SeenRgba[y][x]);
        }
    return tga;
}

// What --fix does with a 32-bit TGA the game shows wrongly or not at all:
// 32 bits still, each pixel's colour and alpha as the player sees them, in
// the form the game reads (its LoadTGA: type 2, 32 bits, bottom row first,
// B G R A, the fourth byte its alpha).
TEST(Picture, RewritesA32BitTgaKeepingItsAlpha) {
    for (const auto& [type, descriptor] :
         {std::pair{2, 0x10}, std::pair{2, 0x30}, std::pair{1, 0x00}, std::pair{1, 0x30}}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", descriptor " + std::to_string(descriptor));
        Image image;
        std::string reason;
        ASSERT_TRUE(Decode(Tga32(type, descriptor), image, reason, true)) << reason;
        const std::string fixed = EncodeTga(image);
        const TgaReport report = CheckTga(fixed);
        EXPECT_TRUE(report.loads) << report.reason;
        EXPECT_FALSE(report.mirrored);
        ASSERT_EQ(fixed.size(), 18u + 4 * 2 * 4);
        EXPECT_EQ(fixed[2], 2);
        EXPECT_EQ(fixed[16], 32);
        EXPECT_EQ(fixed[17] & 0x30, 0);  // bottom row first, left to right
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const std::size_t at = 18 + ((1 - y) * 4 + x) * 4;
                const std::uint8_t* want = SeenRgba[y][x];
                EXPECT_EQ(std::uint8_t(fixed[at + 2]), want[0]) << x << "," << y;
                EXPECT_EQ(std::uint8_t(fixed[at + 1]), want[1]) << x << "," << y;
                EXPECT_EQ(std::uint8_t(fixed[at]), want[2]) << x << "," << y;
                EXPECT_EQ(std::uint8_t(fixed[at + 3]), want[3]) << x << "," << y;
            }
        // Made ready for a wall, as before: laid over white, 24 bits.
        Image plain;
        ASSERT_TRUE(Decode(Tga32(type, descriptor), plain, reason)) << reason;
        EXPECT_TRUE(plain.alpha.empty());
        EXPECT_EQ(EncodeTga(plain)[16], 24);
        EXPECT_EQ(plain.rgb[0 * 3 + 1], 255);  // the clear red pixel shows white
    }
}

}  // namespace
}  // namespace tapizor::picture
