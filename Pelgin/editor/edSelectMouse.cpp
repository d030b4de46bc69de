// The selection brush's mouse: a press picks what lies under the cursor and
// chooses the gesture from the modifier keys held (click, rectangle, move,
// turn, group rotation, scale, clone, groups dialog drag); drags run the
// gesture's step; the release hands the editor one undo record for the
// whole gesture and tells the scripts the selection may have changed.
#include <algorithm>
#include <mutex>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

// The keys a press reads, each down or up.
struct PressKeys
{
  // Either ctrl counts as one key, while the shifts and alts stay apart because each side chooses
  // something else: left shift adds or scales, right shift removes, left alt rotates, right alt
  // cycles through the hits.
  bool ctrl, lshift, rshift, caps, lalt, ralt;
};

namespace {

PressKeys ReadKeys()
{
  return {MouseKeyDown(kKeyCtrl) || MouseKeyDown(kKeyLCtrl) || MouseKeyDown(kKeyRCtrl),
          MouseKeyDown(kKeyLShift), MouseKeyDown(kKeyRShift), MouseKeyDown(kKeyCapsLock),
          MouseKeyDown(kKeyLAlt), MouseKeyDown(kKeyRAlt)};
}

bool IsLiveObject(GameObject* pObject) { return pObject && !pObject->IsDone(); }

// The pointer over the sky has no ground under it: its point is the
// editor's no-terrain mark, which no gesture may take for a place.
bool OverGround(const Point& p) { return p.x != kNoTerrainX; }

// A script hook without arguments; a boolean result when asked for.
bool CallHook(const char* pTable, const char* pFunction, bool bResult)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, pTable, pFunction);
  // The result must be read before lua_settop drops it. A failed call gives false, the same as a
  // hook that answered no.
  bool b = Pelgin::LuaProtectedCall(L, 0, bResult ? 1 : 0, pFunction) == 0 && bResult && lua_toboolean(L, -1);
  lua_settop(L, nTop);
  return b;
}

void CallGroupsDlgSetDrag(bool a, bool b, bool c)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, nullptr, "GroupsDlgSetDrag");
  lua_pushboolean(L, a);
  lua_pushboolean(L, b);
  lua_pushboolean(L, c);
  Pelgin::LuaProtectedCall(L, 3, 0, "GroupsDlgSetDrag");
  lua_settop(L, nTop);
}

void CloseRealmBatch()
{
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && pRealm->IsBatchOpen())
    pRealm->CloseBatch(false);
}

} // namespace

bool SelectObjectsBrush::Takes(const GameObject& object) const { return TakesClass(object.m_pClass); }

bool SelectObjectsBrush::InSelection(const GameObject* pObject) const
{
  if (!pObject || !m_pSelection)
    return false;
  const auto& h = m_pSelection->m_Handles;
  return std::find(h.begin(), h.end(), pObject->m_handle) != h.end();
}

// Flag and list have to change together: the rectangle passes go by the flag, InSelection by the
// list. Needs a selection list and a non-null object, both checked earlier in OnMouseDown.
void SelectObjectsBrush::RemoveFromSelection(GameObject* pObject)
{
  pObject->ClearFlags(Pelgin::gofEditorSelection);
  auto& h = m_pSelection->m_Handles;
  h.erase(std::remove(h.begin(), h.end(), pObject->m_handle), h.end());
}

// Gathers each object under the cursor once, orders them farthest first and returns the first
// visible one the brush takes, starting after nStart and wrapping round. With three hits and
// nStart 0 the order tried is 1, 2, 0. When none will do it returns null and nReached stays at
// nStart.
GameObject* SelectObjectsBrush::CyclePick(int32_t nStart, int32_t& nReached)
{
  nReached = nStart;
  CursorPick pick;
  PickAtCursor(pick, true);
  Point eye = CameraEye();
  struct Hit
  {
    GameObject* pObject;
    int64_t nDist2;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < pick.ray.size() && i < pick.hits.size(); ++i) {
    if (!pick.ray[i])
      continue;
    const Point& q = pick.hits[i];
    int64_t dx = int64_t(q.x) - eye.x, dy = int64_t(q.y) - eye.y;
    // If either height is unknown the distance is measured flat.
    int64_t dz = q.z != InvalidZ && eye.z != InvalidZ ? int64_t(q.z) - eye.z : 0;
    hits.push_back({pick.ray[i], dx * dx + dy * dy + dz * dz});
  }
  // Sorting by pointer puts repeated hits of one object side by side, as unique needs; being
  // stable, it keeps the hit that came first in the pick.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.pObject < b.pObject; });
  hits.erase(std::unique(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.pObject == b.pObject; }),
             hits.end());
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.nDist2 > b.nDist2; });
  int32_t n = int32_t(hits.size());
  for (int32_t k = 0; k < n; ++k) {
    // The sum is made in 64 bits so that a large nStart can't overflow. A start below -1 gives a
    // negative remainder, which is lifted back into range.
    int32_t i = int32_t((int64_t(nStart) + 1 + k) % n);
    if (i < 0)
      i += n;
    GameObject* pObject = hits[size_t(i)].pObject;
    if (Takes(*pObject) && (pObject->GetEnumFlags() & Pelgin::efVisible)) {
      nReached = i;
      return pObject;
    }
  }
  return nullptr;
}

// The first match decides: a gesture already running, a rotation of the selection, a press on no
// object, a removal, a press on an unselected object, and whatever remains goes to
// PressOnSelection. The choice stays in m_nMode for OnMouseDrag and OnMouseUp: 0 none, 1
// rectangle, 2 removal, 3 move, 4 turn, 5 group rotation, 6 scale, 8 groups dialog.
void SelectObjectsBrush::OnMouseDown(const Point& p)
{
  if (!MouseWindowActive() || !m_pSelection)
    return;
  CursorPick pick;
  PickAtCursor(pick, false);
  GameObject* o = pick.pObject;
  ComputeDragHeight(o);
  // A press on an object seen against the sky takes hold of the object
  // where it stands; a rectangle begun over the sky starts where the
  // pointer first meets the ground.
  const Point at = OverGround(p) || !IsLiveObject(o) ? p : o->GetVisualTransform(o->GetTime(), false);
  m_Start = at;
  m_Current = LowerToDragHeight(at);
  m_nPressTime = MouseRealTime();
  // MakeRectangle takes m_Start as the fixed corner, so m_Start has to be set by now.
  MakeRectangle(at);
  // The copy must come before any change to the selection below: the release builds its undo
  // record against it, and an additive rectangle puts it back at each update.
  if (m_pSnapshot)
    *m_pSnapshot = *m_pSelection;
  m_pHeldOp.Reset();
  m_bAdditive = false;
  // The batch stays open for the whole gesture; OnMouseUp closes it.
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
    pRealm->OpenBatch();
  if (m_nMode != 0) {
    if ((m_nMode == 1 || m_nMode == 3) && IsViewCameraLocked())
      UnlockViewCamera();
    return;
  }
  const PressKeys keys = ReadKeys();
  if (keys.ralt) {
    // The index lasts from press to press, so repeated presses with right alt step through the
    // stack; a press without it starts over at 0.
    int32_t nReached = m_nCycleIndex;
    if (GameObject* pFound = CyclePick(m_nCycleIndex, nReached)) {
      o = pFound;
      m_nCycleIndex = nReached;
    }
  } else {
    m_nCycleIndex = 0;
  }
  std::vector<GameObject*> selected = LiveSelected();
  // Tested before the picked object matters, so these keys rotate an existing selection wherever
  // the press lands, even on empty ground. Ctrl is excluded because ctrl with left alt rotates
  // clones in PressOnSelection.
  if (!selected.empty() && !keys.ctrl && ((keys.lalt && keys.lshift) || keys.lalt || keys.caps)) {
    ResetDrag();
    bool bTurn = keys.lalt && keys.lshift;
    m_nMode = bTurn ? 4 : 5;
    // Made before any step rotates the objects; the release joins it to a placement record of the
    // dragged ones.
    if (!bTurn)
      m_pHeldOp = CreateDeleteObjectsEditOp(m_pSelection);
    // The drag list is filled from the selection, so this must precede the ClearSelection below.
    // The release selects the objects again from the drag list.
    AddListToDrag(*m_pSelection);
    MarkDragged();
    RecordGroupCentre();
    RecordStartPositions();
    RecordStartOrientations();
    // A press over the sky has no direction from the group's centre; the first drag over ground
    // supplies it.
    m_bBearingPending = !OverGround(at);
    if (!m_bBearingPending)
      TakeTurnBearing(at);
    ClearSelection();
    return;
  }
  if (IsLiveObject(o) && !Takes(*o)) {
    // A local index, so that looking past an object the filter refuses doesn't disturb the right
    // alt cycle.
    int32_t nReached = 0;
    if (GameObject* pFound = CyclePick(0, nReached))
      o = pFound;
  }
  if (!IsLiveObject(o)) {
    m_nMode = 1;
    m_bAdditive = keys.lshift;
    if (!keys.lshift)
      ClearSelection();
    return;
  }
  if (InSelection(o)) {
    if (!m_bLocked && keys.rshift) {
      m_nMode = 2;
      RemoveFromSelection(o);
      if (Pelgin::IsGrouped(o) && GroupSelectionEnabled())
        for (GameObject* pMember : Pelgin::GetObjectsInGroup(o))
          if (IsLiveObject(pMember) && InSelection(pMember))
            RemoveFromSelection(pMember);
      return;
    }
  } else if (!m_bLocked) {
    ResetDrag();
    if (!keys.lshift) {
      m_nMode = 3;
      ClearSelection();
      AddToDragWithCollection(o);
      RecordStartPositions();
      MarkDragged();
      CallHook(nullptr, "EditorStartDraggingHook", false);
    } else {
      m_nMode = 1;
      SelectObject(o);
    }
    if (Pelgin::IsGrouped(o) && GroupSelectionEnabled())
      for (GameObject* pMember : Pelgin::GetObjectsInGroup(o))
        if (IsLiveObject(pMember) && !(pMember->GetGameFlags() & Pelgin::gofEditorSelection))
          SelectObject(pMember);
    return;
  }
  PressOnSelection(at, o, keys);
}

// An open groups dialog wins over the keys. Otherwise left shift with ctrl begins a rectangle,
// left shift alone scales, ctrl clones and neither moves. A locked selection also sends presses on
// unselected objects here; those choose no gesture and m_nMode stays 0.
void SelectObjectsBrush::PressOnSelection(const Point& p, GameObject* o, const PressKeys& keys)
{
  ResetDrag();
  bool bDialog = CallHook(nullptr, "IsGroupsDlgOpen", true);
  if (!LiveSelected().empty() && InSelection(o) && !keys.ralt) {
    if (bDialog) {
      m_nMode = 8;
      CallGroupsDlgSetDrag(true, keys.lshift, keys.ctrl);
    } else if (keys.lshift && keys.ctrl) {
      m_nMode = 1;
    } else if (keys.lshift) {
      m_nMode = 6;
      AddListToDrag(*m_pSelection);
      MarkDragged();
      RecordStartScales();
      m_fPressMouseY = MouseRelY();
      ScaleStep();
    } else if (!keys.ctrl) {
      m_nMode = 3;
      AddListToDrag(*m_pSelection);
      RecordStartPositions();
      MarkDragged();
    } else {
      m_bCloning = true;
      m_nMode = keys.lalt ? 5 : 3;
      CloneSelection(LiveSelected());
      MarkDragged();
      if (m_nMode == 5) {
        RecordGroupCentre();
        RecordStartPositions();
        RecordStartOrientations();
        // Brings the angle into 0 to 21599, a full turn being 21600: -5400 becomes 16200. The
        // centre must be recorded first.
        m_nCentreBearing = (Corvel::ATan2(p.y - m_GroupCentre.y, p.x - m_GroupCentre.x) + 21600) % 21600;
      }
    }
  }
  // Dragged objects are kept in the drag list until the release selects them again. A rectangle
  // works on the selection itself, so it is left alone.
  if (!bDialog && m_nMode != 1 && !m_bCloning)
    ClearSelection();
}

void SelectObjectsBrush::OnMouseDrag(const Point& p)
{
  // Over the sky the rectangle, the moved objects and the turn stay as the
  // ground last left them; the scale follows the pointer's height alone.
  if (!OverGround(p) && m_nMode != 6)
    return;
  switch (m_nMode) {
  case 1:
    if (!m_bLocked)
      UpdateRectangle(p);
    break;
  case 3:
    // Keeps a quick click from shifting the object: after a press at 1000, a drag at 1149 does
    // nothing and one at 1150 moves.
    if (MouseRealTime() - m_nPressTime >= 150)
      MoveStep(p);
    break;
  case 4:
  case 5:
    // The first ground point only sets the reference bearing; turning starts with the next drag.
    if (m_bBearingPending) {
      m_bBearingPending = false;
      TakeTurnBearing(p);
    } else if (m_nMode == 4) {
      TurnStep(p);
    } else {
      GroupRotationStep(p);
    }
    break;
  case 6: ScaleStep(); break;
  default: break;
  }
}

namespace {

// Whether the selection holds a handle the snapshot lacks, or the sizes differ.
bool SelectionDiffers(Pelgin::ObjList& selection, Pelgin::ObjList& snapshot)
{
  // With equal counts and no handle listed twice, looking one way is enough: for {a, b} against
  // {a, c}, b is missing. Order doesn't matter.
  if (selection.GetCount() != snapshot.GetCount())
    return true;
  for (Pelgin::Handle h : selection.m_Handles)
    if (std::find(snapshot.m_Handles.begin(), snapshot.m_Handles.end(), h) == snapshot.m_Handles.end())
      return true;
  return false;
}

} // namespace

void SelectObjectsBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_pSelection)
    return;
  CloseRealmBatch();
  Pelgin::ObjList empty;
  Pelgin::ObjList& snapshot = m_pSnapshot ? *m_pSnapshot : empty;
  switch (m_nMode) {
  case 1:
  case 2:
    // The last update runs before the record is made, so the record holds the selection as the
    // release leaves it.
    if (!m_bLocked)
      UpdateRectangle(p);
    op = CreateChangeSelectionEditOp(m_pSelection, &snapshot);
    // An emptied box tells the next rectangle's first update that there is no old area to
    // deselect.
    m_RectBox = Box();
    m_nMode = 0;
    break;
  case 3: {
    // The lock is lifted for the clear alone and restored before the dragged objects are selected
    // again.
    bool bLocked = m_bLocked;
    m_bLocked = false;
    ClearSelection();
    m_bLocked = bLocked;
    ReselectDragged();
    // Draw takes the same guard. It is held to the end of this case, so it is released before the
    // closing script hook.
    std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
    // A press that never moved anything is not snapped, so a plain click leaves positions alone.
    // Snapping comes before the records are made.
    if (m_bMoved && !Pelgin::Var::EditorSnappingDisabled)
      SnapDragged();
    if (m_bCloning) {
      op = CreateTupleEditOp(CreateChangeSelectionEditOp(m_pSelection, &snapshot), CreatePlaceObjectsEditOp(m_pSelection));
      if (HasCollectionMember())
        CallHook(nullptr, "OpenDlgCloneGroup", false);
    } else if (m_bMoved) {
      // Dragging an object that was not selected before changes the selection too, and both go
      // into one record; dragging the existing selection records the move alone.
      EditOpPtr move = CreateGizmoMoveObjectsEditOp(m_pDragging, m_StartStored);
      op = SelectionDiffers(*m_pSelection, snapshot)
               ? CreateTupleEditOp(move, CreateChangeSelectionEditOp(m_pSelection, &snapshot))
               : move;
    } else {
      op = CreateChangeSelectionEditOp(m_pSelection, &snapshot);
    }
    // Must follow the records above, which are built from the drag list and the stored starts.
    ResetDrag();
    m_nMode = 0;
    m_bCloning = m_bMoved = false;
    break;
  }
  case 4:
    ClearSelection();
    ReselectDragged();
    // If the bearing is still pending, the pointer never met the ground during the gesture and
    // there is no angle to turn by.
    if (OverGround(p) && !m_bBearingPending)
      TurnStep(p);
    m_bBearingPending = false;
    // A turn changes tilted axes too, so the record keeps axes and positions as well as angles.
    op = CreateGizmoRotateObjectsEditOp(m_pDragging, m_StartStored, m_StartAxes, m_StartAngles);
    ResetDrag();
    m_nMode = 0;
    break;
  case 5:
    ClearSelection();
    ReselectDragged();
    if (OverGround(p) && !m_bBearingPending)
      GroupRotationStep(p);
    m_bBearingPending = false;
    // Rotated clones are a placement; their sources stay and must not be recorded as deleted.
    if (m_bCloning)
      op = CreateTupleEditOp(CreateChangeSelectionEditOp(m_pSelection, &snapshot), CreatePlaceObjectsEditOp(m_pDragging));
    else
      op = CreateTupleEditOp(CreatePlaceObjectsEditOp(m_pDragging), m_pHeldOp);
    m_pHeldOp.Reset();
    ResetDrag();
    m_nMode = 0;
    m_bCloning = false;
    break;
  case 6:
    ClearSelection();
    ReselectDragged();
    ScaleStep();
    op = CreateScaleObjectsEditOp(m_StartScales, m_pDragging);
    ResetDrag();
    m_nMode = 0;
    break;
  case 8:
    m_nMode = 0;
    CallGroupsDlgSetDrag(false, false, false);
    break;
  default: break;
  }
  // Called after the gesture has ended and its record is built, whichever mode it was, even when
  // nothing changed.
  CallHook("editor", "EditorSelChangedHook", false);
}

void SelectObjectsBrush::Draw(const Pelgin::Terrain& terrain, const Point& c)
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  // Coordinates are scaled by 0.01 for the debug shapes, so 250 becomes 2.5; an unknown height is
  // drawn at 0.
  const float centre[3] = {c.x * 0.01f, c.y * 0.01f, c.z == InvalidZ ? 0.0f : c.z * 0.01f};
  Vistra::DebugDrawCircle(centre, 0.15f, 0xFFFFFFFF);
  if (m_nMode == 1 && !m_RectBox.IsEmpty())
    DrawTerrainQuad(terrain, m_Corners[0], m_Corners[1], m_Corners[2], m_Corners[3], 0xFFFFFFFF);
  else if (m_nMode == 4 || m_nMode == 5)
    DrawTerrainLine(terrain, m_GroupCentre, c, 0xFFFFFFFF);
  else if (m_nMode == 6)
    DrawTerrainLine(terrain, m_Start, c, 0xFFFFFFFF);
}

} // namespace EDIT
