// Object surfaces in the terrain grids: gathering an object's surfaces with
// its attached objects and applying them kind by kind.
#include "Pelgin/surfaces/srfSurfacesGrids.h"

#include <algorithm>
#include <mutex>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"

namespace Pelgin {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

namespace {

bool IsUnplaced(const GameObject& o)
{
  return o.m_pos == InvalidPos;
}

// The far limits are exclusive, so a box that just touches the map's width or height already
// counts as off.
bool IsOffTerrain(const Box& box, const Terrain& t)
{
  return box.min.x < 0 || box.min.y < 0 || box.max.x >= t.m_nMapWidth || box.max.y >= t.m_nMapHeight;
}

bool IsOffTerrain(const Point& p, const Terrain& t)
{
  return p.x < 0 || p.y < 0 || p.x >= t.m_nMapWidth || p.y >= t.m_nMapHeight;
}

// Kinds from stWalk to stRoad carry the visiting order in their value: value 3 on the second
// attached object is stored as 5, wrapping at 8 bits. Terrain values are remapped instead, and
// other kinds pass unchanged.
uint8_t SurfaceValue(int32_t nKind, uint8_t uValue, uint8_t uCounter)
{
  if (nKind >= stWalk && nKind <= stRoad)
    return uint8_t(uValue + uCounter);
  return nKind == stTerrain ? RemapSurfaceTerrainType(uValue) : uValue;
}

// One object's own surfaces of the kinds, appended kind by kind.
void GatherOwn(GameObject* pObject, const Terrain& t, GatheredSurfaces& out, uint32_t uMask)
{
  Box local;
  uint32_t uKinds = 0;
  if (!pObject->GetEntity() || !GetObjectSurfacesBox(pObject, pObject->m_state, local, uKinds))
    return;
  Box world;
  // Masked before the world box is asked for, so an object with none of the wanted kinds leaves
  // out.box untouched.
  uKinds &= uMask;
  if (local.IsEmpty() || uKinds == 0 || !GetObjectWorldSurfacesBox(pObject, world))
    return;
  out.box.Add(world);
  const bool bClip = IsOffTerrain(world, t);
  // Static to keep its capacity between calls. It can be shared because this function does not
  // recurse: attached objects are gathered by the caller after it returns.
  static SurfaceList s_List;
  for (int32_t k = 0; k < GatheredSurfaces::kKinds; ++k) {
    if (!(uKinds & (1u << k)))
      continue;
    s_List.clear();
    GetObjectSurfaces(pObject, k, s_List);
    for (const Entity::Surface& s : s_List) {
      // One corner off the map drops the whole surface; nothing is cut at the border.
      if (bClip && std::any_of(std::begin(s.m_Corners), std::end(s.m_Corners),
                               [&](const Point& p) { return IsOffTerrain(p, t); }))
        continue;
      // Vertices, values and counts grow together: triangle i of a kind owns vertices 3i to 3i + 2
      // and value i.
      out.vertices[k].insert(out.vertices[k].end(), std::begin(s.m_Corners), std::end(s.m_Corners));
      out.values[k].push_back(SurfaceValue(k, s.m_uKind, out.uAttachCounter));
      ++out.counts[k];
    }
  }
}

Terrain* CurrentTerrain()
{
  Realm* pRealm = GetRealm();
  return pRealm ? pRealm->GetTerrain() : nullptr;
}

} // namespace

void GatheredSurfaces::Clear()
{
  box = Box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  for (int32_t k = 0; k < kKinds; ++k) {
    vertices[k].clear();
    values[k].clear();
    counts[k] = 0;
  }
  uAttachCounter = 0;
}

// Appends without clearing, so a new gathering needs Clear first. An unplaced object returns
// before its attached objects are reached, so its whole branch adds nothing.
void GatherObjectSurfaces(GameObject* pObject, GatheredSurfaces& out, uint32_t uMask, bool bRecurse)
{
  Terrain* pTerrain = CurrentTerrain();
  if (!pTerrain || !pTerrain->IsInitialised() || IsUnplaced(*pObject))
    return;
  GatherOwn(pObject, *pTerrain, out, uMask);
  if (!bRecurse || pObject->Ex().m_attaches.empty())
    return;
  // The recursion takes this lock again on the same thread at deeper levels, which only a
  // recursive mutex allows.
  std::lock_guard<std::recursive_mutex> lock(g_AttachLock);
  for (GameObject* pChild : pObject->Ex().m_attaches) {
    // Raised before the child is gathered: a first child gets 1, that child's own child 2, the
    // second child 3. Children without surfaces count too.
    ++out.uAttachCounter;
    GatherObjectSurfaces(pChild, out, uMask, true);
  }
}

bool ObjectHasSurfaces(GameObject* pObject)
{
  Entity* pEntity = pObject->GetEntity();
  return pEntity && pEntity->m_uSurfaceTypes != 0;
}

Box GetObjectTerrainBox(GameObject* pObject)
{
  // The painting moves corners by half a type cell and grows the changed
  // rectangle by 450 units around them.
  constexpr int64_t kBelow = 450 - Terrain::kHeightTile / 2, kAbove = 450 + Terrain::kHeightTile / 2;
  Box box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  static GatheredSurfaces s_Gathered;
  s_Gathered.Clear();
  GatherObjectSurfaces(pObject, s_Gathered, esTerrain, true);
  const std::vector<Point>& v = s_Gathered.vertices[stTerrain];
  // The margins are added in 64 bits and then saturated, so corners near the integer limits cannot
  // wrap round.
  auto clamp = [](int64_t n) { return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); };
  for (size_t i = 0; i + 2 < v.size(); i += 3) {
    auto [x0, x1] = std::minmax({v[i].x, v[i + 1].x, v[i + 2].x});
    auto [y0, y1] = std::minmax({v[i].y, v[i + 1].y, v[i + 2].y});
    // Both sides move up by half a height tile and outward by 450: x from 1000 to 2000 becomes 550
    // to 2450, plus that half tile.
    box.Add(Box(Point(clamp(x0 - kBelow), clamp(y0 - kBelow), InvalidZ),
                Point(clamp(x1 + kAbove), clamp(y1 + kAbove), InvalidZ)));
  }
  return box;
}

void ApplyObjectSurfacesToPassability(GameObject* pObject, uint32_t uMask)
{
  Terrain* pTerrain = CurrentTerrain();
  const uint32_t uEnum = pObject->GetEnumFlags();
  // An object without surfaces of its own still goes on when it has attached objects, since those
  // are written only through this root.
  if (!pTerrain || !pTerrain->HasPassLayers() || uMask == 0 || pObject->Ex().m_pParent || !(uEnum & efSurfaces) ||
      IsUnplaced(*pObject) || (pObject->Ex().m_attaches.empty() && !ObjectHasSurfaces(pObject)))
    return;
  if (pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & cfNoHeightSurfs))
    uMask &= ~esHeight;
  if (!(uEnum & efBlockPass))
    uMask &= ~esBlockPass;
  if (!(uEnum & (efBlockPass | efCollision)))
    uMask &= ~esCollision;
  static GatheredSurfaces s_Gathered;
  s_Gathered.Clear();
  // Gathers all kinds, whatever the mask; the mask is checked per kind below. The root's class and
  // flags have narrowed it for the whole attached tree.
  GatherObjectSurfaces(pObject, s_Gathered, 0xffffffff, true);
  const GatheredSurfaces& g = s_Gathered;
  Terrain& t = *pTerrain;
  auto has = [&](int32_t k, uint32_t uBit) { return g.counts[k] > 0 && (uMask & uBit); };
  if (has(stWalk, esWalk)) {
    // The gathered box spans all kinds, not just walk. It grows sideways by the largest walking
    // radius because cells that near can change too.
    Box grown = g.box;
    grown.Inflate(Point(Var::const_::WalkableMaxRadius, Var::const_::WalkableMaxRadius, 0));
    t.InvalidatePassRect(grown);
    RasterizePassTriangles(t, g.vertices[stWalk].data(), g.counts[stWalk], pvAdd, plWalk);
  }
  if (has(stBlockPass, esBlockPass))
    ApplyBlockingSurfaces(pObject, g.vertices[stBlockPass].data(), g.counts[stBlockPass], esBlockPass);
  if (has(stCollision, esCollision))
    ApplyBlockingSurfaces(pObject, g.vertices[stCollision].data(), g.counts[stCollision], esCollision);
  if (has(stSail, esSail))
    RasterizePassTriangles(t, g.vertices[stSail].data(), g.counts[stSail], pvOwn, plWater);
  if (has(stRoad, esRoad))
    RasterizePassTriangles(t, g.vertices[stRoad].data(), g.counts[stRoad], pvOwn, plWalk);
  if (has(stGate, esGate))
    RasterizePassTriangles(t, g.vertices[stGate].data(), g.counts[stGate], pvAdd, plGate);
  // The only kind whose gathered per-triangle values are handed on here.
  if (has(stTerrain, esTerrain))
    RasterizeTriangles(t, g.vertices[stTerrain].data(), g.counts[stTerrain], g.values[stTerrain].data(), false);
  if (has(stHeight, esHeight))
    t.ApplyPlanes(g.vertices[stHeight].data(), g.counts[stHeight]);
}

} // namespace Pelgin
