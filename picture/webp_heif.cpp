// WebP through libwebp (only the crop decoded) and HEIC and AVIF
// through libheif (which turns them as they say and decodes HEVC with
// libde265 and AV1 with dav1d): Debian's maintained codecs. Both decode a
// whole picture (or crop) at once, so its size is bounded before they start.
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "rows.h"
#include "shrink.h"

namespace tapizor::picture {
namespace {

// A WebP file is read whole (its pixels are what it costs): not above this.
constexpr std::uint64_t MaxWebpFile = 64u << 20;

bool TooLarge(std::int64_t width, std::int64_t height, std::string& reason) {
    return !WithinSides(width, height, reason) ||
           !WithinPixels(width, height, MaxWholePixels, reason);
}

// Rows of RGB, or of RGBA laid over white, to the sink.
void GiveRows(RowSink& sink, const std::uint8_t* pixels, std::size_t stride, int channels,
              int firstRow, int rows, int firstColumn, int columns) {
    std::vector<std::uint8_t> rgb(std::size_t(columns) * 3);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* in = pixels + stride * r;
        for (int x = 0; x < columns; ++x, in += channels)
            for (int c = 0; c < 3; ++c)
                rgb[std::size_t(x) * 3 + c] = channels == 4 ? OverWhite(in[c], in[3]) : in[c];
        sink.Row(firstRow + r, rgb.data(), firstColumn);
    }
}

// libheif reads through this, never the whole file at once.
struct HeifInput {
    Source* source;
    std::int64_t at = 0;
};
std::int64_t HeifPosition(void* user) { return static_cast<HeifInput*>(user)->at; }
int HeifRead(void* data, std::size_t size, void* user) {
    auto* in = static_cast<HeifInput*>(user);
    if (!ReadExactly(*in->source, static_cast<std::uint64_t>(in->at), data, size)) return 1;
    in->at += static_cast<std::int64_t>(size);
    return 0;
}
int HeifSeek(std::int64_t at, void* user) {
    static_cast<HeifInput*>(user)->at = at;
    return 0;
}
heif_reader_grow_status HeifWait(std::int64_t size, void* user) {
    return static_cast<std::uint64_t>(size) > static_cast<HeifInput*>(user)->source->Size()
               ? heif_reader_grow_status_size_beyond_eof
               : heif_reader_grow_status_size_reached;
}

// A HEIF's colours: an ICC profile, or primaries named by number (nclx);
// with sRGB's or BT.709's primaries (or none said), nothing to do. Pictures
// of wide-range light (PQ, HLG) are left as they are.
void UseColours(const heif_image_handle* handle, RowSink& sink) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size == 0 || size > (16u << 20)) return;
        std::string icc(size, '\0');
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            sink.UseProfile(icc);
        return;
    }
    // Owned from the call on: libheif may hand one over with an error too.
    heif_color_profile_nclx* raw = nullptr;
    const heif_error got = heif_image_handle_get_nclx_color_profile(handle, &raw);
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
        raw, heif_nclx_color_profile_free);
    if (got.code != heif_error_Ok || !nclx) return;
    const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
    if (primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        primaries == heif_color_primaries_unspecified)
        return;
    if (transfer != heif_transfer_characteristic_IEC_61966_2_1 &&
        transfer != heif_transfer_characteristic_ITU_R_BT_709_5 &&
        transfer != heif_transfer_characteristic_ITU_R_BT_601_6 &&
        transfer != heif_transfer_characteristic_unspecified)
        return;
    const float xy[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,
                         nclx->color_primary_green_x, nclx->color_primary_green_y,
                         nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                         nclx->color_primary_white_x, nclx->color_primary_white_y};
    const std::string icc = ProfileOfPrimaries(xy);
    if (!icc.empty()) sink.UseProfile(icc);
}

// An animated WebP (as messengers save them): its first frame, composed on
// the canvas as a viewer shows it, transparency over white. The canvas's
// size is bounded by the caller: libwebp takes it twice when it starts.
bool FirstFrame(const WebPData& data, int orientation, RowSink& sink, std::string& reason) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        reason = "not enough memory to read it";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimInfo info;
    const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        reason = "damaged: an animation whose frames cannot be read";
        return false;
    }
    const int width = static_cast<int>(info.canvas_width),
              height = static_cast<int>(info.canvas_height);
    if (TooLarge(width, height, reason)) return false;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
        reason = "damaged: its first frame cannot be decoded";
        return false;
    }
    if (!sink.Start(width, height, orientation, reason)) return false;
    const Rect need = sink.Needed();
    const std::size_t stride = std::size_t(width) * 4;
    GiveRows(sink, canvas + stride * need.y0, stride, 4, need.y0, need.y1 - need.y0, 0, width);
    return true;
}

}  // namespace

bool DecodeWebp(Source& source, RowSink& sink, std::string& reason) {
    if (source.Size() > MaxWebpFile) {
        reason = "too large a file (over " + std::to_string(MaxWebpFile >> 20) + " MB)";
        return false;
    }
    std::vector<std::uint8_t> file(source.Size());
    if (!ReadExactly(source, 0, file.data(), file.size())) {
        reason = "cannot be read";
        return false;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK) {
        reason = "damaged, or cut short";
        return false;
    }
    const int width = config.input.width, height = config.input.height;
    if (!WithinSides(width, height, reason)) return false;
    const WebPData data{file.data(), file.size()};
    Exif exif;
    if (const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data),
                                                                         WebPDemuxDelete);
        demux) {
        WebPChunkIterator chunk;
        // EXIF: how to turn it, as browsers do.
        if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
            exif = ReadExif({reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size});
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
            sink.UseProfile({reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size});
            WebPDemuxReleaseChunkIterator(&chunk);
        } else if (exif.adobeRgb) {
            sink.UseProfile(AdobeRgbProfile());
        }
    }
    if (config.input.has_animation) {
        // The animation decoder takes two whole canvases before a frame.
        if (TooLarge(width, height, reason)) return false;
        sink.Before(width, height);
        return FirstFrame(data, exif.orientation, sink, reason);
    }
    if (!sink.Start(width, height, exif.orientation, reason)) return false;
    const Rect need = sink.Needed();
    // The crop alone (from even columns and rows, as libwebp wants them),
    // with a margin of two pixels where the picture has them: libwebp
    // upsamples the colours at a crop's edge from the edge alone, so the
    // crop's own edge pixels would differ from the whole picture's.
    constexpr int Margin = 2;
    const int left = std::max(0, need.x0 - Margin) & ~1, top = std::max(0, need.y0 - Margin) & ~1;
    const int columns = std::min(width, need.x1 + Margin) - left,
              rows = std::min(height, need.y1 + Margin) - top;
    if (TooLarge(columns, rows, reason)) return false;
    config.options.use_cropping = 1;
    config.options.crop_left = left;
    config.options.crop_top = top;
    config.options.crop_width = columns;
    config.options.crop_height = rows;
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    const std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> output(&config.output,
                                                                          WebPFreeDecBuffer);
    if (status != VP8_STATUS_OK) {
        reason = status == VP8_STATUS_NOT_ENOUGH_DATA
                     ? "cut short: its data ends before the picture does"
                     : "damaged (libwebp status " + std::to_string(status) + ")";
        return false;
    }
    file.clear();
    file.shrink_to_fit();
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    if (config.output.width != columns || config.output.height != rows) {
        reason = "damaged (libwebp gave another size than asked)";
        return false;
    }
    // The needed rows alone: the margin's only served the colours.
    const auto stride = static_cast<std::size_t>(rgba.stride);
    GiveRows(sink, rgba.rgba + stride * (need.y0 - top), stride, config.input.has_alpha ? 4 : 3,
             need.y0, need.y1 - need.y0, left, columns);
    return true;
}

bool DecodeHeif(Source& source, RowSink& sink, std::string& reason) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    HeifInput input{&source};
    static const heif_reader reader = {1, HeifPosition, HeifRead, HeifSeek, HeifWait};
    if (!context || heif_context_read_from_reader(context.get(), &reader, &input, nullptr).code) {
        reason = "damaged, or cut short";
        return false;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code) {
        reason = "damaged: no picture in it";
        return false;
    }
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        rawHandle, heif_image_handle_release);
    // The size before a pixel is decoded (turned or not, the same count).
    const int handleWidth = heif_image_handle_get_width(handle.get()),
              handleHeight = heif_image_handle_get_height(handle.get());
    if (TooLarge(handleWidth, handleHeight, reason)) return false;
    // A grid of tiles (as iPhones write) gives its own size again in its
    // data, where a damaged file may claim far more (libheif would take it
    // whole, gigabytes): libheif's bound on a side, held near this
    // picture's longer one. Tiles are coded whole blocks of up to 64
    // pixels, so each may be that much larger, and a small picture's tile
    // a few thousand.
    heif_context_set_maximum_image_size_limit(
        context.get(), std::max(std::max(handleWidth, handleHeight), 4096) + 64);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    sink.Before(handleWidth, handleHeight);
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(
        handle.get(), &rawImage, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (decoded.code) {
        std::string said = decoded.message ? decoded.message : "";
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        reason = "damaged, or of a kind this system cannot decode (" + said + ")";
        return false;
    }
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage,
                                                                         heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0) {
        reason = "damaged: no pixels decoded";
        return false;
    }
    UseColours(handle.get(), sink);
    if (!sink.Start(width, height, 1, reason)) return false;  // turned by libheif already
    const Rect need = sink.Needed();
    GiveRows(sink, pixels + std::size_t(stride) * need.y0, std::size_t(stride), alpha ? 4 : 3,
             need.y0, need.y1 - need.y0, 0, width);
    return true;
}

}  // namespace tapizor::picture
