// Light and colour, and the streamed shrinking of a crop: a box average,
// then a separable Mitchell filter whose vertical pass works on a ring of
// the few filtered rows it needs.
#include "shrink.h"

#include <algorithm>
#include <cmath>

namespace tapizor::picture {

// Fills both tables in one go. toSrgb has 4097 entries so that full light has its own entry, 4096,
// which interpolation in Srgb can read as an upper neighbour.
Light::Light() {
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        toLinear[i] =
            static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    for (int i = 0; i <= 4096; ++i) {
        const double l = i / 4096.0;
        const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        // The added 0.5 makes the cast round to nearest. At i = 4096 that gives 255.5, which the
        // clamp brings back to 255.
        toSrgb[i] = static_cast<std::uint8_t>(std::clamp(c * 255 + 0.5, 0.0, 255.0));
    }
}

// The tables are built on the first call and shared from then on; the language makes that first
// construction happen once even if threads race to it.
const Light& TheLight() {
    static const Light light;
    return light;
}

Colour Colour::Srgb() {
    Colour colour;
    for (auto& curve : colour.toLinear) std::copy_n(TheLight().toLinear, 256, curve.begin());
    return colour;
}

void Colour::ToSrgb(const std::uint8_t* in, std::uint8_t* out, int pixels) const {
    if (convert) {
        convert(in, out, pixels);
        return;
    }
    const Light& light = TheLight();
    for (int i = 0; i < pixels; ++i, in += 3, out += 3) {
        // All three channels are read before out is written, which is what lets in and out be the
        // same buffer.
        const float r = toLinear[0][in[0]], g = toLinear[1][in[1]], b = toLinear[2][in[2]];
        for (int c = 0; c < 3; ++c)
            out[c] = light.Srgb(matrix[c * 3] * r + matrix[c * 3 + 1] * g + matrix[c * 3 + 2] * b);
    }
}

namespace {

// Mitchell and Netravali's filter, B = C = 1/3: sharp enough for photos
// without the ringing of sharper ones.
double Mitchell(double x) {
    // The two cubic pieces meet at x = 1 with value 1/18 and reach zero at x = 2. Between them the
    // curve dips below zero (about -0.035 at 1.5), so filtered sums can leave 0..1.
    x = std::abs(x);
    if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
    if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
    return 0;
}

// For each of `out` samples, the `in` samples it weighs: first, count and
// weights (every `most` floats), the edges clamped.
struct Taps {
    std::vector<int> first, count;
    std::vector<float> weights;
    int most = 1;

    Taps(int in, int out) : first(out), count(out) {
        const double ratio = double(in) / out;
        // When shrinking, the filter is stretched by the ratio so that it covers the input between
        // outputs. For 10 in and 4 out, ratio is 2.5, reach 5 and most 12. Equal sizes get a
        // single tap of weight 1, an exact pass-through.
        const double reach = in == out ? 0.5 : 2 * std::max(1.0, ratio);
        most = static_cast<int>(std::ceil(2 * reach)) + 2;
        weights.assign(std::size_t(out) * most, 0.0f);
        std::vector<double> w(static_cast<std::size_t>(most));
        for (int j = 0; j < out; ++j) {
            const double centre = (j + 0.5) * ratio - 0.5;
            const int lo = static_cast<int>(std::ceil(centre - reach));
            const int hi = static_cast<int>(std::floor(centre + reach));
            const int a = std::max(lo, 0), b = std::min(hi, in - 1);
            std::fill(w.begin(), w.end(), 0.0);
            double sum = 0;
            for (int i = lo; i <= hi; ++i) {
                const double v = in == out ? (i == j ? 1.0 : 0.0)
                                           : Mitchell((i - centre) / std::max(1.0, ratio));
                // Samples beyond an edge lend their weight to the edge sample. With 10 in and 4
                // out, output 0 is centred on 0.75 and spans -4 to 5, so the weights of -4 to -1
                // are added to sample 0's and six taps remain.
                w[std::size_t(std::clamp(i, a, b) - a)] += v;
                sum += v;
            }
            first[j] = a;
            count[j] = b - a + 1;
            // Dividing by the sum makes the weights add up to 1, so a flat area keeps its
            // brightness.
            for (int t = 0; t < count[j]; ++t)
                weights[std::size_t(j) * most + t] = static_cast<float>(w[t] / sum);
        }
    }
};

}  // namespace

// The filter's two passes: each box row filtered across into a ring, each
// output row down from the ring once its last row is in.
struct Shrinker::Filter {
    // Must stay declared before ring: members are initialised in declaration order, and the size
    // of ring comes from down.most.
    Taps across, down;
    int outWidth;
    std::vector<float> ring;  // down.most rows of outWidth x 3
    std::vector<float> sum;   // the output row being made
    int rows = 0, next = 0;   // box rows in, output rows out

    Filter(int inWidth, int inHeight, int outW, int outH)
        : across(inWidth, outW),
          down(inHeight, outH),
          outWidth(outW),
          ring(std::size_t(down.most) * outW * 3),
          sum(std::size_t(outW) * 3) {}

    void Push(const float* row, Image& out) {
        // Overwrites the oldest row. No output row spans more than down.most box rows, and each is
        // made as soon as its last one arrives, so the rows it still needs are present.
        float* r = &ring[std::size_t(rows % down.most) * outWidth * 3];
        for (int x = 0; x < outWidth; ++x) {
            const float* w = &across.weights[std::size_t(x) * across.most];
            const float* p = row + std::size_t(across.first[x]) * 3;
            float a = 0, b = 0, c = 0;
            for (int t = 0; t < across.count[x]; ++t, p += 3) {
                a += w[t] * p[0];
                b += w[t] * p[1];
                c += w[t] * p[2];
            }
            r[x * 3] = a;
            r[x * 3 + 1] = b;
            r[x * 3 + 2] = c;
        }
        ++rows;
        const Light& light = TheLight();
        const std::size_t n = sum.size();
        // One box row may complete several output rows, or none. With 10 box rows and 4 output
        // rows, the outputs come after box rows 6, 9 and 10, the last of which completes two.
        while (next < out.height && down.first[next] + down.count[next] <= rows) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            const float* w = &down.weights[std::size_t(next) * down.most];
            for (int t = 0; t < down.count[next]; ++t) {
                const float* in = &ring[std::size_t((down.first[next] + t) % down.most) * n];
                for (std::size_t i = 0; i < n; ++i) sum[i] += w[t] * in[i];
            }
            std::uint8_t* o = &out.rgb[std::size_t(next) * n];
            // Srgb clamps, which catches the overshoot from the filter's negative weights.
            for (std::size_t i = 0; i < n; ++i) o[i] = light.Srgb(sum[i]);
            ++next;
        }
    }
};

Shrinker::Shrinker(const Rect& crop, int width, int height, Colour colour)
    : crop_(crop), width_(width), colour_(std::move(colour)) {
    const int cw = crop.x1 - crop.x0, ch = crop.y1 - crop.y0;
    out_.width = width;
    out_.height = height;
    out_.rgb.assign(std::size_t(width) * height * 3, 0);
    // In this mode filter_ stays null and Row copies bytes straight into out_.
    copy_ = cw == width && ch == height && colour_.IsSrgb();
    if (copy_) return;
    // The smaller quotient serves both axes, keeping boxes square. A 1000 x 800 crop to 100 x 90
    // gives min(5, 4) = 4, hence 250 x 200 boxes. Crops less than twice the output on either axis,
    // and enlargements, get k = 1 and go to the filter unaveraged.
    k_ = std::max(1, std::min(cw / (2 * width), ch / (2 * height)));
    boxesX_ = cw / k_;
    boxesY_ = ch / k_;
    // What k does not divide is left out evenly on both sides.
    x0_ = crop.x0 + (cw - boxesX_ * k_) / 2;
    // An odd remainder puts its extra row at the bottom: 803 rows with k = 4 leave 3 over, 1 above
    // and 2 below.
    y0_ = crop.y0 + (ch - boxesY_ * k_) / 2;
    sums_.assign(std::size_t(boxesX_) * 3, 0.0f);
    if (colour_.convert) converted_.resize(std::size_t(boxesX_) * k_ * 3);
    filter_ = std::make_unique<Filter>(boxesX_, boxesY_, width, height);
}

// Defined here, where Filter is complete, because unique_ptr needs the whole type to delete it.
Shrinker::~Shrinker() = default;

Rect Shrinker::Needed() const {
    return copy_ ? crop_ : Rect{x0_, y0_, x0_ + boxesX_ * k_, y0_ + boxesY_ * k_};
}

// `first` is the column of the first pixel in rgb and must not exceed the left edge of Needed().
// Unless copying, rows must come top to bottom, each once: the ring counts arrivals, while box
// ends are judged from y.
void Shrinker::Row(int y, const std::uint8_t* rgb, int first) {
    if (copy_) {
        if (y < crop_.y0 || y >= crop_.y1) return;
        std::copy_n(rgb + std::size_t(crop_.x0 - first) * 3, std::size_t(width_) * 3,
                    &out_.rgb[std::size_t(y - crop_.y0) * width_ * 3]);
        return;
    }
    if (y < y0_ || y >= y0_ + boxesY_ * k_) return;
    const std::uint8_t* p = rgb + std::size_t(x0_ - first) * 3;
    if (colour_.convert) {  // a profile only lcms2 can apply: to sRGB values first
        colour_.convert(p, converted_.data(), boxesX_ * k_);
        p = converted_.data();
    }
    const float *lr = colour_.toLinear[0].data(), *lg = colour_.toLinear[1].data(),
                *lb = colour_.toLinear[2].data();
    float* s = sums_.data();
    // Here each row is a whole box row, so values are assigned; larger boxes add to sums_ over k
    // rows.
    if (k_ == 1) {
        for (int b = 0; b < boxesX_; ++b, p += 3, s += 3) {
            s[0] = lr[p[0]];
            s[1] = lg[p[1]];
            s[2] = lb[p[2]];
        }
    } else {
        for (int b = 0; b < boxesX_; ++b, s += 3) {
            float r = 0, g = 0, bl = 0;
            for (int i = 0; i < k_; ++i, p += 3) {
                r += lr[p[0]];
                g += lg[p[1]];
                bl += lb[p[2]];
            }
            s[0] += r;
            s[1] += g;
            s[2] += bl;
        }
    }
    // With k = 4, rows y0_ + 3, y0_ + 7 and so on close a box row.
    if ((y - y0_) % k_ == k_ - 1) BoxRowDone();
}

void Shrinker::BoxRowDone() {
    const float scale = 1.0f / (float(k_) * k_);
    for (std::size_t i = 0; i < sums_.size(); i += 3) {
        const float r = sums_[i] * scale, g = sums_[i + 1] * scale, b = sums_[i + 2] * scale;
        // The matrix runs once per box instead of once per pixel.
        if (colour_.mixes) {
            const auto& m = colour_.matrix;
            // Colours outside sRGB's range come out at its edge.
            sums_[i] = std::clamp(m[0] * r + m[1] * g + m[2] * b, 0.0f, 1.0f);
            sums_[i + 1] = std::clamp(m[3] * r + m[4] * g + m[5] * b, 0.0f, 1.0f);
            sums_[i + 2] = std::clamp(m[6] * r + m[7] * g + m[8] * b, 0.0f, 1.0f);
        } else {
            sums_[i] = r;
            sums_[i + 1] = g;
            sums_[i + 2] = b;
        }
    }
    filter_->Push(sums_.data(), out_);
    // Cleared after Push has read it, since the next box row adds onto these sums.
    std::fill(sums_.begin(), sums_.end(), 0.0f);
}

// Call once, after the last needed row: it moves the picture out, and output rows not yet
// completed are still zero.
Image Shrinker::Finish() { return std::move(out_); }

}  // namespace tapizor::picture
