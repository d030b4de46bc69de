// Ramps between terrace levels, on value grids: where a ramp could run
// (CalculateRamps), which ramp lines to cut (CutRampLines) and the heights
// bent along them (GenerateRamp). The caller checks packings and sides;
// directions are in degrees, negative for none.
#pragma once

#include <cstdint>

namespace Pelgin {

class CXMGrid;

// A new Float32 grid: for every cell with a direction, the highest value of
// the proximity grid reachable from it by climbing without descent along the
// line at right angles to the direction, in either sense; 0 elsewhere. Both
// grids Float32 of one side; null when memory runs out.
CXMGrid* CalculateRamps(const CXMGrid& directions, const CXMGrid& proximity);

// A new bit grid of ramp lines: repeatedly the best-scored free cell seeds
// the 8-connected set of cells whose directions lie within fTolerance
// degrees of its own; a set of 20 cells or more becomes a line and clears
// the scores within (cells + 100) of it, a smaller one drops out. Stops once
// the lines hold nPercent of the cells with a positive score. Both grids
// Float32 of one side; null when memory runs out.
CXMGrid* CutRampLines(const CXMGrid& scores, const CXMGrid& directions, int32_t nPercent, float fTolerance);

// Bends the Float32 heights in place within nRampSize cells (0..253) of
// the set cells of the ramp lines: upper-terrace cells (terrace bit set)
// are lowered to at most, lower ones raised to at least, a slope from fLow
// to fHigh that meets halfway on the line. False when memory runs out
// (heights unchanged).
bool GenerateRamp(CXMGrid& heights, const CXMGrid& terraces, const CXMGrid& lines, int32_t nRampSize, float fLow,
                  float fHigh);

// An angle difference in degrees brought into (-180, 180]; NaN stays NaN.
float WrapDegrees(float fDegrees);

} // namespace Pelgin
