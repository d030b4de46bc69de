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

// Paints a disc into the forced passable (or impassable) grid: a pass cell
// counts as inside when its corner (75 i, 75 j) is no farther from the
// centre than the radius. The passability of the touched area is redone later.
void PaintForcePassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue);
void PaintForceImpassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue);

} // namespace Pelgin
