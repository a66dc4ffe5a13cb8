#include "scene_analysis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "coarse_grid.h"
#include "scd.h"
#include "thresholds.h"

namespace scd::analysis {

namespace {

// A report waits this many frames before it is decided, so that the
// frames after it (a dissolve's end) are there to look at.
constexpr int64_t kHold = kMaxDissolveFrames + 2;
// Grids kept: enough to reach from a report's frame back over the longest
// dissolve and forward to the frame that decides it.
constexpr int64_t kGridRing = 2 * kMaxDissolveFrames + 8;
static_assert(3 * kScanLongest < kGridRing, "the dissolve scan looks back over three windows");
// Candidates of the dissolve scan that touch one another are decided
// together; a chain longer than this is decided as it stands.
constexpr int64_t kMaxScanChainFrames = 8 * kScanLongest;
// Per-frame statistics kept (fade ramps walk back over them).
constexpr int64_t kInfoRing = 256;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct FrameInfo {
    int64_t pts = 0;
    uint64_t sum = 0;   // of the grid's cells
    double spread = 0;  // cells^2 times the variance of the cells
    double mean = 0;
    double contrast = 0;
    double change = 0;  // only when stats are kept
    bool uniform = false;
    // Of the grid's profile: its mean and standard deviation (profile
    // units), and its change since the previous frame (luma levels).
    double profile_mean = 0, profile_sd = 0, profile_step = 0;
};

// A stretch of frames whose profile changes as a dissolve's does: `a` the
// last frame of the old shot, `b` the first of the new one.
struct ScanWindow {
    int64_t a = 0, b = 0;
    int64_t crossing = 0;  // first frame nearer the new shot's profile
    int64_t cut_frame = -1;  // the new shot's first frame, when it is a cut through one frame
    double concentration = 0;  // change across over the change beside
    float confidence = 0;
};

struct Report {
    int64_t frame = 0;
    float confidence = 0;
    int32_t duration = 0;
    int32_t grid_frame = 0;
};

// A run of near-uniform frames and the ramps of fading frames around it.
struct Fade {
    enum class Phase { kNone, kRun, kRampIn } phase = Phase::kNone;
    int64_t ramp_start = 0;  // first darkened frame (run_first when none)
    int64_t run_first = 0;
    int64_t run_last = 0;
    int64_t ramp_end = -1;   // last fading-in frame, -1 while none
    bool leading = false;    // the run began the segment: nothing fades out
};

// A finished fade or flash run: reports whose frames fall in `absorb_*`
// belong to it.
struct ClosedRun {
    int64_t absorb_first = 0;
    int64_t absorb_last = 0;
    const char *decision = "in-fade";
    int64_t fade_frame = -1;  // frame of the fade event it made, or -1
    bool flash = false;
    int64_t flash_frame = 0;
    int64_t flash_first = 0, flash_last = 0;
};

// Events that share or touch frames are one transition, except a cut
// into a shot that then fades.
bool Overlaps(const Event &a, const Event &b) {
    if (a.first_frame > b.last_frame + 1 || b.first_frame > a.last_frame + 1) return false;
    const auto cut_then_fade = [](const Event &cut, const Event &fade) {
        return cut.kind == EventKind::kCut && fade.kind == EventKind::kFade && cut.last_frame < fade.first_frame;
    };
    return !cut_then_fade(a, b) && !cut_then_fade(b, a);
}

}  // namespace

const char *KindName(EventKind kind) {
    switch (kind) {
        case EventKind::kCut: return "cut";
        case EventKind::kFade: return "fade";
        case EventKind::kDissolve: return "dissolve";
        case EventKind::kFlash: return "flash";
    }
    return "cut";
}

Options DefaultOptions() {
    Options o;
    o.min_confidence = kDefaultMinConfidence;
    return o;
}

struct Analyzer::State {
    Options options;
    Scd *scd = nullptr;

    int64_t count = 0;  // frames pushed
    int64_t segment_start = 0;
    int32_t width = -1, height = -1, stride = -1;
    GridLayout layout;
    std::vector<Cell> grids;
    std::vector<uint64_t> scratch;
    std::vector<ProfilePoint> profiles;
    std::vector<ProfilePoint> profile_levels;  // for this layout's cells
    std::vector<uint32_t> histogram;
    std::vector<ScanWindow> scan_pending;
    // Spans of the cuts, fades and flashes made so far that a scanned
    // dissolve could still touch.
    std::deque<std::pair<int64_t, int64_t>> hard_spans;
    // Reports already decided, whatever became of them, for the same.
    std::deque<Report> decided_reports;
    std::vector<FrameInfo> infos = std::vector<FrameInfo>(kInfoRing);

    std::deque<Report> reports;  // waiting to be decided, in frame order
    Fade fade;
    std::vector<ClosedRun> closed_runs;
    std::vector<Event> decided;  // not yet delivered, in frame order
    bool delivered_any = false;
    Event last_delivered;
    int64_t last_boundary_frame = 0;
    int64_t last_boundary_us = 0;

    std::deque<FrameStats> rows;
    int64_t first_row = 0;
    // Between Read and Decide: what the detector said, and what a size
    // change already decided.
    bool read_pending = false;
    bool read_new_geometry = false;
    bool read_reported = false;
    ScdResult read_result{};
    std::vector<Event> carried_events;
    std::vector<FrameStats> carried_rows;
    bool keep_rows = false;

    explicit State(const Options &o) : options(o), scd(ScdCreate()) {}
    ~State() {
        if (scd) ScdDestroy(scd);
    }

    bool NeedsGrids() const { return !options.raw_reports || keep_rows; }
    bool Scans() const { return !options.raw_reports; }

    const Cell *Grid(int64_t frame) const {
        return grids.data() + (frame % kGridRing) * layout.cells();
    }
    Cell *Grid(int64_t frame) { return grids.data() + (frame % kGridRing) * layout.cells(); }
    const ProfilePoint *Profile(int64_t frame) const {
        return profiles.data() + (frame % kGridRing) * kProfilePoints;
    }
    ProfilePoint *Profile(int64_t frame) { return profiles.data() + (frame % kGridRing) * kProfilePoints; }
    // Mean change of the quantiles of two frames' profiles, in luma levels.
    double ProfileChange(int64_t a, int64_t b) const {
        return static_cast<double>(ProfileDistance(Profile(a), Profile(b))) /
               (static_cast<double>(kProfilePoints) * kProfileScale);
    }
    // The same with each profile standardised (its mean taken out and
    // divided by its standard deviation): what brightness and contrast
    // alone cannot change.
    double ShapeChange(int64_t a, int64_t b) const {
        const ProfilePoint *pa = Profile(a), *pb = Profile(b);
        const FrameInfo &ia = Info(a), &ib = Info(b);
        double s = 0;
        for (int32_t q = 0; q < kProfilePoints; ++q)
            s += std::fabs((pa[q] - ia.profile_mean) / ia.profile_sd - (pb[q] - ib.profile_mean) / ib.profile_sd);
        return s / kProfilePoints;
    }
    bool HasGrid(int64_t frame) const {
        return frame >= segment_start && frame < count && count - frame <= kGridRing &&
               layout.cells() > 0;
    }
    const FrameInfo &Info(int64_t frame) const { return infos[frame % kInfoRing]; }
    FrameInfo &Info(int64_t frame) { return infos[frame % kInfoRing]; }
    bool HasInfo(int64_t frame) const {
        return frame >= segment_start && frame < count && count - frame <= kInfoRing;
    }
    FrameStats *Row(int64_t frame) {
        if (!keep_rows || frame < first_row || frame - first_row >= static_cast<int64_t>(rows.size()))
            return nullptr;
        return &rows[frame - first_row];
    }
    void SetDecision(int64_t frame, const char *decision) {
        if (FrameStats *row = Row(frame)) row->decision = decision;
    }

    // cells^2 times the covariance of the grids of two frames.
    double Covariance(int64_t a, int64_t b) const {
        const int32_t n = layout.cells();
        return CenteredProduct(Products(Grid(a), Grid(b), n), Info(a).sum, Info(b).sum, n);
    }
    // A grid this flat has no structure to compare.
    bool Flat(int64_t frame) const { return Info(frame).contrast < kFlatContrast; }

    double Correlation(int64_t a, int64_t b) const {
        if (Flat(a) || Flat(b)) return 0;
        return Covariance(a, b) / std::sqrt(Info(a).spread * Info(b).spread);
    }
    double CorrelationWithPrevious(int64_t j) const {
        return HasGrid(j) && HasGrid(j - 1) ? Correlation(j - 1, j) : 0;
    }

    // Mean absolute difference of two frames' grids, in luma levels.
    double Difference(int64_t a, int64_t b) const {
        const int32_t n = layout.cells();
        return static_cast<double>(Pair(Grid(a), Grid(b), n).abs_diff) / n / layout.cell_samples();
    }

    // Least-squares fit of frame y's grid as wa * a + wb * b + constant.
    // `residual` is the deviation the fit leaves relative to y's own (0 a
    // perfect fit, 1 none); `valid` is false when a and b are too alike to
    // be told apart.
    struct BlendFit {
        double wa = 0, wb = 0, residual = 1;
        bool valid = false;
    };
    BlendFit FitBlend(int64_t y, int64_t a, int64_t b) const {
        BlendFit fit;
        if (Flat(y) || Flat(a) || Flat(b)) return fit;
        const double aa = Info(a).spread, bb = Info(b).spread, yy = Info(y).spread;
        const double ab = Covariance(a, b), ay = Covariance(a, y), by = Covariance(b, y);
        const double det = aa * bb - ab * ab;
        if (det <= kCollinear * aa * bb) return fit;
        fit.wa = (ay * bb - by * ab) / det;
        fit.wb = (by * aa - ay * ab) / det;
        fit.residual = std::sqrt(std::max(0.0, yy - fit.wa * ay - fit.wb * by) / yy);
        fit.valid = true;
        return fit;
    }
    bool SameShot(int64_t a, int64_t b, double threshold = kSameShotCorrelation) const {
        return HasGrid(a) && HasGrid(b) && Correlation(a, b) >= threshold;
    }

    void Clear() {
        if (scd) ScdReset(scd);
        count = 0;
        segment_start = 0;
        width = height = stride = -1;
        layout = GridLayout{};
        reports.clear();
        scan_pending.clear();
        hard_spans.clear();
        decided_reports.clear();
        read_pending = false;
        carried_events.clear();
        carried_rows.clear();
        fade = Fade{};
        closed_runs.clear();
        decided.clear();
        delivered_any = false;
        last_boundary_frame = 0;
        last_boundary_us = 0;
        rows.clear();
        first_row = 0;
    }

    // --- events ---------------------------------------------------------

    // Adds a decided event, merging it with an overlapping one: the wider
    // transition stays, the other is absorbed into it.
    void AddEvent(const Event &e, const char **decision) {
        if (e.is_boundary() && delivered_any && Overlaps(e, last_delivered)) {
            *decision = "duplicate";
            return;
        }
        for (std::size_t i = 0; i < decided.size(); ++i) {
            Event &other = decided[i];
            if (!other.is_boundary() || !e.is_boundary() || !Overlaps(e, other)) continue;
            const int64_t span = e.last_frame - e.first_frame;
            const int64_t other_span = other.last_frame - other.first_frame;
            if (span > other_span) {
                SetDecision(other.frame, e.kind == EventKind::kFade ? "in-fade" : "in-dissolve");
                Event merged = e;
                merged.confidence = std::max(e.confidence, other.confidence);
                decided.erase(decided.begin() + static_cast<std::ptrdiff_t>(i));
                Insert(merged);
                return;
            }
            other.confidence = std::max(other.confidence, e.confidence);
            *decision = other.kind == EventKind::kFade ? "in-fade"
                        : other.kind == EventKind::kDissolve ? "in-dissolve"
                                                             : "duplicate";
            return;
        }
        Insert(e);
    }

    void Insert(const Event &e) {
        // A fade's faintest frames go unseen at either end; they are not a
        // dissolve either.
        const int64_t reach = e.kind == EventKind::kFade ? kScanLongest : 0;
        if (Scans() && e.kind != EventKind::kDissolve) hard_spans.emplace_back(e.first_frame - reach, e.last_frame + reach);
        auto at = std::upper_bound(decided.begin(), decided.end(), e,
                                   [](const Event &a, const Event &b) { return a.frame < b.frame; });
        decided.insert(at, e);
    }

    Event *Undelivered(EventKind kind, int64_t frame) {
        for (Event &e : decided)
            if (e.kind == kind && e.frame == frame) return &e;
        return nullptr;
    }

    Event FromReport(EventKind kind, const Report &r) const {
        Event e;
        e.kind = kind;
        e.frame = r.frame;
        e.time_us = Info(r.frame).pts;
        e.first_frame = r.frame - r.duration;
        e.last_frame = r.frame;
        e.confidence = r.confidence;
        e.has_report = true;
        e.duration = r.duration;
        e.grid_frame = r.grid_frame;
        return e;
    }

    // --- fades ------------------------------------------------------------

    bool IsUniform(int64_t k, double contrast) const {
        if (contrast <= kUniformContrast) return true;
        if (contrast > kUniformRunContrast) return false;
        if (k > segment_start && Info(k - 1).uniform) return true;
        double before = 0;
        for (int64_t j = k - 1; j >= segment_start && j >= k - kUniformDropFrames; --j)
            before = std::max(before, Info(j).contrast);
        return contrast <= kUniformDrop * before;
    }

    // Frame j is a dimmer copy of the frame before it.
    bool DimmerThanBefore(int64_t j) const {
        if (!HasInfo(j) || !HasInfo(j - 1) || j - 1 < segment_start) return false;
        const FrameInfo &cur = Info(j), &prev = Info(j - 1);
        return !prev.uniform && cur.contrast < prev.contrast * (1 - kFadeStep) &&
               (cur.contrast <= kFaintContrast || CorrelationWithPrevious(j) >= kFadeCorrelation);
    }

    void FadeOnFrame(int64_t k) {
        const bool uniform = Info(k).uniform;
        switch (fade.phase) {
            case Fade::Phase::kNone:
                if (uniform) StartRun(k);
                return;
            case Fade::Phase::kRun:
                if (!uniform) {
                    fade.run_last = k - 1;
                    fade.phase = Fade::Phase::kRampIn;
                }
                return;
            case Fade::Phase::kRampIn: {
                const int64_t j = k - 1;  // the frame this one decides about
                const bool ramp = !uniform && j - fade.run_last <= kMaxFadeRampFrames &&
                                  Info(k).contrast > Info(j).contrast * (1 + kFadeStep) &&
                                  (Info(j).contrast <= kFaintContrast ||
                                   CorrelationWithPrevious(k) >= kFadeCorrelation) &&
                                  (fade.ramp_end == j - 1 || j == fade.run_last + 1);
                if (ramp) {
                    fade.ramp_end = j;
                    return;
                }
                CloseFade();
                if (uniform) StartRun(k);
                return;
            }
        }
    }

    void StartRun(int64_t k) {
        fade = Fade{};
        fade.phase = Fade::Phase::kRun;
        fade.run_first = fade.run_last = k;
        fade.leading = k == segment_start;
        int64_t first = k;
        while (first - 1 > segment_start && k - (first - 1) <= kMaxFadeRampFrames &&
               DimmerThanBefore(first - 1))
            --first;
        fade.ramp_start = first;
    }

    // The run ended and its fade-in (if any) is over.
    void CloseFade() {
        const Fade f = fade;
        fade = Fade{};
        ClosedRun run;
        run.absorb_first = f.ramp_start - 1;
        // A single frame between the uniform ones and a new shot already at
        // its full level is a cut through one blended frame, which starts at
        // the frame after it.
        const int64_t after = f.ramp_end + 1;
        const bool cut_through_one = f.ramp_end == f.run_last + 1 && HasInfo(after + 1) &&
                                     Info(after + 1).contrast <= Info(after).contrast * (1 + kFadeStep);
        const int64_t boundary = cut_through_one ? after : f.run_last + 1;
        const int64_t last = f.ramp_end >= 0 ? f.ramp_end + 1 : boundary;
        run.absorb_last = last + 2;
        if (f.leading) {
            closed_runs.push_back(run);
            return;
        }
        const bool short_run = f.run_last - f.run_first + 1 <= kMaxFlashRunFrames;
        if (short_run && f.ramp_start == f.run_first && f.ramp_end < 0 &&
            ShotCameBack(f.run_first - 1, f.run_first, f.run_last, boundary)) {
            // The shot came back: a flash of uniform frames, not a transition.
            run.decision = "flash";
            run.flash = true;
            run.flash_frame = boundary;
            run.flash_first = f.run_first;
            run.flash_last = f.run_last;
            closed_runs.push_back(run);
            return;
        }
        if (!short_run && f.ramp_start == f.run_first && f.ramp_end < 0) {
            // Cut in and cut out: a shot of a flat picture between two cuts,
            // which the reports at its ends make.
            return;
        }
        Event e;
        e.kind = EventKind::kFade;
        e.frame = boundary;
        e.time_us = Info(boundary).pts;
        e.first_frame = f.ramp_start;
        e.last_frame = last;
        e.confidence = 1.0f;  // raised to the best report's if there is one
        e.has_report = false;
        const char *unused = "";
        AddEvent(e, &unused);
        run.fade_frame = boundary;
        closed_runs.push_back(run);
    }

    // A fade that is still open holds back the reports that may fall in it.
    int64_t OpenFadeStart() const {
        return fade.phase == Fade::Phase::kNone ? kNever : fade.ramp_start - 1;
    }

    // End of a segment (input end or geometry change): a run still going is
    // a fade-out to the end, not a transition.
    void CloseSegmentFade() {
        if (fade.phase == Fade::Phase::kRampIn) {
            CloseFade();
        } else if (fade.phase == Fade::Phase::kRun && (fade.leading || fade.ramp_start < fade.run_first)) {
            // Faded out to the end: nothing follows the fade.
            ClosedRun run;
            run.absorb_first = fade.ramp_start - 1;
            run.absorb_last = kNever;
            closed_runs.push_back(run);
        }
        fade = Fade{};
    }

    // --- reports ------------------------------------------------------------

    bool Absorbed(const Report &r) {
        for (ClosedRun &run : closed_runs) {
            if (r.frame < run.absorb_first || r.frame > run.absorb_last) continue;
            // Just before the first darkened frame, only a report that keeps
            // the picture is the fade's start; one that changes it is a cut
            // into the shot that then fades.
            if (r.frame == run.absorb_first && HasGrid(r.frame - 1 - r.duration) && HasGrid(r.frame) &&
                Correlation(r.frame - 1 - r.duration, r.frame) < kFadeCorrelation)
                continue;
            if (Event *e = Undelivered(EventKind::kFade, run.fade_frame)) {
                // A fade's confidence is that of the best report it absorbed.
                if (!e->has_report || r.confidence > e->confidence) {
                    e->has_report = true;
                    e->confidence = r.confidence;
                    e->duration = r.duration;
                    e->grid_frame = r.grid_frame;
                }
            } else if (run.flash) {
                Event e = FromReport(EventKind::kFlash, r);
                e.frame = run.flash_frame;
                e.time_us = Info(run.flash_frame).pts;
                e.first_frame = run.flash_first;
                e.last_frame = run.flash_last;
                run.flash = false;  // one flash event per run
                const char *unused = "";
                AddEvent(e, &unused);
            }
            SetDecision(r.frame, run.decision);
            return true;
        }
        return false;
    }

    // The frames on either side of first..last (a flash) are closer to each
    // other than to the flash: the shot came back.
    bool ShotCameBack(int64_t before, int64_t first, int64_t last, int64_t after) const {
        if (!HasGrid(before) || !HasGrid(after)) return false;
        return Difference(before, after) <
               kShotCameBack * std::min(Difference(before, first), Difference(last, after));
    }

    bool IsFlash(const Report &r) const {
        return ShotCameBack(r.frame - 2, r.frame - 1, r.frame - 1, r.frame);
    }

    // Frame `y` mixes the pictures of frames `a` and `b`: a blend that
    // explains it clearly better than its own neighbour `near` does.
    bool IsBlend(int64_t y, int64_t a, int64_t b, int64_t near) const {
        if (!HasGrid(a) || !HasGrid(b) || Info(a).uniform || Info(b).uniform) return false;
        const BlendFit fit = FitBlend(y, a, b);
        if (!fit.valid || fit.wa < kMinBlendWeight || fit.wb < kMinBlendWeight) return false;
        const double rho = Correlation(y, near);
        const double alone = std::sqrt(std::max(0.0, 1 - rho * rho));
        return fit.residual <= kBlendGain * alone;
    }

    // Every frame strictly between a and b blends the two pictures, more
    // of b's the later it comes.
    bool BlendsBetween(int64_t a, int64_t b) const {
        if (b - a - 1 < 2 || b - a - 1 > kMaxDissolveFrames || !HasGrid(a) || !HasGrid(b) ||
            Info(a).uniform || Info(b).uniform || SameShot(a, b))
            return false;
        double first_weight = 0, last_weight = -1;
        bool mixed = false;
        for (int64_t m = a + 1; m < b; ++m) {
            const BlendFit fit = FitBlend(m, a, b);
            // A dissolve moves from one picture to the other at a steady pace.
            const double pace = static_cast<double>(m - a) / static_cast<double>(b - a);
            if (!fit.valid || fit.residual > kPairResidual || fit.wa < -kPairSlack || fit.wb < -kPairSlack ||
                fit.wb < last_weight - kPairSlack || std::fabs(fit.wb - pace) > kPairPace)
                return false;
            if (m == a + 1) first_weight = fit.wb;
            mixed = mixed || (fit.wa >= kPairMixed && fit.wb >= kPairMixed);
            last_weight = fit.wb;
        }
        // From mostly the old picture to mostly the new one, through mixes.
        return mixed && first_weight < 0.5 && last_weight > 0.5;
    }

    void Decide(const Report &r) {
        decided_reports.push_back(r);
        if (Absorbed(r)) return;
        const char *decision = "boundary";
        if (r.duration == 1 && options.flash_check && IsFlash(r)) {
            decision = "flash";
            Event e = FromReport(EventKind::kFlash, r);
            e.first_frame = e.last_frame = r.frame - 1;  // the flash frame itself
            AddEvent(e, &decision);
            SetDecision(r.frame, "flash");
            return;
        }
        // Grow the transition while the frame at either end is a blend of
        // the pictures beyond it.
        int64_t a = r.frame - 1 - r.duration, b = r.frame;
        // The detector reports a dissolve at its first blended frame and at
        // its first frame of the new shot: a report closing this one that way
        // makes one dissolve with it.
        float confidence = r.confidence;
        const bool paired = !reports.empty() &&
                            std::max(r.confidence, reports.front().confidence) >= kMinPairConfidence &&
                            BlendsBetween(a, reports.front().frame);
        if (paired) {
            b = reports.front().frame;
            confidence = std::max(confidence, reports.front().confidence);
        }
        while (b - a - 1 < kMaxDissolveFrames) {
            if (IsBlend(a, a - 1, b, a - 1)) {
                --a;
            } else if (IsBlend(b, a, b + 1, b + 1)) {
                ++b;
            } else {
                break;
            }
        }
        // A dissolve, whose evidence is spread thin, must join two clearly
        // different pictures; otherwise the report stands on its own.
        if (b - a - 1 >= 2 && SameShot(a, b, kDissolveMaxCorrelation)) {
            a = r.frame - 1 - r.duration;
            b = r.frame;
            confidence = r.confidence;
        } else if (paired) {
            SetDecision(reports.front().frame, "in-dissolve");
            reports.pop_front();
        }
        const int64_t blended = b - a - 1;
        // Dissolves spread their change over many frames, so the detector
        // reports them with little confidence: the blend is the evidence.
        if (confidence < (blended >= 2 ? kMinDissolveConfidence : options.min_confidence)) {
            SetDecision(r.frame, "below-min-confidence");
            return;
        }
        if (FrameStats *row = Row(r.frame); row && HasGrid(a) && HasGrid(b)) row->similarity = Correlation(a, b);
        // A confident report needs a closer likeness to be overruled: two
        // shots of one scene can share much of their layout.
        if (SameShot(a, b, confidence >= kConfidentReport ? kSameShotCorrelation : kSameShotWeakReport)) {
            SetDecision(r.frame, "same-shot");
            return;
        }
        Event e;
        if (blended >= 2) {
            e = FromReport(EventKind::kDissolve, r);
            e.confidence = confidence;
            e.frame = a + (blended + 2) / 2;
            e.time_us = Info(e.frame).pts;
            e.first_frame = a + 1;
            e.last_frame = b;
        } else {
            e = FromReport(EventKind::kCut, r);
        }
        AddEvent(e, &decision);
        SetDecision(r.frame, decision);
    }

    // --- dissolves no report names --------------------------------------

    // Looks at the windows whose frames after them are all in with frame k.
    void ScanOnFrame(int64_t k) {
        for (int64_t span = kScanShortest; span <= kScanLongest; ++span) {
            const int64_t b = k - span, a = b - span;
            if (a - span >= segment_start) ScanWindowAt(a, b, span);
        }
    }

    void ScanWindowAt(int64_t a, int64_t b, int64_t span) {
        const double across = ProfileChange(a, b);
        if (across < kScanMinChange) return;
        const double beside = std::max(ProfileChange(a - span, a), ProfileChange(b, b + span));
        if (across < kScanConcentration * beside) return;
        double steps = 0, largest = 0, largest_pair = 0;
        int64_t pair_end = -1;
        for (int64_t m = a; m <= b; ++m) {
            if (Info(m).uniform) return;  // fades and flashes have their own rules
            if (m == a) continue;
            const double step = Info(m).profile_step;
            steps += step;
            largest = std::max(largest, step);
            if (m > a + 1 && Info(m - 1).profile_step + step > largest_pair) {
                largest_pair = Info(m - 1).profile_step + step;
                pair_end = m;
            }
        }
        // A change in one step is a cut, which the detector reports.
        if (largest > kScanMaxStepShare * steps) return;
        if (ShapeChange(a, b) < kScanMinShapeChange) return;
        if (Correlation(a, b) >= kDissolveMaxCorrelation) return;
        ScanWindow w;
        w.a = a;
        w.b = b;
        w.crossing = b;
        for (int64_t m = a + 1; m < b; ++m) {
            if (ProfileChange(a, m) >= ProfileChange(m, b)) {
                w.crossing = m;
                break;
            }
        }
        // Two steps in a row that carry the change: a cut through the frame
        // between them.
        if (largest_pair >= kScanCutThrough * steps) w.cut_frame = pair_end;
        w.concentration = beside > 0 ? across / beside : std::numeric_limits<double>::infinity();
        w.confidence = static_cast<float>(1 - beside / across);
        scan_pending.push_back(w);
    }

    static bool Touch(const ScanWindow &x, int64_t first, int64_t last) {
        return x.a <= last + 2 && first <= x.b + 2;
    }
    bool TouchesHardSpan(const ScanWindow &w) const {
        return std::any_of(hard_spans.begin(), hard_spans.end(),
                           [&](const std::pair<int64_t, int64_t> &h) { return Touch(w, h.first, h.second); });
    }

    // Decides the pending windows once no window still to come can touch
    // them and the reports and fades around them are decided: the most
    // concentrated first, then those that touch no window already taken.
    void DecideScan(bool all) {
        // Windows still to come start no earlier than this.
        int64_t oldest = count - 3 * kScanLongest;
        for (const ScanWindow &w : scan_pending) oldest = std::min(oldest, w.a);
        while (!hard_spans.empty() && hard_spans.front().second + 2 < oldest) hard_spans.pop_front();
        while (!decided_reports.empty() && decided_reports.front().frame + 2 < oldest) decided_reports.pop_front();
        // Windows at a cut, fade or flash already made will never be taken:
        // dropped now, they hold nothing back.
        scan_pending.erase(std::remove_if(scan_pending.begin(), scan_pending.end(),
                                          [&](const ScanWindow &w) { return TouchesHardSpan(w); }),
                           scan_pending.end());
        if (scan_pending.empty()) return;
        int64_t first_a = kNever, last_b = 0;
        for (const ScanWindow &w : scan_pending) {
            first_a = std::min(first_a, w.a);
            last_b = std::max(last_b, w.b);
        }
        const bool settled = count - 2 * kScanLongest > last_b + 2 &&
                             (reports.empty() || reports.front().frame > last_b + 2) &&
                             OpenFadeStart() > last_b + 2;
        if (!all && !settled && last_b - first_a <= kMaxScanChainFrames) return;
        std::vector<ScanWindow> windows;
        windows.swap(scan_pending);
        std::stable_sort(windows.begin(), windows.end(), [](const ScanWindow &x, const ScanWindow &y) {
            return x.concentration > y.concentration;
        });
        std::vector<ScanWindow> taken;
        for (const ScanWindow &w : windows) {
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const ScanWindow &t) { return Touch(w, t.a, t.b); }))
                continue;
            taken.push_back(w);
        }
        for (const ScanWindow &w : taken) {
            Event e;
            e.confidence = w.confidence;
            // A window that holds reports is judged by the best of them, as
            // a report that grew into the same transition would be.
            const Report *best = nullptr;
            for (const Report &r : decided_reports)
                if (Touch(w, r.frame - 1 - r.duration, r.frame) && (!best || r.confidence > best->confidence))
                    best = &r;
            if (best) {
                e.confidence = best->confidence;
                e.has_report = true;
                e.duration = best->duration;
                e.grid_frame = best->grid_frame;
            }
            const float minimum = best && w.cut_frame < 0 ? kMinDissolveConfidence : options.min_confidence;
            if (e.confidence < minimum) continue;
            if (w.cut_frame >= 0) {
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
            e.time_us = Info(e.frame).pts;
            const char *unused = "";
            AddEvent(e, &unused);
        }
    }

    // The earliest frame a scanned dissolve may still name.
    int64_t ScanHorizon() const {
        if (!Scans()) return kNever;
        int64_t h = count - 2 * kScanLongest;
        for (const ScanWindow &w : scan_pending) h = std::min(h, w.a + 1);
        return h;
    }

    void DecideReady(int64_t now, bool all) {
        while (!reports.empty()) {
            const Report &r = reports.front();
            if (!all && (now < r.frame + kHold || r.frame >= OpenFadeStart())) break;
            const Report report = r;
            reports.pop_front();
            Decide(report);
        }
    }

    // Every event still to come has its frame at or after this one.
    int64_t Horizon() const {
        int64_t h = count - SCD_REPORT_DELAY - kMaxDissolveFrames;
        if (!reports.empty()) h = std::min(h, reports.front().frame - kMaxDissolveFrames - 1);
        h = std::min(h, OpenFadeStart());
        return std::min(h, ScanHorizon());
    }

    void Deliver(int64_t horizon, std::vector<Event> *events, std::vector<FrameStats> *stats) {
        std::size_t n = 0;
        while (n < decided.size() && decided[n].frame < horizon) ++n;
        for (std::size_t i = 0; i < n; ++i) {
            const Event &e = decided[i];
            if (e.is_boundary() && !options.raw_reports && !IsNewGeometry(e) && TooSoon(e)) {
                SetDecision(e.frame, "min-scene-len");
                continue;
            }
            if (e.is_boundary()) {
                last_boundary_frame = e.frame;
                last_boundary_us = e.time_us;
                last_delivered = e;
                delivered_any = true;
            }
            if (FrameStats *row = Row(e.frame)) row->event = KindName(e.kind);
            if (events) events->push_back(e);
        }
        decided.erase(decided.begin(), decided.begin() + static_cast<std::ptrdiff_t>(n));
        // No report still to come names a frame before the horizon.
        closed_runs.erase(std::remove_if(closed_runs.begin(), closed_runs.end(),
                                         [&](const ClosedRun &run) { return run.absorb_last < horizon; }),
                          closed_runs.end());
        while (keep_rows && !rows.empty() && first_row < horizon) {
            if (stats) stats->push_back(rows.front());
            rows.pop_front();
            ++first_row;
        }
    }

    // The boundary a change of frame size makes, which no minimum removes.
    bool IsNewGeometry(const Event &e) const {
        return e.kind == EventKind::kCut && !e.has_report && e.frame == segment_start;
    }

    bool TooSoon(const Event &e) const {
        if (options.min_scene_frames > 0 && e.frame - last_boundary_frame < options.min_scene_frames)
            return true;
        return options.min_scene_us > 0 && e.time_us - last_boundary_us < options.min_scene_us;
    }

    // Decides everything the frames so far allow, as at the end of input.
    void CloseSegment() {
        CloseSegmentFade();
        DecideReady(count, true);
        DecideScan(true);
    }

    bool ReadAllocates(int32_t s, int32_t w, int32_t h) const {
        // A new size sets up new grids, and the detector copies its first
        // frame after a start or a size change into a new buffer.
        return !scd || w != width || h != height || s != stride || count == segment_start || GridsMissing();
    }
    std::size_t GridsSize() const { return static_cast<std::size_t>(kGridRing * layout.cells()); }
    // Raw reports keep grids only for the statistics rows, once asked for.
    bool GridsMissing() const {
        return (NeedsGrids() && grids.size() != GridsSize()) ||
               (Scans() && profiles.size() != static_cast<std::size_t>(kGridRing * kProfilePoints));
    }

    // The part of Push that reads the plane.
    void Read(const uint8_t *plane, int32_t s, int64_t pts, int32_t w, int32_t h) {
        read_pending = false;
        if (!scd) return;
        const int64_t k = count;
        read_new_geometry = w != width || h != height || s != stride;
        if (read_new_geometry) {
            if (k > 0) {
                CloseSegment();
                Deliver(kNever, &carried_events, &carried_rows);
                closed_runs.clear();
            }
            width = w;
            height = h;
            stride = s;
            segment_start = k;
            layout = GridLayout::For(w, h);
            profile_levels.clear();
        }
        if (GridsMissing()) {
            grids.assign(GridsSize(), 0);
            if (Scans()) profiles.assign(static_cast<std::size_t>(kGridRing * kProfilePoints), 0);
        }
        if (Scans() && profile_levels.empty()) profile_levels = ProfileLevels(layout.cell_samples());

        read_result = ScdResult{};
        read_reported = ScdDetect(scd, plane, s, pts, w, h, &read_result) != 0;
        ++count;

        FrameInfo &info = Info(k);
        info = FrameInfo{};
        info.pts = pts;
        if (NeedsGrids() && layout.cells() > 0) {
            const int32_t n = layout.cells();
            const double scale = 1.0 / (static_cast<double>(n) * layout.cell_samples());
            Cell *g = Grid(k);
            const GridSums sums = SampleGrid(layout, plane, s, g, &scratch);
            info.sum = sums.sum;
            info.spread = std::max(0.0, CenteredProduct(sums.squares, sums.sum, sums.sum, n));
            info.mean = static_cast<double>(sums.sum) * scale;
            info.contrast = std::sqrt(info.spread) * scale;
            info.uniform = IsUniform(k, info.contrast);
            if (keep_rows && k > segment_start) info.change = Difference(k - 1, k);
            if (Scans()) ReadProfile(k);
        }
        read_pending = true;
    }

    void ReadProfile(int64_t k) {
        ProfilePoint *p = Profile(k);
        SampleProfile(Grid(k), layout.cells(), profile_levels.data(), p, &histogram);
        FrameInfo &info = Info(k);
        uint64_t sum = 0, squares = 0;
        for (int32_t q = 0; q < kProfilePoints; ++q) {
            sum += p[q];
            squares += static_cast<uint64_t>(p[q]) * p[q];
        }
        const double n = kProfilePoints;
        info.profile_mean = static_cast<double>(sum) / n;
        const double variance = (n * static_cast<double>(squares) - static_cast<double>(sum) * static_cast<double>(sum)) / (n * n);
        // At least a luma level, so that flat profiles do not blow up.
        info.profile_sd = std::max(static_cast<double>(kProfileScale), std::sqrt(std::max(0.0, variance)));
        if (k > segment_start) info.profile_step = ProfileChange(k - 1, k);
    }

    // The part of Push that decides, after Read.
    void Decide(std::vector<Event> *events, std::vector<FrameStats> *stats) {
        if (!read_pending) return;
        read_pending = false;
        keep_rows = stats != nullptr || keep_rows;
        if (events) events->insert(events->end(), carried_events.begin(), carried_events.end());
        if (stats) stats->insert(stats->end(), carried_rows.begin(), carried_rows.end());
        carried_events.clear();
        carried_rows.clear();
        const int64_t k = count - 1;
        const FrameInfo &info = Info(k);
        if (keep_rows) {
            if (rows.empty()) first_row = k;
            FrameStats row;
            row.frame = k;
            row.time_us = info.pts;
            row.mean = info.mean;
            row.contrast = info.contrast;
            row.change = info.change;
            row.uniform = info.uniform;
            row.distribution_change = info.profile_step;
            rows.push_back(row);
        }
        if (read_new_geometry && k > 0 && !options.raw_reports) {
            // A new frame size starts a new shot; the detector starts over.
            Event e;
            e.frame = e.first_frame = e.last_frame = k;
            e.time_us = info.pts;
            e.confidence = 1.0f;
            const char *unused = "";
            AddEvent(e, &unused);
            SetDecision(k, "boundary");
        }

        if (read_reported) {
            Report r;
            r.frame = SCD_CUT_INDEX(k, read_result.Duration);
            r.confidence = read_result.Probability;
            r.duration = read_result.Duration;
            r.grid_frame = read_result.FrameNumber;
            if (FrameStats *row = Row(r.frame)) {
                row->report = true;
                row->report_confidence = r.confidence;
                row->report_duration = r.duration;
            }
            if (options.raw_reports) {
                Insert(FromReport(EventKind::kCut, r));
                SetDecision(r.frame, "boundary");
            } else {
                auto at = std::upper_bound(reports.begin(), reports.end(), r,
                                           [](const Report &x, const Report &y) { return x.frame < y.frame; });
                reports.insert(at, r);
            }
        }
        if (options.raw_reports) {
            // The next call may still name the frame 7 calls back.
            Deliver(count - SCD_REPORT_DELAY, events, stats);
            return;
        }
        if (NeedsGrids() && layout.cells() > 0) {
            FadeOnFrame(k);
            ScanOnFrame(k);
        }
        DecideReady(k, false);
        DecideScan(false);
        Deliver(Horizon(), events, stats);
    }

    void Finish(std::vector<Event> *events, std::vector<FrameStats> *stats) {
        Decide(events, stats);
        keep_rows = stats != nullptr || keep_rows;
        CloseSegment();
        Deliver(kNever, events, stats);
        Clear();
    }
};

Analyzer::Analyzer(const Options &options) : state_(std::make_unique<State>(options)) {}
Analyzer::~Analyzer() = default;

bool Analyzer::ok() const { return state_->scd != nullptr; }

void Analyzer::Push(const uint8_t *plane, int32_t stride, int64_t pts_us, int32_t width,
                    int32_t height, std::vector<Event> *events, std::vector<FrameStats> *stats) {
    state_->keep_rows = state_->keep_rows || stats != nullptr;
    state_->Read(plane, stride, pts_us, width, height);
    state_->Decide(events, stats);
}

bool Analyzer::ReadAllocates(int32_t stride, int32_t width, int32_t height) const {
    return state_->ReadAllocates(stride, width, height);
}

void Analyzer::Read(const uint8_t *plane, int32_t stride, int64_t pts_us, int32_t width, int32_t height) {
    state_->Read(plane, stride, pts_us, width, height);
}

void Analyzer::Decide(std::vector<Event> *events, std::vector<FrameStats> *stats) {
    state_->Decide(events, stats);
}

void Analyzer::Finish(std::vector<Event> *events, std::vector<FrameStats> *stats) {
    state_->Finish(events, stats);
}

void Analyzer::Reset() { state_->Clear(); }

int64_t Analyzer::frames() const { return state_->count; }

std::vector<Scene> ScenesFromEvents(const std::vector<Event> &events, int64_t frames,
                                    int64_t first_us, int64_t end_us) {
    std::vector<Scene> scenes;
    if (frames <= 0) return scenes;
    Scene scene{1, 0, 0, first_us, 0};
    for (const Event &e : events) {
        if (!e.is_boundary() || e.frame <= scene.first_frame || e.frame >= frames) continue;
        scene.last_frame = e.frame - 1;
        scene.end_us = std::max(e.time_us, scene.start_us);
        scenes.push_back(scene);
        scene = Scene{scene.number + 1, e.frame, e.frame, e.time_us, 0};
    }
    scene.last_frame = frames - 1;
    scene.end_us = std::max(end_us, scene.start_us);
    scenes.push_back(scene);
    return scenes;
}

}  // namespace scd::analysis
