// JPEG with libjpeg-turbo, decoding only the crop's rows and columns, in
// full resolution (no DCT scaling, which would average in gamma space).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "rows.h"
#include "shrink.h"

// After <cstdio>: jpeglib.h uses FILE and size_t without including them.
#include <jpeglib.h>

namespace tapizor::picture {
namespace {

// The EXIF block: the first APP1 marker libjpeg kept that holds one.
Exif ExifOf(const jpeg_decompress_struct& info) {
    constexpr std::string_view Mark("Exif\0\0", 6);
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        const std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker == JPEG_APP0 + 1 && data.starts_with(Mark))
            return ReadExif(data.substr(Mark.size()));
    }
    return Exif{};
}

// libjpeg reports errors by calling error_exit, which must not return:
// back to the decoder through longjmp, with the message kept.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}
void OnMessage(j_common_ptr, int) {}  // warnings (a few bytes missing at the end) stay quiet

// The file, fed to libjpeg in pieces.
struct SourceManager {
    jpeg_source_mgr base;
    Source* source;
    std::uint64_t at;
    std::vector<JOCTET> buffer;
    bool ended;  // the file ran out
};

void InitSource(j_decompress_ptr) {}
boolean Fill(j_decompress_ptr info) {
    auto* s = reinterpret_cast<SourceManager*>(info->src);
    const std::int64_t got = s->source->ReadAt(s->at, s->buffer.data(), s->buffer.size());
    if (got <= 0) {
        // The file ends early: an end marker, so the decoder stops (and the
        // rows it could not fill are grey; told as cut short below).
        static const JOCTET end[2] = {0xFF, JPEG_EOI};
        s->base.next_input_byte = end;
        s->base.bytes_in_buffer = 2;
        s->ended = true;
        return TRUE;
    }
    s->at += static_cast<std::uint64_t>(got);
    s->base.next_input_byte = s->buffer.data();
    s->base.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}
void Skip(j_decompress_ptr info, long n) {
    auto* s = reinterpret_cast<SourceManager*>(info->src);
    if (n <= 0) return;
    if (static_cast<std::size_t>(n) <= s->base.bytes_in_buffer) {
        s->base.next_input_byte += n;
        s->base.bytes_in_buffer -= static_cast<std::size_t>(n);
        return;
    }
    s->at += static_cast<std::uint64_t>(n) - s->base.bytes_in_buffer;
    s->base.bytes_in_buffer = 0;
}
void TermSource(j_decompress_ptr) {}

}  // namespace

bool DecodeJpeg(Source& source, RowSink& sink, int& orientation, std::string& reason) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    SourceManager input{};
    input.source = &source;
    input.buffer.resize(256u << 10);
    // Everything the longjmp may skip over is set up before it.
    std::vector<JSAMPLE> row;
    std::vector<std::uint8_t> rgb;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        reason = std::string("damaged (") + errors.message + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    input.base.init_source = InitSource;
    input.base.fill_input_buffer = Fill;
    input.base.skip_input_data = Skip;
    input.base.resync_to_restart = jpeg_resync_to_restart;
    input.base.term_source = TermSource;
    info.src = &input.base;
    // Memory the decoder may take for itself (a progressive JPEG keeps its
    // coefficients: 128 bytes a 8x8 block and component).
    info.mem->max_memory_to_use = 512L << 20;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF: how to turn it, its colour space
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // where a colour profile is kept
    jpeg_read_header(&info, TRUE);
    const Exif exif = ExifOf(info);
    orientation = exif.orientation;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // A picture longer than the side limit (a panorama) is decoded smaller
    // by the DCT itself, where the sink can take it so: what is decoded is
    // what must stay within the limit.
    info.scale_num = static_cast<unsigned>(sink.Eighths(
        static_cast<int>(info.image_width), static_cast<int>(info.image_height), orientation));
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    if (!WithinSides(info.output_width, info.output_height, reason)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (!cmyk && jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        sink.UseProfile({reinterpret_cast<const char*>(icc), iccSize});
        std::free(icc);
    } else if (!cmyk && exif.adobeRgb) {
        sink.UseProfile(AdobeRgbProfile());  // a camera set to Adobe RGB, saying so in EXIF
    }
    const int width = static_cast<int>(info.output_width),
              height = static_cast<int>(info.output_height);
    if (!sink.Start(width, height, orientation, reason)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const Rect need = sink.Needed();
    jpeg_start_decompress(&info);
    // Only the columns needed: the decoder widens them to whole blocks.
    JDIMENSION first = static_cast<JDIMENSION>(need.x0),
               count = static_cast<JDIMENSION>(need.x1 - need.x0);
    if (count < info.output_width) jpeg_crop_scanline(&info, &first, &count);
    const int channels = info.output_components;
    row.resize(std::size_t(info.output_width) * channels);
    rgb.resize(std::size_t(info.output_width) * 3);
    if (need.y0 > 0) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(need.y0));
    for (int y = need.y0; y < need.y1; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        const std::uint8_t* out = row.data();
        if (cmyk) {  // Adobe writes CMYK inverted: each channel is 255 - ink
            for (std::size_t x = 0; x < info.output_width; ++x) {
                const int k = row[x * 4 + 3];
                for (int c = 0; c < 3; ++c)
                    rgb[x * 3 + c] = static_cast<std::uint8_t>((row[x * 4 + c] * k + 127) / 255);
            }
            out = rgb.data();
        }
        sink.Row(y, out, static_cast<int>(first));
    }
    // The rows below the crop are never decoded.
    const bool cutShort = input.ended;
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (cutShort) {
        reason = "cut short: its data ends before the picture does";
        return false;
    }
    return true;
}

}  // namespace tapizor::picture
