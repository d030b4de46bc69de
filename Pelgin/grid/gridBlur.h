// The box blur of Float32 grids: a (2r + 1)^2 moving average that wraps
// around every edge, optionally limited to the cells of a mask (a mask cell
// above 0 is inside; cells outside keep their values and lend none to the
// cells inside). The radius becomes 1 below 1 and n - 1 above it. New-grid
// forms return null, in-place forms false, for a grid that is not Float32, a
// mask of another side, or when memory for the working planes runs out.
#pragma once

#include <cstdint>

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

CXMGrid* GridBlur(const CXMGrid& grid, int32_t r);
CXMGrid* GridBlurMasked(const CXMGrid& grid, int32_t r, const CXMGrid& mask);
bool GridBlurInPlace(CXMGrid& grid, int32_t r);
bool GridBlurMaskedInPlace(CXMGrid& grid, int32_t r, const CXMGrid& mask);

} // namespace Pelgin
