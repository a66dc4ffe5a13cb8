// A coarse picture of a frame: the mean of each cell of a grid of about
// 96 x 54 cells, taken from two rows of each cell's band. It costs a read
// of about a tenth of the plane, smooths sensor noise and small motion
// away, and keeps the layout that tells one shot from another.
#ifndef SCD_ANALYSIS_COARSE_GRID_H
#define SCD_ANALYSIS_COARSE_GRID_H

#include <cstdint>
#include <vector>

namespace scd::analysis {

struct GridLayout {
    int32_t width = 0, height = 0;
    int32_t cell_width = 0, cell_height = 0;
    int32_t columns = 0, rows = 0;
    // Rows sampled inside each band of cell_height rows (1 or 2 of them).
    int32_t sampled_rows = 0;
    int32_t row_offset[2] = {0, 0};

    static GridLayout For(int32_t width, int32_t height);
    int32_t cells() const { return columns * rows; }
};

// Fills `cells` (layout.cells() values) with the cell means of the plane.
void SampleGrid(const GridLayout &layout, const uint8_t *plane, int32_t stride, float *cells);

// Statistics of one grid, and of pairs and triples of grids of one layout.
struct GridMoments {
    double mean = 0;
    double deviation = 0;  // standard deviation of the cells
};
GridMoments Moments(const float *g, int32_t n);

// Mean absolute difference of two grids.
double MeanAbsDiff(const float *a, const float *b, int32_t n);

// Correlation of the cells of two grids; 0 when either is flat.
double Correlation(const float *a, const float *b, int32_t n);

// Least-squares fit y ~ wa * a + wb * b + c. `residual` is the standard
// deviation of what the fit leaves, relative to y's own deviation (0 is a
// perfect fit, 1 explains nothing). `valid` is false for degenerate inputs.
struct BlendFit {
    double wa = 0, wb = 0;
    double residual = 1;
    bool valid = false;
};
BlendFit FitBlend(const float *y, const float *a, const float *b, int32_t n);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_COARSE_GRID_H
