// Pass lines: short wall segments on pass-cell corners that outline the
// land-impassable cells around one point, each directed so that the blocked
// side lies on its right (x to the right, y up). Concave corners are cut by
// 45-degree chamfers. A list only holds walls within two cells of the point's
// cell that reach that cell.
//
// Rules: integer arithmetic only, no allocation; the list lives on the
// caller's stack. Every pass-grid read goes through Terrain::IsPassableCell
// with the land mask, so cells off the map count as blocked.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class Terrain;

// Room for the traced lines (at most ten) and the two of the tent.
constexpr int32_t kPassLinePoints = 24;
constexpr int32_t kTracedLinePoints = 20;

// A flat list of lines, two points a line (start, end); z is InvalidZ.
struct PassLineList
{
  PassLineList();
  Corvel::Point points[kPassLinePoints]; // unused entries hold (0, 0, InvalidZ)
  int32_t nCount = 0;                    // points, not lines
};

// The pass lines around a world point; returns the count in points. A point
// in a blocked cell gets the lines of its nearest passable point adapted by
// FilterPassLines; a map without passable cells gives its border.
int32_t GetPassLines(const Terrain& terrain, const Corvel::Point& point, PassLineList& lines);

// The lines around the cell of cellPoint, in world units; returns the count.
int32_t TracePassLines(const Terrain& terrain, const Corvel::Point& cellPoint, PassLineList& lines);

// Adapts lines traced around cellPoint to the true point: drops the walls
// that lie between the point and cellPoint's cell and bridges them with a
// tent through the point; returns the new count.
int32_t FilterPassLines(const Corvel::Point& point, const Corvel::Point& cellPoint, PassLineList& lines);

// True when the move from..to crosses a line of the list; false for a move
// without length.
bool CrossesPassLines(const Corvel::Point& from, const Corvel::Point& to, const PassLineList& lines);

// The crossing test of two segments p and q: each straddles the other's line.
bool SegmentsCross(const Corvel::Point& p0, const Corvel::Point& p1, const Corvel::Point& q0,
                   const Corvel::Point& q1);

} // namespace Pelgin
