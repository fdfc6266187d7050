// Inside the picture library: decoders hand a picture's rows, top to
// bottom, to a sink, which keeps only what it needs (the whole picture, or
// the crop shrunk on the fly). No decoder holds more than a few rows of its
// own, so memory follows what the sink keeps, not what a header claims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture.h"

namespace tapizor::picture {

struct Rect {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// A colour sample `c` of opacity `a` (both 0 to 255) laid over white: a
// transparent picture shows on the wall as it does on a page.
inline std::uint8_t OverWhite(int c, int a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size as stored, and how to turn it to stand as seen
    // (EXIF, 1 to 8), before any row; false refuses it (with `reason`).
    virtual bool Start(int width, int height, int orientation, std::string& reason) = 0;
    // The picture's size as stored, told by a decoder that takes memory for
    // the whole of it before Start (libheif's decode, libwebp's animation
    // canvases): a sink may wait here until that memory can be spared.
    virtual void Before(int width, int height) {
        (void)width;
        (void)height;
    }
    // The ICC colour profile the picture carries, if any, given before
    // Start: the sink turns its colours to sRGB's.
    virtual void UseProfile(std::string_view icc) { (void)icc; }
    // The scale, in eighths (1 to 8), a decoder that can scale as it
    // decodes (a JPEG's DCT) should read a `width` x `height` picture (as
    // stored, turned by `orientation`) at: 8, its own size, for any picture
    // within MaxSide.
    virtual int Eighths(int width, int height, int orientation) const {
        (void)width;
        (void)height;
        (void)orientation;
        return 8;
    }
    // The part the sink needs (known after Start): a decoder may skip the
    // rows and columns outside it.
    virtual Rect Needed() const = 0;
    // Row `y`, in increasing order, for the rows of Needed(); `rgb` holds
    // the pixels from column `first` on, at least up to Needed().x1.
    virtual void Row(int y, const std::uint8_t* rgb, int first) = 0;
    // True if the sink keeps a 32-bit TGA's alpha: its rows then come as
    // stored (not over white), each followed by Alpha with its alpha bytes.
    virtual bool KeepsAlpha() const { return false; }
    virtual void Alpha(int y, const std::uint8_t* alpha) {
        (void)y;
        (void)alpha;
    }
};

// Where the pixel shown at (x, y), once a `width` x `height` picture (as
// stored) is turned by EXIF `orientation`, lies in the stored picture.
inline void StoredPosition(int orientation, int width, int height, int x, int y, int& sx, int& sy) {
    sx = x;
    sy = y;
    // clang-format off
    switch (orientation) {
        case 2: sx = width - 1 - x; break;
        case 3: sx = width - 1 - x; sy = height - 1 - y; break;
        case 4: sy = height - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = height - 1 - x; break;
        case 7: sx = width - 1 - y; sy = height - 1 - x; break;
        case 8: sx = width - 1 - y; sy = x; break;
    }
    // clang-format on
}

// False, with the reason to tell, when a side is longer than MaxSide.
inline bool WithinSides(std::int64_t width, std::int64_t height, std::string& reason) {
    if (width <= MaxSide && height <= MaxSide) return true;
    reason = "larger than " + std::to_string(MaxSide) +
             " pixels a side, the most it reads: make it smaller first (a photo editor's "
             "resize), then convert that";
    return false;
}

// False, with the reason to tell, when a picture of `width` x `height`
// has more than `limit` pixels, the most that is read at once that way.
inline bool WithinPixels(std::int64_t width, std::int64_t height, std::int64_t limit,
                         std::string& reason) {
    if (width * height <= limit) return true;
    reason = "too large to read (" + std::to_string(width * height / 1000000) +
             " megapixels; at most " + std::to_string(limit / 1000000) + " read this way)";
    return false;
}

// Reads exactly `n` bytes at `offset`.
inline bool ReadExactly(Source& source, std::uint64_t offset, void* buffer, std::size_t n) {
    return source.ReadAt(offset, buffer, n) == static_cast<std::int64_t>(n);
}

// What this program takes from an EXIF block (the TIFF structure, after
// "Exif\0\0" where that leads it), one reader for every format that
// carries one: how to turn the picture (IFD0's Orientation, 1 when none),
// and whether its colours are Adobe RGB's though it has no ICC profile
// (ColorSpace "uncalibrated" and the interoperability index "R03", as a
// camera set to Adobe RGB says it).
struct Exif {
    int orientation = 1;
    bool adobeRgb = false;
};
Exif ReadExif(std::string_view block);
// The EXIF block of a JPEG file's bytes (its APP1 segment), or empty.
std::string_view JpegExif(std::string_view file);

// The picture in `source`, by its kind, row by row into `sink`.
bool DecodeRows(Source& source, RowSink& sink, std::string& reason);

// The decoders: each checks the sizes its header gives before it reads a
// pixel, and refuses a file shorter than they say ("cut short").
bool DecodeTga(Source& source, RowSink& sink, std::string& reason);
bool DecodeBmp(Source& source, RowSink& sink, std::string& reason);
// JPEG: sets `orientation` from the EXIF block; libjpeg-turbo decodes only
// the rows and columns the sink needs.
bool DecodeJpeg(Source& source, RowSink& sink, int& orientation, std::string& reason);
// Debian's maintained codecs (on Windows built from Debian's sources): PNG
// with libpng, GIF (its first frame) with giflib, TIFF with libtiff, rows
// streamed; WebP with libwebp, HEIC and AVIF with libheif.
bool DecodePng(Source& source, RowSink& sink, std::string& reason);
bool DecodeGif(Source& source, RowSink& sink, std::string& reason);
bool DecodeTiff(Source& source, RowSink& sink, std::string& reason);
bool DecodeWebp(Source& source, RowSink& sink, std::string& reason);
bool DecodeHeif(Source& source, RowSink& sink, std::string& reason);

}  // namespace tapizor::picture
