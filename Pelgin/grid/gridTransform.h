// Point-wise transforms: each cell from the same cell of the grid (and of a
// second grid of the same side). New-grid forms return null when memory runs
// out; the grids' cells are read and stored by their packings' rules.
#pragma once

#include <cstdint>

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

// 0 - x.
CXMGrid* GridNegate(const CXMGrid& grid);
// max(0 - x, x).
CXMGrid* GridAbs(const CXMGrid& grid);
void GridAbsInPlace(CXMGrid& grid);
// c - x.
CXMGrid* GridSubtractFrom(const CXMGrid& grid, float c);
void GridSubtractFromInPlace(CXMGrid& grid, float c);
// a x + b.
CXMGrid* GridScaleOffset(const CXMGrid& grid, float a, float b);
void GridScaleOffsetInPlace(CXMGrid& grid, float a, float b);
// grid = k y + x with y the second grid's cell; false (unchanged) when the sides differ.
bool GridAddScaled(CXMGrid& grid, const CXMGrid& second, float k);
// A step from each cell towards the target's: t of the distance, at least m,
// never past the target. Null when the sides differ.
CXMGrid* GridInterpolate(const CXMGrid& grid, const CXMGrid& target, float t, float m);
// The cells stored into a new grid of another packing, values unscaled.
CXMGrid* GridRepack(const CXMGrid& grid, int32_t nPacking);

// min + max - x over the grid's value range: the range mirrored onto itself.
CXMGrid* GridInvert(const CXMGrid& grid);
void GridInvertInPlace(CXMGrid& grid);
// The value range (of the cells the mask passes, when given) mapped onto
// 0..1 for every cell; a flat range maps to 0. Null / false when the mask's
// side differs.
CXMGrid* GridNormalize(const CXMGrid& grid, const CXMGrid* pMask);
bool GridNormalizeInPlace(CXMGrid& grid, const CXMGrid* pMask);

} // namespace Pelgin
