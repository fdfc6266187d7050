// Colour profiles through lcms2. Phones and cameras embed
// matrix-and-curves profiles (Display P3, Adobe RGB): their curves and a
// matrix to sRGB's primaries go into the shrinking itself, at no cost per
// pixel beyond sRGB's. Any other RGB profile lcms2 applies whole.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "shrink.h"

namespace tapizor::picture {
namespace {

using Profile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

// The primaries' matrix (columns: red, green, blue as XYZ), if the profile
// has one.
bool Primaries(cmsHPROFILE profile, double m[9]) {
    const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                    cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (!xyz) return false;
        m[c] = xyz->X;
        m[3 + c] = xyz->Y;
        m[6 + c] = xyz->Z;
    }
    return true;
}

bool Invert(const double m[9], double out[9]) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::abs(det) < 1e-9) return false;
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

// Curves and matrix of a matrix-and-curves RGB profile; false if it is
// not one, or its parts cannot be read.
bool FromMatrixShaper(cmsHPROFILE profile, cmsHPROFILE srgb, Colour& colour) {
    if (!cmsIsMatrixShaper(profile)) return false;
    double source[9], target[9], inverse[9];
    if (!Primaries(profile, source) || !Primaries(srgb, target) || !Invert(target, inverse))
        return false;
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const float* plain = TheLight().toLinear;
    colour.plainCurves = true;
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (!curve) return false;
        for (int i = 0; i < 256; ++i) {
            const float v = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(i / 255.0));
            colour.toLinear[c][i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
            // Within a hundredth of a level of sRGB's: sRGB's own.
            if (std::abs(colour.toLinear[c][i] - plain[i]) > 2e-5f) colour.plainCurves = false;
        }
    }
    colour.mixes = false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int i = 0; i < 3; ++i) v += inverse[r * 3 + i] * source[i * 3 + c];
            colour.matrix[r * 3 + c] = static_cast<float>(v);
            if (std::abs(v - (r == c ? 1.0 : 0.0)) > 1e-3) colour.mixes = true;
        }
    if (!colour.mixes) colour.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return true;
}

}  // namespace

Colour Colour::FromProfile(std::string_view icc) {
    Colour colour = Srgb();
    if (icc.empty()) return colour;
    Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())),
                    cmsCloseProfile);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return colour;
    Profile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    if (!srgb) return colour;
    Colour shaped = colour;
    if (FromMatrixShaper(profile.get(), srgb.get(), shaped)) return shaped;
    // A profile of tables: lcms2 turns the values to sRGB's before anything
    // else is done with them.
    cmsHTRANSFORM transform = cmsCreateTransform(profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!transform) return colour;
    const std::shared_ptr<void> held(transform, cmsDeleteTransform);
    colour.convert = [held](const std::uint8_t* in, std::uint8_t* out, int pixels) {
        cmsDoTransform(held.get(), in, out, static_cast<cmsUInt32Number>(pixels));
    };
    return colour;
}

namespace {

// A matrix-and-curves profile of these primaries and white (x, y) and one
// curve for the three channels (lcms2's parametric type and parameters).
std::string ProfileOf(const float xy[8], int curveType, const cmsFloat64Number* parameters) {
    const cmsCIExyY white{xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, curveType, parameters);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves), cmsCloseProfile);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace

std::string ProfileOfPrimaries(const float xy[8]) {
    // sRGB's curve, as IEC 61966-2-1 gives it.
    const cmsFloat64Number parameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return ProfileOf(xy, 4, parameters);
}

std::string AdobeRgbProfile() {
    // Adobe RGB (1998): its primaries, D65, and a pure power of 563/256.
    const float xy[8] = {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    const cmsFloat64Number gamma[] = {563.0 / 256.0};
    return ProfileOf(xy, 1, gamma);
}

}  // namespace tapizor::picture
