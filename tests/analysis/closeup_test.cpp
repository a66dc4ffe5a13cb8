// Motion inside a close-up told from a cut: a subject that moves faster in
// one step than in the steps beside it, against a cut or a jump cut there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A fine texture (detail of about two grid cells), different for each
// `seed`, at sample (x + dx, y).
double TextureAt(int seed, int x, int y) {
    constexpr int kStep = 4, kLw = 64, kLh = 40;
    static std::vector<std::vector<double>> lattices;
    while (static_cast<int>(lattices.size()) <= seed) {
        std::vector<double> lattice(kLw * kLh);
        uint32_t state = 2654435761u * static_cast<uint32_t>(lattices.size() + 1);
        for (double &v : lattice) {
            state = state * 1664525u + 1013904223u;
            v = 40 + static_cast<double>(state >> 24) * 0.7;
        }
        lattices.push_back(lattice);
    }
    const std::vector<double> &l = lattices[static_cast<std::size_t>(seed)];
    const int sx = x + 64 * kStep * kLw, sy = y + 64 * kStep * kLh;
    const int ix = sx / kStep, iy = sy / kStep;
    const double fx = static_cast<double>(sx % kStep) / kStep, fy = static_cast<double>(sy % kStep) / kStep;
    const auto at = [&](int i, int j) { return l[static_cast<std::size_t>((j % kLh) * kLw + i % kLw)]; };
    return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
           (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
}

// A still background with a subject filling the middle of the picture,
// its texture moved by `at` samples (a head turning across a close-up).
Frame CloseUp(int background, int subject, int at) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 30 && x < 130 && y >= 10 && y < 80;
            f[static_cast<std::size_t>(y * kW + x)] =
                static_cast<uint8_t>(std::lround(inside ? TextureAt(subject, x + at, y) : TextureAt(background, x, y)));
        }
    return f;
}

void Add(FrameHistory *h, const Frame &f) {
    if (h->NewGeometry(kW, kW, kH)) h->StartSegment(kW, kW, kH);
    h->Add(f.data(), kW, h->count() * 40000, FrameHistory::Wants{});
}

TEST(CloseUp, SubjectMovedFastIsNoBoundaryACutThereIs) {
    // The subject moves `step` half-cells a frame and `fast` half-cells into
    // frame 25: that step stands out 2 to 4 times from the ones beside it,
    // as a cut amid that motion does, or a jump cut (frames of the same
    // shot left out). Only the moves tell the subject's motion apart: they
    // explain its step, and leave most of a cut's.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    struct Case {
        int step, fast;
        int cut;  // 0 none, 1 to another picture, 2 a jump cut
    };
    const Case cases[] = {{1, 3, 0}, {1, 4, 0}, {2, 5, 1}, {1, 3, 2}, {2, 5, 2}};
    for (const Case &c : cases) {
        FrameHistory h;
        int at = 0;
        for (int k = 0; k < 60; ++k) {
            at += (k == 25 ? c.fast : c.step) * cell / 2;
            if (c.cut == 2 && k == 25) at += 6 * cell;
            const bool after = c.cut == 1 && k >= 25;
            Add(&h, CloseUp(after ? 3 : 1, after ? 4 : 2, at));
        }
        const std::string name = std::to_string(c.step) + " " + std::to_string(c.fast) + " cut " + std::to_string(c.cut);
        // What the rules before it leave to this one.
        ASSERT_GE(Isolation(h, 24, 25), kMotionIsolation) << name;
        ASSERT_LT(Isolation(h, 24, 25), kCloseUpIsolation) << name;
        ASSERT_LT(h.Correlation(24, 25), kSameShotWeakReport) << name;
        const bool boundary = c.cut != 0;
        EXPECT_EQ(SubjectMovedAcross(h, 24, 25, 0.3f), !boundary) << name;
        for (const float confidence : {0.1f, 0.3f, 0.6f, 0.7f, 0.9f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            // A confident report stands.
            const bool stands = boundary || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, stands ? Decision::kBoundary : Decision::kSameShot) << name << " " << confidence;
        }
    }
}

TEST(CloseUp, ThroughOneFrameEachStepMustBeMotion) {
    // Reported through one frame (25): the subject, nearly still before
    // and after, moves a cell into 25 and another into 26; or the shot
    // cuts to another through one blended frame while its subject moves
    // about a cell and a half a frame. Either stands out 2 to 4 times. Half
    // of a blend is the picture before it, so the pair across says little:
    // each step must be explained by the moves.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const bool cut : {false, true}) {
        FrameHistory h;
        int at = 0;
        for (int k = 0; k < 60; ++k) {
            if (cut)
                at += 3 * cell / 2 - (k == 25 || k == 26 ? 0 : 1);
            else
                at += k == 25 || k == 26 ? cell : k % 2;
            const Frame before = CloseUp(1, 2, at), after = CloseUp(3, 4, at);
            if (!cut || k < 25) {
                Add(&h, before);
            } else if (k == 25) {
                Frame mixed(before.size());
                for (std::size_t i = 0; i < mixed.size(); ++i)
                    mixed[i] = static_cast<uint8_t>((before[i] + after[i] + 1) / 2);
                Add(&h, mixed);
            } else {
                Add(&h, after);
            }
        }
        ASSERT_GE(Isolation(h, 24, 26), kMotionIsolation) << cut;
        ASSERT_LT(Isolation(h, 24, 26), kCloseUpIsolation) << cut;
        EXPECT_EQ(SubjectMovedAcross(h, 24, 26, 0.3f), !cut) << cut;
        for (const float confidence : {0.2f, 0.6f, 0.9f}) {
            const Verdict v = JudgeReport(h, Report{26, confidence, 1, 0}, nullptr, options);
            const bool stands = cut || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, stands ? Decision::kBoundary : Decision::kSameShot) << cut << " " << confidence;
        }
    }
}

}  // namespace
}  // namespace scd::analysis
