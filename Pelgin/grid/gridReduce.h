// Reductions over the cells of grids: the sum, the minimum and maximum with
// the cells that hold them, the value range (optionally through a mask) and
// the cell-wise minimum, maximum and argmax of several grids. Only cells
// count: the places past the last cell that the last group covers never do.
// A mask is a grid of the same side in any packing; a cell takes part where
// its mask value is above 2^-23.
#pragma once

#include <cstdint>
#include <span>

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

// State of one minimum/maximum search, four lanes wide: lane k sees the cells
// whose index leaves k modulo 4. Positions are the first cell of the group in
// which the lane found its value, -1 while it found none.
class GridMinMaxAccumulator
{
public:
  GridMinMaxAccumulator() { Start(); }
  // Minimum lanes at the largest float, maximum lanes at its negative, no positions.
  void Start();
  // The smallest value over the lanes; pCell gets its cell (-1 when none was
  // recorded). On ties the lower lane wins.
  float GetMin(int32_t* pCell = nullptr) const;
  float GetMax(int32_t* pCell = nullptr) const;

  alignas(16) float m_afMin[4];
  alignas(16) float m_afMax[4];
  alignas(16) int32_t m_anMinCell[4];
  alignas(16) int32_t m_anMaxCell[4];
  int32_t m_nCounter; // first cell of the next group
};

// Lane sums in single precision in cell order, added in double as ((3 + 2) + 1) + 0.
double GridElementsSum(const CXMGrid& grid);
// Strict comparisons: the earliest group of a lane keeps a tied value; NaN
// cells never count. The masked forms return false (nothing fed) when the
// sides differ.
void GridMinMax(const CXMGrid& grid, GridMinMaxAccumulator& acc);
bool GridMinMaxMasked(const CXMGrid& grid, const CXMGrid& mask, GridMinMaxAccumulator& acc);
// Only the two value vectors; NaN cells are skipped.
void GridValueRange(const CXMGrid& grid, GridMinMaxAccumulator& acc);
bool GridValueRangeMasked(const CXMGrid& grid, const CXMGrid& mask, GridMinMaxAccumulator& acc);

// Cell-wise over at least two Float32 grids of one side (else null, as when
// memory runs out): the minimum, the maximum, and the 1-based number of the
// first grid holding the maximum.
CXMGrid* GridsMin(std::span<const CXMGrid* const> grids);
CXMGrid* GridsMax(std::span<const CXMGrid* const> grids);
CXMGrid* GridsMaxIndex(std::span<const CXMGrid* const> grids);

} // namespace Pelgin
