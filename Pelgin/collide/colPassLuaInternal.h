// Shared by the files of the passability collision script functions.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/collide/colPassMove.h"

struct lua_State;

namespace Pelgin {

class Terrain;

extern const char kNoWorld[];

// The loaded world's terrain, or null.
const Terrain* WorldTerrain();

// Reports "<name>: <error>" as a script error and pushes false; returns 1.
int ReportFalse(lua_State* L, const char* pName, const char* pError);
// The same, pushing nil.
int ReportNil(lua_State* L, const char* pName, const char* pError);

// Circle lists as the scripts give them.
struct CircleLists
{
  std::vector<Corvel::Point> centres;
  std::vector<int> radii;
  std::vector<Corvel::Point> vectors;

  // Null, or why the lists don't fit: the radii (and the vectors, when
  // bVectors is set) must cover every centre.
  const char* Check(bool bVectors) const;
  ObstacleCircles View(bool bVectors) const;
};

} // namespace Pelgin
