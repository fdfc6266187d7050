/*
 * Works on bytes and pixels in memory, with no state kept between calls. For orientation, JpegExif
 * finds the EXIF block in a JPEG, ReadExif parses it, and Orient turns pixels by the number found;
 * ReadExif also takes blocks from other formats. PlanFor does arithmetic alone, choosing a crop
 * and an output size. On the TGA side EncodeTga writes a file, TgaId gets back the ID stored in
 * it, and CheckTga walks a file's header and pixel data without decoding them. The byte readers at
 * the top do no bounds checks, so callers test sizes first.
 */
#include "picture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "rows.h"

namespace tapizor::picture {
namespace {

// The caller must know that `at + 1` lies inside `b`. Going through uint8_t keeps bytes of 0x80
// and up from turning negative where char is signed.
std::uint32_t Read16(std::string_view b, std::size_t at, bool bigEndian) {
    const auto x = static_cast<std::uint8_t>(b[at]), y = static_cast<std::uint8_t>(b[at + 1]);
    return bigEndian ? (x << 8 | y) : (y << 8 | x);
}

std::uint32_t Read32(std::string_view b, std::size_t at, bool bigEndian) {
    const std::uint32_t high = Read16(b, at, bigEndian), low = Read16(b, at + 2, bigEndian);
    return bigEndian ? (high << 16 | low) : (low << 16 | high);
}

// The largest power of two not above `n`, and 1 for anything below 2: 1000 gives 512. Comparing
// with n / 2 means p cannot overflow while doubling.
int FloorPowerOfTwo(int n) {
    int p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

}  // namespace

// A power of two has a single bit set, so clearing the lowest one leaves 0: 64 & 63 is 0, but 96 &
// 95 is 64. The n > 0 test keeps out 0 and negatives.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

Exif ReadExif(std::string_view tiff) {
    Exif exif;
    // The prefix must go before anything else is read, since offsets in the block count from the
    // byte order mark.
    if (tiff.substr(0, 6) == std::string_view("Exif\0\0", 6)) tiff.remove_prefix(6);
    if (tiff.size() < 8) return exif;
    const bool big = tiff.substr(0, 2) == "MM";
    if (!big && tiff.substr(0, 2) != "II") return exif;
    if (Read16(tiff, 2, big) != 42) return exif;
    // Each entry of the IFD at `ifd`: its tag, type, count and where its
    // value (or the offset of it) lies.
    const auto walk = [&](std::size_t ifd, auto&& visit) {
        // An offset of 0, the initial value of exifIfd and interopIfd, stops here, so a directory
        // that was not found is simply not walked. The subtraction cannot wrap, as the block has
        // at least 8 bytes by now.
        if (ifd < 8 || ifd > tiff.size() - 2) return;
        const std::size_t entries = Read16(tiff, ifd, big);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = ifd + 2 + 12 * i;
            // A count larger than the block holds ends the walk at the last whole entry. It also
            // guarantees the visitors the four value bytes at `at + 8`.
            if (at + 12 > tiff.size()) return;
            visit(Read16(tiff, at, big), Read16(tiff, at + 2, big), Read32(tiff, at + 4, big),
                  at + 8);
        }
    };
    constexpr std::uint32_t Short = 3, Long = 4, Ascii = 2, Ifd = 13;
    std::size_t exifIfd = 0, interopIfd = 0;
    std::uint32_t colourSpace = 0;
    bool r03 = false;
    walk(Read32(tiff, 4, big),
         [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t value) {
             if (tag == 0x0112 && type == Short && count == 1) {
                 const int v = static_cast<int>(Read16(tiff, value, big));
                 // Values outside 1 to 8 leave the default of 1 in place.
                 if (v >= 1 && v <= 8) exif.orientation = v;
             }
             if (tag == 0x8769 && (type == Long || type == Ifd) && count == 1)
                 exifIfd = Read32(tiff, value, big);
         });
    walk(exifIfd,
         [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t value) {
             if (tag == 0xA001 && type == Short && count == 1)
                 colourSpace = Read16(tiff, value, big);
             if (tag == 0xA005 && (type == Long || type == Ifd) && count == 1)
                 interopIfd = Read32(tiff, value, big);
         });
    walk(interopIfd,
         [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::size_t value) {
             // "R03\0", held in the entry itself.
             if (tag == 0x0001 && type == Ascii && count == 4 && tiff.substr(value, 3) == "R03")
                 r03 = true;
         });
    // Both signs are needed: an uncalibrated colour space alone does not say which one it is.
    exif.adobeRgb = colourSpace == 0xFFFF && r03;
    return exif;
}

std::string_view JpegExif(std::string_view file) {
    if (file.size() < 4 || file.substr(0, 2) != "\xFF\xD8") return {};
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (static_cast<std::uint8_t>(file[at]) != 0xFF) return {};
        const auto marker = static_cast<std::uint8_t>(file[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return {};  // the end, or the image data
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker's: a length of 16 means 14 bytes
        // of data and a step of 18 to the next marker.
        const std::size_t length = Read16(file, at + 2, true);
        if (length < 2 || at + 2 + length > file.size()) return {};
        const std::string_view data = file.substr(at + 4, length - 2);
        // Other data can share this marker, so a segment without the Exif prefix is passed over
        // and the search goes on.
        if (marker == 0xE1 && data.substr(0, 6) == std::string_view("Exif\0\0", 6))
            return data.substr(6);
        at += 2 + length;
    }
    return {};
}

int ExifOrientation(std::string_view file) { return ReadExif(JpegExif(file)).orientation; }

Image Orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const int w = image.width, h = image.height;
    const bool turned = orientation >= 5;  // sides exchanged
    Image out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.rgb.resize(image.rgb.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx, sy;
            // Walks the output and looks up each pixel's source. With orientation 6, a stored 4 x
            // 2 picture becomes 2 x 4, and its top left pixel comes from stored (0, 1), the bottom
            // left.
            StoredPosition(orientation, w, h, x, y, sx, sy);
            std::copy_n(&image.rgb[(std::size_t(sy) * w + sx) * 3], 3,
                        &out.rgb[(std::size_t(y) * out.width + x) * 3]);
        }
    }
    return out;
}

Plan PlanFor(int width, int height, int maxSide) {
    // The shape nearest the picture's own, compared as ratios: 2:1 from
    // sqrt(2):1 on, 1:2 likewise, 1:1 between.
    int across = 1, down = 1;
    const double aspect = double(width) / height;
    if (aspect >= std::sqrt(2.0)) {
        across = 2;
    } else if (aspect <= 1 / std::sqrt(2.0)) {
        down = 2;
    }
    Plan plan{};
    // Cross-multiplied in 64 bits to compare width / height with across / down exactly. A picture
    // wider than the shape keeps its full height and loses columns; otherwise it keeps its width
    // and loses rows. 3000 x 1000 as 2:1 gives a 2000 x 1000 crop at x = 500.
    if (std::int64_t(width) * down >= std::int64_t(height) * across) {
        plan.cropHeight = height;
        plan.cropWidth = height * across / down;
    } else {
        plan.cropWidth = width;
        plan.cropHeight = width * down / across;
    }
    plan.cropX = (width - plan.cropWidth) / 2;
    // A portrait keeps the part a third of the way down, where faces
    // usually are, as photo services crop one; a landscape its centre.
    plan.cropY = (height - plan.cropHeight) / (height > width ? 3 : 2);
    // Capped by maxSide and then rounded down, so a 2000 x 1000 crop with maxSide 1024 becomes
    // 1024 x 512. The floor of across * down is 2 for the oblong shapes, so that halving it never
    // gives a side of 0.
    const int longer =
        std::max(FloorPowerOfTwo(std::min(std::max(plan.cropWidth, plan.cropHeight), maxSide)),
                 across * down);
    plan.width = across >= down ? longer : longer / 2;
    plan.height = down >= across ? longer : longer / 2;
    return plan;
}

std::string_view TgaId(std::string_view start) {
    if (start.size() < 18) return {};
    // With exactly 18 bytes this is an empty view, not an exception, and an ID running past
    // `start` is cut to what is there.
    return start.substr(18, static_cast<std::uint8_t>(start[0]));
}

std::string EncodeTga(const Image& image, std::string_view id) {
    // The ID's length has to fit the single header byte at offset 0.
    id = id.substr(0, 255);
    std::string tga(18, '\0');
    tga[0] = static_cast<char>(id.size());
    tga[2] = 2;  // uncompressed true colour
    tga[12] = static_cast<char>(image.width & 0xFF);
    tga[13] = static_cast<char>(image.width >> 8);
    tga[14] = static_cast<char>(image.height & 0xFF);
    tga[15] = static_cast<char>(image.height >> 8);
    const bool alpha = !image.alpha.empty();
    tga[16] = alpha ? 32 : 24;  // bits per pixel
    tga[17] = alpha ? 8 : 0;    // alpha bits; rows from the bottom, left to right
    tga.reserve(18 + id.size() + image.rgb.size() + image.alpha.size());
    tga.append(id);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t first = std::size_t(y) * image.width;
        const std::uint8_t* row = &image.rgb[first * 3];
        for (int x = 0; x < image.width; ++x, row += 3) {
            // TGA stores blue first, so red and blue swap places.
            const char bgra[4] = {char(row[2]), char(row[1]), char(row[0]),
                                  alpha ? char(image.alpha[first + x]) : char(0)};
            tga.append(bgra, alpha ? 4 : 3);
        }
    }
    return tga;
}

TgaReport CheckTga(std::string_view file) {
    TgaReport report;
    if (file.size() < 18) {
        report.reason = "not a TGA: shorter than its 18-byte header";
        return report;
    }
    const auto byte = [&file](std::size_t at) { return static_cast<std::uint8_t>(file[at]); };
    const int type = byte(2), bits = byte(16);
    report.width = static_cast<int>(Read16(file, 12, false));
    report.height = static_cast<int>(Read16(file, 14, false));
    // The first refusal wins, and a non-empty `reason` is what marks the file as refused below.
    // Width and height are already set, so a refused file still reports its size.
    if (type == 1 || type == 9) {
        report.reason = "colour-mapped (TGA type " + std::to_string(type) + ")";
    } else if (type != 2 && type != 3 && type != 10) {
        report.reason = "a kind of TGA the game does not read (type " + std::to_string(type) + ")";
    } else if (byte(1) != 0) {
        report.reason = "has a colour map";
    } else if (type == 3 ? (bits != 8 && bits != 24 && bits != 32) : (bits != 24 && bits != 32)) {
        report.reason = std::to_string(bits) + "-bit colour (the game takes 24 or 32 bits)";
    } else if (report.width == 0 || report.height == 0) {
        report.reason = "has no pixels";
    }
    if (!report.reason.empty()) return report;

    // Every pixel must be there: the game reads past the end otherwise.
    const std::size_t pixelBytes = bits / 8, pixels = std::size_t(report.width) * report.height;
    // Pixels follow the header and the ID directly, as files with a colour map have been refused.
    std::size_t at = 18 + byte(0);
    bool whole = true;
    if (type != 10) {
        whole = at + pixels * pixelBytes <= file.size();
    } else {
        for (std::size_t done = 0; whole && done < pixels;) {
            if (at >= file.size()) {
                whole = false;
                break;
            }
            // The low seven bits hold the pixel count less one; the high bit means a single stored
            // pixel is repeated. At 24 bits, 0x83 is four pixels from 3 bytes, and 0x03 four
            // pixels from 12.
            const std::uint8_t packet = byte(at++);
            const std::size_t count = (packet & 0x7F) + 1;
            at += packet & 0x80 ? pixelBytes : count * pixelBytes;
            whole = at <= file.size();
            done += count;
        }
    }
    if (!whole) {
        report.reason = "cut short: its pixels end before the picture does";
        return report;
    }
    report.loads = true;
    report.resized = !IsPowerOfTwo(report.width) || !IsPowerOfTwo(report.height);
    // The game flips rows by bit 5 of the descriptor but never columns by
    // bit 4; the origin fields it ignores, as every reader does.
    report.mirrored = (byte(17) & 0x10) != 0;
    return report;
}

}  // namespace tapizor::picture
