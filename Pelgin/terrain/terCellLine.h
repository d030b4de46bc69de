// Straight walks over pass cells: the integer line from one cell to another
// (both included), a walk that stops at the first cell a profile may not
// pass, and a walk that counts its steps. Searches, path straightening and
// destination tests share this one line so that they agree on its cells.
//
// Rules: the major axis is x when |dx| > |dy|, else y (ties step along y);
// the error term starts at |major| - 2 |minor| and a zero error steps the
// minor axis too, so (0, 0) -> (2, 1) walks (0, 0), (1, 1), (2, 1). Cells off
// the pass grid fail every passability test.
#pragma once

#include <cstdint>

namespace Pelgin {

class Terrain;

// A 75-unit pass cell; InvalidCell stands for no cell.
struct PassCell
{
  int32_t x = 0, y = 0;

  bool operator==(const PassCell& b) const { return x == b.x && y == b.y; }
  bool operator!=(const PassCell& b) const { return !(*this == b); }
  bool operator<(const PassCell& b) const { return x != b.x ? x < b.x : y < b.y; }
};
constexpr PassCell InvalidCell{-1, -1};

// max(|dx|, |dy|), the number of steps of the line between two cells.
int64_t ChebyshevCells(const PassCell& a, const PassCell& b);

// The cells of the line from a to b, a first and b last.
class CellLineWalk
{
public:
  CellLineWalk(const PassCell& a, const PassCell& b);
  // The next cell; false once b was delivered.
  bool Next(PassCell& out);

private:
  PassCell m_cur;
  int32_t* m_pMajor;
  int32_t* m_pMinor;
  int32_t m_nMajorEnd;
  int32_t m_nMajorStep, m_nMinorStep;
  int64_t m_nMajorDelta, m_nMinorDelta;  // absolute
  int64_t m_nError;
  bool m_bDone = false;
};

// The state of a passability walk: the first failing cell lands in stop
// (untouched when every cell passes).
struct PassLineWalk
{
  PassCell stop;
  uint32_t uPassMask = 0;     // 1 land, 2 water
  const Terrain* pTerrain = nullptr;
  bool bCheckRoad = false;    // also require the road bit to equal bWantRoad
  bool bWantRoad = false;
};

// True when the cell passes the walk's tests; else records it as the stop.
bool VisitPassCell(const PassCell& cell, PassLineWalk& walk);
// Walks a..b (both included); true when every cell passed.
bool WalkPassLine(const PassCell& a, const PassCell& b, PassLineWalk& walk);
// The cell nLimit steps from a toward b (a is step 0); false, out untouched,
// when the line ends first.
bool StepAlongCellLine(const PassCell& a, const PassCell& b, int64_t nLimit, PassCell& out);

// The line a..b passes the mask and, when a and b are both road cells or
// both not, keeps that road bit; a line that fails only at b itself is clear.
// False with the failing cell in *pBlocked (when given).
bool IsPassLineClear(const Terrain& terrain, uint32_t uPassMask, const PassCell& a, const PassCell& b,
                     PassCell* pBlocked);

// The road grid's bit of the cell; false off the grid or without roads.
bool IsRoadCell(const Terrain& terrain, const PassCell& cell);

} // namespace Pelgin
