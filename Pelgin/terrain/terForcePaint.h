// Clearing forced passability under a weight grid, for the editor's height
// strokes: every pass cell of the box (game units) grown by one cell, whose
// weight (one float per pass cell, row-major) is above 0, loses its bit;
// and the passability brush's discs.
#pragma once

#include "Corvel/core/crBox.h"

namespace Pelgin {

class Terrain;

void PaintForcePassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box);
void PaintForceImpassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box);

// Every pass cell whose corner (75 i, 75 j) lies within the radius of the
// centre takes the value in the forced passable (or impassable) grid; the
// painted area's passability is marked dirty.
void PaintForcePassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue);
void PaintForceImpassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue);

} // namespace Pelgin
