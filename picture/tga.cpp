// TGA, read as the game and painters write it: types 1, 2, 3 (plain) and
// 9, 10, 11 (run-length), 8 to 32 bits, colour maps of 15 to 32 bits, any
// origin. Strict: a file shorter than its header says is refused.
#include <algorithm>
#include <memory>
#include <vector>

#include "rows.h"

namespace tapizor::picture {
namespace {

constexpr std::size_t HeaderSize = 18;

// One pixel of `bytes` bytes (little-endian) as RGB, alpha laid over white.
struct PixelFormat {
    int bytes = 0;
    bool grey = false, alpha = false;

    void ToRgb(const std::uint8_t* p, std::uint8_t* rgb) const {
        if (grey) {
            const int a = bytes == 2 && alpha ? p[1] : 255;
            rgb[0] = rgb[1] = rgb[2] = OverWhite(p[0], a);
        } else if (bytes == 2) {  // 1-5-5-5, blue lowest
            const int v = p[0] | p[1] << 8;
            const auto five = [](int c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
            rgb[0] = five(v >> 10 & 31);
            rgb[1] = five(v >> 5 & 31);
            rgb[2] = five(v & 31);
        } else {
            const int a = bytes == 4 && alpha ? p[3] : 255;
            for (int c = 0; c < 3; ++c) rgb[c] = OverWhite(p[2 - c], a);
        }
    }
    // A 32-bit pixel as stored: RGB, and its fourth byte as alpha.
    static void ToRgba(const std::uint8_t* p, std::uint8_t* rgb, std::uint8_t& a) {
        for (int c = 0; c < 3; ++c) rgb[c] = p[2 - c];
        a = p[3];
    }
};

// Reads a file front to back through a small buffer.
class Reader {
public:
    Reader(Source& source, std::uint64_t at) : source_(source), at_(at) {}
    // The next `n` bytes (n <= the buffer), or nullptr at a short file.
    const std::uint8_t* Take(std::size_t n) {
        if (used_ + n > filled_) {
            std::copy(buffer_.begin() + used_, buffer_.begin() + filled_, buffer_.begin());
            filled_ -= used_;
            used_ = 0;
            const std::int64_t got =
                source_.ReadAt(at_, buffer_.data() + filled_, buffer_.size() - filled_);
            if (got < 0) return nullptr;
            at_ += static_cast<std::uint64_t>(got);
            filled_ += static_cast<std::size_t>(got);
            if (used_ + n > filled_) return nullptr;
        }
        const std::uint8_t* p = buffer_.data() + used_;
        used_ += n;
        return p;
    }
    std::uint64_t Position() const { return at_ - (filled_ - used_); }
    void Seek(std::uint64_t at) {
        at_ = at;
        used_ = filled_ = 0;
    }

private:
    Source& source_;
    std::uint64_t at_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64u << 10);
    std::size_t used_ = 0, filled_ = 0;
};

// The file was whole on the first pass and is not on the second.
bool Changed(std::string& reason) {
    reason = "damaged: it changed while it was read";
    return false;
}

// Where a run-length row begins: the file position and the packet in hand.
struct RunState {
    std::uint64_t at = 0;
    int left = 0;  // pixels of the current packet still to come
    bool repeat = false;
    std::uint8_t pixel[4] = {};
};

// Reads one run-length row of `width` pixels from `reader`, carrying the
// packet in hand in `run` from row to row (writers may let a packet run on
// into the next row), into `out` (nullptr: only passes over it). False if
// the data ends first.
bool RunRow(Reader& reader, RunState& run, int pixelBytes, int width, std::uint8_t* out) {
    for (int x = 0; x < width;) {
        if (run.left == 0) {
            const std::uint8_t* packet = reader.Take(1);
            if (!packet) return false;
            run.left = (*packet & 0x7F) + 1;
            run.repeat = *packet & 0x80;
            if (run.repeat) {
                const std::uint8_t* p = reader.Take(pixelBytes);
                if (!p) return false;
                std::copy_n(p, pixelBytes, run.pixel);
            }
        }
        const int n = std::min(run.left, width - x);
        const std::size_t bytes = std::size_t(n) * pixelBytes;
        if (run.repeat) {
            for (int i = 0; out && i < n; ++i, out += pixelBytes)
                std::copy_n(run.pixel, pixelBytes, out);
        } else {
            const std::uint8_t* p = reader.Take(bytes);
            if (!p) return false;
            if (out) out = std::copy_n(p, bytes, out);
        }
        run.left -= n;
        x += n;
    }
    return true;
}

}  // namespace

bool DecodeTga(Source& source, RowSink& sink, std::string& reason) {
    std::uint8_t h[HeaderSize];
    if (!ReadExactly(source, 0, h, HeaderSize)) {
        reason = "cut short: shorter than a TGA header";
        return false;
    }
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = h[3] | h[4] << 8, mapLength = h[5] | h[6] << 8, mapBits = h[7];
    const int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8, bits = h[16];
    const bool topFirst = h[17] & 0x20, rightFirst = h[17] & 0x10;
    const int alphaBits = h[17] & 0x0F;
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
    const bool rle = type >= 9;
    if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11) ||
        mapType > 1 || (mapped && (mapType != 1 || (bits != 8 && bits != 16))) ||
        (grey && bits != 8 && bits != 16) ||
        (type == 2 || type == 10 ? bits != 15 && bits != 16 && bits != 24 && bits != 32 : false)) {
        reason = "damaged, or a kind of TGA this program does not read";
        return false;
    }
    if (width == 0 || height == 0) {
        reason = "damaged: a TGA without pixels";
        return false;
    }
    if (!WithinSides(width, height, reason)) return false;
    // The colour map, if any: at most 65536 entries of 4 bytes.
    PixelFormat format;
    std::vector<std::uint8_t> map, mapAlpha;  // RGB per entry; alpha where kept
    const int mapBytes = (mapBits + 7) / 8;
    // Its fourth byte, which the game reads as alpha, kept where asked.
    const bool keep = sink.KeepsAlpha() && (mapped ? mapBits == 32 : bits == 32);
    std::uint64_t at = HeaderSize + idLength;
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) {
            reason = "damaged: a colour map of " + std::to_string(mapBits) + " bits";
            return false;
        }
        std::vector<std::uint8_t> raw(std::size_t(mapLength) * mapBytes);
        if (!ReadExactly(source, at, raw.data(), raw.size())) {
            reason = "cut short: its colour map ends early";
            return false;
        }
        at += raw.size();
        if (mapped) {
            const PixelFormat entry{mapBytes, false, mapBits == 32 && alphaBits > 0};
            map.resize(std::size_t(mapLength) * 3);
            if (keep) mapAlpha.resize(std::size_t(mapLength));
            for (int i = 0; i < mapLength; ++i) {
                if (keep)
                    PixelFormat::ToRgba(&raw[std::size_t(i) * mapBytes], &map[i * 3], mapAlpha[i]);
                else
                    entry.ToRgb(&raw[std::size_t(i) * mapBytes], &map[i * 3]);
            }
        }
    }
    const int pixelBytes = (bits + 7) / 8;
    format = {pixelBytes, grey, alphaBits > 0};
    const auto toRgb = [&](const std::uint8_t* p, std::uint8_t* rgb, std::uint8_t& a) -> bool {
        if (!mapped) {
            if (keep)
                PixelFormat::ToRgba(p, rgb, a);
            else
                format.ToRgb(p, rgb);
            return true;
        }
        const int index = (pixelBytes == 2 ? p[0] | p[1] << 8 : p[0]) - mapFirst;
        if (index < 0 || index >= mapLength) return false;
        std::copy_n(&map[std::size_t(index) * 3], 3, rgb);
        if (keep) a = mapAlpha[std::size_t(index)];
        return true;
    };
    // The whole pixel data must be there before a row goes out: plain
    // files by their size; run-length ones by a first pass, which also
    // notes where each row starts so that rows go out top first.
    const std::uint64_t rowBytes = std::uint64_t(width) * pixelBytes;
    std::vector<RunState> starts;
    if (!rle) {
        if (source.Size() < at + rowBytes * height) {
            reason = "cut short: its pixels end before the picture does";
            return false;
        }
    } else {
        starts.resize(height);
        Reader reader(source, at);
        RunState run;
        for (int row = 0; row < height; ++row) {
            run.at = reader.Position();
            starts[row] = run;
            if (!RunRow(reader, run, pixelBytes, width, nullptr)) {
                reason = "cut short: its pixels end before the picture does";
                return false;
            }
        }
    }
    if (!sink.Start(width, height, 1, reason)) return false;
    const Rect need = sink.Needed();
    std::vector<std::uint8_t> raw(rowBytes), rgb(std::size_t(width) * 3), alpha(width, 255);
    Reader reader(source, at);
    for (int y = need.y0; y < need.y1; ++y) {
        const int row = topFirst ? y : height - 1 - y;  // as stored
        if (!rle) {
            if (!ReadExactly(source, at + rowBytes * row, raw.data(), raw.size())) {
                reason = "cut short: its pixels end before the picture does";
                return false;
            }
        } else {
            // In stored order the reader just goes on; bottom first, each
            // row is found where the first pass noted it.
            RunState run = starts[row];
            if (reader.Position() != run.at) reader.Seek(run.at);
            if (!RunRow(reader, run, pixelBytes, width, raw.data())) return Changed(reason);
        }
        for (int x = 0; x < width; ++x) {
            const int from = rightFirst ? width - 1 - x : x;
            if (!toRgb(&raw[std::size_t(from) * pixelBytes], &rgb[std::size_t(x) * 3], alpha[x])) {
                reason = "damaged: a colour index outside its colour map";
                return false;
            }
        }
        sink.Row(y, rgb.data(), 0);
        if (keep) sink.Alpha(y, alpha.data());
    }
    return true;
}

}  // namespace tapizor::picture
