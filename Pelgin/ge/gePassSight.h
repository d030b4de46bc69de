// Line of sight and open space on the terrain's pass grids: straight cell
// walks between two places, the farthest reachable point of a segment,
// where to stand to reach a target in a straight line, and the direction
// around a cell with the longest passable runs. They read the pass bits of
// a profile's mask only: no objects, heights or models.
//
// Rules: integer arithmetic on 75-unit cells; cell walks follow the integer
// line iterator, which skips the first cell and ends on the last. Every walk
// stops at the pass grid's edge, so no query reads outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class Terrain;

// The centre of a pass cell, (75 x + 37, 75 y + 37, InvalidZ).
Corvel::Point PassCellCentre(int32_t x, int32_t y);

// True when every cell after from's, up to and including to's, passes for
// the mask (ends in one cell: true whatever that cell is); else false with
// the centre of the first blocked cell in *pBlocked.
bool HasPassLineOfSight(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& to, uint32_t uMask,
                        Corvel::Point* pBlocked);

// The farthest point of start..end reachable in a straight line: end when
// nothing blocks, else the point of the segment on the centre line of the
// last passing cell (z InvalidZ). Cells whose corner lies off the map block.
Corvel::Point PassSightRay(const Terrain& terrain, const Corvel::Point& start, const Corvel::Point& end,
                           uint32_t uMask);

// Where to stand near the target, on the side of from, to reach it in a
// straight passable line: 21 rays 7 degrees apart within 70 degrees of the
// way to from, each range long. False when every candidate scores too much.
bool FindLineOfSightPoint(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& target,
                          int32_t nRange, uint32_t uMask, Corvel::Point& out);

// The passable run of one direction around a cell.
struct PassRun
{
  Corvel::Point middle;  // cell, z InvalidZ
  int64_t nLength = 0;   // cells; 0 when not valid
  bool bValid = false;
};

// The runs of the directions k x step degrees (k = 0, 1, ... below 360),
// each measured from the first passing cell out to radius cells or the
// first blocked cell after it. nStep must be above 0.
void MeasurePassRuns(const Terrain& terrain, const Corvel::Point& cell, int32_t nRadiusCells, int32_t nStep,
                     uint32_t uMask, std::vector<PassRun>& out);

// The centre of the middle cell of the direction whose run, with its
// neighbours inside the window, is longest; (-38, -38, InvalidZ) when no
// direction has a passable run. nStep and nWindow must be above 0.
Corvel::Point FindPassableSpace(const Terrain& terrain, const Corvel::Point& pos, int32_t nRadius, int32_t nStep,
                                int32_t nWindow, uint32_t uMask);

} // namespace Pelgin
