// Undo records of terrain changes. Each keeps the before and after data of a
// rectangle (game units, z InvalidZ) clipped to the map; building one
// changes nothing. Height vertices of a rectangle include both ends; type
// and pass cells include the cell of a zero-width edge. Every operation
// reports the dirty mask 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/terrain/terTerrain.h"

namespace EDIT {

class IEditBrush;

// Inclusive index range of a rectangle over one grid.
struct GridSpan
{
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // x1 < x0: no cells
  int32_t Cols() const { return x1 - x0 + 1; }
  int32_t Rows() const { return y1 - y0 + 1; }
  bool IsEmpty() const { return x1 < x0 || y1 < y0; }
};

// The creator's box clipped to (0, 0)-(w, h); false when nothing is left.
bool ClipEditBox(const Corvel::Box& box, int32_t nMapWidth, int32_t nMapHeight, Corvel::Box& out);
// Vertex (or tile) range with both ends included, clipped to the grid.
GridSpan VertexSpan(const Corvel::Box& box, int32_t nCell, int32_t nGridW, int32_t nGridH);
// Cell range: a max on a cell boundary is excluded unless it equals the min.
GridSpan CellSpan(const Corvel::Box& box, int32_t nCell, int32_t nGridW, int32_t nGridH);

// Six whole grids (visible or water pairs may be null) -> the rectangle's copies.
EditOpPtr CreateHeightEditOp(const uint16_t* pBeforeHeights, const uint16_t* pBeforeVisible,
                             const uint16_t* pBeforeWater, const uint16_t* pAfterHeights,
                             const uint16_t* pAfterVisible, const uint16_t* pAfterWater, const Corvel::Box& box,
                             int32_t nMapWidth, int32_t nMapHeight);
// Before holds the queried grid, after the painted one; both are written back
// to both type grids.
EditOpPtr CreateTypeEditOp(const uint8_t* pBeforeTypes, const uint8_t* pAfterTypes, const Corvel::Box& box,
                           int32_t nMapWidth, int32_t nMapHeight);
// Both type grids before and after, each written back to its own grid: a
// stroke over cells whose queried and painted types differ undoes exactly.
EditOpPtr CreateTypeGridsEditOp(const uint8_t* pBeforeQueried, const uint8_t* pBeforePainted,
                                const uint8_t* pAfterQueried, const uint8_t* pAfterPainted, const Corvel::Box& box,
                                int32_t nMapWidth, int32_t nMapHeight);
EditOpPtr CreatePassabilityEditOp(const Pelgin::PassGrid* pBeforeImpass, const Pelgin::PassGrid* pBeforePass,
                                  const Pelgin::PassGrid* pAfterImpass, const Pelgin::PassGrid* pAfterPass,
                                  const Corvel::Box& box, int32_t nMapWidth, int32_t nMapHeight);
// Members may be empty; Redo runs first..third, Undo third..first.
EditOpPtr CreateTupleEditOp(EditOpPtr first, EditOpPtr second, EditOpPtr third = EditOpPtr());

// The terrain operation through which a height brush writes its heights
// while the terrain re-floods its water.
struct ModifyWaterOperation final : Pelgin::TTerrainOperation
{
  explicit ModifyWaterOperation(IEditBrush* pBrush) : m_pBrush(pBrush) {}
  void Apply() override;
  IEditBrush* m_pBrush;
};

} // namespace EDIT
