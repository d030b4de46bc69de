// The selection rectangle: its corners from the press point and the camera's
// heading, and each update of the selection as the cursor moves. An update
// is what a deselect pass over the old rectangle followed by a select pass
// over the new one would leave; it is worked out from one walk over both
// and written only where an object's selection changes. Objects whose
// group or collection the passes would expand send the update through the
// plain passes.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geRealm.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

Pelgin::IMap* CurrentMap()
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  return pRealm ? pRealm->GetMap() : nullptr;
}

// A map visitor calling f; an f returning false ends the walk. The passes
// change selection flags only, nothing the map keeps, so the walk need not
// look again at a chunk after each visit.
template <class F> struct CallVisitor : Pelgin::IMapEnum
{
  explicit CallVisitor(F& f) : m_Visit(f) {}
  int32_t Visit(GameObject* pObject) override
  {
    if constexpr (std::is_same_v<decltype(m_Visit(pObject)), bool>) {
      m_bStopped = !m_Visit(pObject);
      return m_bStopped ? kStop : kContinue;
    } else {
      m_Visit(pObject);
      return kContinue;
    }
  }
  bool OnlyReads() const override { return true; }
  F& m_Visit;
  bool m_bStopped = false;
};

// Visits every object of the map inside the box, then the map's separate list.
template <class F> void VisitBox(const Box& box, F visit)
{
  Pelgin::IMap* pMap = CurrentMap();
  if (!pMap)
    return;
  CallVisitor<F> visitor(visit);
  pMap->EnumObjects(box, visitor);
  if (!visitor.m_bStopped)
    pMap->EnumOutsideObjects(box, visitor);
}

bool IsLiveMember(GameObject* pObject) { return pObject && !pObject->IsDone(); }

// What an update has found an object to be: dropped by the deselect pass,
// taken by the select pass, or both (it stays selected).
enum : uint8_t { kDropped = 1, kTaken = 2 };

// The walk's own test of a stored position against a box: the maximum is
// outside.
bool InWalkBox(const Box& box, const Point& p)
{
  return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y;
}

// Whether the walk over a rectangle's box meets the position and the
// rectangle holds it; an upright rectangle is its box.
bool InWalkedRectangle(const Point& p, const Box& box, const Point* pCorners, bool bUpright)
{
  return InWalkBox(box, p) && (bUpright || Corvel::IsPointInsidePoly2D(p, pCorners, 4));
}

bool InCollection(const GameObject& object)
{
  return (object.GetEnumFlags() & Pelgin::efInCollection) && object.GetCollectionIndex();
}

// The inside test of a rectangle given by its box and corners.
bool InsideQuad(const Point& p, const Box& box, const Point* pCorners, bool bUpright)
{
  // An upright rectangle of some area is its own box (edges included),
  // which gives the polygon test's answer without it.
  if (bUpright)
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y;
  return Corvel::IsPointInsidePoly2D(p, pCorners, 4);
}

const Corvel::StrID& ParSystemName()
{
  static const Corvel::StrID s_Name("ParSystem");
  return s_Name;
}

} // namespace

// The rectangle's class test, asked once per class in an update: the
// filter's answer, and never a particle system.
class SelectObjectsBrush::TakesCache
{
public:
  explicit TakesCache(const SelectObjectsBrush& brush) : m_Brush(brush) {}
  bool operator()(const GameObject& object)
  {
    if (object.m_pClass != m_pLast) {
      m_pLast = object.m_pClass;
      m_bLast = m_pLast && m_pLast->m_Name != ParSystemName() && m_Brush.TakesClass(m_pLast);
    }
    return m_bLast;
  }

private:
  const SelectObjectsBrush& m_Brush;
  const Pelgin::ClassRecord* m_pLast = nullptr;
  bool m_bLast = false;
};

void SelectObjectsBrush::SetRectangleStart(const Point& p, bool bAdditive)
{
  m_Start = p;
  m_bAdditive = bAdditive;
  m_RectBox = Box();
  MakeRectangle(p);
  if (m_pSnapshot && m_pSelection)
    *m_pSnapshot = *m_pSelection;
}

void SelectObjectsBrush::MakeRectangle(const Point& b)
{
  // No corner over the sky: a rectangle begun there starts at the first
  // point on the ground, and a corner dragged there stays where it was.
  if (b.x == kNoTerrainX)
    return;
  if (m_Start.x == kNoTerrainX)
    m_Start = b;
  const Point& a = m_Start;
  Point lo(std::min(a.x, b.x), std::min(a.y, b.y), InvalidZ);
  Point hi(std::max(a.x, b.x), std::max(a.y, b.y), InvalidZ);
  Box box(lo, hi);
  if (box == m_RectBox)
    return;
  if (a == Point(hi.x, lo.y, InvalidZ) || a == Point(lo.x, hi.y, InvalidZ)) {
    m_Corners[0] = Point(hi.x, lo.y, InvalidZ);
    m_Corners[1] = Point(lo.x, lo.y, InvalidZ);
    m_Corners[2] = Point(lo.x, hi.y, InvalidZ);
    m_Corners[3] = Point(hi.x, hi.y, InvalidZ);
  } else {
    m_Corners[0] = Point(lo.x, lo.y, InvalidZ);
    m_Corners[1] = Point(hi.x, lo.y, InvalidZ);
    m_Corners[2] = Point(hi.x, hi.y, InvalidZ);
    m_Corners[3] = Point(lo.x, hi.y, InvalidZ);
  }
  int32_t nHeading = CameraHeading();
  if (nHeading != 0) {
    Point c(int32_t((int64_t(lo.x) + hi.x) / 2), int32_t((int64_t(lo.y) + hi.y) / 2), InvalidZ);
    for (int k : {1, 3}) {
      Point turned;
      Point::Rotate2D(turned, Point(m_Corners[k].x - c.x, m_Corners[k].y - c.y, InvalidZ), 2 * (5400 - nHeading));
      m_Corners[k] = Point(c.x + turned.x, c.y + turned.y, InvalidZ);
    }
    lo = hi = m_Corners[0];
    for (const Point& q : m_Corners) {
      lo = Point(std::min(lo.x, q.x), std::min(lo.y, q.y), InvalidZ);
      hi = Point(std::max(hi.x, q.x), std::max(hi.y, q.y), InvalidZ);
    }
    box = Box(lo, hi);
  }
  m_RectBox = box;
  m_bUpright = nHeading == 0 && lo.x < hi.x && lo.y < hi.y;
}

bool SelectObjectsBrush::InsideRectangle(const Point& p) const
{
  return InsideQuad(p, m_RectBox, m_Corners, m_bUpright);
}

bool SelectObjectsBrush::TakesClass(const Pelgin::ClassRecord* pClass) const
{
  return pClass && AcceptsClass(pClass->m_Name) != m_bInverted;
}

void SelectObjectsBrush::SelectPass()
{
  int32_t nLocked = GetLockedCollectionIndex();
  bool bGroups = GroupSelectionEnabled();
  // No ring to look an object up in when no object is grouped.
  bool bRings = bGroups && !Pelgin::g_ObjectGroups.next.empty();
  TakesCache takes(*this);
  auto take = [&](GameObject* pObject) {
    pObject->SetFlags(Pelgin::gofEditorSelection);
    m_pSelection->Add(pObject->m_handle);
  };
  VisitBox(m_RectBox, [&](GameObject* pObject) {
    if (nLocked && pObject->GetCollectionIndex() != nLocked)
      return;
    if (pObject->GetGameFlags() & Pelgin::gofEditorSelection)
      return;
    GameObject* r = RootObject(pObject);
    if ((r->GetGameFlags() & Pelgin::gofEditorSelection) || !InsideRectangle(r->m_pos))
      return;
    if (!takes(*r) || !(r->GetEnumFlags() & Pelgin::efVisible))
      return;
    take(r);
    if (bRings && Pelgin::IsGrouped(r))
      for (GameObject* pMember : Pelgin::GetObjectsInGroup(r))
        if (IsLiveMember(pMember) && !(pMember->GetGameFlags() & Pelgin::gofEditorSelection))
          take(pMember);
    if (int32_t n = r->GetCollectionIndex(); !nLocked && n && bGroups)
      for (GameObject* pMember : GetCollectionMembers(n))
        if (!(pMember->GetGameFlags() & Pelgin::gofEditorSelection))
          take(pMember);
  });
  ReaddSnapshot(nLocked);
}

// An additive rectangle keeps the selection its press found.
void SelectObjectsBrush::ReaddSnapshot(int32_t nLocked)
{
  if (!m_bAdditive || !m_pSnapshot)
    return;
  for (size_t i = m_pSnapshot->FirstValid(0); i < m_pSnapshot->GetCount(); i = m_pSnapshot->NextValid(i))
    if (GameObject* pObject = m_pSnapshot->ResolveAt(i);
        pObject && !(pObject->GetGameFlags() & Pelgin::gofEditorSelection) &&
        (!nLocked || pObject->GetCollectionIndex() == nLocked)) {
      pObject->SetFlags(Pelgin::gofEditorSelection);
      m_pSelection->Add(pObject->m_handle);
    }
}

// Objects leave with their flag at once; the list drops them in one sweep.
void SelectObjectsBrush::DeselectPass()
{
  if (m_RectBox.IsEmpty())
    return;
  int32_t nLocked = GetLockedCollectionIndex();
  bool bRings = GroupSelectionEnabled() && !Pelgin::g_ObjectGroups.next.empty();
  bool bAny = false;
  auto drop = [&](GameObject* pObject) {
    if (pObject->GetGameFlags() & Pelgin::gofEditorSelection) {
      pObject->ClearFlags(Pelgin::gofEditorSelection);
      bAny = true;
    }
  };
  VisitBox(m_RectBox, [&](GameObject* pObject) {
    if (!(pObject->GetGameFlags() & Pelgin::gofEditorSelection) ||
        !InsideRectangle(pObject->m_pos))
      return;
    drop(pObject);
    if (bRings && Pelgin::IsGrouped(pObject))
      for (GameObject* pMember : Pelgin::GetObjectsInGroup(pObject))
        if (IsLiveMember(pMember))
          drop(pMember);
    if (int32_t n = pObject->GetCollectionIndex(); !nLocked && n)
      for (GameObject* pMember : GetCollectionMembers(n))
        drop(pMember);
  });
  if (!bAny)
    return;
  // Stale entries stay (as zeros); live ones without the flag go.
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  auto& handles = m_pSelection->m_Handles;
  handles.erase(std::remove_if(handles.begin(), handles.end(),
                               [&](Pelgin::Handle& h) {
                                 GameObject* pObject = pHandles ? pHandles->GetObject(h) : nullptr;
                                 return pObject && !(pObject->GetGameFlags() & Pelgin::gofEditorSelection);
                               }),
                handles.end());
}

// One update worked out before anything is written: the old rectangle, the
// settings the passes read, and the walk's state.
struct SelectObjectsBrush::RectChange
{
  explicit RectChange(SelectObjectsBrush& brush);
  // Walks both rectangles at once; false when the plain passes must run.
  bool Find();
  bool Visit(GameObject* o);
  // The select pass's test of an attached object's root, once every drop
  // is known; false when it would expand a group or collection.
  bool ConsiderRoot(GameObject* r);
  // The select pass's tests of the object itself, its selection aside.
  bool Acceptable(GameObject* r) { return takes(*r) && (r->GetEnumFlags() & Pelgin::efVisible); }
  bool Expands(GameObject* r) const
  {
    return (bRings && Pelgin::IsGrouped(r)) || (!nLocked && bGroups && InCollection(*r));
  }
  void Mark(GameObject* o, uint8_t& mark, uint8_t uBit)
  {
    if (!mark)
      brush.m_RectTouched.Add({o, &mark});
    mark |= uBit;
  }
  void RestoreOldRectangle();

  SelectObjectsBrush& brush;
  const Box oldBox;
  Point oldCorners[4];
  const bool bOldUpright;
  const bool bOld;
  Box newBox;
  Point newCorners[4];
  bool bNewUpright = false;
  const int32_t nLocked;
  const bool bGroups, bRings;
  TakesCache takes;
  uint8_t* const pMarks;
  const int64_t nMarkBase;
  const uint64_t nMarks;
  bool bDropped = false;
  // Set at the first attached object: its root's drop is known only once
  // the walk is over, so it and every later candidate wait for that.
  bool bDeferring = false;
};

SelectObjectsBrush::RectChange::RectChange(SelectObjectsBrush& b)
    : brush(b), oldBox(b.m_RectBox), bOldUpright(b.m_bUpright), bOld(!b.m_RectBox.IsEmpty()),
      nLocked(GetLockedCollectionIndex()), bGroups(GroupSelectionEnabled()),
      bRings(bGroups && !Pelgin::g_ObjectGroups.next.empty()), takes(b), pMarks(b.m_RectMarks.data()),
      nMarkBase(b.m_nRectMarkBase), nMarks(b.m_RectMarks.size())
{
  std::copy(std::begin(b.m_Corners), std::end(b.m_Corners), oldCorners);
}

void SelectObjectsBrush::RectChange::RestoreOldRectangle()
{
  brush.m_RectBox = oldBox;
  brush.m_bUpright = bOldUpright;
  std::copy(std::begin(oldCorners), std::end(oldCorners), brush.m_Corners);
}

bool SelectObjectsBrush::RectChange::Find()
{
  newBox = brush.m_RectBox;
  bNewUpright = brush.m_bUpright;
  std::copy(std::begin(brush.m_Corners), std::end(brush.m_Corners), newCorners);
  Box walk = newBox;
  if (bOld && newBox.IsEmpty())
    walk = oldBox;
  else if (bOld)
    walk = Box(Point(std::min(oldBox.min.x, newBox.min.x), std::min(oldBox.min.y, newBox.min.y), InvalidZ),
               Point(std::max(oldBox.max.x, newBox.max.x), std::max(oldBox.max.y, newBox.max.y), InvalidZ));
  Pelgin::IMap* pMap = CurrentMap();
  if (!pMap)
    return true;
  // The grid's objects are gathered first, so that each visit can ask for
  // the object a few visits ahead (the handle lies beyond the line the map
  // asks for); the map's separate list follows, as in the passes.
  constexpr size_t kAhead = 8;
  Pelgin::ObjectVector& objects = brush.m_RectWalk;
  objects.clear();
  pMap->GetObjects(walk, objects, 1, 0xFFFFFFFF);
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i + kAhead < objects.size())
      __builtin_prefetch(&objects[i + kAhead]->m_handle);
    if (!Visit(objects[i]))
      return false;
  }
  auto visit = [&](GameObject* o) { return Visit(o); };
  CallVisitor<decltype(visit)> visitor(visit);
  pMap->EnumOutsideObjects(walk, visitor);
  if (visitor.m_bStopped)
    return false;
  for (GameObject* o : brush.m_RectDeferred)
    if (!(*brush.RectMark(o) & kTaken) && !ConsiderRoot(RootObject(o)))
      return false;
  return true;
}

// The deselect pass's test, then the select pass's, of one object of the
// walk; the select pass sees the object as the deselect pass left it.
bool SelectObjectsBrush::RectChange::Visit(GameObject* o)
{
  const int64_t n = int64_t(Pelgin::HandleIndex(o->m_handle)) - nMarkBase;
  if (!o->m_handle || n < 0 || uint64_t(n) >= nMarks)
    return false;
  uint8_t& mark = pMarks[n];
  const Point& pos = o->m_pos;
  bool bSelected = (o->GetGameFlags() & Pelgin::gofEditorSelection) != 0;
  if (bSelected && bOld && InWalkedRectangle(pos, oldBox, oldCorners, bOldUpright)) {
    if ((bRings && Pelgin::IsGrouped(o)) || (!nLocked && InCollection(*o)))
      return false;
    Mark(o, mark, kDropped);
    bDropped = true;
    bSelected = false;
  }
  if (bSelected || (mark & kTaken) || !InWalkBox(newBox, pos) || (nLocked && o->GetCollectionIndex() != nLocked))
    return true;
  if (bDeferring || o->Ex().m_pParent) {
    bDeferring = true;
    brush.m_RectDeferred.Add(o);
    return true;
  }
  if (!(bNewUpright || Corvel::IsPointInsidePoly2D(pos, newCorners, 4)) || !Acceptable(o))
    return true;
  if (Expands(o))
    return false;
  Mark(o, mark, kTaken);
  brush.m_RectTaken.Add(o->m_handle);
  return true;
}

bool SelectObjectsBrush::RectChange::ConsiderRoot(GameObject* r)
{
  uint8_t* pMark = r ? brush.RectMark(r) : nullptr;
  if (!pMark)
    return false;
  const bool bSelected =
      (*pMark & kTaken) || ((r->GetGameFlags() & Pelgin::gofEditorSelection) && !(*pMark & kDropped));
  if (bSelected || !InsideQuad(r->m_pos, newBox, newCorners, bNewUpright) || !Acceptable(r))
    return true;
  if (Expands(r))
    return false;
  Mark(r, *pMark, kTaken);
  brush.m_RectTaken.Add(r->m_handle);
  return true;
}

uint8_t* SelectObjectsBrush::RectMark(const GameObject* pObject)
{
  const int64_t n = int64_t(Pelgin::HandleIndex(pObject->m_handle)) - m_nRectMarkBase;
  return pObject->m_handle && n >= 0 && uint64_t(n) < m_RectMarks.size() ? &m_RectMarks[size_t(n)] : nullptr;
}

// One mark per slot of the handle table, all clear between updates.
bool SelectObjectsBrush::PrepareRectMarks()
{
  const Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pHandles)
    return false;
  const size_t nSlots = size_t(int64_t(pHandles->GetMaxIndex()) - pHandles->GetMinIndex() + 1);
  if (m_RectMarks.size() != nSlots || m_nRectMarkBase != pHandles->GetMinIndex()) {
    m_RectMarks.assign(nSlots, 0);
    m_nRectMarkBase = pHandles->GetMinIndex();
  }
  return true;
}

void SelectObjectsBrush::ForgetRectChange()
{
  for (const RectTouched& t : m_RectTouched)
    *t.pMark = 0;
  m_RectTouched.clear();
  m_RectTaken.clear();
  m_RectDeferred.clear();
}

// The list as the passes would leave it: the deselect pass's sweep takes
// out every live entry whose flag it left clear, then the taken objects
// follow in the order the select pass took them. Flags are written only
// where they change: a flag update is a locked instruction.
void SelectObjectsBrush::CommitRectChange(bool bDropped)
{
  if (bDropped)
    SweepDropped();
  for (Pelgin::Handle h : m_RectTaken)
    m_pSelection->Add(h);
  for (const RectTouched& t : m_RectTouched) {
    if (*t.pMark == kDropped)
      t.pObject->ClearFlags(Pelgin::gofEditorSelection);
    else if (*t.pMark == kTaken)
      t.pObject->SetFlags(Pelgin::gofEditorSelection);
    *t.pMark = 0;
  }
  m_RectTouched.clear();
  m_RectTaken.clear();
  m_RectDeferred.clear();
}

// An entry whose slot holds a dropped object names it when the generations
// agree; any other entry is looked up as the deselect pass's sweep does
// (which also clears a stale handle).
void SelectObjectsBrush::SweepDropped()
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  auto& handles = m_pSelection->m_Handles;
  auto gone = [&](Pelgin::Handle& h) {
    const int64_t n = int64_t(Pelgin::HandleIndex(h)) - m_nRectMarkBase;
    if (h && n >= 0 && uint64_t(n) < m_RectMarks.size() && (m_RectMarks[size_t(n)] & kDropped) &&
        pHandles->GetGeneration(Pelgin::HandleIndex(h)) == Pelgin::HandleGeneration(h))
      return true;
    GameObject* pObject = pHandles->GetObject(h);
    return pObject && !(pObject->GetGameFlags() & Pelgin::gofEditorSelection);
  };
  handles.erase(std::remove_if(handles.begin(), handles.end(), gone), handles.end());
}

bool SelectObjectsBrush::UpdateRectangleChanges(const Point& p)
{
  if (!PrepareRectMarks())
    return false;
  RectChange change(*this);
  MakeRectangle(p);
  if (!change.Find()) {
    ForgetRectChange();
    change.RestoreOldRectangle();
    return false;
  }
  CommitRectChange(change.bDropped);
  ReaddSnapshot(change.nLocked);
  return true;
}

void SelectObjectsBrush::UpdateRectangle(const Point& p)
{
  if (!m_pSelection || p.x == kNoTerrainX)
    return;
  if (!m_bPlainRectPasses && UpdateRectangleChanges(p))
    return;
  ++m_uPlainRectUpdates;
  DeselectPass();
  MakeRectangle(p);
  SelectPass();
}

} // namespace EDIT
