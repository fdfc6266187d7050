// TIFF through libtiff: its first picture, read through libtiff's
// RGBA interface a band of strips or tiles at a time, whatever the file's
// samples, compression or layout. libtiff refuses any one allocation above
// a bound, so no header makes it take more.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "rows.h"

namespace tapizor::picture {
namespace {

// No single buffer libtiff takes (a strip, a tile, a tag) is larger.
constexpr tmsize_t MaxTiffAllocation = 96 << 20;
// Pixels handed over per band, at most (4 bytes each).
constexpr std::int64_t BandPixels = 4 << 20;

struct Input {
    Source* source;
    std::uint64_t at = 0;
    std::string message;      // libtiff's first complaint
    bool pastTheEnd = false;  // a read asked for more than the file holds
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
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

bool DecodeTiff(Source& source, RowSink& sink, std::string& reason) {
    Input in{&source, 0, {}, false};
    const auto damaged = [&](const char* what) {
        reason = in.pastTheEnd ? "cut short: its data ends before the picture does"
                               : "damaged (" + (in.message.empty() ? what : in.message) + ")";
        return false;
    };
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

    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), message)) return damaged(message);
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
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        sink.UseProfile({static_cast<const char*>(icc), iccSize});
    if (!sink.Start(static_cast<int>(width), static_cast<int>(height), orientation, reason))
        return false;
    const Rect need = sink.Needed();

    // Bands of whole strips or tiles where they fit, so none is read twice.
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff.get()))
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &unit);
    const std::int64_t most = std::max<std::int64_t>(1, BandPixels / width);
    const std::int64_t start = need.y0 - need.y0 % std::max<std::int64_t>(1, unit);
    const std::int64_t band = std::min<std::int64_t>(
        unit > 0 && unit <= most ? most / unit * unit : most, need.y1 - start);
    std::vector<std::uint32_t> pixels(std::size_t(width) * band);
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3);
    for (std::int64_t y = start; y < need.y1; y += band) {
        const std::int64_t rows = std::min(band, height - y);
        image.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&image, pixels.data(), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(rows)))
            return damaged("its pixels cannot be read");
        for (std::int64_t r = 0; r < rows; ++r) {
            if (y + r < need.y0 || y + r >= need.y1) continue;
            const std::uint32_t* p = &pixels[std::size_t(r) * width];
            // libtiff's pixels are premultiplied: transparency lies over black.
            for (std::int64_t x = 0; x < width; ++x) {
                rgb[std::size_t(x) * 3] = static_cast<std::uint8_t>(TIFFGetR(p[x]));
                rgb[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(p[x]));
                rgb[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(p[x]));
            }
            sink.Row(static_cast<int>(y + r), rgb.data(), 0);
        }
    }
    return true;
}

}  // namespace tapizor::picture
