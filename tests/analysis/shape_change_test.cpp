// Figures of two frames' grids are the same doubles, bit for bit, as the
// plain sums taken in order: the shape change of their profiles, the
// correlation of one with the other shifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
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
            for (int x = 0; x < kW; ++x)
                f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>((x * slope + y) % 256);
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

// The best correlation over the shifts, ring by ring, from sums taken cell
// by cell over the cells the grids share.
double PlainShifted(const FrameHistory &h, int64_t a, int64_t b, int32_t reach, double enough) {
    const Cell *ga = h.Cells(a), *gb = h.Cells(b);
    const int32_t columns = h.layout().columns, rows = h.layout().rows;
    double best = 0;
    for (int32_t ring = 0; ring <= reach; ++ring)
        for (int32_t dy = -ring; dy <= ring; ++dy)
            for (int32_t dx = -ring; dx <= ring; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                const int32_t x0 = std::max(0, -dx), x1 = std::min(columns, columns - dx);
                const int32_t y0 = std::max(0, -dy), y1 = std::min(rows, rows - dy);
                if (x1 - x0 < columns / 2 || y1 - y0 < rows / 2) continue;
                uint64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x) {
                        const uint64_t u = ga[y * columns + x], v = gb[(y + dy) * columns + x + dx];
                        sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v;
                    }
                const int32_t n = (x1 - x0) * (y1 - y0);
                const double vaa = CenteredProduct(saa, sa, sa, n), vbb = CenteredProduct(sbb, sb, sb, n);
                if (vaa <= 0 || vbb <= 0) continue;
                best = std::max(best, CenteredProduct(sab, sa, sb, n) / std::sqrt(vaa * vbb));
                if (best >= enough) return best;
            }
    return best;
}

TEST(ShiftedCorrelation, SameBitsAsSumsTakenCellByCell) {
    // A texture, the same moved by a few samples each way, a stretched
    // copy and another texture: every reach, with and without a stop.
    std::vector<uint8_t> base((kW + 64) * (kH + 64));
    uint32_t state = 777;
    for (uint8_t &v : base) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> smooth(base.size());
    const int bw = kW + 64;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const std::size_t r = (i + 1) % base.size(), d = (i + static_cast<std::size_t>(bw)) % base.size();
        smooth[i] = static_cast<uint8_t>((base[i] + base[r] + base[d] + base[(d + 1) % base.size()]) / 4);
    }
    const auto cut = [&](int ox, int oy, int stretch) {
        std::vector<uint8_t> f(kW * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                f[static_cast<std::size_t>(y * kW + x)] =
                    smooth[static_cast<std::size_t>((y + oy) * bw + (x * stretch / 4 + ox) % bw)];
        return f;
    };
    const std::vector<std::vector<uint8_t>> frames = {cut(32, 32, 4), cut(40, 32, 4), cut(32, 20, 4), cut(50, 44, 4),
                                                      cut(32, 32, 5), cut(0, 0, 4)};
    FrameHistory h;
    h.StartSegment(kW, kW, kH);
    for (const auto &f : frames) h.Add(f.data(), kW, h.count() * 40000, FrameHistory::Wants{});
    const int64_t n = h.count();
    ASSERT_EQ(n, static_cast<int64_t>(frames.size()));
    for (int64_t a = 0; a < n; ++a)
        for (int64_t b = 0; b < n; ++b)
            for (int32_t reach = 0; reach <= 3; ++reach)
                for (const double enough : {std::numeric_limits<double>::infinity(), 0.9, 0.5}) {
                    const double plain = PlainShifted(h, a, b, reach, enough);
                    EXPECT_EQ(Bits(h.ShiftedCorrelation(a, b, reach, enough)), Bits(plain))
                        << a << " against " << b << ", reach " << reach << ", enough " << enough;
                }
}

}  // namespace
}  // namespace scd::analysis
