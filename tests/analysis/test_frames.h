// Frames made for the analysis' tests: textured pictures and scenes, mixes
// of them, and runs that feed them to a frame history or an analyzer.
#ifndef SCD_TESTS_ANALYSIS_TEST_FRAMES_H
#define SCD_TESTS_ANALYSIS_TEST_FRAMES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis_types.h"
#include "dissolve_scan.h"
#include "frame_history.h"
#include "scene_analysis.h"

namespace scd::analysis::test_frames {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A smooth textured picture that differs from shot to shot; `t` moves it
// sideways, then it is scaled by `gain` and lifted by `offset`.
inline Frame Picture(int shot, double t, double gain = 1, double offset = 0) {
    Frame f(kW * kH);
    const double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = 128 + 55 * std::sin((x + t) * fx + shot) * std::cos(y * fy - 0.7 * shot) +
                             30 * std::sin((x - y) * 0.021 * (shot + 1));
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v * gain + offset))));
        }
    return f;
}

// Frame `f` as stored, scaled by `gain` and lifted by `offset` (a fade
// applied to decoded pictures, rounded twice).
inline Frame Lit(const Frame &f, double gain, double offset) {
    Frame out(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        out[i] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, f[i] * gain + offset))));
    return out;
}

// Frame a mixed with `wb` of frame b.
inline Frame Mix(const Frame &a, const Frame &b, double wb) {
    Frame f(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) f[i] = static_cast<uint8_t>(std::lround(a[i] * (1 - wb) + b[i] * wb));
    return f;
}

// A wide scene seen from `x` pixels on: broad shapes on a brightness ramp
// of `ramp` levels a pixel, under detail of a few pixels and `detail`
// levels, finer than cells pooled two by two.
inline double SceneAt(int shot, double detail, double x, int y, double ramp) {
    const double fx = 0.11 + 0.023 * shot, fy = 0.13 + 0.019 * shot;
    return 110 + 45 * std::sin(x * fx + shot) * std::cos(y * fy - 0.9 * shot) + 25 * std::sin((x + 2 * y) * 0.05) +
           ramp * std::clamp(x - 80.0, -160.0, 160.0) + detail * std::sin(x * 0.9 + 0.3 * shot) * std::sin(y * 0.7);
}

// The scene of `shot` seen from `at` pixels on (see SceneAt).
inline Frame Shot(int shot, double detail, double at, double ramp = 0.25) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[y * kW + x] =
                static_cast<uint8_t>(std::lround(std::clamp(SceneAt(shot, detail, x + at, y, ramp), 0.0, 255.0)));
    return f;
}

// Two scenes panning `speed` pixels a frame apart (see Shot), the second
// mixed in over frames 40 to 40 + gap - 1, 60 frames in all.
inline std::vector<Frame> Dissolve(double detail, int gap, int speed) {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) {
        const double wb = std::clamp((k - 39) / static_cast<double>(gap), 0.0, 1.0);
        out.push_back(Mix(Shot(1, detail, speed * k), Shot(3, detail, 300 - speed * k), wb));
    }
    return out;
}

// The points of a texture's lattice: `count` random levels low + scale * n,
// n from 0 to 255, drawn for `seed` from a linear congruential generator
// started at `mix` * (seed + 1).
inline std::vector<double> Lattice(int seed, int count, double low, double scale, uint32_t mix = 2654435761u) {
    std::vector<double> lattice(static_cast<std::size_t>(count));
    uint32_t state = mix * static_cast<uint32_t>(seed + 1);
    for (double &v : lattice) {
        state = state * 1664525u + 1013904223u;
        v = low + static_cast<double>(state >> 24) * scale;
    }
    return lattice;
}

// A fine texture with detail of about two grid cells: random levels from 40
// to 218.5 on a lattice of `columns` x `rows` points 4 samples apart, drawn
// for `seed` from a generator started at `mix` (another family of
// textures), bilinear between the points and repeating beyond them.
class Texture {
  public:
    explicit Texture(int seed, int columns = 64, int rows = 40, uint32_t mix = 2654435761u)
        : columns_(columns), rows_(rows), lattice_(Lattice(seed, columns * rows, 40, 0.7, mix)) {}

    // The texture at sample (x, y).
    double At(int x, int y) const {
        const int sx = x + 64 * kStep * columns_, sy = y + 64 * kStep * rows_;
        const int ix = sx / kStep, iy = sy / kStep;
        const double fx = static_cast<double>(sx % kStep) / kStep, fy = static_cast<double>(sy % kStep) / kStep;
        return (Point(ix, iy) * (1 - fx) + Point(ix + 1, iy) * fx) * (1 - fy) +
               (Point(ix, iy + 1) * (1 - fx) + Point(ix + 1, iy + 1) * fx) * fy;
    }

  private:
    static constexpr int kStep = 4;

    double Point(int i, int j) const {
        const int row = (j % rows_ + rows_) % rows_, column = (i % columns_ + columns_) % columns_;
        return lattice_[static_cast<std::size_t>(row * columns_ + column)];
    }

    int columns_, rows_;
    std::vector<double> lattice_;
};

// The whole picture of texture `t` moved by dx, dy samples, mapped to
// gain * v + offset.
inline Frame Textured(const Texture &t, int dx, int dy = 0, double gain = 1, double offset = 0) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[y * kW + x] =
                static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, t.At(x + dx, y + dy) * gain + offset))));
    return f;
}

// A picture of one level all over.
inline Frame Flat(uint8_t level) { return Frame(kW * kH, level); }

// Frame `f` of `width` x `height` samples (rows packed) added to history
// `h` as its next frame, at 25 frames a second.
inline void Add(FrameHistory *h, const Frame &f, int width, int height) {
    if (h->NewGeometry(width, width, height)) h->StartSegment(width, width, height);
    h->Add(f.data(), width, h->count() * 40000, FrameHistory::Wants{});
}

// Frame `f` of the usual size added to history `h` as its next frame.
inline void Add(FrameHistory *h, const Frame &f) { Add(h, f, kW, kH); }

// The scanner's events over `frames`, decided as the analyser decides them.
inline std::vector<Event> Scanned(const std::vector<Frame> &frames) {
    FrameHistory h;
    DissolveScanner scan;
    std::vector<Event> made;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Add(&h, frames[k]);
        scan.OnFrame(h, static_cast<int64_t>(k));
        for (const Event &e : scan.Decide(h, false, kNever, kNever, DefaultOptions())) made.push_back(e);
    }
    for (const Event &e : scan.Decide(h, true, kNever, kNever, DefaultOptions())) made.push_back(e);
    return made;
}

// What an analyzer made of a run of frames.
struct Outcome {
    std::vector<Event> events;
    std::vector<FrameStats> stats;
};

// `frames` through an analyzer at 25 frames a second; its rows of figures
// asked for only when `stats`.
inline Outcome Analyse(const std::vector<Frame> &frames, const Options &options = DefaultOptions(),
                       bool stats = true) {
    Analyzer analyzer(options);
    Outcome run;
    std::vector<FrameStats> *rows = stats ? &run.stats : nullptr;
    for (std::size_t k = 0; k < frames.size(); ++k)
        analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &run.events, rows);
    analyzer.Finish(&run.events, rows);
    return run;
}

// The boundaries of a run, in order.
inline std::vector<Event> Boundaries(const Outcome &run) {
    std::vector<Event> out;
    for (const Event &e : run.events)
        if (e.is_boundary()) out.push_back(e);
    return out;
}

// The boundaries an analyzer finds in `frames`.
inline std::vector<Event> Boundaries(const std::vector<Frame> &frames) { return Boundaries(Analyse(frames)); }

// The bits of `v`, for kernels that must give a double to the last bit.
inline uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A small xorshift generator for random cells: the same numbers on every
// machine, which the standard engines' distributions do not promise.
class XorShift {
  public:
    explicit XorShift(uint32_t state = 2463534242u) : state_(state) {}

    uint32_t operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    uint32_t state_;
};

}  // namespace scd::analysis::test_frames

#endif  // SCD_TESTS_ANALYSIS_TEST_FRAMES_H
