// Pictures for the game's walls: read a picture file, stand it up as its
// camera saw it, crop and scale it to sides the game likes, and write it as
// the one TGA form the game always loads; and tell of an existing TGA
// whether the game can load it. Bytes in, bytes out: no file system, no
// platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tapizor::picture {

// A picture larger than this a side is refused (it would take gigabytes).
inline constexpr int MaxSide = 16384;

// 8-bit red, green, blue per pixel, rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes a JPEG, PNG, BMP, GIF (first frame) or TGA file's bytes. Any
// transparency is laid over black. A JPEG's EXIF orientation is applied.
// False, with a reason fit to show the user, if the bytes are not such a
// picture or are damaged.
bool Decode(std::string_view file, Image& out, std::string& reason);

// The EXIF orientation (1 to 8) of a JPEG file's bytes; 1 when there is
// none or it cannot be read.
int ExifOrientation(std::string_view file);

// `image` turned as EXIF `orientation` says, so that it stands as seen.
Image Orient(const Image& image, int orientation);

// What to make of a picture of `width` x `height`: the centre part of the
// shape nearest its own among 1:1, 2:1 and 1:2, scaled down (never up) to
// sides that are powers of two, the longer at most `maxSide` (a power of
// two).
struct Plan {
    int cropX, cropY, cropWidth, cropHeight;
    int width, height;
};
Plan PlanFor(int width, int height, int maxSide);

// The crop of `plan`, scaled to its size with a filter fit for shrinking
// photos (in linear light).
Image CropAndScale(const Image& image, const Plan& plan);

// `image` as an uncompressed true-colour TGA: type 2, 24 bits per pixel, no
// colour map, no image ID, the standard 18-byte header, rows from the
// bottom.
std::string EncodeTga(const Image& image);

// What the game's loader makes of a TGA file's bytes.
struct TgaReport {
    bool loads = false;  // false: the game stops with an error on it
    std::string reason;  // why not, when it does not load
    int width = 0, height = 0;
    bool resized = false;  // loads, but a side is not a power of two
};
TgaReport CheckTga(std::string_view file);

bool IsPowerOfTwo(int n);

// The kind of picture file `file` holds by its first bytes: "JPEG", "PNG",
// "GIF" or "BMP"; empty for anything else, TGA included (it has no mark).
std::string_view KindOf(std::string_view file);

}  // namespace tapizor::picture
