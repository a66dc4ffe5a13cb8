// The cells' steps from one grid to the next, split at a floor: those
// below it counted as still, the others summed. Integers, so the plain
// loop and the vector kernel agree in any order.
#ifndef SCD_ANALYSIS_CELL_STEPS_H
#define SCD_ANALYSIS_CELL_STEPS_H

#include <cstdint>

#include "coarse_grid.h"

namespace scd::analysis {

struct CellSteps {
    uint64_t sum = 0;   // of the steps at or past the floor
    int64_t still = 0;  // cells whose step is below it
};

// The least whole step that is not below `floor` levels of a cell sum:
// `d < floor` exactly when `d < StepFloor(floor)` for every step d.
uint64_t StepFloor(double floor);

CellSteps StepsOf(const Cell *p, const Cell *q, int32_t n, uint64_t floor, GridKernel kernel = GridKernel::kBest);
// Its AVX2 kernel (cell_steps_avx2.cpp).
CellSteps StepsOfAvx2(const Cell *p, const Cell *q, int32_t n, uint64_t floor);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_CELL_STEPS_H
