// Camera probes against the terrain and object surfaces.
#include "Pelgin/collide/colCamera.h"

#include <algorithm>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/collide/colObjectCollide.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kSideOffset = 28;
// The probes start this far beyond the look-at point, and the same length is taken off each
// measured hit distance.
constexpr int32_t kBehindLookAt = 14;
constexpr int32_t kProbeTurn = 2700;
constexpr int32_t kSphereRadius = 50;

// The lists of the last call. Segments lie as start and end pairs, and hits[k] belongs to
// segments[2k] and segments[2k + 1].
struct CameraProbes
{
  std::mutex lock;
  std::vector<Point> segments, hits;
  std::vector<GameObject*> objects;
};

CameraProbes& Probes()
{
  static CameraProbes s_Probes;
  return s_Probes;
}

Point ScaledTo(Point p, int32_t nLen)
{
  p.SetLen(nLen);
  return p;
}

void PushPointTable(lua_State* L, const std::vector<Point>& points)
{
  lua_createtable(L, 0, int(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    lua_pushinteger(L, lua_Integer(i));
    LuaPushPointValue(L, points[i]);
    lua_rawset(L, -3);
  }
}

// Under the game lock and the probe lock.
void PublishProbes(const CameraProbes& probes)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  PushPointTable(L, probes.segments);
  lua_setglobal(L, "CameraDebugSegments");
  PushPointTable(L, probes.hits);
  lua_setglobal(L, "CameraDebugPoints");
}

// The debug switch is one-shot: whatever the call found, it is cleared.
struct DebugSwitchReset
{
  ~DebugSwitchReset()
  {
    if (Var::const_::CameraDebugCollision != 0)
      Var::const_::CameraDebugCollision.Set(0);
  }
};

} // namespace

bool CameraCollide(Point& cam, const Point& lookAt, int32_t nMinLookAtDist, int32_t nMinObstacleDist,
                   int32_t nMinTerrainDist)
{
  // Declared before both locks, so its destructor runs after they are released, on the early
  // returns too.
  DebugSwitchReset reset;
  // The game lock comes before the probe lock, here and in PublishCameraDebugGeometry; taking them
  // the other way round in one place could deadlock the two.
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  CameraProbes& probes = Probes();
  std::lock_guard<std::mutex> own(probes.lock);
  bool bMoved = false;
  const Terrain* pTerrain = GetTerrain();
  if (pTerrain && pTerrain->IsInitialised() && cam.HasZ()) {
    const int32_t h = pTerrain->GetHeight(cam);
    // The ground correction comes before D is taken, so the probes start from the raised camera.
    if (cam.z < h + nMinTerrainDist) {
      cam.z = h + nMinTerrainDist;
      bMoved = true;
    }
  }
  const Point D = cam - lookAt;
  Point S;
  Point::Rotate2D(S, D, Corvel::AngleRight);
  S.SetLen(kSideOffset);
  // For a camera 100 units from the look-at point, back lies 114 units from the camera, on the
  // same line.
  const Point back = cam - ScaledTo(D, D.Len() + kBehindLookAt);
  probes.segments.clear();
  probes.segments.push_back(back);
  probes.segments.push_back(cam);
  for (int32_t a = 0; a < Corvel::AngleFullTurn; a += kProbeTurn) {
    Point O;
    // Turns the side offset S about the view line D, so the ring probes run parallel to the
    // central one at distance kSideOffset.
    Corvel::RotateAxis(D, Corvel::SinF(a), Corvel::CosF(a), S, O);
    probes.segments.push_back(back + O);
    probes.segments.push_back(cam + O);
  }
  int32_t nCount = 0;
  const bool bHit = CollideSegments(probes.segments, csmCamera, nCount, probes.hits);
  if (!bHit)
    return bMoved;
  if (Var::const_::CameraDebugCollision != 0)
    PublishProbes(probes);
  probes.objects.clear();
  Point normal(0, 0, InvalidZ);
  CollideSphereWithObjects(cam, kSphereRadius, kSphereRadius, Point(0, 0, InvalidZ), probes.objects, normal, true);
  // Unless the small sphere touches an object, the camera stays where it is until at most one
  // probe is left without a hit: with nine entries the count must reach 8. This keeps a thin
  // obstacle from pulling the camera in.
  if (probes.objects.empty() && nCount < int32_t(probes.hits.size()) - 1)
    return bMoved;
  // Starting from the full view length drops hits farther away than the camera.
  int32_t nNearest = D.Len();
  for (size_t k = 0; k < probes.hits.size(); ++k) {
    if (probes.hits[k] == kNoHit)
      continue;
    // The segment starts behind the look-at point, so a hit 64 units along it counts as 50.
    // Results of 0 or less lie in that rear stretch and are passed over.
    const int32_t d = (probes.segments[2 * k] - probes.hits[k]).Len() - kBehindLookAt;
    if (d > 0 && d <= nNearest)
      nNearest = d;
  }
  // The minimum distance to the look-at point wins over the clearance. With the nearest hit at 50,
  // a clearance of 20 and a minimum of 40, the length is 40 and not 30.
  const int32_t nLen = std::max(nMinLookAtDist, nNearest - nMinObstacleDist);
  cam = lookAt + ScaledTo(D, nLen);
  return true;
}

bool CameraCollide(Point& cam, const Point& lookAt)
{
  return CameraCollide(cam, lookAt, Var::const_::CameraMinLookAtDist, Var::const_::CameraMinObstacleDist,
                       Var::const_::CameraMinTerrainDist);
}

void PublishCameraDebugGeometry()
{
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  CameraProbes& probes = Probes();
  std::lock_guard<std::mutex> own(probes.lock);
  PublishProbes(probes);
}

void GetCameraProbes(std::vector<Point>& segments, std::vector<Point>& hits)
{
  // Takes the probe lock alone and hands out copies, which a later CameraCollide cannot change.
  CameraProbes& probes = Probes();
  std::lock_guard<std::mutex> own(probes.lock);
  segments = probes.segments;
  hits = probes.hits;
}

} // namespace Pelgin
