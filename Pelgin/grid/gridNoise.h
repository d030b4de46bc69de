// Random grid contents: seeded noise and a random cell inside a value window.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Pelgin/grid/gridGrid.h"

namespace Corvel {
class IRandomGenerator;
}

namespace Pelgin {

// Fills the grid in place with Below(1024) x scale, four draws per group of
// four cells in cell order; returns the grid.
CXMGrid& GridNoise(CXMGrid& grid, Corvel::IRandomGenerator& random, float fScale);
// A new Float32 grid of noise in k / 1024 from a generator of its own seeded
// with uSeed, so the same side and seed always give the same grid. Null when
// memory runs out or the side is out of range.
CXMGrid* GridMakeNoise(int32_t nSide, uint32_t uSeed);
// A cell chosen uniformly among those with lower < value < upper, as
// (x, y, InvalidZ), with one draw from random; (-1, -1, InvalidZ), and no
// draw, when there is none.
Corvel::Point GridRandomPos(const CXMGrid& grid, float fLower, float fUpper, Corvel::IRandomGenerator& random);

} // namespace Pelgin
