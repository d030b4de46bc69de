// The realm's objects for the per-view gathering and the occlusion cullers.
#include "Vistra/scene/scGatherWorld.h"

#include <cmath>
#include <cstdlib>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"

namespace Vistra {

namespace {

constexpr float kNoHorizonHides = 21474836.0f; // metres
constexpr uint32_t kGofMirrored = 0x800000;

Corvel::Vec3F GatherMetres(const Corvel::Point& p)
{
  return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

int64_t FlatLengthSq(const Corvel::Point& a, const Corvel::Point& b)
{
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

bool IsUpright(const SceneObject& o) { return o.axis.x == 0.0f && o.axis.y == 0.0f; }

} // namespace

void OccluderTopPoints(const Corvel::Point (*pTriangles)[3], int32_t nTriangles, std::vector<Corvel::Point>& out)
{
  out.clear();
  for (int32_t i = 0; i < (nTriangles & ~1); ++i) {
    const Corvel::Point* c = pTriangles[i];
    int32_t nBest = 0;
    int64_t nBestLen = FlatLengthSq(c[0], c[1]);
    for (int32_t e = 1; e < 3; ++e) {
      int64_t nLen = FlatLengthSq(c[e], c[(e + 1) % 3]);
      if (nLen < nBestLen)
        nBest = e, nBestLen = nLen;
    }
    const Corvel::Point& a = c[nBest];
    const Corvel::Point& b = c[(nBest + 1) % 3];
    out.push_back(b.z > a.z ? b : a);
  }
}

void DescribeOccludee(const SceneObject& o, const Corvel::Vec3F& eye, OccludeeShape& s)
{
  s = OccludeeShape{};
  s.uGameFlags = o.uGameFlags;
  const SceneRenderObj* r = o.pRenderObj.load(std::memory_order_acquire);
  const bool bSphere = r && r->fRadius > 0.0f;
  s.centre = bSphere ? r->centre : GatherMetres(o.visualPos);
  s.fRadius = bSphere ? r->fRadius : kNoHorizonHides;
  if (o.uKind != 1 || !o.bHasState)
    return;
  if (o.pParent || !IsUpright(o)) {
    s.kind = bSphere ? OccludeeShape::kSphere : OccludeeShape::kVisible;
    return;
  }
  // The state's box, scaled and mirrored, placed at the visual position.
  const float k = float(o.nScale) * 0.01f;
  Corvel::Vec3F lo = Corvel::Vec3Scale(o.boxMin, k), hi = Corvel::Vec3Scale(o.boxMax, k);
  if (o.uGameFlags & kGofMirrored) {
    float fMinY = lo.y;
    lo.y = -hi.y;
    hi.y = -fMinY;
  }
  const float fx = std::max(std::fabs(lo.x), std::fabs(hi.x)), fy = std::max(std::fabs(lo.y), std::fabs(hi.y));
  const float fReach = std::sqrt(fx * fx + fy * fy);
  const Corvel::Vec3F pos = GatherMetres(o.visualPos);
  const float dx = pos.x - eye.x, dy = pos.y - eye.y;
  // Too near: the eye may stand inside what the box leaves out.
  if (dx * dx + dy * dy < 4.0f * fReach * fReach) {
    s.kind = OccludeeShape::kVisible;
    return;
  }
  s.kind = OccludeeShape::kBox;
  s.pos = pos, s.localMin = lo, s.localMax = hi, s.nAngle = o.nVisualAngle;
  if (!bSphere)
    s.centre = pos, s.fRadius = fReach;
}

void SceneGatherWorld::Fill(Pelgin::GameObject* p, std::vector<GatherObject>& out)
{
  GatherObject o;
  o.pObject = p;
  o.uGameFlags = p->GetGameFlags();
  o.uEnumFlags = p->GetEnumFlags();
  o.uFade = p->m_fadeDistances;
  o.pos = p->m_pos;
  o.nGroundZ = p->m_pos.HasZ() ? p->m_pos.z : p->GetPosZ();
  out.push_back(o);
}

void SceneGatherWorld::CopyAlwaysRenderable(int32_t nList, std::vector<GatherObject>& out)
{
  // The first list holds the always-drawn objects, the second those riding
  // on the camera (queued without a clip test).
  Pelgin::ObjectList& list = nList == 0 ? Pelgin::GetAlwaysRenderableList() : Pelgin::GetCameraAttachedList();
  for (Pelgin::GameObject* p : list.Snapshot())
    Fill(p, out);
}

void SceneGatherWorld::GetObjects(const Corvel::Box& box, uint32_t uRequired, std::vector<GatherObject>& out)
{
  if (!pMap)
    return;
  m_Scratch.clear();
  pMap->GetObjects(box, m_Scratch, uRequired, ~0u);
  for (Pelgin::GameObject* p : m_Scratch)
    Fill(p, out);
}

void SceneGatherWorld::GetOutsideObjects(uint32_t uRequired, std::vector<GatherObject>& out)
{
  if (!pMap)
    return;
  m_Scratch.clear();
  pMap->GetOutsideObjects(m_Scratch, uRequired, ~0u);
  for (Pelgin::GameObject* p : m_Scratch)
    Fill(p, out);
}

// The mirrors' render objects take their placement when they are queued;
// nothing is kept per attachment tree here.
void SceneGatherWorld::RefreshAttachmentTree(const GatherObject&) {}

// Only the visibility flags reach the queueing as required flags: the
// parent test there reads them, and the map-query extras (culled by the
// map, seen past the fade cull radius) say nothing about a parent.
void SceneGatherWorld::CullAndQueue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd,
                                    uint32_t, uint32_t uEnumFlags)
{
  SceneObject* m = Find(o.pObject);
  if (m && QueueMirror(*m, uCullFlag & 0x40, nFadeStart, nFadeEnd, uEnumFlags & 0x1008))
    ++uQueued;
}

void SceneGatherWorld::Queue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd)
{
  SceneObject* m = Find(o.pObject);
  if (m && QueueMirror(*m, uCullFlag & 0x40, nFadeStart, nFadeEnd, m->uEnumFlags & 0x1008))
    ++uQueued;
}

void SceneGatherWorld::Describe(const GatherObject& o, OccludeeShape& shape)
{
  const SceneObject* m = Find(o.pObject);
  if (!m) {
    shape = OccludeeShape{};
    shape.centre = GatherMetres(o.pos);
    return;
  }
  DescribeOccludee(*m, camera, shape);
}

const std::vector<Corvel::Point>& SceneGatherWorld::TopPoints(Pelgin::Entity& entity, int32_t nState)
{
  auto [it, bNew] = m_Points.try_emplace({&entity, nState});
  if (!bNew)
    return it->second;
  // The state's own occluder surfaces when it has them, else its collision surfaces.
  int32_t nType = entity.GetOccluderCount(nState) > 0 ? Pelgin::stOccluder : Pelgin::stCollision;
  const Pelgin::Entity::Surface* pList = entity.GetSurfaceList(nState, nType);
  int32_t nCount = pList ? entity.GetSurfaceCount(nState, nType) : 0;
  std::vector<Corvel::Point> corners(size_t(nCount) * 3);
  for (int32_t i = 0; i < nCount; ++i)
    for (int32_t k = 0; k < 3; ++k)
      corners[size_t(i) * 3 + size_t(k)] = pList[i].m_Corners[k];
  OccluderTopPoints(reinterpret_cast<const Corvel::Point(*)[3]>(corners.data()), nCount, it->second);
  return it->second;
}

void SceneGatherWorld::GetOccluderEdges(const GatherObject& o, std::vector<Corvel::Vec3F>& out)
{
  out.clear();
  SceneObject* m = Find(o.pObject);
  Pelgin::GameObject* p = o.pObject;
  if (!m || !p || !m->pEntity || m->nState < 0)
    return;
  // Only a solid, upright object at rest hides what stands behind it.
  if (m->nAnimatedOpacity <= 99 || !IsUpright(*m) || p->GetTimeToPosInterpolationEnd() > 0)
    return;
  const std::vector<Corvel::Point>& points = TopPoints(*m->pEntity, m->nState);
  const Corvel::Point axis(0, 0, 4096);
  for (const Corvel::Point& local : points) {
    Corvel::Point q = p->MirrorPoint(local);
    if (!q.HasZ())
      q.z = 0;
    out.push_back(GatherMetres(Pelgin::LocalToWorld(m->nScale, q, m->visualPos, m->nVisualAngle, axis)));
  }
}

} // namespace Vistra
