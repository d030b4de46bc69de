// The brush interface: the editor forwards the left button and the mouse
// moves to its current brush; a finished stroke yields the undo record.
// Points are terrain points, z InvalidZ; x 0x7fffffff means no terrain.
#pragma once

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Pelgin/editor/edEditOp.h"

namespace Pelgin {
class Terrain;
}

namespace EDIT {

constexpr int32_t kNoTerrainX = 0x7fffffff;

// Where the metre-cell grid may hold marks: every cell outside columns
// x0..x1 and rows y0..y1 is 0 (empty while x1 < x0). Whoever zeroes the grid
// resets it; uClears counts the clears, so a brush can tell whether someone
// else cleared the grid since it last did.
struct MarkedCells
{
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  uint32_t uClears = 0;
};

// Scratch grids the editor sizes for the current terrain and lends to every brush.
struct StrokeBuffers
{
  uint16_t* pHeightCopy = nullptr;         // W x H
  uint16_t* pVisibleHeightCopy = nullptr;  // W x H
  uint16_t* pWaterCopy = nullptr;          // water tiles
  float* pHeightWeights = nullptr;         // W x H
  float* pPassWeights = nullptr;           // pass cells
  float* pMetreCells = nullptr;            // one per 100 x 100 units
  MarkedCells* pMetreCellsMarked = nullptr; // null: marks may lie anywhere
};

class IEditBrush : public virtual Corvel::IRefCounted
{
public:
  // Takes the terrain (null: nothing) and the editor's buffers.
  virtual void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) = 0;
  virtual void Detach() = 0;
  virtual void OnMouseDown(const Corvel::Point& p) = 0;
  virtual void OnMouseDrag(const Corvel::Point& p) = 0;
  // A non-null op is the stroke's undo record.
  virtual void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) = 0;
  virtual bool OnWheel(int32_t) { return false; }
  // Writes the brush's result into the terrain.
  virtual void Apply() {}
};

using BrushPtr = Corvel::RCPtr<IEditBrush>;

} // namespace EDIT
