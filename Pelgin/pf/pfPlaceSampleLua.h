// Where a group of units should stand around a target: pf.PlaceSample,
// PlaceSample2 and PlaceSample3 try the formation in several turns and
// shifted to five spots along its depth, move each slot toward the target
// until the target can reach it, keep the cheapest layout, and give every
// unit a speed in percent so that they all get there at once.
//
// Rules: script thread under the game lock, on the current realm. Fewer
// than six arguments or a wrong one is reported as
// "Pelgin::l_PlaceSample: <text>" and nil returned.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Pelgin {

class GameObject;
class Terrain;

// The orientations each function tries besides the template turned by the
// angle: turned further by 10800 (PlaceSample); by 5400, 10800 and 16200
// (PlaceSample2); the template mirrored and turned (PlaceSample3).
enum class PlaceSampleTurns { kHalf, kQuarters, kMirror };

// The best layout of the units around target over the terrain: positions
// and speed percentages by unit. Units must not be empty or null.
void PlaceSampleUnits(const Terrain& terrain, const std::vector<GameObject*>& units,
                      const std::vector<Corvel::Point>& formation, const Corvel::Point& size,
                      const Corvel::Point& target, int32_t nAngle, PlaceSampleTurns turns,
                      std::vector<Corvel::Point>& positions, std::vector<int32_t>& percentages);

// Adds the three functions to the table "pf".
void RegisterPlaceSampleLua(lua_State* L);

} // namespace Pelgin
