// Dragging selected objects: which objects a gesture drags and how they
// stood at its start, the height the cursor is lowered onto, the four drag
// steps (move, turn each, rotate the group, scale), and cloning the
// selection into the dragging list. Index i of every start vector belongs
// to the i-th entry of the dragging list, stale entries included.
#include <algorithm>
#include <map>
#include <mutex>

#include "Corvel/core/crMath.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Where the object is seen at its own current time. This can differ from the stored m_pos, which
// is why RecordStartPositions keeps both.
Point VisualPos(const GameObject& o) { return o.GetVisualTransform(o.GetTime(), false); }

// a * b / c to the nearest integer, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
  // Division by zero yields -1 and does not trap.
  if (c == 0)
    return -1;
  // The product is formed in 64 bits so that large map distances cannot overflow. Rounding works
  // on magnitudes and the sign goes back on last: -7 * 1 / 2 gives (7 + 1) / 2 = 4, then -4.
  int64_t n = int64_t(a) * b;
  int64_t q = (std::abs(n) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c));
  return int32_t((n < 0) != (c < 0) ? -q : q);
}

// The drag steps take an object's box before changing it and pass it here afterwards, so the
// ground it stood on before the step is reported.
void NotifyBox(const Box& box)
{
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
    pRealm->OnBoxChanged(box, 0x40);
}

// Copies every slot in order, stale ones too, so an index into the result is also an index into
// the dragging list and the start vectors.
std::vector<Pelgin::Handle> Handles(const Pelgin::ObjList& list)
{
  return std::vector<Pelgin::Handle>(list.m_Handles.begin(), list.m_Handles.end());
}

// The turns of one step, noted for "CallbackRotate" where the objects ask for it.
struct TurnReport
{
  // Sets the start orientation turned by nDelta about the vertical.
  void Turn(GameObject* pObject, const Point& startAxis, int32_t nStartAngle, int32_t nDelta)
  {
    // Each step starts again from the recorded orientation and not from the present one, so
    // rounding and earlier snaps do not build up over a gesture.
    Point axis = startAxis;
    int32_t nAngle = nStartAngle;
    if (nDelta != 0)
      Corvel::ComposeRotations(startAxis, nStartAngle, Point(0, 0, 4096), nDelta, axis, nAngle);
    // The old axis and angle must be read here, before the setters below overwrite them.
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback) {
      objects.push_back(pObject);
      axesBefore.push_back(pObject->GetAxis());
      anglesBefore.push_back(pObject->GetAttachAngle());
      axesAfter.push_back(axis);
      anglesAfter.push_back(nAngle);
    }
    int32_t t = pObject->GetTime();
    pObject->SetAngle(nAngle, t, 0);
    pObject->SetAxis(axis, t, 0);
  }
  void Send() const { SendRotateCallback(objects, axesBefore, anglesBefore, axesAfter, anglesAfter); }

  std::vector<GameObject*> objects;
  std::vector<Point> axesBefore, axesAfter;
  std::vector<int32_t> anglesBefore, anglesAfter;
};

} // namespace

// Stale entries are left out, so unlike in LiveDragged a position in the result says nothing about
// the slot in the selection.
std::vector<GameObject*> SelectObjectsBrush::LiveSelected()
{
  std::vector<GameObject*> out;
  if (m_pSelection)
    for (size_t i = m_pSelection->FirstValid(0); i < m_pSelection->GetCount(); i = m_pSelection->NextValid(i))
      if (GameObject* pObject = m_pSelection->ResolveAt(i))
        out.push_back(pObject);
  return out;
}

// One entry per dragging slot; null for stale ones.
std::vector<GameObject*> SelectObjectsBrush::LiveDragged()
{
  std::vector<GameObject*> out;
  if (m_pDragging)
    for (size_t i = 0; i < m_pDragging->GetCount(); ++i) {
      GameObject* pObject = m_pDragging->ResolveAt(i);
      // An object that is done counts as stale. Its null keeps the slot, and with it the match
      // with the start vectors.
      out.push_back(pObject && !pObject->IsDone() ? pObject : nullptr);
    }
  return out;
}

// List, set and offsets are emptied together because AppendDragged fills them in step; clearing
// one alone would pair objects with the wrong offsets.
void SelectObjectsBrush::ResetDrag()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  for (GameObject* pObject : LiveSelected())
    pObject->ClearFlags(Pelgin::gofEditorCursorObj);
  if (m_pDragging)
    m_pDragging->Clear();
  m_DraggedSet.clear();
  m_Offsets.clear();
}

void SelectObjectsBrush::AppendDragged(GameObject* pObject)
{
  m_pDragging->Add(pObject->m_handle);
  m_DraggedSet.insert(pObject->m_handle);
  Point v = VisualPos(*pObject);
  // The offset has a height only when both object and cursor have one; otherwise InvalidZ tells
  // MoveStep to place the object without a height. An object at x 1200 with the cursor at 1000
  // gets +200.
  bool bZ = v.z != InvalidZ && m_Current.z != InvalidZ;
  m_Offsets.push_back(Point(v.x - m_Current.x, v.y - m_Current.y, bZ ? v.z - m_Current.z : InvalidZ));
}

void SelectObjectsBrush::AddToDrag(GameObject* pObject)
{
  if (!pObject || !m_pDragging)
    return;
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  static const Corvel::StrID s_ParSystem("ParSystem");
  // A particle system is not dragged as such: the Lua function ParticleOnClick names the object to
  // drag for it. Without a Lua state, on a failed call or with no object returned, nothing is
  // added.
  if (pObject->m_pClass && Pelgin::IsKindOf(pObject->m_pClass->m_Name, s_ParSystem)) {
    if (!AcceptsClass(pObject->m_pClass->m_Name))
      return;
    lua_State* L = Pelgin::g_pLuaState;
    GameObject* pResult = nullptr;
    if (L) {
      int nTop = lua_gettop(L);
      Pelgin::LuaPrepareCall(L, nullptr, "ParticleOnClick");
      pObject->PushLuaTable(L);
      if (Pelgin::LuaProtectedCall(L, 1, 1, "ParticleOnClick") == 0)
        Pelgin::LuaGetGameObject(L, -1, &pResult);
      // Drops whatever the call left on the stack, whether it succeeded or failed.
      lua_settop(L, nTop);
    }
    pObject = pResult;
    if (!pObject || pObject->IsDone())
      return;
  }
  // Keeps an object from having two slots, which would move and turn it twice in a step. It must
  // follow the particle exchange, because different particles may lead to the same object.
  if (m_DraggedSet.count(pObject->m_handle))
    return;
  // Index 0 means no lock. Under a lock, objects of other collections are turned away.
  int32_t nLocked = GetLockedCollectionIndex();
  if (nLocked && pObject->GetCollectionIndex() != nLocked)
    return;
  AppendDragged(pObject);
  // The rest of the group comes along through AppendDragged, so members skip the particle exchange
  // and the lock test that the first object passed.
  if (Pelgin::IsGrouped(pObject) && GroupSelectionEnabled())
    for (GameObject* pMember : Pelgin::GetObjectsInGroup(pObject))
      if (pMember && !pMember->IsDone() && !m_DraggedSet.count(pMember->m_handle))
        AppendDragged(pMember);
}

void SelectObjectsBrush::AddToDragWithCollection(GameObject* pObject)
{
  int32_t n = pObject ? pObject->GetCollectionIndex() : 0;
  // Falls back to the single object when it has no collection, when a lock already limits the
  // choice, or when group selection is off.
  if (!n || GetLockedCollectionIndex() || !GroupSelectionEnabled()) {
    AddToDrag(pObject);
    return;
  }
  // The lock narrows AddToDrag to this collection for the moment.
  int32_t nWas = m_State.LockedCollection;
  m_State.LockedCollection = n;
  // Members that are already selected are passed over.
  for (GameObject* pMember : GetCollectionMembers(n))
    if (!(pMember->GetGameFlags() & Pelgin::gofEditorSelection))
      AddToDrag(pMember);
  // This is the only place the former lock returns, so a return added inside the loop would leave
  // the editor locked to this collection.
  m_State.LockedCollection = nWas;
}

void SelectObjectsBrush::AddListToDrag(Pelgin::ObjList& list)
{
  for (size_t i = list.FirstValid(0); i < list.GetCount(); i = list.NextValid(i))
    if (GameObject* pObject = list.ResolveAt(i))
      AddToDrag(pObject);
}

void SelectObjectsBrush::MarkDragged()
{
  for (GameObject* pObject : LiveDragged())
    if (pObject)
      pObject->SetFlags(Pelgin::gofEditorCursorObj);
}

// The Record functions push a neutral value for a stale slot instead of skipping it, because the
// steps look up the vectors by slot. Run them after the dragging list is filled.
void SelectObjectsBrush::RecordStartPositions()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  m_StartPos.clear();
  m_StartStored.clear();
  for (GameObject* pObject : LiveDragged()) {
    m_StartPos.push_back(pObject ? VisualPos(*pObject) : Point(0, 0, InvalidZ));
    m_StartStored.push_back(pObject ? pObject->m_pos : Point(0, 0, InvalidZ));
  }
}

void SelectObjectsBrush::RecordStartScales()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  m_StartScales.clear();
  for (GameObject* pObject : LiveDragged())
    m_StartScales.push_back(pObject ? pObject->GetScale() : 100);
}

void SelectObjectsBrush::RecordStartOrientations()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  m_StartAxes.clear();
  m_StartAngles.clear();
  for (GameObject* pObject : LiveDragged()) {
    m_StartAxes.push_back(pObject ? pObject->GetAxis() : Point(0, 0, 4096));
    m_StartAngles.push_back(pObject ? pObject->GetAttachAngle() : 0);
  }
}

void SelectObjectsBrush::RecordBearings(const Point& p)
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  m_PressBearings.clear();
  for (GameObject* pObject : LiveDragged())
    m_PressBearings.push_back(pObject ? BearingTo(VisualPos(*pObject), p) : 0);
}

// The turn's reference: each object's bearing to the point (a turn, mode 4)
// or the point's bearing from the group's centre (a rotation round it).
void SelectObjectsBrush::TakeTurnBearing(const Point& p)
{
  if (m_nMode == 4) {
    // The step that follows at once finds no change of bearing, so in mode 4 each object goes back
    // to its start orientation before snapping.
    RecordBearings(p);
    TurnStep(p);
  } else {
    // A full turn is 21600 units. Adding one before the remainder makes negative results positive:
    // -5400 becomes 16200.
    m_nCentreBearing = (Corvel::ATan2(p.y - m_GroupCentre.y, p.x - m_GroupCentre.x) + 21600) % 21600;
    GroupRotationStep(p);
  }
}

void SelectObjectsBrush::RecordGroupCentre()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  int64_t sx = 0, sy = 0, n = 0;
  for (GameObject* pObject : LiveDragged())
    if (pObject) {
      Point v = VisualPos(*pObject);
      sx += v.x;
      sy += v.y;
      ++n;
    }
  // The centre is the plain average of the positions, in whole units. Its height is 0, so
  // GroupRotationStep carries each object's own height through unchanged. With no live object it
  // is an invalid point.
  m_GroupCentre = n ? Point(int32_t(sx / n), int32_t(sy / n), 0) : Point(-1, -1, InvalidZ);
}

// Finds the lowest height among the dragged objects and the clicked one. If none has a height the
// result is InvalidZ, and LowerToDragHeight then leaves the cursor alone.
void SelectObjectsBrush::ComputeDragHeight(GameObject* pClicked)
{
  int32_t nLocked = GetLockedCollectionIndex();
  int32_t h = InvalidZ;
  for (GameObject* pObject : LiveDragged()) {
    if (!pObject || (nLocked && pObject->GetCollectionIndex() != nLocked))
      continue;
    int32_t z = VisualPos(*pObject).z;
    if (z != InvalidZ && (h == InvalidZ || z < h))
      h = z;
  }
  // The clicked object counts even if it is not in the dragging list, and it is not held to the
  // locked collection.
  if (pClicked && !pClicked->IsDone()) {
    int32_t z = VisualPos(*pClicked).z;
    if (z != InvalidZ && (h == InvalidZ || z < h))
      h = z;
  }
  m_nDragHeight = h;
}

// Slides p along the ray from the eye to the drag height. A cursor at or
// above the eye has no such point and stays where it is.
Point SelectObjectsBrush::LowerToDragHeight(const Point& p) const
{
  Point e = CameraEye();
  int32_t h = m_nDragHeight;
  if (h == InvalidZ || e.z == InvalidZ || e.z <= h)
    return p;
  Point q = p;
  // A cursor without a height is put on the walkable surface, but only in the copy: the early
  // return below still hands back p as it came.
  if (q.z == InvalidZ)
    q.z = Pelgin::WalkableSurfaces::GetWalkableZ(q);
  if (q.z == InvalidZ || q.z >= e.z)
    return p;
  // Both differences are negative here, so den is never zero. With the eye at height 10000, the
  // cursor at 0 and a drag height of 2000 the ratio is 8000 / 10000, and a cursor 5000 away from
  // the eye in x lands 4000 away.
  int32_t num = h - e.z, den = q.z - e.z;
  return Point(e.x + MulDiv(q.x - e.x, num, den), e.y + MulDiv(q.y - e.y, num, den), h);
}

void SelectObjectsBrush::MoveStep(const Point& p)
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  // Taken after the selection guard; code that takes these two in the opposite order could
  // deadlock with this step.
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  m_bMoved = true;
  // All objects share this one target and add their own offsets, which keeps their arrangement.
  // Since the offsets come from the start of the drag, snapping in one step does not carry into
  // the next.
  Point t = LowerToDragHeight(p);
  std::vector<GameObject*> told;
  std::vector<Point> before, after;
  std::vector<GameObject*> dragged = LiveDragged();
  for (size_t i = 0; i < dragged.size() && i < m_Offsets.size(); ++i) {
    GameObject* pObject = dragged[i];
    if (!pObject)
      continue;
    const Point& off = m_Offsets[i];
    bool bZ = t.z != InvalidZ && off.z != InvalidZ;
    Point n = ClampToMapInterior(*pObject, Point(t.x + off.x, t.y + off.y, bZ ? t.z + off.z : InvalidZ));
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback) {
      told.push_back(pObject);
      before.push_back(VisualPos(*pObject));
      // The callback is told the clamped target, before SnapDragged adjusts it.
      after.push_back(n);
    }
    // Must be taken before SetPos, or the place the object leaves would go unreported.
    Box box = Pelgin::GetObjectTerrainBox(pObject);
    pObject->SetPos(n, pObject->GetTime(), 0);
    NotifyBox(box);
  }
  SnapDragged();
  SendMoveCallback(told, before, after);
}

// Turns each object in place by as much as its own bearing to the cursor has changed since
// RecordBearings.
void SelectObjectsBrush::TurnStep(const Point& p)
{
  Pelgin::RealmBatch batch;
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  TurnReport report;
  std::vector<GameObject*> dragged = LiveDragged();
  // Axes and angles are recorded together, so the check on the angles covers m_StartAxes as well.
  for (size_t i = 0; i < dragged.size() && i < m_PressBearings.size() && i < m_StartAngles.size(); ++i) {
    GameObject* pObject = dragged[i];
    if (!pObject)
      continue;
    Box box = Pelgin::GetObjectTerrainBox(pObject);
    // A press bearing of 5400 and a bearing of 7200 now give a turn of 1800 from the start angle.
    // Passing the wrap does no harm: 21000 to 600 gives -20400, the same turn as 1200.
    report.Turn(pObject, m_StartAxes[i], m_StartAngles[i], BearingTo(VisualPos(*pObject), p) - m_PressBearings[i]);
    NotifyBox(box);
  }
  SnapDragged();
  report.Send();
}

void SelectObjectsBrush::GroupRotationStep(const Point& p)
{
  if (!m_pDragging || m_pDragging->GetCount() == 0)
    return;
  Pelgin::RealmBatch batch;
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  std::vector<GameObject*> dragged = LiveDragged();
  // One angle serves the whole group, for the orientations as well as for the positions round the
  // centre.
  int32_t nDelta = BearingTo(m_GroupCentre, p) - m_nCentreBearing;
  if (!Pelgin::Var::EditorSnappingDisabled) {
    int32_t k = -1;
    GameObject* pReference = nullptr;
    // The first live object of a snappable class sets the snapping; only when there is none does
    // FindSnapReference choose.
    for (size_t i = 0; i < dragged.size() && k < 0; ++i)
      if (dragged[i] && dragged[i]->m_pClass && (dragged[i]->m_pClass->m_uClassFlags & Pelgin::cfEditorSnappable)) {
        k = int32_t(i);
        pReference = dragged[i];
      }
    if (k < 0) {
      std::vector<Pelgin::Handle> handles = Handles(*m_pDragging);
      auto found = FindSnapReference(handles, false, std::nullopt);
      k = found.second ? found.first : -1;
      pReference = found.second;
    }
    // The reference's final angle is snapped and the group's turn derived from it, so the others
    // keep their angles relative to it. With a start of 1000 and a turn of 750, a snap to 1800
    // makes the turn 800 for all.
    if (k >= 0 && size_t(k) < m_StartAngles.size())
      nDelta = SnapAngle(pReference, m_StartAngles[size_t(k)] + nDelta) - m_StartAngles[size_t(k)];
  }
  int32_t w = 0, h = 0;
  MapSize(w, h);
  TurnReport report;
  for (size_t i = 0; i < dragged.size() && i < m_StartAngles.size() && i < m_StartPos.size(); ++i) {
    GameObject* pObject = dragged[i];
    if (!pObject)
      continue;
    Box box = Pelgin::GetObjectTerrainBox(pObject);
    report.Turn(pObject, m_StartAxes[i], m_StartAngles[i], nDelta);
    int32_t t = pObject->GetTime();
    // Positions are worked out from the recorded start as well, so a long gesture does not make
    // the group drift or shrink.
    const Point& s = m_StartPos[i];
    bool bZ = s.z != InvalidZ && m_GroupCentre.z != InvalidZ;
    Point turned;
    Point::Rotate2D(turned, Point(s.x - m_GroupCentre.x, s.y - m_GroupCentre.y, bZ ? s.z - m_GroupCentre.z : InvalidZ),
                    nDelta);
    Point n(m_GroupCentre.x + turned.x, m_GroupCentre.y + turned.y,
            bZ && turned.z != InvalidZ ? m_GroupCentre.z + turned.z : InvalidZ);
    if (!pObject->m_pClass || !(pObject->m_pClass->m_uClassFlags & Pelgin::cfOutsider)) {
      // The inner max keeps the upper bound from falling below the lower, which std::clamp does
      // not allow. On a map 1500 wide, 499 is raised to 1000 and x becomes 1000.
      n.x = std::clamp(n.x, 1000, std::max(1000, w - 1001));
      n.y = std::clamp(n.y, 1000, std::max(1000, h - 1001));
    }
    pObject->SetPos(n, t, 0);
    NotifyBox(box);
  }
  std::vector<Pelgin::Handle> handles = Handles(*m_pDragging);
  SnapGroup(handles, nullptr, false, std::nullopt);
  report.Send();
}

void SelectObjectsBrush::ScaleStep()
{
  if (!MouseWindowActive())
    return;
  Pelgin::RealmBatch batch;
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  float m = MouseRelY(), m0 = m_fPressMouseY;
  float f = 100.0f;
  // Upward from the press the percentage runs evenly from 100 to 300 at mouse height -1, downward
  // from 100 to 30 at 1. Pressed at 0, a mouse at -0.5 gives 150 + 50 = 200 and one at 0.5 gives
  // 15 + 50 = 65. The test on m0 avoids a division by zero at the edge.
  if (m0 > m)
    f = (m0 - m) / (m0 + 1.0f) * 300.0f + (m + 1.0f) / (m0 + 1.0f) * 100.0f;
  else if (m0 < 1.0f)
    f = (m - m0) / (1.0f - m0) * 30.0f + (1.0f - m) / (1.0f - m0) * 100.0f;
  int32_t nMax = std::max(1, int32_t(Pelgin::Var::const_::MaxScale));
  // The lower limit mirrors the upper one round 100 percent: a MaxScale of 250 allows down to 40.
  // The max above keeps this division from meeting zero.
  int32_t nMin = 10000 / nMax;
  std::vector<GameObject*> told;
  std::vector<GameObject*> dragged = LiveDragged();
  for (size_t i = 0; i < dragged.size() && i < m_StartScales.size(); ++i) {
    GameObject* pObject = dragged[i];
    if (!pObject)
      continue;
    // Scales the recorded start value, so bringing the mouse back to the press height brings back
    // the start scale, limits aside.
    int32_t n = int32_t(float(m_StartScales[i]) * f * 0.01f);
    if (n > nMax)
      n = nMax;
    else if (n < nMin)
      n = nMin;
    pObject->SetScale(uint16_t(n));
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      told.push_back(pObject);
  }
  SendEditorCallback("CallbackScale", told);
}

void SelectObjectsBrush::SnapDragged()
{
  if (Pelgin::Var::EditorSnappingDisabled || !m_pDragging)
    return;
  std::vector<Pelgin::Handle> handles = Handles(*m_pDragging);
  SnapGroup(handles, nullptr, false, std::nullopt);
}

// Selects the dragged objects that are not selected yet. The loop runs over LiveDragged's own
// copy, so it does not depend on the list staying as it is while SelectObject runs.
void SelectObjectsBrush::ReselectDragged()
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  for (GameObject* pObject : LiveDragged())
    if (pObject && !(pObject->GetGameFlags() & Pelgin::gofEditorSelection)) {
      pObject->ClearFlags(Pelgin::gofEditorCursorObj);
      SelectObject(pObject);
    }
}

GameObject* SelectObjectsBrush::CloneOne(GameObject* pObject)
{
  if (!pObject)
    return nullptr;
  Pelgin::RealmBatch batch;
  GameObject* pClone = pObject->Clone(Corvel::StrID());
  if (!pClone)
    return nullptr;
  // A copy in its own class is made off the map: it goes where its source stands.
  pClone->SetPos(pObject->m_pos, pClone->GetTime(), 0);
  // The copy keeps its source's collection until cloning gives it its own.
  if (int32_t n = pObject->GetCollectionIndex(); n && pClone->GetCollectionIndex() != n)
    pClone->SetCollectionIndex(n);
  // Has to come after the position and collection are set: the drag offset is taken from where the
  // clone stands, and a locked collection is tested against its index. A clone turned away here is
  // still returned to the caller.
  AddToDrag(pClone);
  return pClone;
}

void SelectObjectsBrush::CloneSelection(const std::vector<GameObject*>& objects)
{
  Pelgin::RealmBatch batch;
  // Sources already copied. A group is cloned whole at its first member, so its other members must
  // be skipped when the loop reaches them.
  std::set<GameObject*> done;
  std::vector<GameObject*> clones, toldClones, toldSources;
  auto one = [&](GameObject* pSource) {
    GameObject* pClone = CloneOne(pSource);
    done.insert(pSource);
    if (!pClone)
      return pClone;
    if (pClone->GetGameFlags() & Pelgin::gofEditorCallback) {
      toldSources.push_back(pSource);
      toldClones.push_back(pClone);
    }
    clones.push_back(pClone);
    return pClone;
  };
  for (GameObject* pObject : objects) {
    if (!pObject || pObject->IsDone() || done.count(pObject))
      continue;
    if (!Pelgin::IsGrouped(pObject) || !GroupSelectionEnabled()) {
      one(pObject);
      continue;
    }
    // Every live member is cloned, including those missing from the given objects, and the clones
    // then form a group of their own.
    Pelgin::ObjList ring;
    for (GameObject* pMember : Pelgin::GetObjectsInGroup(pObject))
      if (GameObject* pClone = pMember && !pMember->IsDone() ? one(pMember) : nullptr)
        ring.Add(pClone->m_handle);
    Pelgin::GroupObjects(ring);
  }
  // Under a lock, or with group selection off, the clones stay in the collection of their sources
  // that CloneOne gave them.
  if (!GetLockedCollectionIndex() && GroupSelectionEnabled()) {
    std::map<int32_t, int32_t> made;
    lua_State* L = Pelgin::g_pLuaState;
    for (GameObject* pClone : clones) {
      int32_t k = pClone->GetCollectionIndex();
      // Each source collection is cloned once, however many clones carry its index: indices 5, 5
      // and 7 make two calls.
      if (!k || made.count(k))
        continue;
      int32_t n = 0;
      if (L) {
        int nTop = lua_gettop(L);
        Pelgin::LuaPrepareCall(L, "Collection", "Clone");
        lua_pushinteger(L, k);
        if (Pelgin::LuaProtectedCall(L, 1, 1, "Clone") == 0 && lua_isnumber(L, -1))
          n = int32_t(lua_tointeger(L, -1));
        lua_settop(L, nTop);
      }
      // A failed call is stored as 0 as well, so it is not repeated, and the next loop takes those
      // clones out of the collection.
      made[k] = n;
    }
    // The clones still carry their source's index here, which serves as the key to the new one.
    for (GameObject* pClone : clones) {
      int32_t k = pClone->GetCollectionIndex();
      auto it = k ? made.find(k) : made.end();
      if (it == made.end())
        continue;
      if (it->second) {
        if (!(pClone->GetEnumFlags() & Pelgin::efInCollection))
          pClone->SetEnumFlags(Pelgin::efInCollection);
        pClone->SetCollectionIndex(it->second & 0xFFFF);
      } else {
        pClone->ClearEnumFlags(Pelgin::efInCollection);
      }
    }
  }
  // Sent last, when groups and collections are settled. Entry i of both lists belongs to the same
  // pair.
  if (!toldClones.empty())
    SendCloneCallback(toldClones, toldSources);
}

} // namespace EDIT
