// Height, type, passability and composite undo records of terrain changes.
#include "Pelgin/editor/edTerrainOps.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Pelgin/editor/edBrush.h"
#include "Pelgin/ge/geRealm.h"

using Corvel::Box;
using Corvel::Point;
using Pelgin::PassGrid;
using Pelgin::Terrain;

namespace EDIT {

// Builds undo records for terrain edits: a record copies the edited rectangle out of the before
// and after grids when it is constructed, and Undo or Redo pastes one of the two copies back into
// the realm's terrain. ClipEditBox first cuts the box to the map, then VertexSpan (heights, water)
// or CellSpan (types, passability) turns it into index ranges. After pasting, a record invalidates
// what the terrain derives for the box. The Create functions return shared pointers, and a tuple
// joins up to three records into one undo step.
bool ClipEditBox(const Box& box, int32_t nMapWidth, int32_t nMapHeight, Box& out)
{
  out = box;
  out.min.x = std::max(out.min.x, 0);
  out.min.y = std::max(out.min.y, 0);
  out.max.x = std::min(out.max.x, nMapWidth);
  out.max.y = std::min(out.max.y, nMapHeight);
  // Z is tested but not clipped, and only when both ends are set. A box wholly left of the map
  // fails because min.x is raised to 0 while max.x stays negative; a zero-width box inside the map
  // passes.
  bool bZ = box.min.z != Corvel::InvalidZ && box.max.z != Corvel::InvalidZ;
  return !(out.min.x > out.max.x || out.min.y > out.max.y || (bZ && out.min.z > out.max.z));
}

GridSpan VertexSpan(const Box& box, int32_t nCell, int32_t nGridW, int32_t nGridH)
{
  // With cells of 100, a box from 250 to 500 gives vertices 2 to 5: the division rounds min down,
  // so the vertex just before the box is included.
  GridSpan s;
  s.x0 = std::max(box.min.x / nCell, 0);
  s.y0 = std::max(box.min.y / nCell, 0);
  s.x1 = std::min(box.max.x / nCell, nGridW - 1);
  s.y1 = std::min(box.max.y / nCell, nGridH - 1);
  return s;
}

namespace {

int32_t CellEnd(int32_t nMin, int32_t nMax, int32_t nCell)
{
  // Returns an exclusive end. With cells of 100 and a min of 100, a max of 300 gives 3 and a max
  // of 301 gives 4; when min and max are both 300 it gives 4, so that cell 3 is still covered.
  // Expects coordinates that are not negative, which ClipEditBox ensures for the records here.
  return nMax / nCell + ((nMax % nCell != 0 || nMax == nMin) ? 1 : 0);
}

// Copies a rectangle of a whole grid out row by row.
template <class T>
std::unique_ptr<T[]> CopyRect(const T* pGrid, int32_t nStride, const GridSpan& s)
{
  if (!pGrid || s.IsEmpty())
    return nullptr;
  // A failed allocation returns null just as an empty rectangle does. PasteRect skips null data,
  // so that grid is simply left alone on Undo and Redo.
  std::unique_ptr<T[]> out(new (std::nothrow) T[size_t(s.Cols()) * s.Rows()]);
  for (int32_t j = 0; out && j < s.Rows(); ++j)
    std::memcpy(&out[size_t(j) * s.Cols()], pGrid + size_t(s.y0 + j) * nStride + s.x0, sizeof(T) * s.Cols());
  return out;
}

// Inverse of CopyRect. It needs the same span and stride, because the rows in pData are packed
// without gaps and carry no size of their own.
template <class T>
void PasteRect(T* pGrid, int32_t nStride, const GridSpan& s, const T* pData)
{
  if (!pGrid || !pData)
    return;
  for (int32_t j = 0; j < s.Rows(); ++j)
    std::memcpy(pGrid + size_t(s.y0 + j) * nStride + s.x0, pData + size_t(j) * s.Cols(), sizeof(T) * s.Cols());
}

Terrain* TerrainOf(Pelgin::Realm* pRealm) { return pRealm ? pRealm->GetTerrain() : nullptr; }

// Stores absolute heights rather than differences, so writing the same side twice is harmless. The
// copies are taken in the constructor: the after grids must already hold the finished edit, and
// the source grids are not needed later.
class HeightEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  HeightEditOp(const uint16_t* const (&before)[3], const uint16_t* const (&after)[3], const Box& box,
               int32_t nMapWidth, int32_t nMapHeight)
  {
    m_bHas = ClipEditBox(box, nMapWidth, nMapHeight, m_Box);
    if (!m_bHas)
      return;
    // A row of n tiles has n + 1 vertices, hence the extra one in each direction.
    int32_t w = nMapWidth / Terrain::kHeightTile + 1, h = nMapHeight / Terrain::kHeightTile + 1;
    m_Vertices = VertexSpan(m_Box, Terrain::kHeightTile, w, h);
    m_nStride = w;
    // A grid is recorded only when both its sides are given, so that Undo and Redo touch the same
    // grids.
    for (int k = 0; k < 2; ++k)
      if (before[k] && after[k]) {
        m_Before[k] = CopyRect(before[k], w, m_Vertices);
        m_After[k] = CopyRect(after[k], w, m_Vertices);
      }
    if (before[2] && after[2]) {
      // Water has its own tile size, so it needs its own stride and index range; the height span
      // would address other cells.
      m_nWaterStride = (nMapWidth + Terrain::kHeightTile + 899) / Terrain::kWaterTile + 1;
      int32_t nWaterH = (nMapHeight + Terrain::kHeightTile + 899) / Terrain::kWaterTile + 1;
      m_Water = VertexSpan(m_Box, Terrain::kWaterTile, m_nWaterStride, nWaterH);
      m_Before[2] = CopyRect(before[2], m_nWaterStride, m_Water);
      m_After[2] = CopyRect(after[2], m_nWaterStride, m_Water);
    }
  }
  void Redo(Pelgin::Realm* pRealm) override { Write(pRealm, m_After); }
  void Undo(Pelgin::Realm* pRealm) override { Write(pRealm, m_Before); }

private:
  void Write(Pelgin::Realm* pRealm, const std::unique_ptr<uint16_t[]> (&data)[3])
  {
    Terrain* pTerrain = TerrainOf(pRealm);
    // Rows copied with one stride would land at wrong offsets in a grid of another width, so the
    // record does nothing on such a terrain.
    if (!m_bHas || !pTerrain || pTerrain->m_nHeightMapWidth != m_nStride)
      return;
    PasteRect(pTerrain->m_pHeightMap, m_nStride, m_Vertices, data[0].get());
    PasteRect(pTerrain->m_pVisHeightMap, m_nStride, m_Vertices, data[1].get());
    // A water grid of another width loses only the water part; the heights above are still
    // restored.
    if (pTerrain->m_nWaterMapWidth == m_nWaterStride)
      PasteRect(pTerrain->m_pWaterMap, m_nWaterStride, m_Water, data[2].get());
    // The grids are all pasted before the first invalidation, so anything recomputed in response
    // reads the restored values.
    pTerrain->m_uHeightCacheWord.store(0xffff);
    pTerrain->InvalidateHeightRect(m_Box);
    pTerrain->InvalidatePassRect(m_Box);
    pRealm->OnBoxChanged(m_Box, 8);
    pRealm->InvalidateObjectsZ(m_Box, true);
  }

  bool m_bHas = false;
  Box m_Box;
  GridSpan m_Vertices, m_Water;
  int32_t m_nStride = 0, m_nWaterStride = 0;
  std::unique_ptr<uint16_t[]> m_Before[3], m_After[3];  // heights, visible, water
};

// Keeps one byte per tile for two type grids. Undo and Redo differ only in which pair of copies
// they hand to Write.
class TypeEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  // Grid 0 goes to the queried grid, grid 1 to the painted one; a missing
  // grid 1 repeats grid 0.
  TypeEditOp(const uint8_t* const (&before)[2], const uint8_t* const (&after)[2], const Box& box, int32_t nMapWidth,
             int32_t nMapHeight)
  {
    m_bHas = ClipEditBox(box, nMapWidth, nMapHeight, m_Box);
    if (!m_bHas)
      return;
    // Types belong to tiles, not vertices, so there is no extra column as in the height record.
    m_nStride = nMapWidth / Terrain::kHeightTile;
    m_Cells = CellSpan(m_Box, Terrain::kHeightTile, m_nStride, nMapHeight / Terrain::kHeightTile);
    for (int k = 0; k < 2; ++k) {
      m_pBefore[k] = CopyRect(before[k], m_nStride, m_Cells);
      m_pAfter[k] = CopyRect(after[k], m_nStride, m_Cells);
    }
  }
  void Redo(Pelgin::Realm* pRealm) override { Write(pRealm, m_pAfter); }
  void Undo(Pelgin::Realm* pRealm) override { Write(pRealm, m_pBefore); }

private:
  void Write(Pelgin::Realm* pRealm, const std::unique_ptr<uint8_t[]> (&data)[2])
  {
    Terrain* pTerrain = TerrainOf(pRealm);
    if (!m_bHas || !pTerrain || pTerrain->m_nTypeMapWidth != m_nStride || m_Cells.IsEmpty())
      return;
    // CreateTypeEditOp supplies no grid 1, and then grid 0 is pasted into both terrain grids. With
    // CreateTypeGridsEditOp each grid gets its own data back.
    PasteRect(pTerrain->m_pVisTypeMap, m_nStride, m_Cells, data[1] ? data[1].get() : data[0].get());
    PasteRect(pTerrain->m_pTypeMap, m_nStride, m_Cells, data[0].get());
    pTerrain->InvalidateTypeRect(m_Box);
  }

  bool m_bHas = false;
  Box m_Box;
  GridSpan m_Cells;
  int32_t m_nStride = 0;
  std::unique_ptr<uint8_t[]> m_pBefore[2], m_pAfter[2];
};

// Rounds up to a multiple of 64: 1 and 64 give 64, 65 gives 128.
uint32_t RoundUp64(int32_t n) { return uint32_t((n + 63) / 64 * 64); }

class PassabilityEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  PassabilityEditOp(const PassGrid* const (&src)[4], const Box& box, int32_t nMapWidth, int32_t nMapHeight)
  {
    m_bHas = ClipEditBox(box, nMapWidth, nMapHeight, m_Box);
    if (!m_bHas)
      return;
    m_Cells = CellSpan(m_Box, Terrain::kPassTile, nMapWidth / Terrain::kPassTile, nMapHeight / Terrain::kPassTile);
    if (m_Cells.IsEmpty())
      return;
    for (int k = 0; k < 4; ++k) {
      // make_unique throws on failure, so after this loop all four grids exist and Write needs to
      // test only the first.
      m_pGrids[k] = std::make_unique<PassGrid>(RoundUp64(m_Cells.Cols()), RoundUp64(m_Cells.Rows()));
      if (src[k])
        Copy(*src[k], *m_pGrids[k]);
    }
  }
  void Redo(Pelgin::Realm* pRealm) override { Write(pRealm, 2); }
  void Undo(Pelgin::Realm* pRealm) override { Write(pRealm, 0); }

private:
  void Copy(const PassGrid& from, PassGrid& to) const
  {
    // The stored grids start at the rectangle's corner: map cell (x0 + i, y0 + j) is kept as bit
    // (i, j). Write applies the same offset the other way.
    for (int32_t j = 0; j < m_Cells.Rows(); ++j)
      for (int32_t i = 0; i < m_Cells.Cols(); ++i)
        to.SetBit(uint32_t(i), uint32_t(j), from.GetBit(uint32_t(m_Cells.x0 + i), uint32_t(m_Cells.y0 + j)));
  }
  // nFirst 0: before (impass, pass), 2: after.
  void Write(Pelgin::Realm* pRealm, int nFirst)
  {
    Terrain* pTerrain = TerrainOf(pRealm);
    // Both terrain maps must exist, or neither is changed. The grid test also catches records
    // whose box was clipped away or covered no cell.
    if (!m_bHas || !pTerrain || !m_pGrids[0] || !pTerrain->m_pForceImpassMap || !pTerrain->m_pForcePassMap)
      return;
    for (int32_t j = 0; j < m_Cells.Rows(); ++j)
      for (int32_t i = 0; i < m_Cells.Cols(); ++i) {
        uint32_t x = uint32_t(m_Cells.x0 + i), y = uint32_t(m_Cells.y0 + j);
        pTerrain->m_pForceImpassMap->SetBit(x, y, m_pGrids[nFirst]->GetBit(uint32_t(i), uint32_t(j)));
        pTerrain->m_pForcePassMap->SetBit(x, y, m_pGrids[nFirst + 1]->GetBit(uint32_t(i), uint32_t(j)));
      }
    pTerrain->InvalidatePassRect(m_Box);
    pRealm->OnBoxChanged(m_Box, 8);
  }

  bool m_bHas = false;
  Box m_Box;
  GridSpan m_Cells;
  std::unique_ptr<PassGrid> m_pGrids[4];  // before impass, before pass, after impass, after pass
};

// Shares ownership of its parts, so a part stays alive as long as the tuple does.
class TupleEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  TupleEditOp(EditOpPtr a, EditOpPtr b, EditOpPtr c) : m_Ops{a, b, c} {}
  ~TupleEditOp() override
  {
    for (int k = 2; k >= 0; --k)
      m_Ops[k].Reset();
  }
  void Redo(Pelgin::Realm* pRealm) override
  {
    for (EditOpPtr& op : m_Ops)
      if (op)
        op->Redo(pRealm);
  }
  void Undo(Pelgin::Realm* pRealm) override
  {
    // Reverse order matters when parts overlap: if the first changed a value from 1 to 2 and the
    // second from 2 to 3, undoing the second gives 2 and then the first gives 1.
    for (int k = 2; k >= 0; --k)
      if (m_Ops[k])
        m_Ops[k]->Undo(pRealm);
  }

private:
  EditOpPtr m_Ops[3];
};

} // namespace

GridSpan CellSpan(const Box& box, int32_t nCell, int32_t nGridW, int32_t nGridH)
{
  GridSpan s;
  s.x0 = std::max(box.min.x / nCell, 0);
  s.y0 = std::max(box.min.y / nCell, 0);
  // A zero-width box on the far map edge gives an empty span: with 10 cells of 100 and min and max
  // at 1000, x0 is 10 and x1 is min(11, 10) - 1 = 9. Callers therefore check IsEmpty.
  s.x1 = std::min(CellEnd(box.min.x, box.max.x, nCell), nGridW) - 1;
  s.y1 = std::min(CellEnd(box.min.y, box.max.y, nCell), nGridH) - 1;
  return s;
}

EditOpPtr CreateHeightEditOp(const uint16_t* pBeforeHeights, const uint16_t* pBeforeVisible,
                             const uint16_t* pBeforeWater, const uint16_t* pAfterHeights,
                             const uint16_t* pAfterVisible, const uint16_t* pAfterWater, const Box& box,
                             int32_t nMapWidth, int32_t nMapHeight)
{
  const uint16_t* const before[3] = {pBeforeHeights, pBeforeVisible, pBeforeWater};
  const uint16_t* const after[3] = {pAfterHeights, pAfterVisible, pAfterWater};
  // The pointer is empty when the allocation fails, and UndoQueue::Push ignores an empty one. A
  // box outside the map still yields a record, whose Undo and Redo do nothing.
  return EditOpPtr(new (std::nothrow) HeightEditOp(before, after, box, nMapWidth, nMapHeight));
}

EditOpPtr CreateTypeEditOp(const uint8_t* pBeforeTypes, const uint8_t* pAfterTypes, const Box& box,
                           int32_t nMapWidth, int32_t nMapHeight)
{
  const uint8_t* const before[2] = {pBeforeTypes, nullptr};
  const uint8_t* const after[2] = {pAfterTypes, nullptr};
  return EditOpPtr(new (std::nothrow) TypeEditOp(before, after, box, nMapWidth, nMapHeight));
}

EditOpPtr CreateTypeGridsEditOp(const uint8_t* pBeforeQueried, const uint8_t* pBeforePainted,
                                const uint8_t* pAfterQueried, const uint8_t* pAfterPainted, const Box& box,
                                int32_t nMapWidth, int32_t nMapHeight)
{
  const uint8_t* const before[2] = {pBeforeQueried, pBeforePainted};
  const uint8_t* const after[2] = {pAfterQueried, pAfterPainted};
  return EditOpPtr(new (std::nothrow) TypeEditOp(before, after, box, nMapWidth, nMapHeight));
}

EditOpPtr CreatePassabilityEditOp(const PassGrid* pBeforeImpass, const PassGrid* pBeforePass,
                                  const PassGrid* pAfterImpass, const PassGrid* pAfterPass, const Box& box,
                                  int32_t nMapWidth, int32_t nMapHeight)
{
  const PassGrid* const src[4] = {pBeforeImpass, pBeforePass, pAfterImpass, pAfterPass};
  return EditOpPtr(new (std::nothrow) PassabilityEditOp(src, box, nMapWidth, nMapHeight));
}

EditOpPtr CreateTupleEditOp(EditOpPtr first, EditOpPtr second, EditOpPtr third)
{
  return EditOpPtr(new (std::nothrow) TupleEditOp(first, second, third));
}

void ModifyWaterOperation::Apply()
{
  // The brush is a plain pointer that this operation does not own, so it must outlive the call;
  // null makes Apply do nothing.
  if (m_pBrush)
    m_pBrush->Apply();
}

} // namespace EDIT
