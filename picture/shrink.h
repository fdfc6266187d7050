// Inside the picture library: how stored values become light, and the
// shrinking of a crop, as rows arrive, in linear light.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture.h"
#include "rows.h"

namespace tapizor::picture {

// sRGB's own curve and its inverse: values as light, light (16 bits) back
// as sRGB values.
struct Light {
    float toLinear[256];
    std::uint8_t toSrgb[4097];  // indexed by light / 16
    Light();
    // Light of 0..65535 as sRGB, rounded through the nearest table steps.
    std::uint8_t Srgb(std::uint16_t light) const {
        const int i = light >> 4, f = light & 15;
        return static_cast<std::uint8_t>(
            (toSrgb[i] * (16 - f) + toSrgb[i < 4096 ? i + 1 : 4096] * f + 8) / 16);
    }
    // Light of 0..1 (clamped) as sRGB.
    std::uint8_t Srgb(float light) const {
        const float l = light <= 0 ? 0.0f : light >= 1 ? 65535.0f : light * 65535.0f + 0.5f;
        return Srgb(static_cast<std::uint16_t>(l));
    }
};
const Light& TheLight();

// How a picture's stored values become sRGB light: each channel's tone
// curve, then, for other primaries than sRGB's, a matrix to sRGB's (on
// linear light, so it may be applied after averaging); or, for a colour
// profile that is not of that form, a whole conversion to sRGB values first.
struct Colour {
    std::array<std::array<float, 256>, 3> toLinear;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows: sRGB's r, g, b
    bool mixes = false;
    // Set only with sRGB's curves and no matrix: what it gives is sRGB.
    std::function<void(const std::uint8_t* in, std::uint8_t* out, int pixels)> convert;

    // Values as sRGB says they are.
    static Colour Srgb();
    // From an embedded ICC profile: sRGB's when it is empty, not an RGB
    // profile, or cannot be read, or when it describes sRGB itself.
    static Colour FromProfile(std::string_view icc);
    bool IsSrgb() const { return !mixes && !convert && plainCurves; }
    // `pixels` values turned to sRGB values (`in` may be `out`).
    void ToSrgb(const std::uint8_t* in, std::uint8_t* out, int pixels) const;

    bool plainCurves = true;  // toLinear is sRGB's curve on every channel
};

// An ICC profile of sRGB's curve and the given primaries and white (x, y
// of red, green, blue, white), for pictures that name their colours that
// way (AVIF, HEIC); "" if it cannot be made (lcms2).
std::string ProfileOfPrimaries(const float xy[8]);
// Adobe RGB (1998)'s profile, made from its primaries, white and curve, for
// photos that say so only in EXIF; "" if it cannot be made (lcms2).
std::string AdobeRgbProfile();

// Shrinks the rows of `crop` (stored coordinates) to `width` x `height`,
// in linear light: boxes of k x k pixels averaged as rows arrive (k leaves
// at least twice the output, so the filter still has pixels to weigh), then
// a Mitchell filter, streamed too. Keeps a few rows, never the picture.
class Shrinker {
public:
    Shrinker(const Rect& crop, int width, int height, Colour colour);
    ~Shrinker();
    Rect Needed() const;
    void Row(int y, const std::uint8_t* rgb, int first);
    Image Finish();

private:
    struct Filter;
    void BoxRowDone();

    Rect crop_;
    int width_;
    Colour colour_;
    bool copy_ = false;  // the crop is the output, in sRGB already
    int k_ = 1, boxesX_ = 0, boxesY_ = 0, x0_ = 0, y0_ = 0;
    std::vector<float> sums_;
    std::vector<std::uint8_t> converted_;
    std::unique_ptr<Filter> filter_;
    Image out_;
};

}  // namespace tapizor::picture
