// What a file is, by its content; the sinks that keep a whole picture or
// shrink its crop as rows arrive; and the choice of decoder.
#include <algorithm>
#include <cstring>
#include <memory>

#include "picture.h"
#include "rows.h"
#include "shrink.h"

namespace tapizor::picture {

std::int64_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
    if (n == 0 || offset >= bytes_.size()) return 0;
    const std::size_t take = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, take);
    return static_cast<std::int64_t>(take);
}

namespace {

// A TGA has no mark of its own: a header of its shape (a known type, a
// sane colour map, a pixel size fitting the type). One cut short is still a
// TGA: its reader says so.
bool LooksLikeTga(const std::uint8_t* h) {
    const int mapType = h[1], type = h[2], mapBits = h[7], bits = h[16];
    const int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    if (mapType > 1 || width == 0 || height == 0 || (h[17] & 0xC0) != 0) return false;
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        return false;
    bool fits = false;
    switch (type) {
        case 1:
        case 9:
            fits = mapType == 1 && (bits == 8 || bits == 16);
            break;
        case 2:
        case 10:
            fits = bits == 15 || bits == 16 || bits == 24 || bits == 32;
            break;
        case 3:
        case 11:
            fits = bits == 8 || bits == 16;
            break;
    }
    return fits;
}

}  // namespace

Kind Identify(Source& source) {
    std::uint8_t h[32] = {};
    const std::int64_t got = source.ReadAt(0, h, sizeof h);
    if (got < 4) return Kind::Unknown;
    const auto is = [&](std::size_t at, std::string_view text) {
        return std::memcmp(h + at, text.data(), text.size()) == 0;
    };
    using namespace std::string_view_literals;  // marks with a 0 byte in them
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return Kind::Jpeg;
    if (is(0, "\x89PNG\r\n\x1A\n")) return Kind::Png;
    if (is(0, "GIF87a") || is(0, "GIF89a")) return Kind::Gif;
    if (is(0, "RIFF") && got >= 12 && is(8, "WEBP")) return Kind::WebP;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (is(0, "II*\0"sv) || is(0, "MM\0*"sv) || is(0, "II+\0"sv) || is(0, "MM\0+"sv))
        return Kind::Tiff;
    if (got >= 12 && is(4, "ftyp")) {
        for (const char* brand : {"avif", "avis"})
            if (is(8, brand)) return Kind::Avif;
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (is(8, brand)) return Kind::Heif;
        return Kind::Unknown;  // a video, most likely
    }
    if (is(0, "BM") && got >= 18) {
        const std::uint32_t info = h[14] | h[15] << 8 | h[16] << 16 | std::uint32_t(h[17]) << 24;
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 108 || info == 124)
            return Kind::Bmp;
    }
    if (got >= 18 && LooksLikeTga(h)) return Kind::Tga;
    return Kind::Unknown;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Jpeg:
            return "JPEG";
        case Kind::Png:
            return "PNG";
        case Kind::Gif:
            return "GIF";
        case Kind::Bmp:
            return "BMP";
        case Kind::Tga:
            return "TGA";
        case Kind::WebP:
            return "WebP";
        case Kind::Heif:
            return "HEIC";
        case Kind::Avif:
            return "AVIF";
        case Kind::Tiff:
            return "TIFF";
        case Kind::Unknown:
            break;
    }
    return "";
}

namespace {

// Every sink refuses a picture without pixels, whatever its decoder said.
bool HasPixels(int width, int height, std::string& reason) {
    if (width > 0 && height > 0) return true;
    reason = "damaged: a picture without pixels";
    return false;
}

// Keeps every row: the whole picture, turned at the end.
class WholeSink : public RowSink {
public:
    explicit WholeSink(bool keepAlpha = false) : keepAlpha_(keepAlpha) {}
    bool Start(int width, int height, int orientation, std::string& reason) override {
        if (!HasPixels(width, height, reason)) return false;
        if (!WithinPixels(width, height, MaxWholePixels, reason)) return false;
        image_.width = width;
        image_.height = height;
        image_.rgb.assign(std::size_t(width) * height * 3, 0);
        orientation_ = orientation;
        return true;
    }
    void UseProfile(std::string_view icc) override { colour_ = Colour::FromProfile(icc); }
    Rect Needed() const override { return {0, 0, image_.width, image_.height}; }
    // Needed() is the whole picture, so every row starts at column 0.
    void Row(int y, const std::uint8_t* rgb, int) override {
        std::uint8_t* to = &image_.rgb[std::size_t(y) * image_.width * 3];
        if (colour_.IsSrgb())
            std::copy_n(rgb, std::size_t(image_.width) * 3, to);
        else
            colour_.ToSrgb(rgb, to, image_.width);
    }
    bool KeepsAlpha() const override { return keepAlpha_; }
    void Alpha(int y, const std::uint8_t* alpha) override {
        if (image_.alpha.empty())
            image_.alpha.assign(std::size_t(image_.width) * image_.height, 255);
        std::copy_n(alpha, image_.width, &image_.alpha[std::size_t(y) * image_.width]);
    }
    // (Only a TGA keeps alpha, and a TGA is never turned.)
    Image Finish() { return orientation_ == 1 ? std::move(image_) : Orient(image_, orientation_); }

private:
    Image image_;
    bool keepAlpha_;
    int orientation_ = 1;
    Colour colour_ = Colour::Srgb();
};

// The stored picture's rectangle that shows as `crop` once turned by
// `orientation` (the picture is `width` x `height` as stored).
Rect StoredRect(const Rect& crop, int orientation, int width, int height) {
    int ax, ay, bx, by;
    StoredPosition(orientation, width, height, crop.x0, crop.y0, ax, ay);
    StoredPosition(orientation, width, height, crop.x1 - 1, crop.y1 - 1, bx, by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

// Plans the wall's picture when the size is known, and shrinks the crop
// in the stored picture's own orientation; turns only the small result.
class WallSink : public RowSink {
public:
    explicit WallSink(int maxSide, std::function<void(int, int)> admit = {})
        : maxSide_(maxSide), admit_(std::move(admit)) {}
    void Before(int width, int height) override { Admit(width, height); }
    bool Start(int width, int height, int orientation, std::string& reason) override {
        if (!HasPixels(width, height, reason)) return false;
        Admit(width, height);
        orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
        const bool turned = orientation_ >= 5;
        const Plan plan = PlanFor(turned ? height : width, turned ? width : height, maxSide_);
        const Rect crop = StoredRect(
            {plan.cropX, plan.cropY, plan.cropX + plan.cropWidth, plan.cropY + plan.cropHeight},
            orientation_, width, height);
        shrinker_ = std::make_unique<Shrinker>(crop, turned ? plan.height : plan.width,
                                               turned ? plan.width : plan.height, colour_);
        return true;
    }
    void UseProfile(std::string_view icc) override { colour_ = Colour::FromProfile(icc); }
    // A picture longer than MaxSide (a phone's panorama) read smaller: the
    // fewest eighths that keep its sides within MaxSide and its crop at
    // least twice the wall's picture, as the shrinking would box it down
    // to anyway; else the most that keep its sides within MaxSide.
    int Eighths(int width, int height, int orientation) const override {
        if (width <= MaxSide && height <= MaxSide) return 8;
        const bool turned = orientation >= 5 && orientation <= 8;
        const Plan plan = PlanFor(turned ? height : width, turned ? width : height, maxSide_);
        // As the decoder scales: each side rounded up.
        const auto scaled = [](std::int64_t side, int m) { return (side * m + 7) / 8; };
        const auto fits = [&](int m) {
            return scaled(width, m) <= MaxSide && scaled(height, m) <= MaxSide;
        };
        for (int m = 1; m <= 8; ++m)
            if (fits(m) && scaled(plan.cropWidth, m) >= 2 * std::int64_t(plan.width) &&
                scaled(plan.cropHeight, m) >= 2 * std::int64_t(plan.height))
                return m;
        for (int m = 8; m >= 1; --m)
            if (fits(m)) return m;
        return 1;  // too large even so: the decoder refuses it
    }
    Rect Needed() const override { return shrinker_->Needed(); }
    void Row(int y, const std::uint8_t* rgb, int first) override { shrinker_->Row(y, rgb, first); }
    Image Finish() {
        Image small = shrinker_->Finish();
        return orientation_ == 1 ? small : Orient(small, orientation_);
    }

private:
    // Once, at the first moment the size is known.
    void Admit(int width, int height) {
        if (admit_) admit_(width, height);
        admit_ = nullptr;
    }

    int maxSide_;
    std::function<void(int, int)> admit_;
    int orientation_ = 1;
    Colour colour_ = Colour::Srgb();
    std::unique_ptr<Shrinker> shrinker_;
};

// The most memory (bytes) DecodeForWall is expected to take for a picture
// of `kind`, `width` x `height` as stored, from a file of `fileSize`
// bytes, made ready for a wall of `maxSide`: the shrinking's rows and the
// output, and what the codec holds besides (whole, for the codecs that
// decode whole: an `interlaced` PNG or GIF; WebP's file and two canvases,
// as an animation takes; HEIC's and AVIF's decoder and picture).
std::uint64_t WallCost(Kind kind, bool interlaced, int width, int height, std::uint64_t fileSize,
                       int maxSide) {
    const Plan plan = PlanFor(std::max(width, 1), std::max(height, 1), maxSide);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // The shrinking: a few rows of the crop's width as light, the output a
    // few times over; and the codec's own state, a few MiB.
    std::uint64_t cost = (8u << 20) + std::uint64_t(std::max(width, height)) * 64 +
                         std::uint64_t(plan.width) * std::uint64_t(plan.height) * 24;
    switch (kind) {
        case Kind::Png:
        case Kind::Gif:
            if (interlaced) cost += pixels * 4;  // kept whole
            break;
        case Kind::WebP:
            cost += fileSize + pixels * 8;  // an animation: two whole canvases
            break;
        case Kind::Heif:
        case Kind::Avif:
            cost += (16u << 20) + pixels * 10;  // the decoder; the picture, its planes, tiles
            break;
        case Kind::Tiff:
            cost += std::min<std::uint64_t>(pixels * 4, 16u << 20) +
                    std::min<std::uint64_t>(pixels * 2, 96u << 20);  // a band, a strip
            break;
        default:  // JPEG, TGA, BMP: a few rows at a time
            break;
    }
    return cost;
}

}  // namespace

bool DecodeRows(Source& source, RowSink& sink, std::string& reason) {
    const Kind kind = Identify(source);
    int orientation = 1;
    switch (kind) {
        case Kind::Tga:
            return DecodeTga(source, sink, reason);
        case Kind::Bmp:
            return DecodeBmp(source, sink, reason);
        case Kind::Jpeg:
            return DecodeJpeg(source, sink, orientation, reason);
        case Kind::Png:
            return DecodePng(source, sink, reason);
        case Kind::Gif:
            return DecodeGif(source, sink, reason);
        case Kind::Tiff:
            return DecodeTiff(source, sink, reason);
        case Kind::WebP:
            return DecodeWebp(source, sink, reason);
        case Kind::Heif:
        case Kind::Avif:
            return DecodeHeif(source, sink, reason);
        case Kind::Unknown:
            break;
    }
    reason =
        "not a picture this program reads (JPEG, PNG, HEIC, WebP, AVIF, GIF, TIFF, BMP or TGA)";
    return false;
}

bool Decode(Source& source, Image& out, std::string& reason, bool keepAlpha) {
    WholeSink sink(keepAlpha);
    if (!DecodeRows(source, sink, reason)) return false;
    out = sink.Finish();
    return true;
}

bool Decode(std::string_view file, Image& out, std::string& reason, bool keepAlpha) {
    MemorySource source(file);
    return Decode(source, out, reason, keepAlpha);
}

bool DecodeForWall(Source& source, int maxSide, Image& out, std::string& reason) {
    return DecodeForWall(source, maxSide, out, reason, {});
}

bool DecodeForWall(Source& source, int maxSide, Image& out, std::string& reason,
                   const std::function<void(std::uint64_t)>& admit) {
    std::function<void(int, int)> sized;
    if (admit) {
        const Kind kind = Identify(source);
        // A PNG says in its header whether it is interlaced (the byte after
        // IHDR's compression and filter); a GIF only in its frame, so it is
        // counted as if it were.
        std::uint8_t interlace = 1;
        const bool interlaced =
            kind != Kind::Png || source.ReadAt(28, &interlace, 1) != 1 || interlace != 0;
        sized = [&admit, kind, interlaced, &source, maxSide](int width, int height) {
            admit(WallCost(kind, interlaced, width, height, source.Size(), maxSide));
        };
    }
    WallSink sink(maxSide, std::move(sized));
    if (!DecodeRows(source, sink, reason)) return false;
    out = sink.Finish();
    return true;
}

Image CropAndScale(const Image& image, const Plan& plan) {
    Shrinker shrinker(
        {plan.cropX, plan.cropY, plan.cropX + plan.cropWidth, plan.cropY + plan.cropHeight},
        plan.width, plan.height, Colour::Srgb());
    const Rect need = shrinker.Needed();
    for (int y = need.y0; y < need.y1; ++y)
        shrinker.Row(y, &image.rgb[std::size_t(y) * image.width * 3], 0);
    return shrinker.Finish();
}

}  // namespace tapizor::picture
