// How close pictures made for a wall come to the exact result: the crop
// tapizor-prepare plans, averaged in linear light over each output pixel's
// exact area (fractions of pixels at its edges counted as such), from the
// photo as stored (EXIF orientation 1). Prints the PSNR of tapizor's own
// result and of each other file given (a PNG or TGA of the same size, made
// by another tool), in dB.
//
//   tapizor-quality PHOTO SIZE [OTHER...]
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"
#include "rows.h"
#include "shrink.h"

using namespace tapizor::picture;

namespace {

// For one axis: where each input sample lands, as up to two output
// samples and the share of it each takes.
struct Spread {
    std::vector<int> first;
    std::vector<double> share;  // of `first`; the rest goes to first + 1
    Spread(int crop, int out) : first(crop), share(crop) {
        const double scale = double(out) / crop;  // output samples per input sample
        for (int i = 0; i < crop; ++i) {
            const double a = i * scale, b = (i + 1) * scale;
            first[i] = static_cast<int>(a);
            const double edge = first[i] + 1.0;
            share[i] = b <= edge ? 1.0 : (edge - a) / scale;
        }
    }
};

class ReferenceSink : public RowSink {
public:
    explicit ReferenceSink(int maxSide) : maxSide_(maxSide) {}
    bool Start(int width, int height, int orientation, std::string& reason) override {
        if (orientation != 1) {
            reason = "only photos stored upright (EXIF orientation 1) are measured";
            return false;
        }
        plan_ = PlanFor(width, height, maxSide_);
        across_ = std::make_unique<Spread>(plan_.cropWidth, plan_.width);
        down_ = std::make_unique<Spread>(plan_.cropHeight, plan_.height);
        sums_.assign(std::size_t(plan_.width) * plan_.height * 3, 0.0);
        return true;
    }
    Rect Needed() const override {
        return {plan_.cropX, plan_.cropY, plan_.cropX + plan_.cropWidth,
                plan_.cropY + plan_.cropHeight};
    }
    void Row(int y, const std::uint8_t* rgb, int first) override {
        if (y < plan_.cropY || y >= plan_.cropY + plan_.cropHeight) return;
        const int ry = y - plan_.cropY;
        const float* light = TheLight().toLinear;
        for (int part = 0; part < 2; ++part) {
            const int oy = down_->first[ry] + part;
            const double wy = part == 0 ? down_->share[ry] : 1 - down_->share[ry];
            if (wy <= 0 || oy >= plan_.height) continue;
            double* row = &sums_[std::size_t(oy) * plan_.width * 3];
            const std::uint8_t* p = rgb + std::size_t(plan_.cropX - first) * 3;
            for (int x = 0; x < plan_.cropWidth; ++x, p += 3) {
                const int ox = across_->first[x];
                const double w0 = wy * across_->share[x], w1 = wy - w0;
                for (int c = 0; c < 3; ++c) {
                    row[ox * 3 + c] += w0 * light[p[c]];
                    if (w1 > 0 && ox + 1 < plan_.width) row[(ox + 1) * 3 + c] += w1 * light[p[c]];
                }
            }
        }
    }
    Image Finish() const {
        const double area = double(plan_.cropWidth) / plan_.width * plan_.cropHeight / plan_.height;
        Image out;
        out.width = plan_.width;
        out.height = plan_.height;
        out.rgb.resize(sums_.size());
        for (std::size_t i = 0; i < sums_.size(); ++i)
            out.rgb[i] = TheLight().Srgb(static_cast<float>(sums_[i] / area));
        return out;
    }

private:
    int maxSide_;
    Plan plan_{};
    std::unique_ptr<Spread> across_, down_;
    std::vector<double> sums_;
};

std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double Psnr(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return NAN;
    double error = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - b.rgb[i];
        error += d * d;
    }
    error /= double(a.rgb.size());
    return error == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tapizor-quality PHOTO SIZE [OTHER...]\n");
        return 2;
    }
    const std::string photo = Read(argv[1]);
    const int size = std::atoi(argv[2]);
    std::string reason;
    ReferenceSink reference(size);
    MemorySource source(photo);
    if (!DecodeRows(source, reference, reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    const Image exact = reference.Finish();
    Image ours;
    MemorySource again(photo);
    if (!DecodeForWall(again, size, ours, reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    std::printf("tapizor-prepare %.1f\n", Psnr(ours, exact));
    for (int i = 3; i < argc; ++i) {
        Image other;
        if (!Decode(Read(argv[i]), other, reason)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], reason.c_str());
            return 1;
        }
        std::printf("%s %.1f\n", argv[i], Psnr(other, exact));
    }
    return 0;
}
