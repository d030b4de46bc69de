// Clamping grids to a range and turning a range into masks. The range tests
// keep low < v <= high; a NaN cell fails them and clamps to high.
#pragma once

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

struct GridRangeParams
{
  float fLow;           // exclusive bound of the tests, lower bound of the clamp
  float fHigh;          // inclusive bound of the tests, upper bound of the clamp
  float fValue = 1.0f;  // what a mask writes inside the range
};

// Each new-grid form returns null when memory runs out.
// min(max(low, v), high); with low above high every cell becomes high.
CXMGrid* GridClamp(const CXMGrid& grid, const GridRangeParams& range);
void GridClampInPlace(CXMGrid& grid, const GridRangeParams& range);
// v inside the range, else 0.
CXMGrid* GridBand(const CXMGrid& grid, const GridRangeParams& range);
// value inside the range, else 0.
CXMGrid* GridMask(const CXMGrid& grid, const GridRangeParams& range);
void GridMaskInPlace(CXMGrid& grid, const GridRangeParams& range);
// A bit grid of the same side: set inside the range (when value is above 0).
CXMGrid* GridBitMask(const CXMGrid& grid, const GridRangeParams& range);

} // namespace Pelgin
