// Pictures that jump for a frame or a few and are then themselves again: a
// film frame out of register, and the analysis' rules for them.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "event_queue.h"
#include "fades.h"
#include "frame_history.h"
#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A textured picture that differs from shot to shot, `t` moving it slowly
// sideways, and `dy` rows up (a film frame slipped in the gate).
Frame Picture(int shot, double t, int dy = 0) {
    Frame f(kW * kH);
    const double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double yy = y + dy;
            const double v = 128 + 55 * std::sin((x + t) * fx + shot) * std::cos(yy * fy - 0.7 * shot) +
                             30 * std::sin((x - yy) * 0.021 * (shot + 1)) + 20 * std::sin(yy * 0.23 + x * 0.11);
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return f;
}

// Frame a with the left `share` of the picture taken from frame b.
Frame Inset(const Frame &a, const Frame &b, double share) {
    Frame f = a;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < static_cast<int>(kW * share); ++x) f[y * kW + x] = b[y * kW + x];
    return f;
}

// Frames through the history and the fade tracker; the flashes it made.
struct Tracked {
    FrameHistory history;
    FadeTracker fades;
    std::vector<Event> flashes;
    void Push(const Frame &f) {
        Add(&history, f);
        const int64_t k = history.count() - 1;
        for (const auto &e : {fades.OnFrame(history, k), fades.FlashOnFrame(history, k), fades.StrobeOnFrame(history, k)})
            if (e && e->kind == EventKind::kFlash) flashes.push_back(*e);
    }
};

// Shot 1 moving slowly; from frame 30 on, `lit(k)` frames (of `length`
// each) strike it every `period` frames `count` times; then shot 1 again.
std::vector<Frame> Strobe(int length, int period, int count, const Frame &flash) {
    std::vector<Frame> frames;
    for (int k = 0; k < 30 + period * count + 30; ++k) {
        const int in = k - 30;
        const bool lit = in >= 0 && in < period * count && in % period < length;
        frames.push_back(lit ? flash : Picture(1, k * 0.3));
    }
    return frames;
}

// The boundaries an analyzer finds in `frames`, asked for no rows of figures.
std::vector<Event> Boundaries(const std::vector<Frame> &frames) {
    return test_frames::Boundaries(test_frames::Analyse(frames, DefaultOptions(), false));
}

TEST(OddFrames, PictureSlippedIsTheWholePictureMovedAndNothingElse) {
    const int cell = GridLayout::For(kW, kH).cell_height;
    struct Case {
        const char *what;
        Frame after;
        bool slipped;
    };
    const Frame before = Picture(1, 0);
    const Case cases[] = {
        {"slipped by two cells", Picture(1, 0, 2 * cell), true},
        {"slipped by three cells", Picture(1, 0, -3 * cell), true},
        {"another shot", Picture(2, 0), false},
        {"another shot, slipped", Picture(2, 0, 2 * cell), false},
        // A jump cut: much of the picture stays, part of it changes.
        {"a third of it changed", Inset(before, Picture(3, 0), 0.35), false},
        {"the same picture", before, false},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        Add(&h, before);
        Add(&h, c.after);
        EXPECT_EQ(PictureSlipped(h, 0, 1), c.slipped) << c.what;
    }
}

// The frame slips and stays out of register for a few frames: the weak
// reports at either end are no cuts. A cut to another shot at once stays.
TEST(OddFrames, FilmFrameSlippedInTheGateIsNoCut) {
    const int cell = GridLayout::For(kW, kH).cell_height;
    std::vector<Frame> frames;
    for (int k = 0; k < 80; ++k) frames.push_back(Picture(1, k * 0.3, k >= 30 && k < 37 ? 2 * cell : 0));
    const std::vector<Event> b = Boundaries(frames);
    EXPECT_TRUE(b.empty()) << b.size() << " first at " << (b.empty() ? -1 : b[0].frame);

    frames.clear();
    for (int k = 0; k < 80; ++k) frames.push_back(Picture(k < 30 ? 1 : 2, k * 0.3, k >= 30 ? 2 * cell : 0));
    const std::vector<Event> cut = Boundaries(frames);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].frame, 30);
}

// Lit frames that show something else than the shot (a flat colour,
// lightning drawn over it) are no flash on their own: a short shot of
// another picture looks the same. Struck again and again, a strobe, they
// are, where the shot on either side of them is one picture.
TEST(OddFrames, StrobeOfFramesThatShowSomethingElseIsFlashes) {
    struct Case {
        const char *what;
        int length, period, count;
        Frame flash;
        bool flashes;
    };
    const Frame colour(kW * kH, 235);
    Frame drawn = Picture(3, 0);
    for (uint8_t &v : drawn) v = static_cast<uint8_t>(std::min(255, v + 70));
    const Case cases[] = {
        {"a flat colour every other frame", 1, 2, 8, Frame(kW * kH, 200), true},
        {"a drawing held 3 frames, every 4", 3, 4, 4, drawn, true},
        {"a drawing struck once, 2 frames", 2, 10, 1, drawn, false},
        {"a drawing struck once, 3 frames", 3, 10, 1, drawn, false},
    };
    for (const Case &c : cases) {
        Tracked t;
        const std::vector<Frame> frames = Strobe(c.length, c.period, c.count, c.flash);
        for (const Frame &f : frames) t.Push(f);
        if (!c.flashes) {
            EXPECT_TRUE(t.flashes.empty()) << c.what << ": " << t.flashes.size();
            continue;
        }
        // Every strike is a flash, and a report naming it is absorbed.
        for (int s = 0; s < c.count; ++s) {
            const int64_t first = 30 + s * c.period;
            const bool found = std::any_of(t.flashes.begin(), t.flashes.end(), [&](const Event &e) {
                return e.first_frame <= first && first <= e.last_frame;
            });
            EXPECT_TRUE(found) << c.what << ", strike " << s;
            const auto absorbed = t.fades.Absorb(t.history, Report{first, 0.5f, 0, 0});
            EXPECT_TRUE(absorbed && absorbed->decision == Decision::kFlash) << c.what << ", strike " << s;
        }
    }
}

// The whole input: no boundary in the strobe; a cut into another shot soon
// after it stays a cut at its frame.
TEST(OddFrames, StrobeHasNoBoundaryAndACutSoonAfterItStays) {
    Frame drawn = Picture(3, 0);
    for (uint8_t &v : drawn) v = static_cast<uint8_t>(std::min(255, v + 70));
    std::vector<Frame> frames = Strobe(3, 4, 4, drawn);
    EXPECT_TRUE(Boundaries(frames).empty());
    for (std::size_t k = 60; k < frames.size(); ++k) frames[k] = Picture(2, k * 0.3);
    const std::vector<Event> b = Boundaries(frames);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].frame, 60);
}

Event Flash(int64_t first, int64_t last, float confidence = 1.0f) {
    Event e;
    e.kind = EventKind::kFlash;
    e.first_frame = first;
    e.last_frame = last;
    e.frame = last + 1;
    e.confidence = confidence;
    return e;
}

// Flashes one after another, with no frame of the shot between them, are
// one flash over all their frames; a frame of the shot between them keeps
// them apart, and a cut beside them stays a cut.
TEST(OddFrames, FlashesThatTouchAreOneFlash) {
    EventQueue q(DefaultOptions());
    q.Add(Flash(10, 10));
    q.Add(Flash(12, 14, 0.4f));  // frame 11 is the shot's
    q.Add(Flash(15, 15));        // struck as the one before ends
    q.Add(Flash(11, 11));        // found late: joins them all
    q.Add(Flash(30, 31));
    Event cut;
    cut.frame = cut.first_frame = cut.last_frame = 32;
    cut.confidence = 0.9f;
    q.Add(cut);
    q.Add(Flash(40, 40));
    const std::vector<EventQueue::Delivery> out = q.Deliver(kNever, 0);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].event.kind, EventKind::kFlash);
    EXPECT_EQ(out[0].event.first_frame, 10);
    EXPECT_EQ(out[0].event.last_frame, 15);
    EXPECT_EQ(out[0].event.frame, 16);
    EXPECT_EQ(out[1].event.kind, EventKind::kFlash);
    EXPECT_EQ(out[1].event.first_frame, 30);
    EXPECT_EQ(out[1].event.frame, 32);
    EXPECT_EQ(out[2].event.kind, EventKind::kCut);
    EXPECT_EQ(out[2].event.frame, 32);
    EXPECT_EQ(out[3].event.frame, 41);
}

}  // namespace
}  // namespace scd::analysis
