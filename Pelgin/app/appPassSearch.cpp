// Summon points, passability hulls, terrain lowering and object turning.
#include "Pelgin/app/appPassSearch.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Picks points on passable land, outlines blocked ground, and moves terrain and objects.
// FindSummonPoint draws random points and tests each against the terrain and then against
// obstacles prepared by MakeSummonObstacle. PassabilityConvexHull samples a box on a grid and
// wraps the blocked neighbours it finds, together with a given polygon, in one hull. LowerTerrain
// changes the height grids and the objects on them together, while TurnTowards and EnterWalkState
// act on a single object. Coordinates are widened to 64 bits where sums or squares could overflow.
bool ClearOfObstacles(const Point& p, const std::vector<SummonObstacle>& obstacles)
{
  // A point exactly at the clearance distance passes: clearance 100 compares 10000 < 10000, which
  // is false. The square is taken in 64 bits because a clearance of 50000 already gives
  // 2500000000, too large for int32_t.
  for (const SummonObstacle& o : obstacles) {
    int64_t nClear = o.nClearance;
    if (p.Dist2D2(o.pos) < uint64_t(nClear * nClear))
      return false;
  }
  return true;
}

bool OffMap(const Terrain& terrain, int64_t x, int64_t y)
{
  // The far edges are exclusive: on a map 1000 wide, x = 999 is on it and x = 1000 is off.
  return x < 0 || y < 0 || x >= terrain.m_nMapWidth || y >= terrain.m_nMapHeight;
}

// The first neighbour of a passing sample that is off the map or blocked.
bool FirstBlockedNeighbour(const Terrain& terrain, int64_t x, int64_t y, int64_t nStep, uint32_t uMask, Point& out)
{
  // The order is -x, +x, -y, +y, and the search stops at the first hit, so one sample adds at most
  // one point even in a narrow gap.
  const int64_t offsets[4][2] = {{-nStep, 0}, {nStep, 0}, {0, -nStep}, {0, nStep}};
  for (const auto& d : offsets) {
    int64_t nx = x + d[0], ny = y + d[1];
    Point p(int32_t(nx), int32_t(ny), InvalidZ);
    // The map test uses the 64-bit values and comes first, so the terrain is never asked about a
    // neighbour beyond its edge.
    if (OffMap(terrain, nx, ny) || !terrain.IsPassable(p, uMask)) {
      out = p;
      return true;
    }
  }
  return false;
}

void LowerGrid(uint16_t* pGrid, size_t uCount, int32_t nAmount)
{
  // A null grid is skipped. Results are held in range instead of wrapping: lowering 60 by 100
  // gives 0, and an amount of -100 raises 65500 to 65535.
  for (size_t i = 0; pGrid && i < uCount; ++i)
    pGrid[i] = uint16_t(std::clamp<int64_t>(int64_t(pGrid[i]) - nAmount, 0, 0xffff));
}

} // namespace

SummonObstacle MakeSummonObstacle(const GameObject& object, int32_t nMargin)
{
  // Uses the position where the object is seen at its current time, which can differ from its
  // stored position while it moves.
  return SummonObstacle{object.GetVisualTransform(object.GetTime(), false),
                        Corvel::WrapAdd(GetClearanceRadius(object), nMargin)};
}

bool FindSummonPoint(const Terrain& terrain, Corvel::IRandomGenerator& rnd, const std::vector<SummonObstacle>& obstacles,
                     const Point& centre, int32_t nRadius, int32_t nAttempts, Point& out)
{
  if (nRadius <= 0)
    return false;
  const int64_t nRadius2 = int64_t(nRadius) * nRadius;
  for (int32_t nRejected = 0; nRejected < nAttempts;) {
    int64_t dx = rnd.Range(0, nRadius), dy = rnd.Range(0, nRadius);
    // Draws outside the quarter circle are repeated without counting as attempts. With radius 100,
    // (80, 60) gives 10000 and is redrawn, while (70, 70) gives 9800 and is tested.
    if (dx * dx + dy * dy >= nRadius2)
      continue;
    Point p(Corvel::WrapAdd(centre.x, int32_t(dx)), Corvel::WrapAdd(centre.y, int32_t(dy)), InvalidZ);
    // Only a point inside the circle that fails the ground or obstacle test uses up an attempt;
    // out is written on success only.
    if (!terrain.IsLandPassableAt(p) || !ClearOfObstacles(p, obstacles)) {
      ++nRejected;
      continue;
    }
    out = p;
    return true;
  }
  return false;
}

void PassabilityConvexHull(const Terrain& terrain, const Corvel::Box& box, const std::vector<Point>& polygon,
                           int32_t nStep, uint32_t uMask, std::vector<Point>& out)
{
  out.clear();
  std::vector<Point> candidates;
  const int64_t s = nStep;
  // Samples stay one step inside the box, so their neighbours don't leave it: for 0..1000 and step
  // 100, x runs from 100 to 800. The 64-bit counters keep the additions from overflowing near the
  // int32_t limits.
  for (int64_t x = int64_t(box.min.x) + s; x < int64_t(box.max.x) - s; x += s)
    for (int64_t y = int64_t(box.min.y) + s; y < int64_t(box.max.y) - s; y += s) {
      Point blocked;
      if (terrain.IsPassable(Point(int32_t(x), int32_t(y), InvalidZ), uMask) &&
          FirstBlockedNeighbour(terrain, x, y, s, uMask, blocked))
        candidates.push_back(blocked);
    }
  // The polygon's own points always take part, so the hull covers it even when no blocked
  // neighbour was found. With no candidates at all, out stays empty.
  candidates.insert(candidates.end(), polygon.begin(), polygon.end());
  if (!candidates.empty())
    Corvel::ConvexHull2D(candidates.data(), int32_t(candidates.size()), out);
}

void LowerTerrain(Realm& realm, int32_t nAmount)
{
  Terrain* pTerrain = realm.GetTerrain();
  if (!pTerrain || !pTerrain->IsInitialised())
    return;
  size_t uCount = size_t(pTerrain->m_nHeightMapWidth) * size_t(pTerrain->m_nHeightMapHeight);
  LowerGrid(pTerrain->m_pHeightMap, uCount, nAmount);
  LowerGrid(pTerrain->m_pVisHeightMap, uCount, nAmount);
  ObjectVector objects;
  if (IMap* pMap = realm.GetMap()) {
    pMap->GetObjects(objects, 0, 0xffffffff);
    // Objects outside the map are gathered as well, so they move down together with those on it.
    pMap->GetOutsideObjects(objects, 0, 0xffffffff);
  }
  for (GameObject* pObject : objects) {
    // InvalidZ marks an object without a height of its own. Subtracting from it would produce a
    // false height, so the object is only flagged.
    if (pObject->m_pos.z == InvalidZ) {
      pObject->SetFlags(gofGroundStale);
      continue;
    }
    Point p = pObject->m_pos;
    pObject->SetPos(Point(p.x, p.y, Corvel::WrapSub(p.z, nAmount)), pObject->GetTime(), 0);
  }
  pTerrain->InvalidateHeightRect(pTerrain->GetMapBox());
}

void TurnTowards(GameObject& object, const Point& target, int32_t nGameTime)
{
  // The direction starts from where the object is seen, so it faces the target correctly from its
  // visible place. The test below compares squares, 100 standing for 10 units, and avoids an angle
  // from a near-zero vector.
  Point seen = object.GetVisualTransform(object.GetTime(), false);
  int64_t dx = int64_t(target.x) - seen.x, dy = int64_t(target.y) - seen.y;
  if (dx * dx + dy * dy <= 100)
    return;
  int32_t nTarget = Corvel::ATan2(int32_t(dy), int32_t(dx));
  if (nTarget < 0)
    nTarget += Corvel::AngleFullTurn;
  const GameObjectEx& ex = object.Ex();
  // An attached object's current direction comes from its cached attach orientation, because its
  // own angle is not the one in effect.
  int32_t nCurrent = ex.m_pParent ? ex.m_cachedAttachOrient.angle : object.m_angle;
  // Angles have 60 units per degree. The double modulo brings negative differences into 0..359,
  // and values above 180 become the shorter turn the other way: from 600 to 21000 gives 340, then
  // -20, so the turn takes 80 ms.
  int32_t nTurn = (((nTarget - nCurrent) / 60) % 360 + 360) % 360;
  if (nTurn > 180)
    nTurn -= 360;
  object.SetAngle(nTarget, nGameTime, 4 * std::abs(nTurn));
}

void EnterWalkState(GameObject& object)
{
  // Read as unsigned 16 bits so that it can be compared with the state. SetState is skipped when
  // the object already walks, but the resting flag is cleared either way.
  int32_t nWalk = uint16_t(object.Ex().m_movement[mvWalkAnim]);
  if (object.m_state != nWalk)
    object.SetState(nWalk, 0, 100, 0);
  object.ClearEnumFlags(efResting);
}

} // namespace Pelgin
