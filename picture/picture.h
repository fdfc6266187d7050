// Pictures for the game's walls: read a picture file, stand it up as its
// camera saw it, crop and scale it to sides the game likes, and write it as
// the one TGA form the game always loads; and tell of an existing TGA
// whether the game can load it. Bytes in, bytes out: no file system, no
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tapizor::picture {

// A picture larger than this a side is refused.
inline constexpr int MaxSide = 16384;
// Decoded whole (for --fix, which rewrites a picture at its own size), a
// picture may have at most this many pixels (120 MB as RGB); made ready for
// a wall, any size up to MaxSide is read in bounded memory.
inline constexpr std::int64_t MaxWholePixels = 40'000'000;

// Where a picture's bytes come from: a file (the command reads through the
// file layer) or memory.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `n` bytes at `offset`: how many were read (fewer only at the
    // end), or -1 on a read error.
    virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

class MemorySource : public Source {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;

private:
    std::string_view bytes_;
};

// What a file holds, by its content (never by its name).
enum class Kind { Unknown, Jpeg, Png, Gif, Bmp, Tga, WebP, Heif, Avif, Tiff };
Kind Identify(Source& source);
// "JPEG", "PNG", ...; "" for Unknown.
const char* KindName(Kind kind);

// 8-bit red, green, blue per pixel, rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // One alpha byte per pixel, rows from the top, where a decode kept a
    // 32-bit TGA's (its colours then as stored, not laid over white);
    // empty: none.
    std::vector<std::uint8_t> alpha;
};

// Decodes a JPEG, PNG, BMP, GIF (first frame) or TGA file whole, at its
// own size. Any transparency is laid over white, as on a page. A JPEG's EXIF orientation
// is applied. False, with a reason fit to show the user, if it is not such
// a picture, is damaged or cut short, or has more than MaxWholePixels.
// With `keepAlpha`, a 32-bit TGA (or one whose colour map is) keeps its
// fourth byte as alpha, as the game's loader reads it whatever the header's
// alpha bits say.
bool Decode(Source& source, Image& out, std::string& reason, bool keepAlpha = false);
bool Decode(std::string_view file, Image& out, std::string& reason, bool keepAlpha = false);

// The picture made ready for a wall: the crop and size PlanFor(its size as
// seen, maxSide) gives, scaled in linear light, turned as its EXIF says.
// Only the rows and columns of the crop are kept, shrunk as they arrive, so
// memory stays within a few times the output's size whatever the picture's.
bool DecodeForWall(Source& source, int maxSide, Image& out, std::string& reason);

// DecodeForWall, calling `admit` with the most memory (bytes) the decode is
// expected to take, once the picture's size is known and before its
// decoder takes memory for its pixels: the caller may wait there for memory
// to spare. Not called for a file refused before.
bool DecodeForWall(Source& source, int maxSide, Image& out, std::string& reason,
                   const std::function<void(std::uint64_t)>& admit);

// The EXIF orientation (1 to 8) of a JPEG file's bytes; 1 when there is
// none or it cannot be read.
int ExifOrientation(std::string_view file);

// `image` turned as EXIF `orientation` says, so that it stands as seen.
Image Orient(const Image& image, int orientation);

// What to make of a picture of `width` x `height`: the part of the shape
// nearest its own among 1:1, 2:1 and 1:2 (centred; for a portrait, taller
// than wide, a third of the way down instead), scaled down (never up) to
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

// `image` as an uncompressed true-colour TGA: type 2, 24 bits per pixel (32,
// with 8 alpha bits, where it has alpha), no colour map, the standard
// 18-byte header, rows from the bottom; `id` (at
// most its first 255 bytes) in its image ID field, which the game's loader
// skips (renderer/Image_files.cpp LoadTGA).
std::string EncodeTga(const Image& image, std::string_view id = {});

// The image ID field of a TGA file whose first bytes are `start` (as much
// of it as `start` holds), or empty.
std::string_view TgaId(std::string_view start);

// What the game's loader makes of a TGA file's bytes.
struct TgaReport {
    bool loads = false;  // false: the game stops with an error on it
    std::string reason;  // why not, when it does not load
    int width = 0, height = 0;
    bool resized = false;  // loads, but a side is not a power of two
    // Loads, but its rows are stored right to left, which the game's loader
    // does not heed: the wall shows it mirrored.
    bool mirrored = false;
};
TgaReport CheckTga(std::string_view file);

bool IsPowerOfTwo(int n);

}  // namespace tapizor::picture
