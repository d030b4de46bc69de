// Formation placement: layouts tried around the target, scored by the walk
// they cost and the slots they had to move, and the speeds that bring the
// group in together.
#include "Pelgin/pf/pfPlaceSampleLua.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "lua.hpp"
#include "Corvel/core/crBitGrid.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/gePlaceSample.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/pf/pfCells.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfPath.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

const char kName[] = "Pelgin::l_PlaceSample";

// The five centres along the formation's depth: B, B + R/4, B + R/2,
// B - R/4, B - R/2, with the weight each layout's score is taken by.
constexpr int32_t kCentreWeights[5] = {80, 90, 100, 90, 100};

// One candidate layout's results; two of them swap roles so that the best
// one is never copied.
struct Layout
{
  std::vector<Point> positions;
  std::vector<int32_t> distances;
};

// Rotates p in the plane by the angle whose cosine and sine are c and s in
// 4096ths; each coordinate truncates toward zero and the height is kept.
Point Turned(const Point& p, int32_t c, int32_t s)
{
  return Point(int32_t((int64_t(p.x) * c - int64_t(p.y) * s) / 4096),
               int32_t((int64_t(p.x) * s + int64_t(p.y) * c) / 4096), p.z);
}

// The same turn of the template reflected in its x axis, without height.
Point Mirrored(const Point& p, int32_t c, int32_t s)
{
  return Point(int32_t((int64_t(p.x) * c + int64_t(p.y) * s) / 4096),
               int32_t((int64_t(p.x) * s - int64_t(p.y) * c) / 4096), InvalidZ);
}

Point Divided(const Point& p, int32_t n) { return Point(p.x / n, p.y / n, p.HasZ() ? p.z / n : InvalidZ); }

std::vector<std::vector<Point>> Orientations(const std::vector<Point>& formation, int32_t nAngle,
                                             PlaceSampleTurns turns)
{
  int32_t s = 0, c = 0;
  Corvel::SinCos(nAngle, s, c);
  std::vector<std::vector<Point>> out(1);
  for (const Point& p : formation)
    out[0].push_back(Turned(p, c, s));
  if (turns == PlaceSampleTurns::kMirror) {
    out.emplace_back();
    for (const Point& p : formation)
      out.back().push_back(Mirrored(p, c, s));
    return out;
  }
  const std::vector<int32_t> further = turns == PlaceSampleTurns::kHalf ? std::vector<int32_t>{10800}
                                                                       : std::vector<int32_t>{5400, 10800, 16200};
  for (int32_t nTurn : further) {
    out.emplace_back();
    for (const Point& p : out[0]) {
      Point turned;
      Point::Rotate2D(turned, p, nTurn);
      out.back().push_back(turned);
    }
  }
  return out;
}

// The cells a 4-neighbour walk reaches from the target, within r cells of
// it. r follows the size's length but never exceeds the pass grid: beyond
// it nothing is reached anyway, and the grid stays small.
void FillReachable(const Terrain& terrain, const Point& size, const Point& target, int32_t nProfile,
                   std::unique_ptr<Corvel::BitGrid>& pGrid)
{
  uint64_t uLen = Corvel::ISqrt64(uint64_t(int64_t(size.x) * size.x) + uint64_t(int64_t(size.y) * size.y));
  int64_t r = std::min<int64_t>(int64_t(uLen / kPassCellSize) + 1, PassGridLargerSide(terrain) + 1);
  Point origin(int32_t(target.x / kPassCellSize - r), int32_t(target.y / kPassCellSize - r), InvalidZ);
  pGrid = std::make_unique<Corvel::BitGrid>(origin, int32_t(2 * r), int32_t(2 * r), 1, 0);
  FloodFillReachable(terrain, target, *pGrid, nProfile);
}

// Each unit's effective speed: its speed per second of walk animation at
// the animation's rate; a rate of 0 counts as the normal 1000.
uint64_t EffectiveSpeed(const GameObject& unit)
{
  const int32_t* pMovement = unit.Ex().m_movement;
  int64_t nSpeed = std::max<int32_t>(pMovement[mvSpeed], 0);
  int64_t nRate = pMovement[mvAnimSpeed] > 0 ? pMovement[mvAnimSpeed] : 1000;
  return uint64_t(nSpeed * 1000 / nRate);
}

// Percentages that bring every unit in with the group: a unit with a
// longer walk than the average goes faster (up to 150 % of the group's
// speed), a shorter one slower (down to 50 %), each against its own speed.
void SpeedPercentages(const std::vector<GameObject*>& units, const std::vector<int32_t>& distances, uint64_t uAverage,
                      std::vector<int32_t>& out)
{
  const size_t n = units.size();
  std::vector<uint64_t> speeds(n);
  uint64_t uSum = 0;
  for (size_t i = 0; i < n; ++i)
    uSum += speeds[i] = EffectiveSpeed(*units[i]);
  const uint64_t uGroup = uSum / n;
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int64_t d = std::max(distances[i], 0);
    if (d == 0 || speeds[i] == 0 || uAverage == 0) {
      out[i] = 100;
      continue;
    }
    int64_t q = std::clamp<int64_t>(d * 100 / int64_t(uAverage), 50, 150);
    out[i] = int32_t(std::min<uint64_t>(uGroup * uint64_t(q) / speeds[i], INT32_MAX));
  }
}

} // namespace

void PlaceSampleUnits(const Terrain& terrain, const std::vector<GameObject*>& units,
                      const std::vector<Point>& formation, const Point& size, const Point& target, int32_t nAngle,
                      PlaceSampleTurns turns, std::vector<Point>& positions, std::vector<int32_t>& percentages)
{
  const int32_t nProfile = GetPathProfile(*units[0]);
  std::unique_ptr<Corvel::BitGrid> pReached;
  FillReachable(terrain, size, target, nProfile, pReached);
  Point depth;
  Point::Rotate2D(depth, Point(0, size.y, InvalidZ), nAngle);
  const Point centres[5] = {target, target + Divided(depth, 4), target + Divided(depth, 2),
                            target - Divided(depth, 4), target - Divided(depth, 2)};

  // Scores are 64-bit: large groups far away would wrap in 32 bits.
  const uint64_t n = units.size();
  uint64_t uBest = std::numeric_limits<uint64_t>::max();
  uint64_t uBestAverage = 0;
  Layout layouts[2];
  int32_t nBest = 0;
  for (const std::vector<Point>& orientation : Orientations(formation, nAngle, turns))
    for (int32_t j = 0; j < 5; ++j) {
      Layout& spare = layouts[1 - nBest];
      int32_t nExact = 0;
      uint64_t uAverage =
          PlaceSampleWork(units, orientation, centres[j], target, *pReached, spare.positions, spare.distances, nExact);
      uint64_t uMoved = n - uint64_t(std::clamp<int64_t>(nExact, 0, int64_t(n))) + 1;
      uint64_t uScore = uMoved * uint64_t(kCentreWeights[j]) * uAverage / (n + 1);
      // A later layout must be strictly better to replace an earlier one.
      if (uScore < uBest) {
        uBest = uScore;
        uBestAverage = uAverage;
        nBest = 1 - nBest;
      }
    }
  positions = std::move(layouts[nBest].positions);
  SpeedPercentages(units, layouts[nBest].distances, uBestAverage, percentages);
}

namespace {

int PlaceSampleWith(lua_State* L, PlaceSampleTurns turns)
{
  std::vector<GameObject*> units;
  EntityStateIdx state;
  std::vector<Point> formation;
  const Point* pSize = nullptr;
  const Point* pTarget = nullptr;
  int32_t nAngle = 0;
  // Every argument is needed: a call that leaves one out is an error.
  const char* pError =
      LuaReadArgsAtLeast<6, std::vector<GameObject*>, EntityStateIdx, std::vector<Point>, const Point*, const Point*,
                         int32_t>(L, &units, &state, &formation, &pSize, &pTarget, &nAngle)
          .pError;
  if (pError) {
    LuaReportFuncError(L, kName, pError);
    return LuaPushNil(L);
  }
  std::vector<Point> positions;
  std::vector<int32_t> percentages;
  if (!units.empty()) {
    const Terrain* pTerrain = GetTerrain();
    if (!pTerrain) {
      LuaReportFuncError(L, kName, "pRealm != 0");
      return LuaPushNil(L);
    }
    PlaceSampleUnits(*pTerrain, units, formation, *pSize, *pTarget, nAngle, turns, positions, percentages);
  }
  LuaPushPointVector(L, positions);
  LuaPushIntVector(L, std::vector<int>(percentages.begin(), percentages.end()));
  return 2;
}

int l_PlaceSample(lua_State* L) { return PlaceSampleWith(L, PlaceSampleTurns::kHalf); }
int l_PlaceSample2(lua_State* L) { return PlaceSampleWith(L, PlaceSampleTurns::kQuarters); }
int l_PlaceSample3(lua_State* L) { return PlaceSampleWith(L, PlaceSampleTurns::kMirror); }

} // namespace

void RegisterPlaceSampleLua(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {
      {"PlaceSample", &l_PlaceSample}, {"PlaceSample2", &l_PlaceSample2}, {"PlaceSample3", &l_PlaceSample3}};
  AddPathFunctions(L, s_Functions);
}

} // namespace Pelgin
