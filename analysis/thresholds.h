// The analysis' thresholds. Each was chosen from the accuracy study
// (scripts/study/, results in docs/ACCURACY.md); change them only with its
// numbers in hand.
#ifndef SCD_ANALYSIS_THRESHOLDS_H
#define SCD_ANALYSIS_THRESHOLDS_H

#include <cstdint>

namespace scd::analysis {

// Detector confidence below which a report is not a boundary by default.
constexpr float kDefaultMinConfidence = 0.0f;

// Grid contrast (standard deviation of the cell means, in luma levels) at
// or below which a frame is near-uniform: black, white or any flat level.
// A run of uniform frames goes on while the contrast stays at or below
// kUniformRunContrast (compression leaves some texture in dark frames).
// A frame up to kUniformRunContrast also starts a run when it has at most
// kUniformDrop of the contrast of the frames just before it (a fade into
// noisy black, not a cut to a flat shot).
constexpr double kUniformContrast = 1.0;
constexpr double kUniformRunContrast = 3.0;
constexpr double kUniformDrop = 0.25;
constexpr int64_t kUniformDropFrames = 8;
// Contrast below which a frame is too faint for its structure to count.
constexpr double kFaintContrast = 4.0;

// Grids with less contrast than this (luma levels) have no structure to
// correlate; references this close to collinear cannot be told apart by
// a blend fit.
constexpr double kFlatContrast = 0.05;
constexpr double kCollinear = 1e-3;

// Correlation of the grids of two frames at or above which they show the
// same picture, whatever their brightness, contrast or noise.
// A report below kConfidentReport is overruled from kSameShotWeakReport on.
constexpr double kSameShotCorrelation = 0.9;
constexpr float kConfidentReport = 0.5f;
constexpr double kSameShotWeakReport = 0.8;

// A report across a change of the picture that is less than
// kMotionIsolation times the largest change between two frames as far apart
// on either side may be motion inside the shot (a cut, even a jump cut,
// changes the picture at once; a head turning, a camera jolting, a hand
// crossing close move it over several frames). It is, below
// kMotionMaxConfidence, when a grid kMotionReturnFirst to kMotionReturnLast
// frames before it and the one as many after still correlate from
// kMotionReturnCorrelation on, one moved against the other by up to
// kMotionReturnReach cells (the motion comes back; a new shot does not);
// below kConfidentReport already from kMotionReturnWeak on, or when the
// grids across it correlate from kMotionCorrelation on.
// Chosen on the tuning halves of both studies (docs/ACCURACY.md, "Motion
// that comes back"): true cuts from 0.5 to 0.7 that stand out less than
// twice come back to at most 0.39 (real) and 0.07 (generated); those below
// 0.5 (generated only) to at most 0.05, and correlate across at most 0.19;
// the false reports from 0.5 to 0.7 that the rule removes (whip pans, a
// hammer's blur, a car crossing close, a light change) come back from
// 0.505.
constexpr double kMotionIsolation = 2.0;
constexpr float kMotionMaxConfidence = 0.7f;
constexpr int64_t kMotionReturnFirst = 2;
constexpr int64_t kMotionReturnLast = 5;
constexpr int32_t kMotionReturnReach = 3;
constexpr double kMotionReturnCorrelation = 0.5;
constexpr double kMotionReturnWeak = 0.3;
constexpr double kMotionCorrelation = 0.32;
// Hard cuts that share much of their picture: a jump cut (a slow pan cut
// forward in time, a reframing) keeps the layout, so its grids correlate
// like one shot's, but its change of layout comes at once. A report whose
// grids across differ by at least kJumpCutStructure (one minus their
// correlation) and kJumpCutIsolation times more than any two frames as far
// apart on either side is a cut, whatever its correlation. Motion and
// compression change the layout over several frames or hardly at all.
// Chosen on the tuning halves of both studies (docs/ACCURACY.md, "Jump cuts
// and motion that stands out"): the jump cut stands out 88 times, reports
// inside shots at most 11.6 times (a head turning within one frame), 8.0 at
// a single step; a still's re-encoded frames stand out up to 38 times
// but change the layout by at most 0.004.
constexpr double kJumpCutStructure = 0.03;
constexpr double kJumpCutIsolation = 25.0;
// Neither this rule nor the next applies beside frames that repeat (a
// drawing held over two or three frames, a still): their grids differ by
// less than kHeldFrameChange luma levels (held drawings of the held-out
// half: at most 0.11; the frames beside the jump cuts of the tuning half:
// from 0.55).
constexpr double kHeldFrameChange = 0.25;
// A cut changes the distribution of the cells at once, motion moves the
// cells and keeps it: a report that stands out kMotionIsolation times in
// the picture and kCutProfileIsolation times in the distribution (its
// ProfileChange over the largest of the frames as far apart beside it) is
// a cut, however much of the layout it keeps (a reframing that takes a
// caption away). On the tuning halves, of the reports whose grids
// correlate like one shot's: the reframing 7.8, reports inside shots that
// stand out as much at most 2.1; true cuts elsewhere that stand out 2 to 4
// times: from 7.3.
constexpr double kCutProfileIsolation = 6.0;
// Motion that stands out less than kMotionIsolation is also the same shot
// below kMotionMaxConfidence when the grids across it correlate from
// kMotionShifted on, one moved against the other by up to
// kMotionReturnReach cells (a fast pan: true cuts at most 0.29, the pan
// 0.87).
// A cut that no report names (the scan's cut through one frame) is motion
// when it stands out less than kMotionIsolation and the picture comes back
// from kMotionReturnConfident on: true cuts that stand out that little
// come back to at most 0.39 on the tuning halves, a hammer swung through a
// close-up 0.83.
constexpr double kMotionReturnConfident = 0.6;
constexpr double kMotionShifted = 0.6;
// A hard step that no report names must change the distribution of the
// cells by this many luma levels (mean over its quantiles): motion barely
// moves it.
constexpr double kMotionProfileChange = 8.0;

// A fading frame has at least this fraction less (or more) contrast than
// its neighbour and keeps its structure (grid correlation).
constexpr double kFadeStep = 0.05;
constexpr double kFadeCorrelation = 0.8;
constexpr int64_t kMaxFadeRampFrames = 64;
// Steps in a row that each lose kFadeStep of the contrast make a fade out
// where motion or noise takes the structure away.
constexpr int64_t kFadeSteadyFrames = 3;
// A run of uniform frames (with the fade into it) longer than this is a
// flat shot of its own: the fade into it and the fade or cut out of it are
// two boundaries, and nothing waits for its end (the delivery delay stays
// bounded however long it lasts).
constexpr int64_t kMaxHeldRunFrames = 100;
// A run of uniform frames longer than this, cut into and out of, is a shot.
constexpr int64_t kMaxFlashRunFrames = 2;
// At most this many frames that leave a shot which then comes back are a
// flash: uniform or not, with or without a frame fading back. Frames that
// are not uniform must all be at least kFlashStep luma levels brighter (or
// darker) than the frames on either side.
constexpr int64_t kMaxFlashFrames = 3;
constexpr double kFlashStep = 8.0;

// Flash frames struck at once over a shot that goes on under them: the
// pictures on either side of them differ by at most this many times what
// the shot changes over as many frames before them.
constexpr double kFlashShotGoesOn = 1.25;

// Flat frames after a fade out whose last one differs from the frame
// after it by less than this (mean absolute difference of the grids, in
// luma levels) are the start of a faint shot, not a pause before a fade in.
// These two and kFadeSteadyFrames: docs/ACCURACY.md, "Strobes, flashes over
// a changing shot, fades that motion or noise hides".
constexpr double kFlatShotStep = 0.5;

// A run of at least this many uniform frames at the start of the input,
// that the picture cuts out of, is a shot of its own (a leader).
constexpr int64_t kMinLeaderFrames = 2;

// The detector keeps quiet for a few frames beside a report: a transition
// that starts (or ends) this many frames or fewer from a boundary a report
// made is looked for on the grids.
constexpr int64_t kBesideFrames = 8;
// Such a transition has steady shots on either side: the grids of the two
// frames at each of its ends differ by at most this share of the change
// across it.
constexpr double kBesideSteady = 0.5;

// Longest dissolve followed, in frames.
constexpr int64_t kMaxDissolveFrames = 30;
// A frame is a blend of the pictures on either side when each weighs at
// least this much and the blend leaves at most this fraction of what the
// frame's own neighbour alone leaves unexplained.
constexpr double kMinBlendWeight = 0.1;
constexpr double kBlendGain = 0.6;

// Two reports a dissolve apart make one dissolve when each frame between
// them is a blend of the frames that open and close it: at most
// kPairResidual left unexplained, weights no lower than -kPairSlack, the
// new picture's weight growing frame by frame (give or take kPairSlack).
constexpr double kPairResidual = 0.5;
constexpr double kPairSlack = 0.1;
// The better of the two reports needs this confidence.
constexpr float kMinPairConfidence = 0.0f;
// The new picture's weight stays this close to a steady pace from 0 to 1.
constexpr double kPairPace = 0.25;
// At least one frame between them weighs both pictures this much.
constexpr double kPairMixed = 0.25;

// The frames before and after a dissolve, found either way, correlate
// below this: a dissolve joins two different pictures.
constexpr double kDissolveMaxCorrelation = 0.5;

// Confidence a report needs when it grew into a dissolve.
constexpr float kMinDissolveConfidence = -0.5f;

// Dissolves that no report names are found from the distribution of the
// cell means (the grid's profile), which motion leaves nearly unchanged:
// between the last frame of the old shot and the first of the new one,
// kScanShortest to kScanLongest frames apart, the profile changes by at
// least kScanMinChange luma levels (mean over its quantiles), at least
// kScanConcentration times more than over as many frames just before or
// just after, no step between two frames carries more than
// kScanMaxStepShare of the change, and the standardised profile (brightness
// and contrast taken out) changes by kScanMinShapeChange.
constexpr int64_t kScanShortest = 3;
constexpr int64_t kScanLongest = 13;
constexpr double kScanMinChange = 12.0;
constexpr double kScanConcentration = 4.0;
constexpr double kScanMaxStepShare = 0.7;
constexpr double kScanMinShapeChange = 0.12;
// A fade's faintest frames, unseen, may lie this far beyond its span: no
// scanned window may touch them.
constexpr int64_t kFadeUnseenFrames = 13;
// Such a window is a cut through one blended frame when two steps in a row
// carry this much of its change.
constexpr double kScanCutThrough = 0.75;

// Dissolves of any length, between pictures of any brightness, are found
// on a coarser grid (kBlendPoolColumns x kBlendPoolRows cells pooled, which motion
// disturbs less and costs little to compare with every recent frame): each
// frame between the last frame of the old shot and the first of the new
// one, kBlendShortest to kBlendLongest frames apart, is a blend of those
// two frames: it leaves at most kBlendResidual unexplained (kBlendMeanResidual
// on average over the span), its weights add up to 1 within kBlendSum, the
// new picture's weight keeps within kBlendPace of a steady ramp from 0 to 1,
// and its contrast is at most kBlendVariance times what that ramp's blend
// would have (a pan or a zoom keeps its contrast where a dissolve between
// two pictures loses some). The two ends correlate below
// kDissolveMaxCorrelation, and kBlendSteady frames on either side change by
// at most kBlendSteadyShare of the change across. There the ramp has
// stopped: the new picture's weight is 0 before the span and 1 after it
// within kBlendOutside of what the ramp, carried on, would give (a pan
// carries on). Chosen on the tuning halves of both studies (docs/ACCURACY.md,
// "Dissolves of any length").
constexpr int32_t kBlendPoolColumns = 4, kBlendPoolRows = 3;
constexpr int64_t kBlendShortest = 4;
constexpr int64_t kBlendLongest = 61;
constexpr int64_t kBlendSteady = 3;
constexpr double kBlendResidual = 0.45;
constexpr double kBlendMeanResidual = 0.35;
constexpr double kBlendSum = 0.15;
constexpr double kBlendPace = 0.2;
constexpr double kBlendVariance = 1.15;
constexpr double kBlendSteadyShare = 0.3;
constexpr double kBlendOutside = 0.6;
// A shot beside the span shorter than kBlendSteady frames (a cut just
// before or after it): when its change over kBlendSteady frames is more
// than kBlendSteadyJump times its change over fewer, scaled to as many
// (with the square of the ratio, as for a small motion), it is measured
// over those fewer, and such a span must not be a pan either (chosen on
// the tuning halves, the same figures from 2 to 3: docs/ACCURACY.md,
// "Dissolves between shots that move").
constexpr double kBlendSteadyJump = 3.0;
// Blends of shots that move: when either shot changes by kBlendMoving or
// more (one minus the correlation) over its kBlendSteady frames beside the
// span, it may change by up to kBlendMovingSteadyShare of the change
// across; each frame between is fitted as a blend of the shots moved on
// from their ends, each end's correlation with its shot falling at the
// pace measured beside it, by at most kBlendMovingDrift, and the frames
// beyond the ends may stray by kBlendMovingOutside times that motion.
// Chosen on the tuning halves of both studies (docs/ACCURACY.md, "Dissolves
// between shots that move").
constexpr double kBlendMoving = 0.16;
constexpr double kBlendMovingSteadyShare = 0.5;
constexpr double kBlendMovingDrift = 0.5;
constexpr double kBlendMovingOutside = 2.0;
// Such a span is a pan when its middle frame correlates from kBlendMovedOn
// on with both ends, each moved by up to kBlendMovedReach grid cells (the
// dissolves between moving shots of the tuning sets reach at most 0.82 on
// the lower of the two, fast pans 0.87 and more).
constexpr int32_t kBlendMovedReach = 12;
constexpr double kBlendMovedOn = 0.85;

// A moment of motion inside a long blended span (a head turning for two
// frames) leaves a few of its frames off the fit: up to kBlendOffShare of
// the frames between (rounded down: none where fewer than 10 lie between
// the ends) may miss the residual, weight sum or ramp, never the contrast a blend
// keeps under (a pan or a zoom keeps it). Tuning halves: the dissolve
// gained has 2 of 35 frames off (0.06), the nearest span inside a shot that
// passes every other test 7 of 42 (0.17); docs/ACCURACY.md, "Dissolves
// missed: a moment of motion, a shot of two frames".
constexpr double kBlendOffShare = 0.1;

// Motion inside one shot is no dissolve: a window the dissolve scan found
// (no blend fit) is motion when, with each block of kMotionBlock x
// kMotionBlock cells moved by up to kMotionReach cells to its best match in
// the frame before, what is left of its frames' changes adds up to at most
// kMotionAcrossShare of the change across it, to at most kMotionMovedShare
// of those changes unmoved (a dissolve's change is what no move explains),
// and to at most kMotionBesideShare times that share over as many frames
// just before and after it (the moves explain the span as well as the
// shot's own motion around it). Chosen on the tuning halves of both
// studies (docs/ACCURACY.md, "Motion inside a shot is no dissolve"): true
// dissolves the scan finds leave from 0.96 (with 0.90 of their changes) or
// from 1.20; the hand-held jolts, fast zooms and crossings it removes at
// most 1.00, 0.76 and 1.10 times the share beside them; a dissolve between
// two shots panning apart leaves 1.29 times it.
constexpr int32_t kMotionBlock = 8;
constexpr int32_t kMotionReach = 3;
constexpr double kMotionAcrossShare = 1.0;
constexpr double kMotionMovedShare = 0.8;
constexpr double kMotionBesideShare = 1.15;
// Or when, on cells pooled two by two (moves of up to twice as many cells),
// what is left is at most kMotionCoarseShare of the changes unmoved (whip
// pans and cars crossing close, faster than the search above reaches;
// tuning halves: removed from 0.30 to 0.39, true dissolves from 0.47).
constexpr double kMotionCoarseShare = 0.43;

// Or when the moves explain most of each step (moved at most
// kMotionMovedShare) and no frame between a and b is a mix of the two:
// block moves of one end leave at most kMotionMixedShare of what a blend
// of both ends leaves of it (MixedShare). Tuning halves: the jolts,
// crossings and close-up motion it removes 0.65 to 0.70 (0.63 to 0.79 on
// more pieces of the same sources); true dissolves the scan finds from
// 0.90 (real) and 1.22 (generated).
constexpr double kMotionMixedShare = 0.8;

// A single-frame report is a flash when the frames on either side of the
// intermediate one differ by less than this fraction of their difference to
// it (the shot came back).
constexpr double kShotCameBack = 0.75;

// A report below kMotionMaxConfidence across a change that stands out less
// than kMotionIsolation times is motion inside the shot when, with the
// grid's cells pooled two by two and each block moved to its best match
// (MovedShare), what is left of the change across it (of each step, for a
// report through one frame) is at most kCutMovedShare of the change
// unmoved: a camera swung or zoomed faster than the grids correlate
// (tuning sets: the false cuts removed 0.33 to 0.35;
// true cuts that stand out that little from 0.49 real, 0.53 generated).
constexpr double kCutMovedShare = 0.40;

// Motion inside a close-up (a head turned towards the lens) changes the
// picture faster than the frames beside it, standing out 2 to 4 times, but
// each of its steps is still mostly the picture before it, moved: a report
// below kMotionMaxConfidence that stands out less than kCloseUpIsolation
// times is the same shot when, with each block of kMotionBlock cells moved
// to its best match (MovedShare, full resolution), what is left of each
// step's change is at most kCloseUpMovedShare of it. Tuning sets: the head
// turn removed 0.37; true cuts below that confidence standing out less
// than 4 times from 0.71; every true cut, at any confidence and isolation,
// from 0.56 (a jump cut, which moves the picture too).
constexpr double kCloseUpIsolation = 4.0;
constexpr double kCloseUpMovedShare = 0.45;

// Lit frames (kFlashStep beyond both sides) whose neighbours match each
// other (kShotCameBack) are a flash whatever they show when the light turns
// (steps of kFlashStep, brighter to darker or back) at least kStrobeTurns
// times over them and kStrobeReach frames on either side: a strobe. A lone
// flash turns once.
constexpr int kStrobeTurns = 3;
constexpr int64_t kStrobeReach = 2 * kMaxFlashFrames;

// The whole picture slipped at once (a film frame out of register in the
// gate, a jolt of the camera) and is otherwise the picture before: a weak
// cut (below kMotionMaxConfidence) is the same shot when the grids across
// it, one moved against the other by up to kMotionReturnReach cells,
// correlate from kSlipCorrelation on and the move explains at least
// kSlipExplained of what the unmoved correlation leaves (1 - rho).
// Tuning sets: true cuts below the confidence explain at most 0.20 (up to
// 0.29 at any confidence); the film slip removed 0.57 at 0.83.
constexpr double kSlipCorrelation = 0.75;
constexpr double kSlipExplained = 0.45;

// A dissolve beside a reported boundary whose short shot changes every
// frame (so no blend of its ends fits): a run of frames whose profile
// steps each carry at least kBesideRunFloor of the largest, between steps
// at most kBesideRunQuiet of the smallest inside; the short shot between
// it and the boundary up to kBesideRunShot frames, its grid changing from
// frame to frame by at least kBesideRunChanging of the change across.
// Tuning sets (generated dissolves found; the nearest runs of a hand-held
// jolt beside a cut on real footage): steps beside 0.15-0.18 of the
// smallest against 0.36-0.49; the short shot changing 0.15-0.21 of across
// against at most 0.005 next to a held frame.
constexpr double kBesideRunFloor = 0.45;
constexpr double kBesideRunQuiet = 0.25;
constexpr double kBesideRunChanging = 0.05;
constexpr int64_t kBesideRunShot = 12;

// A cut through one frame that no report names (the scan's) is a swing of
// the camera at any confidence when it stands out less than
// kMotionIsolation times and, with each block of kMotionBlock cells moved
// to its best match at full resolution, what is left of each of its two
// steps is at most kScanSwingMovedShare of it. Tuning sets and the motion
// stress set: the swings at most 0.57; the scan's cut frames at true cuts
// (with a report or without) from 0.73; a generated cut through an even
// blend of two textures 0.63.
constexpr double kScanSwingMovedShare = 0.60;

// A hard step beside a boundary between two shots that move too fast to be
// steady is a cut when the distribution of its cells changes at least
// kBesideCutProfileIsolation times more than over any step of the two
// frames on either side (and by kMotionProfileChange at least).
constexpr double kBesideCutProfileIsolation = 6.0;

// Flash frames between two pictures that share little of their layout
// (correlation below kFlashCutCorrelation) and change it kFlashCutIsolation
// times more across the flash than over as many frames on either side are
// a cut made at the flash, not light over one shot. Flashes of the tuning
// sets: at most 4.4 times (0.59 correlation), below that correlation at
// most 1.2; cuts one frame after a white frame: from 344.
constexpr double kFlashCutCorrelation = 0.5;
constexpr double kFlashCutIsolation = 20.0;

// Motion that comes back: a subject struck towards the lens, a camera
// jolted and swung back. Over a window whose steps the block moves mostly
// explain (moved at most kMotionMovedShare), the frame kComeBackFrames
// after b is the start moved again: block moves of a leave of it at most
// kComeBackShare of what they leave of b. After a dissolve the new shot
// goes on and stays as far from the old one. Tuning half and generated
// main set: the hammer strikes removed 0.61 to 0.63, true dissolves (scan
// windows and fitted spans, also between moving shots) from 0.90.
constexpr int64_t kComeBackFrames = 3;
constexpr double kComeBackShare = 0.75;

// Fast zooms (analysis/zoom_check.*): the frame before resampled at scales
// of up to 20 % a frame, then moved block by block. A report below
// kMotionMaxConfidence that stands out less than kMotionIsolation times is
// a zoom when each step leaves at most kZoomMovedShare of its change and
// kZoomReportGain of what the moves alone leave: the cuts of zooms made from
// the tuning sources 0.37 and 0.40, true cuts that stand out so little from
// 0.61 (any true cut: from 0.40, standing out 2.05 times or more).
constexpr double kZoomMovedShare = 0.45;
constexpr double kZoomReportGain = 0.80;

// A hand-held jolt in low light: a report below kMotionMaxConfidence that
// stands out less than kMotionIsolation times is the same shot when the
// frames on both sides of its step are smeared, each side's least sharp
// frame at most kSmearedShare as sharp as the sharpest of the
// kSmearReferenceFrames frames beyond the frame next to the step
// (SmearedShare). Tuning sets (the motion stress set, the dim and smeared
// set, real tune, generated main, the hard cuts, the long dissolves): the
// kitchen's jolts 0.47 to 0.63; true cuts that reach the rule from 0.81,
// any true cut from 0.72; dissolves and fades that reach it from 0.97.
constexpr int64_t kSmearReferenceFrames = 2;
constexpr double kSmearedShare = 0.65;

// Something crossing close in front of the camera, taken for a dissolve
// (CrossingCheck): each cell changes in one step as the object's edge
// passes, where a blend changes it a little each frame. A scan window is
// no dissolve when the cells' largest steps make at least kCrossedAtOnce
// of all their steps (steps below kCrossedStepFloor levels taken as still)
// and the largest step of the frame leaves at least kCrossedStill of the
// cells still (a cut beside it changes them all). Tuning half, generated
// main set, long dissolves, the stress sets and the crossing set: windows
// over true dissolves at most 0.42 (0.66 without the still cells, beside a
// short shot); the crossings the scan took for dissolves 0.61 to 0.89.
constexpr double kCrossedStepFloor = 3.0;
constexpr double kCrossedAtOnce = 0.6;
constexpr double kCrossedStill = 0.3;

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_THRESHOLDS_H
