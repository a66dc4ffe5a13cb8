// What a least-squares blend of two grids (m ~ c + wa * a + wb * b) leaves
// of a third, as a sum of absolute differences: the motion check asks it of
// frames between a window's two ends. Two cells a step, with the five sums
// of products packed two to a vector; every double is the plain fit's (the
// same operations in the same order on each sum).
#ifndef SCD_ANALYSIS_BLEND_LEFT_H
#define SCD_ANALYSIS_BLEND_LEFT_H

#include <cstdint>

#include "coarse_grid.h"

namespace scd::analysis {

double BlendLeft(const Cell *m, const Cell *a, const Cell *b, int32_t n, GridKernel kernel = GridKernel::kBest);
// The same done plainly (the reference, and what grids too large for the
// exact integer means get).
double BlendLeftPlain(const Cell *m, const Cell *a, const Cell *b, int32_t n);
// Four cells a step with AVX2 (blend_left_avx2.cpp), the same doubles; for
// up to 2^21 cells.
double BlendLeftAvx2(const Cell *m, const Cell *a, const Cell *b, int32_t n);
// The weights of the ends from the centred sums of products.
void BlendWeights(double aa, double bb, double ab, double am, double bm, double *wa, double *wb);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_BLEND_LEFT_H
