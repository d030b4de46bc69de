// The per-view gathering of objects through the visible terrain patches.
#include "Vistra/scene/scViewGather.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scCellCuller.h"
#include "Vistra/scene/scOcclusionCuller.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

// Gathers what one view has to draw and passes it on. Gather settles once per call whether an
// occlusion culler takes part, and pVisitor carries that choice through the always-drawn lists,
// the cell index, the patches and the objects outside the map, in that order. Without a visitor
// the same sources end in CullAndQueue. Each patch narrows the view's working volume, so Gather
// sets it to the full volume at the start and again at the end.
constexpr uint32_t kEfVisible = 0x8, kEfVisibleAfterFCR = 0x2, kEfVisibleInRefl = 0x1000, kEfCulledByMap = 0x20000;
constexpr uint32_t kGofWaitingGC = 0x2000;

// The cell index's direct walk ends in the frame's queue.
struct QueueSink final : ICellCullerSink
{
  QueueSink(IGatherWorld& w, const GatherView& v, uint32_t& n) : world(w), view(v), uHanded(n) {}
  void Queue(Pelgin::GameObject* p, int32_t nStart, int32_t nEnd, uint32_t uEnumFlags) override
  {
    // Only the pointer and the enumeration flags are filled in. Position, fade word and game flags
    // keep their defaults, so the fade range reaches CullAndQueue through nStart and nEnd alone.
    GatherObject o;
    o.pObject = p;
    o.uEnumFlags = uEnumFlags;
    world.CullAndQueue(o, 0x40, nStart, nEnd, view.uVisitFlags, uEnumFlags);
    ++uHanded;
  }
  IGatherWorld& world;
  const GatherView& view;
  uint32_t& uHanded;
};

} // namespace

// The low five bits hold half the fade band, hence the doubling: 3210 is 100 * 32 + 10, so the end
// is 100 and the start is 100 - 2 * 10 = 80.
void UnpackFadeWord(uint16_t uFade, int32_t& nStart, int32_t& nEnd)
{
  nEnd = uFade ? int32_t(uFade >> 5) : -1;
  nStart = uFade ? nEnd - 2 * int32_t(uFade & 31) : -1;
}

// Height never rejects an object: the horizontal distance alone is held against the fade end, and
// z enters just the reported distance. On false fDistSq stays unwritten, so read it only after
// true.
bool IsObjectInRange(const GatherObject& o, float fPatchDist, float fFadeEnd, const Corvel::Vec3F& q, float& fDistSq)
{
  float z = float(o.pos.z == Corvel::InvalidZ ? o.nGroundZ : o.pos.z);
  float dx = float(o.pos.x) - q.x, dy = float(o.pos.y) - q.y, dz = z - q.z;
  // The end of -1 from a fade word of 0 arrives here as -100 and means no limit.
  if (fFadeEnd <= 0.0f) {
    fDistSq = (dx * dx + dy * dy + dz * dz) * 0.01f;
    return true;
  }
  // The patch alone may already lie beyond the fade end.
  if (fPatchDist > fFadeEnd)
    return false;
  float r = fFadeEnd * fFadeEnd * 0.01f;
  if (dx * dx * 0.01f >= r || dy * dy * 0.01f >= r || (dx * dx + dy * dy) * 0.01f >= r)
    return false;
  fDistSq = (dx * dx + dy * dy + dz * dz) * 0.01f;
  return true;
}

void ViewGatherer::VisitList(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor,
                             const std::vector<GatherObject>& list, float fPatchDist, uint32_t uRequired)
{
  Corvel::Vec3F q{v.camera.x * 100.0f, v.camera.y * 100.0f, v.camera.z * 100.0f};
  for (const GatherObject& o : list) {
    if (o.uGameFlags & 0x12008)
      continue;
    int32_t nStart, nEnd;
    UnpackFadeWord(o.uFade, nStart, nEnd);
    float fDistSq;
    if (!IsObjectInRange(o, fPatchDist * 100.0f, float(nEnd) * 100.0f, q, fDistSq))
      continue;
    if (pVisitor)
      pVisitor->AddObject(o);
    else
      world.CullAndQueue(o, 0, nStart, nEnd, v.uVisitFlags, uRequired);
    ++m_uHanded;
  }
}

void ViewGatherer::GatherAlwaysDrawn(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor,
                                     uint32_t uRequired)
{
  if (Var::RenderAlwaysRenderableObjects == 0)
    return;
  for (int32_t nList = 0; nList < 2; ++nList) {
    m_List.clear();
    world.CopyAlwaysRenderable(nList, m_List);
    for (const GatherObject& o : m_List) {
      // These lists get no fade distance test here; an object must carry every bit of uRequired
      // and be free of kGofWaitingGC.
      if ((o.uGameFlags & kGofWaitingGC) || (o.uEnumFlags & uRequired) != uRequired)
        continue;
      int32_t nStart, nEnd;
      UnpackFadeWord(o.uFade, nStart, nEnd);
      ++m_uHanded;
      // The second list is queued as tested, whether or not occlusion runs.
      if (nList == 1) {
        world.CullAndQueue(o, 0x40, nStart, nEnd, v.uVisitFlags, o.uEnumFlags);
      } else if (pVisitor) {
        world.RefreshAttachmentTree(o);
        pVisitor->AddObject(o);
      } else {
        world.CullAndQueue(o, 0, nStart, nEnd, v.uVisitFlags, o.uEnumFlags);
        world.RefreshAttachmentTree(o);
      }
    }
  }
}

void ViewGatherer::GatherCells(const GatherView& v, IGatherWorld& world, const CellCuller& cells,
                               OcclusionCuller* pVisitor)
{
  CellQueryView q{v.pVolume, v.pReduced, v.camera, v.pOcclusion};
  if (pVisitor) {
    // The full test is off for the cell feed only. It has to be on again before returning, because
    // the patches and outside objects go to the same culler next.
    pVisitor->SetFullTest(false);
    cells.FeedOcclusion(q, v.bReflection);
    pVisitor->SetFullTest(true);
    return;
  }
  QueueSink sink(world, v, m_uHanded);
  cells.QueueVisible(q, sink, v.bReflection);
}

void ViewGatherer::GatherPatches(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor)
{
  if (Var::RenderMapObjects == 0 || !v.pPatches)
    return;
  // With FadeCullRadius 500 this is 50000; a patch at d = 600 compares as 60000 and so also
  // requires kEfVisibleAfterFCR.
  float fCullRadius = float(Pelgin::Var::const_::FadeCullRadius) * 100.0f; // world units
  uint32_t uBase = kEfVisible | (v.bReflection || Var::ShowVisibleInReflection ? kEfVisibleInRefl : 0u) |
                   (Var::SceneCuller ? kEfCulledByMap : 0u);
  for (TerrainPatchEntry& e : *v.pPatches) {
    if (pVisitor && !pVisitor->AddTerrainPatch(e))
      continue;
    float d = e.fDistSq > 0.0f ? std::sqrt(e.fDistSq) : 0.0f; // metres
    // Column and row count steps of 4800 whatever the LOD size: column 3 with nLodSize 2 spans x
    // from 14400 to 24000.
    int32_t nEnd = 48 * 100 * e.nLodSize;
    Corvel::Box box(Corvel::Point(e.nColumn * 4800, e.nRow * 4800, Corvel::InvalidZ),
                    Corvel::Point(e.nColumn * 4800 + nEnd, e.nRow * 4800 + nEnd, Corvel::InvalidZ));
    // Past the fade cull radius only objects marked to stay visible count.
    uint32_t uRequired = uBase | (d * 100.0f > fCullRadius ? kEfVisibleAfterFCR : 0u);
    m_List.clear();
    world.GetObjects(box, uRequired, m_List);
    // Must precede the visit of this patch's objects. The planes chosen for one patch do not hold
    // for the next, so each selection starts from the full volume.
    v.pWorking->SelectPlanes(*v.pVolume, e.uClipMask);
    VisitList(v, world, pVisitor, m_List, d, uRequired);
  }
}

void ViewGatherer::Gather(const GatherView& v, IGatherWorld& world, const CellCuller* pCells)
{
  m_uHanded = 0;
  if (Var::MapObjects == 0)
    return;
  *v.pWorking = *v.pVolume;
  OcclusionCuller* pVisitor = nullptr;
  if (v.pOcclusion && v.pSetup) {
    v.pOcclusion->BeginFrame(*v.pSetup, v.uFrame, v.uVisitFlags);
    v.pOcclusion->SetFullTest(true);
    // Asked only after BeginFrame; an inactive culler leaves pVisitor null, and the objects then
    // go directly to the queue.
    pVisitor = v.pOcclusion->IsActive() ? v.pOcclusion : nullptr;
  }
  uint32_t uRequired = v.bReflection ? kEfVisible | kEfVisibleInRefl : kEfVisible;
  GatherAlwaysDrawn(v, world, pVisitor, uRequired);
  if (pCells && Var::SceneCuller != 0 && Var::RenderSceneCuller != 0)
    GatherCells(v, world, *pCells, pVisitor);
  GatherPatches(v, world, pVisitor);
  if (Var::Outsiders != 0) {
    m_Outside.clear();
    world.GetOutsideObjects(uRequired, m_Outside);
    VisitList(v, world, pVisitor, m_Outside, -1.0f, 0);
  }
  *v.pWorking = *v.pVolume;
  if (pVisitor)
    pVisitor->Finish();
}

} // namespace Vistra
