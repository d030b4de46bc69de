// Clearing forced passability under a weight grid, for the editor's height
// strokes: every pass cell of the box (game units) grown by one cell, whose
// weight (one float per pass cell, row-major) is above 0, loses its bit.
#pragma once

#include "Corvel/core/crBox.h"

namespace Pelgin {

class Terrain;

void PaintForcePassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box);
void PaintForceImpassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box);

} // namespace Pelgin
