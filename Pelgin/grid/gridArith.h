// Cell-by-cell arithmetic of grids with a grid or a constant. Cells are read
// as floats and results stored by the written grid's store rule; the cell is
// always the left operand. Division multiplies by the reciprocal (1 / b), so
// a quotient may differ from a / b in the last bit, and is never guarded.
#pragma once

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin {

enum class GridArith
{
  Add,
  Sub,
  Mul,
  Div,
  // a + b brought once towards [-pi, pi): + 2 pi below -pi, then - 2 pi from pi up.
  AddAngle,
};

// New grid of g1's packing and side with cell i = g1[i] op g2[i]; g2 may have
// any packing. Null when the sides differ or memory runs out.
CXMGrid* GridCombine(const CXMGrid& g1, const CXMGrid& g2, GridArith op);
// The same written into g1 (g2 may be g1); false (g1 unchanged) when the sides differ.
bool GridCombineInPlace(CXMGrid& g1, const CXMGrid& g2, GridArith op);
// New grid with cell i = grid[i] op c; null when memory runs out.
CXMGrid* GridConstOp(const CXMGrid& grid, float c, GridArith op);
void GridConstOpInPlace(CXMGrid& grid, float c, GridArith op);

} // namespace Pelgin
