// Whether the picking of the terrain cursor should make grass objects
// pickable first: a question the map editor's selection filter answers.
// The renderer owns the query; the application connects it at start-up.
// Asked under the global game lock.
#pragma once

namespace Vistra {

using GrassQuestion = bool (*)();
// Null disconnects: the answer is then false.
void SetGrassQuestion(GrassQuestion pfnQuestion);
bool PickingTakesGrassObjects();

} // namespace Vistra
