// Tools for Float32 grids of heights and similar values: the combiners of the
// circle stamps (CXMGrid::ApplyCircle), the slope field, the level below
// which a share of the cells lies, and the flood fill. Each refuses grids of
// other packings.
#pragma once

#include <cstdint>

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

// w.
float CircleSet(float fOld, float w, float fLo, float fHi);
// old + w, then lo when below lo and hi when above hi.
float CircleAdd(float fOld, float w, float fLo, float fHi);
// max(old, w), then limited to lo..hi the same way.
float CircleMax(float fOld, float w, float fLo, float fHi);
// 0 below 0, w above w, else old.
float CircleClamp(float fOld, float w, float fLo, float fHi);

// New Float32 grid: half the length of the central-difference gradient per
// inner cell (the processor's reciprocal square root estimate, relative
// error below 1/4096), 0 on the border. Null for another packing.
CXMGrid* GridSlope(const CXMGrid& grid);

// The value below which the share p of the counted cells lies, on a scale of
// 1024 steps between the grid's minimum and maximum; with hi > lo only cells
// in lo..hi count. NaN cells never count; a flat grid answers its value; no
// counted cell (or p >= 1) answers the maximum.
float GridLevel(const CXMGrid& grid, float p, float fLo, float fHi);

// Sets the 4-connected region of cells holding exactly the seed's bit pattern
// to value. False, nothing changed, for another packing or a seed outside.
bool GridFloodFill(CXMGrid& grid, int32_t x, int32_t y, float fValue);

} // namespace Pelgin
