// TIFF through libtiff: its first picture, read through libtiff's
// RGBA interface a band of strips or tiles at a time, whatever the file's
// samples, compression or layout. libtiff refuses any one allocation above
// a bound, so no header makes it take more.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "rows.h"
#include "shrink.h"

namespace tapizor::picture {
namespace {

// No single buffer libtiff takes (a strip, a tile, a tag) is larger.
constexpr tmsize_t MaxTiffAllocation = 96 << 20;
// Pixels handed over per band, at most (4 bytes each).
constexpr std::int64_t BandPixels = 4 << 20;

struct Input {
    Source* source;
    std::uint64_t at = 0;
    // libtiff's first error. It reports some damage (bad code words in a
    // strip, say) only this way, filling the pixels in and going on: any
    // error refuses the picture.
    std::string message;
    // libtiff's first warning that it dropped something the picture needs
    // (a colour profile, the orientation, the alpha, a fax row's length):
    // it goes on without, so the picture would come out wrong.
    std::string lost;
    // A read asked for more than the file holds. libtiff takes a tag it
    // could not read whole (a profile after the pixels, say) as a warning
    // and goes on without it: any such read refuses the picture as cut short.
    bool pastTheEnd = false;
};

tmsize_t Read(thandle_t user, void* buffer, tmsize_t n) {
    auto* in = static_cast<Input*>(user);
    const std::int64_t got = in->source->ReadAt(in->at, buffer, static_cast<std::size_t>(n));
    if (got < 0) return -1;
    if (got < n) in->pastTheEnd = true;
    in->at += static_cast<std::uint64_t>(got);
    return static_cast<tmsize_t>(got);
}
tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
toff_t Seek(thandle_t user, toff_t offset, int whence) {
    auto* in = static_cast<Input*>(user);
    const std::uint64_t size = in->source->Size();
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = in->at;
    if (whence == SEEK_END) base = size;
    in->at = base + offset;
    return in->at;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t user) { return static_cast<Input*>(user)->source->Size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* in = static_cast<Input*>(user);
    if (in->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        in->message = text;
    }
    return 1;
}
// The tags whose loss changes the pixels or their colours, as libtiff
// names them in its warnings ("...; tag ignored").
constexpr std::string_view PictureTags[] = {
    "\"ICC Profile\"",
    "\"Orientation\"",
    "\"ExtraSamples\"",
    "\"TransferFunction\"",
    "\"ColorMap\"",
    "\"SampleFormat\"",
    "\"YCbCrSubsampling\"",
    "\"YCbCrCoefficients\"",
    "\"ReferenceBlackWhite\"",
    "\"YCbCrPositioning\"",
    "\"InkSet\"",
};

int OnWarning(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* in = static_cast<Input*>(user);
    if (!in->lost.empty()) return 1;
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string_view said(text);
    // A fax row of the wrong length is padded or cut by libtiff; a JBIG
    // strip decoded short is left as it was.
    const bool faxRow = said.starts_with("Premature EOL") ||
                        said.starts_with("Line length mismatch") ||
                        said.starts_with("Only decoded");
    const bool tagLost =
        said.ends_with("; tag ignored") &&
        std::any_of(std::begin(PictureTags), std::end(PictureTags),
                    [&](std::string_view tag) { return said.find(tag) != std::string_view::npos; });
    if (faxRow || tagLost) in->lost = text;
    return 1;
}

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A JBIG strip carries a header of its own giving the picture's size, which
// JBIG-KIT takes whole at its word, past libtiff's bound (a few bytes
// claimed 2 GiB; found by fuzzing). Each strip's must be one plane of the
// TIFF's width and at most the strip's rows. False, with `reason`, if not.
bool JbigHeadersFit(TIFF* tiff, Source& source, std::string& reason) {
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    for (std::uint32_t s = 0; s < strips; ++s) {
        unsigned char bih[20];
        if (ReadExactly(source, TIFFGetStrileOffset(tiff, s), bih, sizeof bih) == false) {
            reason = "cut short: its data ends before the picture does";
            return false;
        }
        // As libtiff's JBIG decoder turns the bytes: where the file's fill
        // order is the one it opened the file with (MSB first).
        if (fillOrder == FILLORDER_MSB2LSB) TIFFReverseBits(bih, sizeof bih);
        const auto be32 = [&bih](int at) {
            return std::uint32_t(bih[at]) << 24 | std::uint32_t(bih[at + 1]) << 16 |
                   std::uint32_t(bih[at + 2]) << 8 | bih[at + 3];
        };
        const std::uint64_t rows =
            std::min<std::uint64_t>(rowsPerStrip, height - std::uint64_t(s) * rowsPerStrip);
        if (bih[2] != 1 || be32(4) != width || be32(8) > rows) {
            reason = "damaged (a JBIG strip of another size than the picture's)";
            return false;
        }
    }
    return true;
}

// The colour profile the file carries, to the sink.
void UseProfileOf(TIFF* tiff, RowSink& sink) {
    std::uint32_t size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &icc) && icc)
        sink.UseProfile({static_cast<const char*>(icc), size});
}

// A half-precision float (IEEE 754 binary16) as a float.
float FromHalf(std::uint16_t h) {
    const int exponent = h >> 10 & 0x1F, mantissa = h & 0x3FF;
    const float sign = h & 0x8000 ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? 0.0f : sign * 65504.0f;  // NaN as 0, infinity as the most
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// What libtiff's RGBA interface does not read and scanners and HDR tools
// write: 12-, 24- and 32-bit integer samples and 16-, 32- and 64-bit
// floating-point ones (HDR light, linear), grey or RGB, with or without
// alpha, in strips. Integers are scaled to 8 bits as stored; floats are
// light, turned to sRGB's 8 bits. `kind` is empty when the file is of this
// form, else says what it holds, for the refusal.
struct Samples {
    std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, count = 1, planar = PLANARCONFIG_CONTIG,
                  photometric = PHOTOMETRIC_MINISBLACK, extra = 0;
    const std::uint16_t* extraKinds = nullptr;

    explicit Samples(TIFF* tiff) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &count);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra, &kinds)) extraKinds = kinds;
    }
    bool floating() const { return format == SAMPLEFORMAT_IEEEFP; }
    // Samples the RGBA interface leaves to this reader.
    bool Beyond() const {
        return floating() || bits == 12 || bits == 24 || bits == 32 || bits == 64;
    }
    std::string Kind(bool tiled) const {
        const std::string what = std::to_string(bits) + "-bit " +
                                 (floating()                   ? "floating-point"
                                  : format == SAMPLEFORMAT_INT ? "signed"
                                                               : "integer");
        const bool colour = photometric == PHOTOMETRIC_RGB && count >= 3;
        const bool grey =
            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
            count >= 1;
        const bool known =
            floating() ? bits == 16 || bits == 32 || bits == 64
                       : format == SAMPLEFORMAT_UINT && (bits == 12 || bits == 24 || bits == 32);
        if (!known) return "a TIFF of " + what + " samples";
        if (!colour && !grey)
            return "a TIFF of " + what + " samples in colours other than RGB or grey";
        if (tiled) return "a tiled TIFF of " + what + " samples";
        if (planar != PLANARCONFIG_CONTIG)
            return "a TIFF of " + what + " samples in separate planes";
        return "";
    }
    // Sample `i` of a row, 0 to 1 (integers) or as stored (floats).
    double At(const std::uint8_t* row, std::size_t i) const {
        if (bits == 12) {  // packed, first bit first
            const std::size_t bit = i * 12, at = bit / 8;
            const unsigned both = unsigned(row[at]) << 8 | row[at + 1];
            return double(bit % 8 ? both & 0xFFF : both >> 4) / 4095.0;
        }
        const std::uint8_t* p = row + i * (bits / 8);
        if (floating()) {
            if (bits == 16) {
                std::uint16_t h;
                std::memcpy(&h, p, 2);
                return FromHalf(h);
            }
            if (bits == 32) {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            }
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        if (bits == 24) return double(p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16) / 16777215.0;
        std::uint32_t v;  // 32 bits; libtiff hands samples in this machine's byte order
        std::memcpy(&v, p, 4);
        return double(v) / 4294967295.0;
    }
};

// Reads a TIFF of such samples row by row into `sink`.
bool ReadSamples(TIFF* tiff, const Samples& samples, Input& in, RowSink& sink, int width,
                 std::string& reason) {
    const bool colour = samples.photometric == PHOTOMETRIC_RGB;
    const int channels = colour ? 3 : 1;
    // An alpha sample after the colours, unless it says it is something else.
    const bool alpha = samples.count > channels && samples.extra > 0 && samples.extraKinds &&
                       samples.extraKinds[0] != EXTRASAMPLE_UNSPECIFIED;
    const bool premultiplied = alpha && samples.extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    // A row as libtiff hands it: at least the samples the header gives, and
    // within the bound of any buffer libtiff takes.
    const std::uint64_t lineBytes = TIFFScanlineSize64(tiff);
    if (lineBytes < (std::uint64_t(width) * samples.count * samples.bits + 7) / 8 ||
        lineBytes > std::uint64_t(MaxTiffAllocation)) {
        reason = "damaged (rows of a size its samples do not give)";
        return false;
    }
    const Rect need = sink.Needed();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes) + 2);
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3);
    const Light& light = TheLight();
    const auto eightBits = [&](double v) {
        v = v > 0 ? std::min(v, 1.0) : 0.0;  // not a number, too: none
        if (samples.floating()) return light.Srgb(static_cast<float>(v));  // light to sRGB
        return static_cast<std::uint8_t>(v * 255.0 + 0.5);
    };
    // Strips decode from their start: every row up to the last needed.
    for (int y = 0; y < need.y1; ++y) {
        if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) < 0 ||
            !in.message.empty()) {
            reason = in.pastTheEnd ? "cut short: its data ends before the picture does"
                                   : "damaged (" +
                                         (in.message.empty() ? std::string("its pixels "
                                                                           "cannot be read")
                                                             : in.message) +
                                         ")";
            return false;
        }
        if (y < need.y0) continue;
        for (int x = 0; x < width; ++x) {
            const std::size_t first = std::size_t(x) * samples.count;
            double a = alpha ? samples.At(line.data(), first + channels) : 1;
            a = a > 0 ? std::min(a, 1.0) : 0.0;
            for (int c = 0; c < 3; ++c) {
                double v = samples.At(line.data(), first + (colour ? c : 0));
                if (samples.photometric == PHOTOMETRIC_MINISWHITE) v = 1 - v;
                // Over white; premultiplied colours carry their alpha already.
                rgb[std::size_t(x) * 3 + c] =
                    eightBits(std::min((premultiplied ? v : v * a) + (1 - a), 1.0));
            }
        }
        sink.Row(y, rgb.data(), 0);
    }
    return true;
}

}  // namespace

bool DecodeTiff(Source& source, RowSink& sink, std::string& reason) {
    Input in{&source, 0, {}, {}, false};
    const auto damaged = [&](const char* what) {
        reason = in.pastTheEnd         ? "cut short: its data ends before the picture does"
                 : !in.message.empty() ? "damaged (" + in.message + ")"
                 : !in.lost.empty()    ? "damaged (" + in.lost + ")"
                                       : "damaged (" + std::string(what) + ")";
        return false;
    };
    // What libtiff read so far lost nothing: no read past the end, no
    // error, no warning that it dropped part of the picture.
    const auto whole = [&] { return !in.pastTheEnd && in.message.empty() && in.lost.empty(); };
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        reason = "not enough memory to read it";
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &in);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &in);
    // "m": never map the file; the Source is all libtiff reads.
    const std::unique_ptr<TIFF, Closer> tiff(TIFFClientOpenExt(
        "picture", "rm", &in, Read, Write, Seek, Close, Size, Map, Unmap, options));
    TIFFOpenOptionsFree(options);
    if (!tiff) return damaged("not a TIFF file libtiff can open");
    // A compression without a codec here (on Windows LZMA or ZSTD, say) is
    // no damage, though libtiff complains of it as it opens the file.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        reason = "a TIFF compressed in a way this program does not read (compression " +
                 std::to_string(compression) + ")";
        return false;
    }
    if (!whole()) return damaged("not a TIFF file libtiff can open");
    if (compression == COMPRESSION_JBIG && !JbigHeadersFit(tiff.get(), source, reason))
        return false;
    const Samples samples(tiff.get());
    if (samples.Beyond()) {
        if (const std::string kind = samples.Kind(TIFFIsTiled(tiff.get())); !kind.empty()) {
            reason = kind + ", which this program does not read";
            return false;
        }
        std::uint32_t width = 0, height = 0;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
        if (width == 0 || height == 0) return damaged("a picture of no pixels");
        if (!WithinSides(width, height, reason)) return false;
        if (!samples.floating()) UseProfileOf(tiff.get(), sink);  // floats are light already
        if (!sink.Start(static_cast<int>(width), static_cast<int>(height),
                        orientation >= 1 && orientation <= 8 ? orientation : 1, reason))
            return false;
        if (!ReadSamples(tiff.get(), samples, in, sink, static_cast<int>(width), reason))
            return false;
        return whole() || damaged("its pixels cannot be read");
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), message)) {
        // libtiff's "Sorry, ..." names a kind it does not read in a whole
        // file: that is no damage.
        const std::string_view said(message);
        if (said.starts_with("Sorry, ")) {
            reason =
                "a kind of TIFF this program does not read (" + std::string(said.substr(7)) + ")";
            return false;
        }
        return damaged(message);
    }
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 0, message)) return damaged(message);
    const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&image, TIFFRGBAImageEnd);
    const std::int64_t width = image.width, height = image.height;
    if (width <= 0 || height <= 0) return damaged("a picture of no pixels");
    if (!WithinSides(width, height, reason)) return false;
    // Asking for the file's own orientation, libtiff hands the rows as
    // stored; the sink turns the picture as the tag (EXIF's values) says.
    const int orientation =
        image.orientation >= 1 && image.orientation <= 8 ? image.orientation : 1;
    image.req_orientation = image.orientation;
    UseProfileOf(tiff.get(), sink);
    if (!sink.Start(static_cast<int>(width), static_cast<int>(height), orientation, reason))
        return false;
    const Rect need = sink.Needed();

    // Bands of whole strips or tiles where they fit, so none is read twice.
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff.get()))
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &unit);
    std::int64_t most = std::max<std::int64_t>(1, BandPixels / width);
    if (compression == COMPRESSION_JBIG && unit > most) {
        // JBIG decodes a strip only whole (libtiff's JBIGDecode fails any
        // shorter read): a band of one strip, within a whole picture's bound.
        if (std::int64_t(unit) * width > MaxWholePixels) {
            reason = "a JBIG TIFF with a strip of more than " + std::to_string(MaxWholePixels) +
                     " pixels, which this program does not read";
            return false;
        }
        most = unit;
    }
    const std::int64_t start = need.y0 - need.y0 % std::max<std::int64_t>(1, unit);
    // Bands end where strips do (the crop's last one read to its end), so
    // that a codec that cannot stop inside a strip is never asked to.
    const std::int64_t last =
        unit > 0 && unit <= most
            ? std::min<std::int64_t>(height, (need.y1 + unit - 1) / unit * unit)
            : need.y1;
    const std::int64_t band =
        std::min<std::int64_t>(unit > 0 && unit <= most ? most / unit * unit : most, last - start);
    std::vector<std::uint32_t> pixels(std::size_t(width) * band);
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3);
    for (std::int64_t y = start; y < need.y1; y += band) {
        const std::int64_t rows = std::min(band, height - y);
        image.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&image, pixels.data(), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(rows)) ||
            !whole())
            return damaged("its pixels cannot be read");
        for (std::int64_t r = 0; r < rows; ++r) {
            if (y + r < need.y0 || y + r >= need.y1) continue;
            const std::uint32_t* p = &pixels[std::size_t(r) * width];
            // libtiff's pixels are premultiplied: over white, the part
            // left uncovered is added.
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint32_t uncovered = 255 - TIFFGetA(p[x]);
                rgb[std::size_t(x) * 3] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(TIFFGetR(p[x]) + uncovered, 255));
                rgb[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(TIFFGetG(p[x]) + uncovered, 255));
                rgb[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(TIFFGetB(p[x]) + uncovered, 255));
            }
            sink.Row(static_cast<int>(y + r), rgb.data(), 0);
        }
    }
    return true;
}

}  // namespace tapizor::picture
