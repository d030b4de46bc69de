// Visual-view state queries: meshes, levels of detail, materials, surfaces
// and render data. An inherited state is seen through this entity's mesh
// pseudo-state for the parent.
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

using Corvel::Point;
using State = Entity::State;

namespace {

// Covers both a missing state and a level out of range, so the queries below need a single null
// check before they return their default.
const State::LOD* LodOf(const State* pState, uint32_t uLod)
{
  return pState && uLod < pState->m_LODs.size() ? &pState->m_LODs[uLod] : nullptr;
}

// Null means no surface record or a type out of range. An existing list may still be empty, so
// callers that need a surface check for that as well.
const std::vector<Entity::Surface>* ListOf(const State* pState, int32_t nType)
{
  if (!pState || !pState->m_pSurfaces || nType < 0 || nType >= stCount)
    return nullptr;
  return &pState->m_pSurfaces->m_Lists[nType];
}

int32_t EdgeLength(const Point& a, const Point& b) { return (b - a).Len(); }

// The triangle's corners starting with its longest edge; a triangle without
// any length becomes three empty corners.
void LongestEdgeFirst(const Entity::Surface& surface, Point out[3])
{
  // Edge e runs from corner e to the next one, with corner 2 leading back to 0. Only a strictly
  // longer edge replaces the best, so the first of equal edges wins and a zero length is never
  // chosen.
  const Point* c = surface.m_Corners;
  int nBest = -1;
  int32_t nBestLength = 0;
  for (int e = 0; e < 3; ++e) {
    int32_t nLength = EdgeLength(c[e], c[(e + 1) % 3]);
    if (nLength > nBestLength) {
      nBest = e;
      nBestLength = nLength;
    }
  }
  // Rotates the corners without changing their order, so the winding stays. With edge 2 the
  // longest the result is c[2], c[0], c[1].
  for (int i = 0; i < 3; ++i)
    out[i] = nBest < 0 ? Point(0, 0, Corvel::InvalidZ) : c[(nBest + i) % 3];
}

} // namespace

uint32_t Entity::GetStateFlags(int32_t nIndex)
{
  const State* pState = GetState(nIndex, true);
  return pState ? pState->m_uFlags : 0;
}

uint32_t Entity::GetLODCount(int32_t nIndex)
{
  const State* pState = GetState(nIndex, true);
  return pState ? uint32_t(pState->m_LODs.size()) : 0;
}

uint32_t Entity::GetLODDistance(int32_t nIndex, uint32_t uLod)
{
  const State::LOD* pLod = LodOf(GetState(nIndex, true), uLod);
  return pLod ? pLod->m_uDistance : 0;
}

uint32_t Entity::GetLODIndex(int32_t nIndex, uint32_t uLod)
{
  const State::LOD* pLod = LodOf(GetState(nIndex, true), uLod);
  return pLod ? pLod->m_uIndex : 0;
}

// The text belongs to the state's record and is not a copy; null means that the state or the level
// does not exist.
const char* Entity::GetStateMeshName(int32_t nIndex, uint32_t uLod)
{
  const State::LOD* pLod = LodOf(GetState(nIndex, true), uLod);
  return pLod ? pLod->m_MeshFile.c_str() : nullptr;
}

uint32_t Entity::GetStateNumMaterials(int32_t nIndex, uint32_t uLod)
{
  const State::LOD* pLod = LodOf(GetState(nIndex, true), uLod);
  return pLod ? uint32_t(pLod->m_Materials.size()) : 0;
}

const char* Entity::GetMaterialFile(int32_t nIndex, uint32_t uLod, uint32_t uMaterial)
{
  const State::LOD* pLod = LodOf(GetState(nIndex, true), uLod);
  return pLod && uMaterial < pLod->m_Materials.size() ? pLod->m_Materials[uMaterial].m_File.c_str() : nullptr;
}

// Points into the record's own list, so it holds only as long as that list is unchanged. Take the
// length from GetSurfaceCount with the same arguments: for an empty list the pointer itself tells
// nothing.
const Entity::Surface* Entity::GetSurfaceList(int32_t nIndex, int32_t nType)
{
  const std::vector<Surface>* pList = ListOf(GetState(nIndex, true), nType);
  return pList ? pList->data() : nullptr;
}

int32_t Entity::GetSurfaceCount(int32_t nIndex, int32_t nType)
{
  const std::vector<Surface>* pList = ListOf(GetState(nIndex, true), nType);
  return pList ? int32_t(pList->size()) : 0;
}

uint32_t Entity::GetSurfaceHash(int32_t nIndex, int32_t nType)
{
  const State* pState = GetState(nIndex, true);
  return ListOf(pState, nType) ? pState->m_pSurfaces->m_uHashes[nType] : 0;
}

// The flag decides first: a state without sfOccluders reports 0 even if its occluder list has
// entries.
int32_t Entity::GetOccluderCount(int32_t nIndex)
{
  const State* pState = GetState(nIndex, true);
  if (!pState || !(pState->m_uFlags & State::sfOccluders) || !pState->m_pSurfaces)
    return 0;
  return int32_t(pState->m_pSurfaces->m_Lists[stOccluder].size());
}

// Without a surface record neither output is touched, so the caller has to set both beforehand.
void Entity::GetSurfacesBox(int32_t nIndex, Corvel::Box& box, uint32_t& uTypeMask)
{
  const State* pState = GetState(nIndex, true);
  if (!pState || !pState->m_pSurfaces)
    return;
  box = pState->m_pSurfaces->m_Box;
  uTypeMask = pState->m_pSurfaces->m_uTypeMask;
}

int32_t Entity::GetSurfacesExtent(int32_t nIndex)
{
  const State* pState = GetState(nIndex, true);
  return pState && pState->m_pSurfaces ? pState->m_pSurfaces->m_nExtent : 0;
}

// The count is set in every case, to 0 when null is returned. The spheres stay in the state's
// record and are not the caller's to free.
const Entity::CollisionSphere* Entity::GetCollisionSpheres(int32_t nIndex, int32_t& nCount)
{
  const State* pState = GetState(nIndex, true);
  bool bHas = pState && pState->m_pSurfaces;
  nCount = bHas ? int32_t(pState->m_pSurfaces->m_Spheres.size()) : 0;
  return bHas ? pState->m_pSurfaces->m_Spheres.data() : nullptr;
}

const Entity::CollisionBox* Entity::GetCollisionBoxes(int32_t nIndex, int32_t& nCount)
{
  const State* pState = GetState(nIndex, true);
  bool bHas = pState && pState->m_pSurfaces;
  nCount = bHas ? int32_t(pState->m_pSurfaces->m_Boxes.size()) : 0;
  return bHas ? pState->m_pSurfaces->m_Boxes.data() : nullptr;
}

// Returns a copy; an index or type out of range gives a default-built surface instead of an error.
Entity::Surface Entity::GetSurfaceTriangle(int32_t nIndex, int32_t nTriangle, int32_t nType)
{
  const std::vector<Surface>* pList = ListOf(GetState(nIndex, true), nType);
  if (!pList || nTriangle < 0 || size_t(nTriangle) >= pList->size())
    return Surface();
  return (*pList)[size_t(nTriangle)];
}

// The upright rectangle around all surfaces of the type, seen from above and widened by the margin
// on each side. For x 10 to 50, y 20 to 60 and margin 5 the corners are (5,15), (5,65), (55,65),
// (55,15), with z at 0. Without surfaces the list is left empty.
void Entity::GetSurfaceRect(int32_t nIndex, int32_t nType, int32_t nMargin, std::vector<Point>& out)
{
  out.clear();
  const std::vector<Surface>* pList = ListOf(GetState(nIndex, true), nType);
  if (!pList || pList->empty())
    return;
  Corvel::Box box;
  for (const Surface& surface : *pList)
    for (const Point& corner : surface.m_Corners)
      box.AddPoint(corner);
  int32_t x0 = Corvel::WrapSub(box.min.x, nMargin), y0 = Corvel::WrapSub(box.min.y, nMargin);
  int32_t x1 = Corvel::WrapAdd(box.max.x, nMargin), y1 = Corvel::WrapAdd(box.max.y, nMargin);
  out = {Point(x0, y0, 0), Point(x0, y1, 0), Point(x1, y1, 0), Point(x1, y0, 0)};
}

// Keeps one triangle, as three points, for each rectangle made of two. The longest edge is then
// the diagonal, and halves with the same winding run along it in opposite directions: (4,3),
// (0,0), (4,0) is kept, and (0,0), (4,3), (0,3) is dropped as its other half. Unlike
// GetSurfaceRect this appends to out, so points already there take part in the comparison.
void Entity::GetSurfacesAsBoxes(int32_t nIndex, int32_t nType, std::vector<Point>& out)
{
  const std::vector<Surface>* pList = ListOf(GetState(nIndex, true), nType);
  if (!pList)
    return;
  for (const Surface& surface : *pList) {
    Point corners[3];
    LongestEdgeFirst(surface, corners);
    bool bOtherHalf = false;
    // Goes in threes because each kept triangle fills three entries, its diagonal being the first
    // two. The comparison is exact, so halves whose shared corners differ at all are both kept.
    for (size_t i = 0; i + 2 < out.size() && !bOtherHalf; i += 3)
      bOtherHalf = out[i] == corners[1] && out[i + 1] == corners[0];
    if (!bOtherHalf)
      out.insert(out.end(), corners, corners + 3);
  }
}

// The view chooses the record: for an inherited state the logic view reads the parent's, the
// visual view this entity's mesh state. Data stored under one view is therefore not found under
// the other.
Entity::StateRenderData* Entity::GetStateRenderData(int32_t nIndex, bool bVisual)
{
  const State* pState = GetState(nIndex, bVisual);
  return pState ? pState->m_pRenderData : nullptr;
}

// The record takes over pData and deletes what it held before, so pointers from an earlier
// GetStateRenderData become invalid. Null just clears it.
void Entity::SetStateRenderData(int32_t nIndex, bool bVisual, StateRenderData* pData)
{
  State* pState = GetState(nIndex, bVisual);
  // Nothing takes pData over here; it stays with the caller.
  if (!pState)
    return;
  // Setting the same pointer again must not delete it, or the record would keep a dangling one.
  if (pState->m_pRenderData != pData)
    delete pState->m_pRenderData;
  pState->m_pRenderData = pData;
}

} // namespace Pelgin
