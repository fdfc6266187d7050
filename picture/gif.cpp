// GIF through giflib: the first frame, on the picture's canvas,
// rows streamed to the sink. An interlaced frame comes in four passes, so
// its colour indexes (a byte a pixel) are kept whole, within the bound of
// a whole picture.
#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "rows.h"

namespace tapizor::picture {
namespace {

struct Input {
    Source* source;
    std::uint64_t at = 0;
    bool ended = false;    // a read asked for more than the file holds
    GifByteType last = 0;  // the last byte read: what giflib refused, at times
};

int Read(GifFileType* gif, GifByteType* buffer, int n) {
    auto* in = static_cast<Input*>(gif->UserData);
    const std::int64_t got = in->source->ReadAt(in->at, buffer, static_cast<std::size_t>(n));
    if (got < n) in->ended = true;
    if (got <= 0) return 0;
    in->at += static_cast<std::uint64_t>(got);
    in->last = buffer[got - 1];
    return static_cast<int>(got);
}

struct Closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// giflib says "read failed" for more than a file that ends, and at times
// nothing at all when one does: a file is cut short when a read ran past
// its end, whatever giflib says.
std::string Damaged(int error, const Input& in) {
    if (in.ended && error != D_GIF_ERR_NOT_ENOUGH_MEM)
        return "cut short: its data ends before the picture does";
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return "not enough memory to read it";
    const char* text = GifErrorString(error);
    return std::string("damaged (") + (text ? text : "unknown error") + ")";
}

}  // namespace

bool DecodeGif(Source& source, RowSink& sink, std::string& reason) {
    Input in{&source};
    int error = 0;
    const std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&in, Read, &error));
    if (!gif) {
        reason = Damaged(error, in);
        return false;
    }
    const int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0) {
        reason = "damaged (a picture of no pixels)";
        return false;
    }
    if (!WithinSides(width, height, reason)) return false;
    // Up to the first frame: its extensions say which colour is transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            reason = Damaged(gif->Error, in);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) {
            reason = "damaged (a GIF with no picture in it)";
            return false;
        }
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
            reason = Damaged(gif->Error, in);
            return false;
        }
        while (block) {
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block[0] == 4 &&
                DGifExtensionToGCB(4, block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                reason = Damaged(gif->Error, in);
                return false;
            }
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        // The last byte it read is the frame's LZW code size, which giflib
        // refuses above 8 bits with "read failed".
        reason = gif->Error == D_GIF_ERR_READ_FAILED && !in.ended && in.last > 8
                     ? "damaged: its LZW code size is " + std::to_string(in.last) +
                           " bits, where GIF allows at most 8"
                     : Damaged(gif->Error, in);
        return false;
    }
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0 || frame.Width > MaxSide ||
        frame.Height > MaxSide) {
        reason = "damaged (a frame with no colours or no size)";
        return false;
    }
    if (frame.Interlace && !WithinPixels(frame.Width, frame.Height, MaxWholePixels, reason))
        return false;
    if (!sink.Start(width, height, 1, reason)) return false;
    const Rect need = sink.Needed();

    // What of the frame lies on the canvas; the rest of the canvas is
    // transparent, so white, as transparency is.
    const int left = std::min(frame.Left, width), top = std::min(frame.Top, height);
    const int shown = std::min(frame.Width, width - left);
    std::vector<GifPixelType> indexes(std::size_t(frame.Width) *
                                      (frame.Interlace ? frame.Height : 1));
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3, 255);
    const auto give = [&](int y, const GifPixelType* line) {
        std::fill(rgb.begin(), rgb.end(), 255);
        if (line)
            for (int x = 0; x < shown; ++x) {
                const int i = line[x];
                if (i == transparent || i >= colours->ColorCount) continue;
                const GifColorType& c = colours->Colors[i];
                std::uint8_t* p = &rgb[std::size_t(left + x) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        sink.Row(y, rgb.data(), 0);
    };
    const auto frameRow = [&](int y) { return y >= top && y - top < frame.Height; };
    if (frame.Interlace) {
        for (int y = 0; y < frame.Height; ++y)
            if (DGifGetLine(gif.get(), &indexes[std::size_t(y) * frame.Width], frame.Width) ==
                GIF_ERROR) {
                reason = Damaged(gif->Error, in);
                return false;
            }
        // giflib hands the lines in the order stored: the four passes.
        std::vector<GifPixelType> ordered(indexes.size());
        int stored = 0;
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < frame.Height; y += step, ++stored)
                std::copy_n(&indexes[std::size_t(stored) * frame.Width], frame.Width,
                            &ordered[std::size_t(y) * frame.Width]);
        for (int y = need.y0; y < need.y1; ++y)
            give(y, frameRow(y) ? &ordered[std::size_t(y - top) * frame.Width] : nullptr);
        return true;
    }
    // Rows past the crop are not needed: reading stops there.
    for (int y = 0; y < need.y1; ++y) {
        const bool inFrame = frameRow(y);
        if (inFrame && DGifGetLine(gif.get(), indexes.data(), frame.Width) == GIF_ERROR) {
            reason = Damaged(gif->Error, in);
            return false;
        }
        if (y >= need.y0) give(y, inFrame ? indexes.data() : nullptr);
    }
    return true;
}

}  // namespace tapizor::picture
