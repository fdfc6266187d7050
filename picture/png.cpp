// PNG through libpng: rows streamed to the sink, chunks and sizes
// bounded before anything is allocated, an iCCP profile handed on.
// Interlaced PNGs come in seven passes, so they are decoded whole, within
// the bound of a whole picture.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "rows.h"
#include "shrink.h"

namespace tapizor::picture {

namespace {

struct Input {
    Source* source;
    std::uint64_t at;
    std::string message;
};

void Read(png_structp png, png_bytep data, png_size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    if (!ReadExactly(*in->source, in->at, data, n)) png_error(png, "cut short");
    in->at += n;
}

void OnError(png_structp png, png_const_charp message) {
    static_cast<Input*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool DecodePng(Source& source, RowSink& sink, std::string& reason) {
    Input in{&source, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, OnError, OnWarning);
    if (!png) {
        reason = "not enough memory to read it";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Set up before the jump point: what the jump may skip over.
    std::vector<png_byte> row, whole;
    std::vector<std::uint8_t> rgb;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        reason = in.message == "cut short" ? "cut short: its data ends before the picture does"
                                           : "damaged (" + in.message + ")";
        return false;
    }
    png_set_read_fn(png, &in, Read);
    png_set_user_limits(png, MaxSide, MaxSide);
    png_set_chunk_malloc_max(png, 8u << 20);  // no ancillary chunk claims more
    png_read_info(png, info);
    png_charp iccName = nullptr;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    int iccCompression = 0;
    // EXIF (an eXIf chunk before the pixels, where browsers heed it): how
    // to turn the picture, and colours it names without a profile.
    Exif exif;
    png_bytep exifBytes = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exifBytes) && exifBytes)
        exif = ReadExif({reinterpret_cast<const char*>(exifBytes), exifSize});
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &icc, &iccSize))
        sink.UseProfile({reinterpret_cast<const char*>(icc), iccSize});
    else if (exif.adobeRgb)
        sink.UseProfile(AdobeRgbProfile());
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if ((channels != 3 && channels != 4) || rowBytes != std::size_t(width) * channels) {
        png_error(png, "an unexpected pixel layout");
    }
    if (passes > 1 && std::int64_t(width) * height > MaxWholePixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        reason = "an interlaced PNG too large to read (at most " +
                 std::to_string(MaxWholePixels / 1000000) + " megapixels)";
        return false;
    }
    if (!sink.Start(width, height, exif.orientation, reason)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const Rect need = sink.Needed();
    rgb.resize(std::size_t(width) * 3);
    const auto give = [&](int y, const png_byte* p) {
        if (y < need.y0 || y >= need.y1) return;
        if (channels == 3) {
            sink.Row(y, p, 0);
            return;
        }
        for (int x = 0; x < width; ++x, p += 4)  // transparent parts over white
            for (int c = 0; c < 3; ++c) rgb[std::size_t(x) * 3 + c] = OverWhite(p[c], p[3]);
        sink.Row(y, rgb.data(), 0);
    };
    if (passes == 1) {
        row.resize(rowBytes);
        // Rows past the crop are not needed: reading stops there.
        for (int y = 0; y < need.y1; ++y) {
            png_read_row(png, row.data(), nullptr);
            give(y, row.data());
        }
    } else {
        whole.resize(rowBytes * height);
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y) png_read_row(png, &whole[rowBytes * y], nullptr);
        for (int y = need.y0; y < need.y1; ++y) give(y, &whole[rowBytes * y]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace tapizor::picture
