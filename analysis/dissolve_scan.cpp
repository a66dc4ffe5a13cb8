#include "dissolve_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report_judge.h"

namespace scd::analysis {

static_assert(3 * kScanLongest < FrameHistory::kGridRing, "the dissolve scan looks back over three windows");
static_assert(kBlendShortest >= 2 && kBlendLongest >= kBlendShortest, "a blend window holds a blended frame");
static_assert(DissolveScanner::kMaxChainFrames + DissolveScanner::kBlendReach + 4 <= kMaxScanDelay,
              "the delivery delay covers the scan's holds");

namespace {

// Windows still to come start no earlier than this.
int64_t Oldest(int64_t count) {
    return std::min(count - 3 * kScanLongest, count - DissolveScanner::kBlendReach - 1);
}

}  // namespace

void DissolveScanner::Clear() {
    pending_.clear();
    hard_spans_.clear();
    reports_.clear();
    coarse_cells_ = 0;
    motion_.Clear();
    crossing_.Clear();
    moved_cut_ = -1;
}

void DissolveScanner::NoteEvent(const Event &e) {
    if (e.kind == EventKind::kDissolve) return;
    // A fade's faintest frames go unseen at either end; they are not a
    // dissolve either.
    const int64_t reach = e.kind == EventKind::kFade ? kFadeUnseenFrames : 0;
    hard_spans_.push_back(HardSpan{e.first_frame - reach, e.last_frame + reach, e.kind == EventKind::kCut});
}

void DissolveScanner::OnFrame(const FrameHistory &h, int64_t k) {
    for (int64_t span = kScanShortest; span <= kScanLongest; ++span) {
        const int64_t b = k - span, a = b - span;
        if (a - span >= h.segment_start()) Look(h, a, b, span);
    }
    AddCoarse(h, k);
    if (coarse_cells_ > 0) LookBlends(h, k - kBlendSteady);
}

void DissolveScanner::AddCoarse(const FrameHistory &h, int64_t k) {
    const GridLayout &l = h.layout();
    const int32_t columns = l.columns / kBlendPoolColumns, rows = l.rows / kBlendPoolRows;
    if (columns * rows < 4 || !h.HasGrid(k)) {
        coarse_cells_ = 0;
        return;
    }
    if (coarse_cells_ != columns * rows || coarse_columns_ != columns || k == h.segment_start()) {
        coarse_columns_ = columns;
        coarse_cells_ = columns * rows;
        coarse_stride_ = (coarse_cells_ + kLevelBlock - 1) / kLevelBlock * kLevelBlock;
        coarse_from_ = k;
        coarse_.assign(static_cast<std::size_t>(kBlendRing * coarse_stride_), 0);
        coarse_sums_.assign(kBlendRing, 0);
        gram_.assign(static_cast<std::size_t>(kBlendRing * kBlendRing), 0);
        old_shots_.assign(kBlendRing, OldShot{});
        // Pooled sums shifted down to at most kLevelMax: correlations do not
        // depend on the scale.
        const uint64_t largest = static_cast<uint64_t>(kBlendPoolColumns * kBlendPoolRows) * l.cell_samples() * 255;
        coarse_shift_ = 0;
        while ((largest >> coarse_shift_) > static_cast<uint64_t>(kLevelMax)) ++coarse_shift_;
    }
    const Cell *g = h.Cells(k);
    Level *c = coarse_.data() + (k % kBlendRing) * coarse_stride_;
    const GridSums pooled = PoolLevels(g, l.columns, kBlendPoolColumns, kBlendPoolRows, columns, rows, coarse_shift_, c);
    const uint64_t sum = pooled.sum, squares = pooled.squares;
    coarse_sums_[static_cast<std::size_t>(k % kBlendRing)] = sum;
    // Row k holds n^2 times the covariance with each frame up to kBlendRing - 1
    // back, by how far back: exact integers (at most 2^40 here), then doubles.
    static_assert(static_cast<int64_t>(kLevelMax) * kLevelMax < (int64_t{1} << 22), "levels are small");
    double *row = gram_.data() + (k % kBlendRing) * kBlendRing;
    const auto n = static_cast<int64_t>(coarse_cells_);
    const auto own = static_cast<int64_t>(sum);
    // No window compares frames further apart than its longest span and
    // the steady frames on one side.
    const int64_t back = std::min(k - coarse_from_, kBlendLongest + kBlendSteady);
    row[0] = static_cast<double>(n * static_cast<int64_t>(squares) - own * own);
    int64_t lag = 1, slot = k % kBlendRing;
    const auto store = [&](int64_t at, int64_t frame_slot, uint64_t products) {
        row[at] = static_cast<double>(n * static_cast<int64_t>(products) -
                                      own * static_cast<int64_t>(coarse_sums_[static_cast<std::size_t>(frame_slot)]));
    };
    const auto previous = [](int64_t at) { return at == 0 ? kBlendRing - 1 : at - 1; };
    for (; lag + 1 <= back; lag += 2) {
        const int64_t first = previous(slot), second = previous(first);  // frames k - lag, k - lag - 1
        uint64_t products[2];
        LevelProducts2(c, coarse_.data() + first * coarse_stride_, coarse_.data() + second * coarse_stride_,
                       coarse_stride_, products);
        store(lag, first, products[0]);
        store(lag + 1, second, products[1]);
        slot = second;
    }
    if (lag <= back) {
        slot = previous(slot);
        store(lag, slot, LevelProducts(c, coarse_.data() + slot * coarse_stride_, coarse_stride_));
    }
}

double DissolveScanner::Corr(int64_t i, int64_t j) const {
    const double ii = Cov(i, i), jj = Cov(j, j);
    return ii > 0 && jj > 0 ? Cov(i, j) / std::sqrt(ii * jj) : 0;
}

// A change over d frames scaled to kBlendSteady frames: one minus the
// correlation grows with the square of a small motion.
static double Spread(int64_t d) {
    const double r = static_cast<double>(kBlendSteady) / static_cast<double>(d);
    return r * r;
}

// Kept by frame: every span ending at a later frame asks for it again.
const DissolveScanner::OldShot &DissolveScanner::OldShotBefore(int64_t a) {
    OldShot &s = old_shots_[static_cast<std::size_t>(a % kBlendRing)];
    if (s.frame == a) return s;
    s.frame = a;
    s.steady = kBlendSteady;
    s.moves = 1 - Corr(a - kBlendSteady, a);
    for (int64_t d = kBlendSteady - 1; d >= 1; --d) {
        const double nearer = (1 - Corr(a - d, a)) * Spread(d);
        if (s.moves > kBlendSteadyJump * nearer) {
            s.moves = nearer;
            s.steady = d;
        }
    }
    return s;
}

// Each span that ends with frame b (the new shot's first) and whose frames
// between are blends of its two ends, on a steady ramp.
void DissolveScanner::LookBlends(const FrameHistory &h, int64_t b) {
    const int64_t k = b + kBlendSteady;
    int64_t uniform = -1;  // the latest uniform frame up to k
    for (int64_t m = k; m >= coarse_from_ && m >= k - kBlendReach; --m)
        if (h.Info(m).uniform) {
            uniform = m;
            break;
        }
    if (uniform >= b) return;
    const double bb = Cov(b, b);
    if (bb <= 0) return;
    // A shot shorter than its steady frames (a cut just beyond the span)
    // is measured over the frames it has, its change scaled to as many.
    int64_t b_steady = kBlendSteady;
    double b_moves = 1 - Corr(b, k);
    for (int64_t d = kBlendSteady - 1; d >= 1; --d) {
        const double nearer = (1 - Corr(b, b + d)) * Spread(d);
        if (b_moves > kBlendSteadyJump * nearer) {
            b_moves = nearer;
            b_steady = d;
        }
    }
    // No change across, however large, would leave the new shot steady.
    if (b_moves > 2 * kBlendMovingSteadyShare) return;
    for (int64_t gap = kBlendShortest; gap <= kBlendLongest; ++gap) {
        const int64_t a = b - gap;
        if (a - kBlendSteady < coarse_from_ || a - kBlendSteady <= uniform) break;
        const double aa = Cov(a, a), ab = Cov(a, b);
        if (aa <= 0) continue;
        const double rho = ab / std::sqrt(aa * bb);
        if (rho >= kDissolveMaxCorrelation) continue;
        const double across = 1 - rho;
        if (b_moves > kBlendMovingSteadyShare * across) continue;
        // The same for the old shot.
        const OldShot &old_shot = OldShotBefore(a);
        const int64_t a_steady = old_shot.steady;
        const double a_moves = old_shot.moves;
        const double beside = std::max(b_moves, a_moves);
        // Shots that move: each frame between holds each shot as it has
        // moved on from its end, correlating less with that end the
        // further it is from it, at the pace the shot moves beside the
        // span (up to kBlendMovingDrift).
        const bool moving = beside >= kBlendMoving;
        if (beside > (moving ? kBlendMovingSteadyShare : kBlendSteadyShare) * across) continue;
        const double a_pace = moving ? a_moves / kBlendSteady : 0, b_pace = moving ? b_moves / kBlendSteady : 0;
        const double det = aa * bb - ab * ab;
        if (det <= kCollinear * aa * bb) continue;
        double stray = 0, residuals = 0;
        int64_t crossing = b;
        bool blends = true;
        // Frames that may miss the fit but for their contrast.
        int64_t may_miss = static_cast<int64_t>(kBlendOffShare * static_cast<double>(gap - 1));
        for (int64_t m = a + 1; m < b && blends; ++m) {
            const double mm = Cov(m, m), am = Cov(a, m), bm = Cov(b, m);
            if (mm <= 0) {
                blends = false;
                break;
            }
            const double wa = (am * bb - bm * ab) / det;
            const double wb = (bm * aa - am * ab) / det;
            const double t = static_cast<double>(m - a) / static_cast<double>(gap);
            // How well each end still stands for its shot here (1 when
            // the shots keep still).
            const double ca = 1 - std::min(kBlendMovingDrift, a_pace * static_cast<double>(m - a));
            const double cb = 1 - std::min(kBlendMovingDrift, b_pace * static_cast<double>(b - m));
            // What the shots' own motion leaves unexplained is not held
            // against the blend.
            const double moved = ((1 - t) * (1 - t) * (1 - ca * ca) * aa + t * t * (1 - cb * cb) * bb) / mm;
            const double left = std::max(0.0, (mm - wa * am - wb * bm) / mm - moved);
            const double ramp = wb - t * cb;
            const double ramp_variance = (1 - t) * (1 - t) * aa + t * t * bb + 2 * t * (1 - t) * ab * ca * cb;
            const bool fits = left <= kBlendResidual * kBlendResidual &&
                              std::fabs(wa + wb - (1 - t) * ca - t * cb) <= kBlendSum && std::fabs(ramp) <= kBlendPace;
            blends = mm <= kBlendVariance * ramp_variance && (fits || may_miss-- > 0);
            stray += ramp * ramp + left;
            residuals += std::sqrt(left);
            if (crossing == b && wb >= 0.5) crossing = m;
        }
        if (!blends || residuals > kBlendMeanResidual * static_cast<double>(gap - 1)) continue;
        const double carried_on = kBlendOutside * static_cast<double>(kBlendSteady) / static_cast<double>(gap);
        // The frames beyond the ends, as blends of them; a shot that moves
        // strays from its end there by its own motion.
        const auto beyond = [&](int64_t m, double weight) {
            const double am = Cov(a, m), bm = Cov(b, m);
            const double wa = (am * bb - bm * ab) / det, wb = (bm * aa - am * ab) / det;
            const double own = moving ? kBlendMovingOutside * (weight > 0 ? b_moves : a_moves) : 0;
            return std::fabs(wb - weight) <= carried_on + own && std::fabs(wa + wb - 1) <= kBlendSum + own;
        };
        if (!beyond(a - a_steady, 0) || !beyond(b + b_steady, 1)) continue;
        // A pan fast enough to pass for a blend of moving shots, or one
        // cut short beside the span: the frame halfway is each end moved
        // on, where a blend is like neither.
        if (moving || a_steady < kBlendSteady || b_steady < kBlendSteady) {
            const int64_t mid = (a + b) / 2;
            if (h.HasGrid(a) && h.ShiftedCorrelation(a, mid, kBlendMovedReach, kBlendMovedOn) >= kBlendMovedOn &&
                h.ShiftedCorrelation(mid, b, kBlendMovedReach, kBlendMovedOn) >= kBlendMovedOn)
                continue;
        }
        Window w;
        w.a = a;
        w.b = b;
        w.crossing = crossing;
        w.fitted = true;
        w.stray = stray / static_cast<double>(gap - 1);
        w.concentration = beside > 0 ? across / beside : std::numeric_limits<double>::infinity();
        w.confidence = static_cast<float>(1 - beside / across);
        w.inside_shot = motion_.CameBack(h, a, b);
        pending_.push_back(w);
    }
}

bool DissolveScanner::CutMoved(const FrameHistory &h, int64_t cut) {
    if (moved_cut_ != cut) {
        moved_cut_ = cut;
        // The confidence is the report's, known when the window is given out.
        cut_moved_ = CameraMovedAcross(h, cut - 1, cut, 0);
        cut_swung_ = SwungThroughFrame(h, cut);
    }
    return cut_moved_;
}

// Where the window's change crosses over: the later of the first frame
// from which on the profile stays nearer the new shot's than the old
// shot's, and the frame by which half of the profile's steps are taken.
// An old shot whose frames wander (a new picture every frame) pulls either
// early on its own: a frame of it may come near the new shot's light and
// go back, and the last frames of it may all keep nearer the new shot's
// while the steps that carry the change are still to come.
static int64_t CrossingOf(const FrameHistory &h, int64_t a, int64_t b, double steps) {
    int64_t stays = b;
    for (int64_t m = b - 1; m > a && h.ProfileChange(a, m) >= h.ProfileChange(m, b); --m) stays = m;
    double taken = 0;
    for (int64_t m = a + 1; m < stays; ++m) {
        taken += h.Info(m).profile_step;
        if (2 * taken >= steps) return stays;
    }
    // Half of the steps are not taken before it: the later frame is where
    // they are.
    for (int64_t m = stays; m < b; ++m) {
        taken += h.Info(m).profile_step;
        if (2 * taken >= steps) return m;
    }
    return b;
}

void DissolveScanner::Look(const FrameHistory &h, int64_t a, int64_t b, int64_t span) {
    const double across = h.ProfileChange(a, b);
    if (across < kScanMinChange) return;
    const double beside = std::max(h.ProfileChange(a - span, a), h.ProfileChange(b, b + span));
    if (across < kScanConcentration * beside) return;
    double steps = 0, largest = 0, largest_pair = 0;
    int64_t pair_end = -1;
    for (int64_t m = a; m <= b; ++m) {
        if (h.Info(m).uniform) return;  // fades and flashes have their own rules
        if (m == a) continue;
        const double step = h.Info(m).profile_step;
        steps += step;
        largest = std::max(largest, step);
        if (m > a + 1 && h.Info(m - 1).profile_step + step > largest_pair) {
            largest_pair = h.Info(m - 1).profile_step + step;
            pair_end = m;
        }
    }
    // A change in one step is a cut, which the detector reports.
    if (largest > kScanMaxStepShare * steps) return;
    if (h.ShapeChange(a, b) < kScanMinShapeChange) return;
    if (h.Correlation(a, b) >= kDissolveMaxCorrelation) return;
    Window w;
    w.a = a;
    w.b = b;
    w.crossing = CrossingOf(h, a, b, steps);
    // Two steps in a row that carry the change: a cut through the frame
    // between them.
    if (largest_pair >= kScanCutThrough * steps) w.cut_frame = pair_end;
    // Judged while its grids are in (it may be given out after they are
    // gone), as a report's cut would be: the camera moved across it.
    w.camera_moved = w.cut_frame >= 0 && CutMoved(h, w.cut_frame);
    w.swung = w.cut_frame >= 0 && cut_swung_;
    // Motion inside one shot, or something crossing the frame.
    w.inside_shot = w.cut_frame < 0 && (motion_.InsideShot(h, a, b) || crossing_.Crossed(h, a, b));
    w.concentration = beside > 0 ? across / beside : std::numeric_limits<double>::infinity();
    w.confidence = static_cast<float>(1 - beside / across);
    pending_.push_back(w);
}

bool DissolveScanner::TouchesHardSpan(const Window &w) const {
    return std::any_of(hard_spans_.begin(), hard_spans_.end(), [&](const HardSpan &s) {
        // Every frame of a fitted window is a blend: a cut made inside it
        // from a report is the same dissolve, which takes it in.
        if (w.fitted && s.cut && s.first > w.a && s.last <= w.b) return false;
        if (w.fitted && s.cut && AfterCut(w, s.last)) return false;
        return Touch(w, s.first, s.last);
    });
}

bool DissolveScanner::AfterCut(const Window &w, int64_t last) {
    // The fit measured the old shot over the frames it has: a shot of two
    // frames or more between a cut and the span keeps both boundaries.
    return last + 1 <= w.a;
}

bool DissolveScanner::OtherShots(const Window &w, const Report &r) const {
    // A change wholly after the new shot's first frame, which the fit found
    // steady, is the next transition's.
    if (r.frame - 1 - r.duration >= w.b + 1) return true;
    return std::any_of(hard_spans_.begin(), hard_spans_.end(), [&](const HardSpan &s) {
        return s.cut && r.frame <= s.last && AfterCut(w, s.last) && Touch(w, s.first, s.last);
    });
}

std::vector<Event> DissolveScanner::Decide(const FrameHistory &h, bool all, int64_t waiting, int64_t open_fade,
                                           const Options &options) {
    std::vector<Event> made;
    int64_t oldest = Oldest(h.count());
    for (const Window &w : pending_) oldest = std::min(oldest, w.a);
    while (!hard_spans_.empty() && hard_spans_.front().last + 2 < oldest) hard_spans_.pop_front();
    while (!reports_.empty() && reports_.front().frame + 2 < oldest) reports_.pop_front();
    // Windows at a cut, fade or flash already made will never be taken:
    // dropped now, they hold nothing back.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Window &w) { return TouchesHardSpan(w); }),
                   pending_.end());
    if (pending_.empty()) return made;
    int64_t first_a = kNever, last_b = 0;
    for (const Window &w : pending_) {
        first_a = std::min(first_a, w.a);
        last_b = std::max(last_b, w.b);
    }
    // No window still to come touches these.
    const bool settled = Oldest(h.count()) > last_b + 2 && waiting > last_b + 2 && open_fade > last_b + 2;
    if (!all && !settled && last_b - first_a <= kMaxChainFrames) return made;
    std::vector<Window> windows;
    windows.swap(pending_);
    // A span fitted as blends is the surer finding; of those the one whose
    // frames keep closest to a steady blend.
    std::stable_sort(windows.begin(), windows.end(), [](const Window &x, const Window &y) {
        if (x.fitted != y.fitted) return x.fitted;
        return x.fitted ? x.stray < y.stray : x.concentration > y.concentration;
    });
    std::vector<Window> taken;
    for (const Window &w : windows) {
        if (std::any_of(taken.begin(), taken.end(), [&](const Window &t) { return Touch(w, t.a, t.b); })) continue;
        taken.push_back(w);
    }
    for (const Window &w : taken) {
        if (w.inside_shot) continue;
        Event e;
        e.confidence = w.confidence;
        // A window that holds reports is judged by the best of them, as a
        // report that grew into the same transition would be.
        const Report *best = nullptr;
        for (const Report &r : reports_)
            if (Touch(w, r.frame - 1 - r.duration, r.frame) && !(w.fitted && OtherShots(w, r)) &&
                (!best || r.confidence > best->confidence))
                best = &r;
        if (best) {
            // A span fitted as blends stands on its own fit.
            e.confidence = w.fitted ? std::max(w.confidence, best->confidence) : best->confidence;
            e.has_report = true;
            e.duration = best->duration;
            e.grid_frame = best->grid_frame;
        }
        const float minimum = best && w.cut_frame < 0 ? kMinDissolveConfidence : options.min_confidence;
        if (e.confidence < minimum) continue;
        if (w.cut_frame >= 0) {
            if (w.camera_moved && e.confidence < kMotionMaxConfidence) continue;
            if (w.swung && !e.has_report) continue;
            e.kind = EventKind::kCut;
            e.frame = e.last_frame = w.cut_frame;
            e.first_frame = w.cut_frame - 1;
            e.duration = 1;
        } else {
            e.kind = EventKind::kDissolve;
            e.frame = w.crossing;
            e.first_frame = w.a + 1;
            e.last_frame = w.b;
        }
        e.time_us = h.Info(e.frame).pts;
        made.push_back(e);
    }
    return made;
}

int64_t DissolveScanner::Horizon(int64_t count) const {
    int64_t horizon = Oldest(count) + 1;
    for (const Window &w : pending_) horizon = std::min(horizon, w.a + 1);
    return horizon;
}

}  // namespace scd::analysis
