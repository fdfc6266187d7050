// BMP, as Windows and painters write it: 1, 4 and 8 bits with a palette,
// 16 and 32 bits with or without bit fields, 24 bits; bottom-up or
// top-down. Strict: sizes are checked against the file before a pixel is
// read. Run-length BMPs are refused (rare, and no photo is one).
#include <algorithm>
#include <vector>

#include "rows.h"

namespace tapizor::picture {
namespace {

// The top byte is widened to unsigned before its shift, because as a plain int a byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A channel given by a bit mask, scaled to 8 bits.
struct Channel {
    // shift counts the zeros below the mask's lowest run of ones, bits the length of that run:
    // 0x7C00 gives 10 and 5. bits stays 0 for a channel the picture does not have.
    int shift = 0, bits = 0;
    explicit Channel(std::uint32_t mask = 0) {
        // An empty mask must leave here, since the loop below would never find a set bit to stop
        // at.
        if (mask == 0) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    // none is the answer for an absent channel: the caller passes 0 for a colour and 255, opaque,
    // for alpha.
    int Of(std::uint32_t v, int none) const {
        if (bits == 0) return none;
        // A mask may take all 32 bits: the widest value in 64 bits.
        const std::uint64_t most = (std::uint64_t(1) << bits) - 1, c = (v >> shift) & most;
        // Adding half of most rounds to the nearest level: 16 of 31 gives (4080 + 15) / 31 = 132,
        // where plain division gives 131.
        return static_cast<int>((c * 255 + most / 2) / most);
    }
};

}  // namespace

// Reads the headers, then the masks or the palette, and only then starts the sink and hands it
// rows from the top down, whichever way the file stores them. Each refusal before that leaves the
// sink unstarted.
bool DecodeBmp(Source& source, RowSink& sink, std::string& reason) {
    std::uint8_t h[14 + 124] = {};
    if (!ReadExactly(source, 0, h, 14 + 4)) {
        reason = "cut short: shorter than a BMP header";
        return false;
    }
    const std::uint32_t dataAt = Le32(h + 10), infoSize = Le32(h + 14);
    // This list also bounds the next read: 124 bytes at most, which is what h has room for after
    // the first 14.
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
        infoSize != 124) {
        reason = "damaged, or a kind of BMP this program does not read";
        return false;
    }
    if (!ReadExactly(source, 14, h + 14, infoSize)) {
        reason = "cut short: shorter than a BMP header";
        return false;
    }
    std::int64_t width, height;
    int bits, compression = 0;
    std::uint32_t colours = 0;
    if (infoSize == 12) {
        width = Le16(h + 18);
        // Sign-extended, so that a negative height marks a top-down picture here as it does in the
        // longer headers.
        height = static_cast<std::int16_t>(Le16(h + 20));
        bits = Le16(h + 24);
    } else {
        width = static_cast<std::int32_t>(Le32(h + 18));
        height = static_cast<std::int32_t>(Le32(h + 22));
        bits = Le16(h + 28);
        compression = static_cast<int>(Le32(h + 30));
        colours = Le32(h + 46);
    }
    const bool topDown = height < 0;
    // The height is held in 64 bits, so even the lowest 32-bit value can be negated without
    // overflow.
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) {
        reason = "damaged: a BMP without pixels";
        return false;
    }
    if (!WithinSides(width, height, reason)) return false;
    if (compression == 1 || compression == 2) {
        reason = "a run-length compressed BMP, which this program does not read";
        return false;
    }
    // Bit fields: in the header from version 3 on, else right after it.
    std::uint32_t masks[4] = {};
    bool fields = false;
    if (compression == 3 || compression == 6) {
        if (bits != 16 && bits != 32) {
            reason = "damaged: bit fields for " + std::to_string(bits) + " bits";
            return false;
        }
        if (infoSize >= 52) {
            // The masks start at byte 54, and the fourth, alpha, is there only from a 56-byte
            // header on. With a shorter one it stays 0 and pixels count as opaque.
            for (int i = 0; i < (infoSize >= 56 ? 4 : 3); ++i) masks[i] = Le32(h + 54 + 4 * i);
        } else {
            std::uint8_t after[12];
            if (!ReadExactly(source, 14 + infoSize, after, 12)) {
                reason = "cut short: shorter than a BMP header";
                return false;
            }
            for (int i = 0; i < 3; ++i) masks[i] = Le32(after + 4 * i);
        }
        fields = true;
    } else if (compression != 0) {
        reason = "a compressed BMP (JPEG or PNG inside), which this program does not read";
        return false;
    }
    // The palette and pixel code rely on this: bits is a shift count there and divides 8, so a 0
    // must not get through.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        reason = "damaged: " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    if (!fields && bits == 16) {  // 5-5-5
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (!fields && bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
        masks[3] = infoSize >= 56 ? Le32(h + 66) : 0;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // The palette, for 1 to 8 bits: 3 bytes an entry in the oldest header.
    std::vector<std::uint8_t> palette;
    std::uint32_t entries = 0;
    if (bits <= 8) {
        // A count of 0 means the full palette, 16 entries at 4 bits. The cap of 256 keeps a false
        // count from sizing the buffer.
        entries = colours == 0 ? 1u << bits : std::min<std::uint32_t>(colours, 256);
        const int entryBytes = infoSize == 12 ? 3 : 4;
        std::vector<std::uint8_t> raw(std::size_t(entries) * entryBytes);
        // The palette directly follows the header. No masks can lie between, as bit fields were
        // refused for these depths.
        if (!ReadExactly(source, 14 + infoSize, raw.data(), raw.size())) {
            reason = "cut short: its palette ends early";
            return false;
        }
        palette.assign(std::size_t(entries) * 3, 0);
        // Entries are stored blue first; 2 - c turns them to red, green, blue, and a fourth byte
        // is skipped.
        for (std::uint32_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c) palette[i * 3 + c] = raw[i * entryBytes + 2 - c];
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits fill 15 and take 16.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    if (dataAt < 14 + infoSize || source.Size() < dataAt + rowBytes * std::uint64_t(height)) {
        reason = "cut short: its pixels end before the picture does";
        return false;
    }
    // Start must come before Needed: a sink may work out its crop only once it knows the size.
    // Orientation 1 means no turning, as the row order is settled below.
    if (!sink.Start(static_cast<int>(width), static_cast<int>(height), 1, reason)) return false;
    const Rect need = sink.Needed();
    std::vector<std::uint8_t> raw(rowBytes), rgb(std::size_t(width) * 3);
    for (int y = need.y0; y < need.y1; ++y) {
        // In a bottom-up picture of 3 rows, y = 0 reads stored row 2.
        const std::int64_t row = topDown ? y : height - 1 - y;
        if (!ReadExactly(source, dataAt + rowBytes * std::uint64_t(row), raw.data(), raw.size())) {
            reason = "cut short: its pixels end before the picture does";
            return false;
        }
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t* out = &rgb[std::size_t(x) * 3];
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is in byte 1,
                // shifted down by 5.
                const std::uint32_t index =
                    raw[x / perByte] >> ((perByte - 1 - x % perByte) * bits) & ((1 << bits) - 1);
                // A palette shorter than the pixels' indexes reach is damage:
                // no colour of the painter's to draw.
                if (index >= entries) {
                    reason = "damaged: a colour index outside its palette";
                    return false;
                }
                std::copy_n(&palette[std::size_t(index) * 3], 3, out);
            } else if (bits == 24) {
                for (int c = 0; c < 3; ++c) out[c] = raw[x * 3 + 2 - c];
            } else {
                const std::uint32_t v = bits == 16 ? Le16(&raw[x * 2]) : Le32(&raw[x * 4]);
                const int a = alpha.Of(v, 255);
                out[0] = OverWhite(red.Of(v, 0), a);
                out[1] = OverWhite(green.Of(v, 0), a);
                out[2] = OverWhite(blue.Of(v, 0), a);
            }
        }
        sink.Row(y, rgb.data(), 0);
    }
    return true;
}

}  // namespace tapizor::picture
