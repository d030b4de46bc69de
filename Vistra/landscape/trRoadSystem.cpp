// The road system's table, its queries and the lock.
#include "Vistra/landscape/trRoadSystem.h"

#include "Corvel/core/crSpline.h"
#include "Corvel/core/crStaticStrIDs.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaState.h"
#include "Vistra/landscape/trRoadRenderObj.h"

namespace Vistra {

namespace {

// Keeps the table of road segments and answers questions about the roads in it. AddRoad gives an
// object a record and stores its index in the object, SegmentOf leads back from object to record,
// and RemoveRoad unlinks the record and frees its slot. Edits only change data and set dirty
// flags, which the mesh and link code acts on later. One recursive lock is shared by the whole
// process; the editing methods take it themselves, while queries such as GetNeighbours and GetBox
// do not.
std::atomic<uint32_t (*)()> g_pfnRoadFrame{nullptr};
std::atomic<RoadSystem*> g_pCurrentRoads{nullptr};

uint32_t RoadFrameNow()
{
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // source in between.
  uint32_t (*pfn)() = g_pfnRoadFrame.load();
  return pfn ? pfn() : 0;
}

Corvel::Spline RoadSplineOf(const RoadSegment& seg)
{
  return Corvel::Spline{{seg.points[0], seg.points[1], seg.points[2], seg.points[3]}};
}

bool IsRoadNoPoint(const Corvel::Point& p) { return p.x == 0 && p.y == 0 && p.z == Corvel::InvalidZ; }

} // namespace

// Recursive because locked methods call each other: RemoveRoad calls MarkForUpdate and UpdateShape
// calls SetShape, and each of them locks again.
std::recursive_mutex& GetRoadLock()
{
  static std::recursive_mutex s_Lock;
  return s_Lock;
}

RoadSystem::RoadSystem()
{
  // Index 0 is a placeholder that Segment never returns, so a recorded index of 0 can mean no
  // road.
  m_Segments.emplace_back();
  m_Segments[0].Init();
}

RoadSystem::~RoadSystem()
{
  {
    // Other threads find the current road system and use it under the road
    // lock; the realm has unpublished it before it goes, so once this lock is
    // held no one can still be on its way to it.
    std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
    // A system that has already been replaced must not clear its successor.
    if (g_pCurrentRoads.load() == this)
      InstallRoadSystem(nullptr);
    for (RoadSegment& seg : m_Segments)
      if (seg.pRenderObj)
        seg.pRenderObj->DetachFromRoads();
  }
  // The mutex outlives this object, so holds a script left open are released here. Only the thread
  // that took them may unlock them, so the destructor has to run on that thread.
  while (m_nScriptHolds > 0) {
    --m_nScriptHolds;
    GetRoadLock().unlock();
  }
}

void RoadSystem::SetFrameSource(uint32_t (*pfnFrame)()) { g_pfnRoadFrame.store(pfnFrame); }

RoadSegment* RoadSystem::Segment(int32_t nIndex)
{
  // The pointer leads into the table's own storage; do not keep it across AddRoad, which may grow
  // and move the table.
  return nIndex > 0 && nIndex < int32_t(m_Segments.size()) ? &m_Segments[size_t(nIndex)] : nullptr;
}

// Only road objects whose recorded element names them back have one.
RoadSegment* RoadSystem::SegmentOf(Pelgin::GameObject* pRoad)
{
  if (!pRoad || pRoad->m_renderKind != Pelgin::rkRoad || !pRoad->m_pEx)
    return nullptr;
  RoadSegment* pSeg = Segment(pRoad->Ex().m_nRoadSegment);
  // A recorded index can be out of date, and its slot may have passed to another road by then.
  return pSeg && pSeg->pObject == pRoad ? pSeg : nullptr;
}

// Compares the pointer without following it, unlike SegmentOf, so the object need not exist any
// more. Null is refused because it would match the free records.
bool RoadSystem::HasRoad(const Pelgin::GameObject* pRoad) const
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  for (const RoadSegment& seg : m_Segments)
    if (pRoad && seg.pObject == pRoad)
      return true;
  return false;
}

int32_t RoadSystem::GetSegIndex(Pelgin::GameObject* pRoad) { return pRoad ? pRoad->Ex().m_nRoadSegment : 0; }

void RoadSystem::AddRoad(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  if (!pRoad || SegmentOf(pRoad) || !pRoad->GetEx())
    return;
  int32_t nIndex = int32_t(m_Segments.size());
  if (!m_Free.empty()) {
    nIndex = m_Free.back();
    m_Free.pop_back();
  } else {
    m_Segments.emplace_back();
  }
  RoadSegment& seg = m_Segments[size_t(nIndex)];
  // Init clears the object and the flags, so both are set after it.
  seg.Init();
  seg.pObject = pRoad;
  if (pRoad->m_pClass && (pRoad->m_pClass->m_uClassFlags & Pelgin::cfCrossroad))
    seg.uFlags |= kRoadCrossroad;
  pRoad->m_pEx->m_nRoadSegment = nIndex;
}

void RoadSystem::RemoveRoad(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg)
    return;
  int32_t nIndex = int32_t(pSeg - m_Segments.data());
  int32_t nUsed = pSeg->IsCrossroad() ? pSeg->nLinkCount : 2;
  // Neighbours are marked while the links still exist; an unlinked end gives a null object, which
  // MarkForUpdate ignores.
  for (int32_t i = 0; i < nUsed && i < 4; ++i)
    MarkForUpdate(ObjectOfLink(pSeg->links[i].nSegment));
  // Clears every link to this index, including those this road does not return. A link left behind
  // would join its owner to whichever road gets the slot next.
  for (RoadSegment& other : m_Segments)
    for (RoadLink& link : other.links)
      if (other.pObject && link.nSegment == nIndex) {
        link.nSegment = -1;
        other.uFlags |= kRoadLinksDirty;
      }
  if (pRoad->OwnsEx())
    pRoad->m_pEx->m_nRoadSegment = 0;
  // The render object outlives the segment until the render side frees it:
  // it must not reach back into a system that may be gone by then.
  if (pSeg->pRenderObj)
    pSeg->pRenderObj->DetachFromRoads();
  pSeg->Init();
  m_Free.push_back(nIndex);
}

// Cuts only the back pointer, after which SegmentOf, HasRoad and the neighbours' links no longer
// reach the object. Unlike RemoveRoad it marks no neighbour and clears no link.
void RoadSystem::ForgetRoad(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  if (RoadSegment* pSeg = SegmentOf(pRoad))
    pSeg->pObject = nullptr;
}

Pelgin::GameObject* RoadSystem::ObjectOfLink(int32_t nSeg) const
{
  return nSeg > 0 && nSeg < int32_t(m_Segments.size()) ? m_Segments[size_t(nSeg)].pObject : nullptr;
}

// Edits take the road lock themselves: a script need not hold the road
// system for one call, and the render objects read the segments under it.
void RoadSystem::MarkForUpdate(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (pSeg && pRoad->m_pos != Pelgin::InvalidPos)
    pSeg->uFlags |= kRoadLinksDirty;
}

// Fewer than four points leave the shape as it was.
void RoadSystem::UpdateShape(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg || pSeg->IsCrossroad() || pRoad->m_pos == Pelgin::InvalidPos || !Pelgin::g_pLuaState)
    return;
  pRoad->GetLuaPoints("RoadSpline", m_Scratch);
  if (m_Scratch.size() < 4)
    return;
  Corvel::Point points[4] = {m_Scratch[0], m_Scratch[1], m_Scratch[2], m_Scratch[3]};
  SetShape(pRoad, points);
}

void RoadSystem::SetShape(Pelgin::GameObject* pRoad, const Corvel::Point (&points)[4])
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg || pSeg->IsCrossroad())
    return;
  // The caller's heights are dropped; z comes from the height function.
  for (int i = 0; i < 4; ++i)
    pSeg->points[i] = Corvel::Point(points[i].x, points[i].y, m_pfnHeight(points[i].x, points[i].y));
  pSeg->endPoints[0] = pSeg->endPoints[1] = kRoadUnsetPoint;
  // Asks for a new mesh only; finding the links again takes MarkForUpdate.
  pSeg->uFlags |= kRoadMeshDirty;
}

void RoadSystem::Lock(bool bLock)
{
  if (bLock) {
    GetRoadLock().lock();
    ++m_nScriptHolds;
    m_bLocked = true;
    return;
  }
  m_uUnlockFrame = RoadFrameNow() + 1;
  // A release without a hold (a script's stray call) leaves the lock alone.
  if (m_nScriptHolds > 0) {
    --m_nScriptHolds;
    GetRoadLock().unlock();
  }
  m_bLocked = false;
}

// A hold taken soon after a release is not reported at once: a release in frame 10 stores 11, so a
// new hold shows from frame 12 on.
bool RoadSystem::IsLocked() { return m_bLocked.load() && m_uUnlockFrame.load() < RoadFrameNow(); }

bool RoadSystem::IsCrossroad(Pelgin::GameObject* pRoad)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  return pSeg && pSeg->IsCrossroad();
}

bool RoadSystem::GetControlPoints(Pelgin::GameObject* pRoad, Corvel::Point (&out)[4])
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg)
    return false;
  for (int i = 0; i < 4; ++i)
    out[i] = pSeg->points[i];
  return true;
}

// With a null pOut this returns the number of slots, otherwise the number of objects written,
// packed without gaps. A spline road linked at one end gives 2 and then 1. pOut needs room for
// four.
int32_t RoadSystem::GetNeighbours(Pelgin::GameObject* pRoad, Pelgin::GameObject** pOut)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg)
    return 0;
  int32_t nSlots = pSeg->IsCrossroad() ? std::min(pSeg->nLinkCount, 4) : 2;
  if (!pOut)
    return nSlots;
  int32_t n = 0;
  for (int32_t i = 0; i < nSlots; ++i)
    if (Pelgin::GameObject* p = ObjectOfLink(pSeg->links[i].nSegment))
      pOut[n++] = p;
  return n;
}

void RoadSystem::GetNeighbours(Pelgin::GameObject* pRoad, std::vector<Pelgin::GameObject*>& out)
{
  Pelgin::GameObject* found[4] = {};
  int32_t n = GetNeighbours(pRoad, found);
  out.assign(found, found + n);
}

int32_t RoadSystem::GetConnectedRoads(Pelgin::GameObject* pCrossroad, std::vector<Pelgin::GameObject*>& out)
{
  GetNeighbours(pCrossroad, out);
  return int32_t(out.size());
}

// Keeps the two ends apart, so an unlinked end stays null in its own place.
void RoadSystem::GetRoadNeighbours(Pelgin::GameObject* pRoad, Pelgin::GameObject*& pStart,
                                   Pelgin::GameObject*& pEnd)
{
  pStart = pEnd = nullptr;
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg || pSeg->IsCrossroad())
    return;
  pStart = ObjectOfLink(pSeg->links[0].nSegment);
  pEnd = ObjectOfLink(pSeg->links[1].nSegment);
}

int32_t RoadSystem::GetLength(Pelgin::GameObject* pRoad)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  return pSeg ? Corvel::BS3_GetSplineLength(RoadSplineOf(*pSeg)) : 0;
}

// Searches the whole curve, not just the part between the trims. Without a segment it returns (0,
// 0) and leaves *pT untouched.
Corvel::Point RoadSystem::GetClosestPoint(Pelgin::GameObject* pRoad, const Corvel::Point& p, int32_t* pT,
                                          int32_t nTolerance)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg)
    return Corvel::Point(0, 0);
  int32_t t = 0;
  Corvel::Point closest;
  Corvel::BS3_GetSplineClosestPoint(RoadSplineOf(*pSeg), p, 0, kRoadParamEnd, nTolerance, t, closest);
  if (pT)
    *pT = t;
  return closest;
}

Corvel::Point RoadSystem::GetClosestPoint(Pelgin::GameObject* pRoad, const Corvel::Point& p, int32_t nPrecision,
                                          int32_t& t)
{
  return GetClosestPoint(pRoad, p, &t, nPrecision);
}

Corvel::Point RoadSystem::GetPointAt(Pelgin::GameObject* pRoad, int32_t t)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  return pSeg ? Corvel::BS3_GetSplinePos(RoadSplineOf(*pSeg), t) : kRoadUnsetPoint;
}

bool RoadSystem::GetBox(Pelgin::GameObject* pRoad, Corvel::Box& out, uint32_t& uFlags)
{
  uFlags = 0x20;
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (!pSeg)
    return false;
  const Corvel::Point& pos = pRoad->m_pos;
  Corvel::Box box(pos, pos);
  if (!IsRoadNoPoint(pSeg->points[0])) {
    // A Bezier curve stays within the hull of its control points, so their box holds the whole
    // road.
    box = Corvel::Box(pSeg->points[0], pSeg->points[0]);
    for (const Corvel::Point& p : pSeg->points) {
      box.min = Corvel::Point::Min(box.min, p);
      box.max = Corvel::Point::Max(box.max, p);
    }
  }
  int32_t nWidth = kRoadDefaultSize, nDepth = kRoadDefaultSize;
  if (Pelgin::Entity* pEntity = pRoad->GetEntity())
    pEntity->GetStateSize(pRoad->m_state, nWidth, nDepth);
  int32_t h = std::max(nWidth, nDepth) / 2;
  Corvel::Point grow(h, h, box.min.HasZ() && box.max.HasZ() ? h : Corvel::InvalidZ);
  Corvel::Point rel(pos.x, pos.y, pos.HasZ() ? pos.z : 0);
  // The box is relative to the object: at x = 1000, with control points from 1000 to 5000 and h =
  // 600, it runs from -600 to 4600.
  out = Corvel::Box(box.min - grow - rel, box.max + grow - rel);
  // Arithmetic on a missing height leaves a meaningless number, so both z values are marked
  // invalid again.
  if (!grow.HasZ())
    out.min.z = out.max.z = Corvel::InvalidZ;
  return true;
}

void RoadSystem::GetSurfaces(Pelgin::GameObject* pRoad, int32_t nKind, std::vector<Pelgin::Entity::Surface>& out)
{
  // Cleared first because BuildRoadWalkSurfaces appends; other kinds and roads without a shape
  // stay empty.
  out.clear();
  RoadSegment* pSeg = SegmentOf(pRoad);
  if (pSeg && nKind == Pelgin::stRoad && !IsRoadNoPoint(pSeg->points[0]))
    BuildRoadWalkSurfaces(*pSeg, out, m_pfnHeight);
}

uint32_t* RoadSystem::GetRenderData(Pelgin::GameObject* pRoad)
{
  RoadSegment* pSeg = SegmentOf(pRoad);
  return pSeg ? pSeg->renderData : nullptr;
}

int32_t RoadSystem::BuildSplineData(int32_t nSegment)
{
  RoadSegment* pSeg = Segment(nSegment);
  m_Scratch.clear();
  m_Scratch.reserve(2000);
  return pSeg ? Corvel::BS3_RoadSplineHelper(RoadSplineOf(*pSeg), 300) : 0;
}

// The lock ends on return, so a caller that goes on to use the pointer must hold the road lock
// around both.
RoadSystem* GetCurrentRoadSystem()
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  if (RoadSystem* p = g_pCurrentRoads.load())
    return p;
  return dynamic_cast<RoadSystem*>(Pelgin::GetRoadSystem());
}

// The three places change together, and null clears them all. It takes no lock itself; the
// destructor calls it under the road lock.
void InstallRoadSystem(RoadSystem* pRoads)
{
  g_pCurrentRoads.store(pRoads);
  Pelgin::SetRoadSystem(pRoads);
  SetRoadScriptSystem(pRoads);
}

} // namespace Vistra
