/*
 * Reduces video frames to small grids of cells and measures, from those grids, how bright and
 * varied a frame is and how two frames differ, correlate or blend. StartSegment fixes the grid
 * layout; Add then numbers the frame, samples its grid and fills its info, with an optional
 * profile on top. The comparison methods take frame numbers and work from the stored grids, sums
 * and profiles, so those frames must have been added with the matching wants and still be held.
 * Frames in different segments may have different layouts and are not compared by Add.
 */
#include "frame_history.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace scd::analysis {

// The geometry becomes -1 so that a real frame size afterwards counts as new and leads to a
// StartSegment.
void FrameHistory::Clear() {
    count_ = 0;
    segment_start_ = 0;
    width_ = height_ = stride_ = -1;
    layout_ = GridLayout{};
}

bool FrameHistory::NewGeometry(int32_t stride, int32_t width, int32_t height) const {
    return width != width_ || height != height_ || stride != stride_;
}

// Frame numbers run on across segments; the next frame added becomes the segment's first. The
// profile levels depend on the cell size, so they are dropped here and Add rebuilds them when
// profiles are wanted.
void FrameHistory::StartSegment(int32_t stride, int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    stride_ = stride;
    segment_start_ = count_;
    layout_ = GridLayout::For(width, height);
    profile_levels_.clear();
}

bool FrameHistory::Allocates(const Wants &wants) const {
    return (wants.grids && (grids_.size() != GridsSize() || prefixes_.size() != PrefixesSize())) ||
           (wants.profiles && profiles_.size() != static_cast<std::size_t>(kGridRing * kProfilePoints));
}

void FrameHistory::Add(const uint8_t *plane, int32_t stride, int64_t pts, const Wants &wants) {
    if (Allocates(wants)) {
        grids_.assign(GridsSize(), 0);
        prefixes_.assign(PrefixesSize(), 0);
        if (wants.profiles) profiles_.assign(static_cast<std::size_t>(kGridRing * kProfilePoints), 0);
    }
    if (wants.profiles && profile_levels_.empty()) profile_levels_ = ProfileLevels(layout_.cell_samples());

    const int64_t k = count_++;
    FrameInfo &info = MutableInfo(k);
    // Measurements that are not wanted, or that need a previous frame, stay at their defaults.
    info = FrameInfo{};
    info.pts = pts;
    if (!wants.grids || layout_.cells() <= 0) return;
    const int32_t n = layout_.cells();
    // A cell holds the sum of its samples, so dividing by both cell count and samples per cell
    // brings the mean and contrast back to the scale of one sample.
    const double scale = 1.0 / (static_cast<double>(n) * layout_.cell_samples());
    const GridSums sums = SampleGrid(layout_, plane, stride, Grid(k));
    info.sum = sums.sum;
    info.spread = std::max(0.0, CenteredProduct(sums.squares, sums.sum, sums.sum, n));
    info.mean = static_cast<double>(sums.sum) * scale;
    info.contrast = std::sqrt(info.spread) * scale;
    info.uniform = IsUniform(k, info.contrast);
    // The first frame of a segment has no predecessor with the same layout, so its change is left
    // at the default.
    if (wants.change && k > segment_start_) info.change = Difference(k - 1, k);
    if (wants.profiles) AddProfile(k);
}

void FrameHistory::AddProfile(int64_t k) {
    ProfilePoint *p = Profile(k);
    SampleProfile(Grid(k), layout_.cells(), profile_levels_.data(), p, &histogram_);
    FrameInfo &info = MutableInfo(k);
    const auto [sum, squares] = SumProfile(p);
    const double n = kProfilePoints;
    info.profile_mean = static_cast<double>(sum) / n;
    const double variance =
        (n * static_cast<double>(squares) - static_cast<double>(sum) * static_cast<double>(sum)) / (n * n);
    // At least a luma level, so that flat profiles do not blow up.
    info.profile_sd = std::max(static_cast<double>(kProfileScale), std::sqrt(std::max(0.0, variance)));
    if (k > segment_start_) info.profile_step = ProfileChange(k - 1, k);
}

// Works with two thresholds. Between them, a frame is uniform if the previous one was, which keeps
// a run from breaking on slight noise, or if its contrast fell to a kUniformDrop share of the
// highest among the preceding kUniformDropFrames frames. A segment's first frame has nothing to
// fall from and must meet the strict limit. Frames must be judged in order, as the previous
// verdict is read.
bool FrameHistory::IsUniform(int64_t k, double contrast) const {
    if (contrast <= kUniformContrast) return true;
    if (contrast > kUniformRunContrast) return false;
    if (k > segment_start_ && Info(k - 1).uniform) return true;
    double before = 0;
    for (int64_t j = k - 1; j >= segment_start_ && j >= k - kUniformDropFrames; --j)
        before = std::max(before, Info(j).contrast);
    return contrast <= kUniformDrop * before;
}

double FrameHistory::Covariance(int64_t a, int64_t b) const {
    const int32_t n = layout_.cells();
    return CenteredProduct(Products(Grid(a), Grid(b), n), Info(a).sum, Info(b).sum, n);
}

double FrameHistory::Correlation(int64_t a, int64_t b) const {
    if (Flat(a) || Flat(b)) return 0;
    return Covariance(a, b) / std::sqrt(Info(a).spread * Info(b).spread);
}

// Mean absolute difference per sample: with two cells of 4 samples that differ by 8 and 0, it is 8
// / 2 / 4 = 1.
double FrameHistory::Difference(int64_t a, int64_t b) const {
    const int32_t n = layout_.cells();
    return static_cast<double>(AbsDiff(Grid(a), Grid(b), n)) / n / layout_.cell_samples();
}

// Least-squares fit of y as wa * a + wb * b, with the means taken out, solved from the 2x2 normal
// equations. With aa = bb = 4, ab = 0, ay = by = 2 and yy = 2, det is 16, both weights are 0.5 and
// the residual is 0. The weights are not forced to be positive or to add up to 1.
BlendFit FrameHistory::FitBlend(int64_t y, int64_t a, int64_t b) const {
    BlendFit fit;
    if (Flat(y) || Flat(a) || Flat(b)) return fit;
    const double aa = Info(a).spread, bb = Info(b).spread, yy = Info(y).spread;
    const int32_t n = layout_.cells();
    uint64_t products[3];  // a.b, a.y, b.y
    Products3(Grid(a), Grid(b), Grid(y), n, products);
    const double ab = CenteredProduct(products[0], Info(a).sum, Info(b).sum, n);
    const double ay = CenteredProduct(products[1], Info(a).sum, Info(y).sum, n);
    const double by = CenteredProduct(products[2], Info(b).sum, Info(y).sum, n);
    const double det = aa * bb - ab * ab;
    // Relative to aa * bb, det is one minus the squared correlation of a and b. When they are
    // nearly the same picture the weights are undetermined, and the fit stays invalid.
    if (det <= kCollinear * aa * bb) return fit;
    fit.wa = (ay * bb - by * ab) / det;
    fit.wb = (by * aa - ay * ab) / det;
    fit.residual = std::sqrt(std::max(0.0, yy - fit.wa * ay - fit.wb * by) / yy);
    fit.valid = true;
    return fit;
}

double FrameHistory::ProfileChange(int64_t a, int64_t b) const {
    return static_cast<double>(ProfileDistance(Profile(a), Profile(b))) /
           (static_cast<double>(kProfilePoints) * kProfileScale);
}

// Each profile is centred on its own mean and divided by its own deviation, so a plain brightness
// offset or gain largely cancels and the change of shape remains.
double FrameHistory::ShapeChange(int64_t a, int64_t b) const {
    const ProfilePoint *pa = Profile(a), *pb = Profile(b);
    const FrameInfo &ia = Info(a), &ib = Info(b);
    // The differences apart from their sum, so that they are taken in
    // vectors; the sum stays in order.
    double d[kProfilePoints];
    if (GridKernelAvailable(GridKernel::kAvx2))
        ShapeDifferencesAvx2(pa, ia.profile_mean, ia.profile_sd, pb, ib.profile_mean, ib.profile_sd, d);
    else
        for (int32_t q = 0; q < kProfilePoints; ++q)
            d[q] = std::fabs((pa[q] - ia.profile_mean) / ia.profile_sd - (pb[q] - ib.profile_mean) / ib.profile_sd);
    double s = 0;
    for (int32_t q = 0; q < kProfilePoints; ++q) s += d[q];
    return s / kProfilePoints;
}

// Rows take columns + 1 entries with a leading 0, so cells x0 to x1 - 1 sum to s[x1] - s[x0]. A
// row 3, 5, 2 gives 0, 3, 8, 10, and its last two cells sum to 10 - 3 = 7.
void FrameHistory::RowPrefixes(int64_t frame, uint64_t *sums, uint64_t *squares) const {
    const Cell *g = Grid(frame);
    const int32_t columns = layout_.columns;
    for (int32_t y = 0; y < layout_.rows; ++y) {
        const Cell *row = g + static_cast<std::ptrdiff_t>(y) * columns;
        uint64_t *s = sums + static_cast<std::ptrdiff_t>(y) * (columns + 1);
        uint64_t *q = squares + static_cast<std::ptrdiff_t>(y) * (columns + 1);
        s[0] = q[0] = 0;
        for (int32_t x = 0; x < columns; ++x) {
            s[x + 1] = s[x] + row[x];
            q[x + 1] = q[x] + static_cast<uint64_t>(row[x]) * row[x];
        }
    }
}

// Best correlation of a with b moved by up to `reach` cells each way, never below 0. It returns
// early at `enough`, so the result may not be the highest available. The prefix buffer is shared
// scratch space, overwritten by each call that gets past the flat check.
double FrameHistory::ShiftedCorrelation(int64_t a, int64_t b, int32_t reach, double enough) const {
    if (Flat(a) || Flat(b)) return 0;
    const Cell *ga = Grid(a), *gb = Grid(b);
    const int32_t columns = layout_.columns, rows = layout_.rows;
    // Sums over any run of a row's cells come from these, so that each
    // shift only multiplies.
    const std::size_t plane = static_cast<std::size_t>(rows) * (columns + 1);
    uint64_t *pa = prefixes_.data(), *qa = pa + plane, *pb = qa + plane, *qb = pb + plane;
    RowPrefixes(a, pa, qa);
    RowPrefixes(b, pb, qb);
    double best = 0;
    // The smallest shifts first: motion is most often small, and the
    // search ends as soon as a shift correlates enough.
    for (int32_t ring = 0; ring <= reach; ++ring) {
        for (int32_t dy = -ring; dy <= ring; ++dy) {
            for (int32_t dx = -ring; dx <= ring; ++dx) {
                // Visits just the border of the square, as its inside was tried in smaller rings.
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                // Cell x of a meets cell x + dx of b. With 10 columns and dx = 2, cells 0 to 7 of
                // a meet 2 to 9 of b; with dx = -2, 2 to 9 meet 0 to 7.
                const int32_t x0 = std::max(0, -dx), x1 = std::min(columns, columns - dx);
                const int32_t y0 = std::max(0, -dy), y1 = std::min(rows, rows - dy);
                // A small overlap could correlate by chance, so at least half the columns and half
                // the rows, rounded down, must remain.
                if (x1 - x0 < columns / 2 || y1 - y0 < rows / 2) continue;
                uint64_t sa = 0, sb = 0, saa = 0, sbb = 0;
                for (int32_t y = y0; y < y1; ++y) {
                    const std::ptrdiff_t ya = static_cast<std::ptrdiff_t>(y) * (columns + 1);
                    const std::ptrdiff_t yb = static_cast<std::ptrdiff_t>(y + dy) * (columns + 1);
                    sa += pa[ya + x1] - pa[ya + x0];
                    saa += qa[ya + x1] - qa[ya + x0];
                    sb += pb[yb + x1 + dx] - pb[yb + x0 + dx];
                    sbb += qb[yb + x1 + dx] - qb[yb + x0 + dx];
                }
                // The overlap's products, row run by row run in one pass
                // (integers, so the same sum in any order).
                const uint64_t sab = RowProducts(ga + static_cast<std::ptrdiff_t>(y0) * columns + x0,
                                                 gb + static_cast<std::ptrdiff_t>(y0 + dy) * columns + x0 + dx, x1 - x0,
                                                 y1 - y0, columns);
                const int32_t n = (x1 - x0) * (y1 - y0);
                const double vaa = CenteredProduct(saa, sa, sa, n), vbb = CenteredProduct(sbb, sb, sb, n);
                // The overlap can be flat even when the whole frame is not; skipping it avoids
                // dividing by zero.
                if (vaa <= 0 || vbb <= 0) continue;
                best = std::max(best, CenteredProduct(sab, sa, sb, n) / std::sqrt(vaa * vbb));
                if (best >= enough) return best;
            }
        }
    }
    return best;
}

}  // namespace scd::analysis
