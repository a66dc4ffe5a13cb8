// The shape change of two frames' profiles is the same double, bit for bit,
// as the plain sum of the standardised differences taken in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "coarse_grid.h"
#include "frame_history.h"

namespace scd::analysis {
namespace {

constexpr int kW = 320, kH = 180;

// Each frame's profile taken again from its grid.
std::vector<ProfilePoint> ProfileOf(const FrameHistory &h, int64_t k) {
    const std::vector<ProfilePoint> levels = ProfileLevels(h.layout().cell_samples());
    std::vector<ProfilePoint> p(kProfilePoints);
    std::vector<uint32_t> histogram;
    SampleProfile(h.Cells(k), h.layout().cells(), levels.data(), p.data(), &histogram);
    return p;
}

double Plain(const FrameHistory &h, int64_t a, int64_t b) {
    const std::vector<ProfilePoint> va = ProfileOf(h, a), vb = ProfileOf(h, b);
    const ProfilePoint *pa = va.data(), *pb = vb.data();
    const FrameInfo &ia = h.Info(a), &ib = h.Info(b);
    double s = 0;
    for (int32_t q = 0; q < kProfilePoints; ++q)
        s += std::fabs((pa[q] - ia.profile_mean) / ia.profile_sd - (pb[q] - ib.profile_mean) / ib.profile_sd);
    return s / kProfilePoints;
}

uint64_t Bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

TEST(ShapeChange, SameBitsAsThePlainSumInOrder) {
    // Noise of several ranges, ramps, flat frames (profiles whose spread is
    // the floor), a bright and a dark frame, a frame half black.
    std::vector<std::vector<uint8_t>> frames;
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (const int range : {256, 64, 7}) {
        std::vector<uint8_t> f(kW * kH);
        for (uint8_t &v : f) v = static_cast<uint8_t>(next() % static_cast<uint32_t>(range) + (256 - range) / 2);
        frames.push_back(f);
    }
    for (const int slope : {1, 3}) {
        std::vector<uint8_t> f(kW * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>((x * slope + y) % 256);
        frames.push_back(f);
    }
    for (const int level : {0, 128, 255}) frames.emplace_back(kW * kH, static_cast<uint8_t>(level));
    std::vector<uint8_t> half(kW * kH, 0);
    for (std::size_t i = half.size() / 2; i < half.size(); ++i) half[i] = static_cast<uint8_t>(next());
    frames.push_back(half);

    FrameHistory h;
    h.StartSegment(kW, kW, kH);
    for (const auto &f : frames) h.Add(f.data(), kW, h.count() * 40000, FrameHistory::Wants{});
    const int64_t n = h.count();
    ASSERT_EQ(n, static_cast<int64_t>(frames.size()));
    int differing = 0;
    for (int64_t a = 0; a < n; ++a)
        for (int64_t b = 0; b < n; ++b) {
            const double plain = Plain(h, a, b);
            EXPECT_EQ(Bits(h.ShapeChange(a, b)), Bits(plain)) << a << " against " << b;
            if (plain > 0) ++differing;
        }
    // The frames differ in shape: the sums are not all zero.
    EXPECT_GT(differing, static_cast<int>(n));
}

}  // namespace
}  // namespace scd::analysis
