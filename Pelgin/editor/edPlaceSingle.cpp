// The single-object placement brush and its script functions.
#include "Pelgin/editor/edPlaceSingle.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "Corvel/core/crMath.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/terrain/terTerrain.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Hangs objects under the mouse, turns them during a press and places them on release, with small
// helpers for adding, subtracting and sampling points. ObjClassList decides what MakeCursorObjects
// creates, and m_pCursor holds it until it is placed or deleted. MoveCursorObjects carries the
// objects and m_Anchor along; between OnMouseDown and OnMouseUp, Turn sets them from the values
// recorded at the press instead. OnMouseUp passes the handles to the selection and the last-placed
// list and, unless told to stop, makes the next objects. The script functions step through the
// same classes.
Point Sum(const Point& a, const Point& b)
{
  return Point(a.x + b.x, a.y + b.y, a.z == InvalidZ || b.z == InvalidZ ? InvalidZ : a.z + b.z);
}

// As in the sum, a missing height on either side makes the result's height missing: (500, 300,
// InvalidZ) less (200, 100, 50) is (300, 200, InvalidZ). Calculating with InvalidZ as a number
// would give a false height.
Point Diff(const Point& a, const Point& b)
{
  return Point(a.x - b.x, a.y - b.y, a.z == InvalidZ || b.z == InvalidZ ? InvalidZ : a.z - b.z);
}

int32_t GroundHeight(const Pelgin::Terrain& t, const Point& p)
{
  return t.SampleHeight(p, t.m_pHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, 300);
}

} // namespace

// The state and both lists are kept by reference and must outlive the brush. m_pCursor stays null
// until Attach gets a terrain.
PlaceSingleObjectBrush::PlaceSingleObjectBrush(EditorState& state, Pelgin::ObjList& dragging,
                                               Pelgin::ObjList& lastPlaced)
    : m_State(state), m_EditorDragging(dragging), m_LastPlaced(lastPlaced)
{
}

PlaceSingleObjectBrush::~PlaceSingleObjectBrush() = default;

// The cast also yields null when the slot is empty or holds a brush of another type.
PlaceSingleObjectBrush* GetPlaceSingleBrush()
{
  if (!g_pEditor)
    return nullptr;
  return dynamic_cast<PlaceSingleObjectBrush*>(g_pEditor->GetBrushAt(kPlaceSingleObject));
}

// m_pCursor doubles as the switch for the brush: without a terrain it is null, and the methods
// that make, move, turn or place objects return early.
void PlaceSingleObjectBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers&)
{
  m_bTurning = false;
  m_pCursor = pTerrain ? &m_EditorDragging : nullptr;
}

void PlaceSingleObjectBrush::Detach() { DeleteCursorObjects(); }

// Entries whose objects are gone do not count, so a list that is not empty can still give false.
bool PlaceSingleObjectBrush::HasCursorObjects()
{
  return m_pCursor && m_pCursor->FirstValid(0) < m_pCursor->GetCount();
}

void PlaceSingleObjectBrush::DeleteCursorObjects()
{
  if (!m_pCursor)
    return;
  // Objects already done are not ended a second time. The list is cleared only after the loop,
  // since the loop walks it by index.
  for (size_t i = m_pCursor->FirstValid(0); i < m_pCursor->GetCount(); i = m_pCursor->NextValid(i))
    if (GameObject* pObject = m_pCursor->ResolveAt(i); pObject && !pObject->IsDone())
      pObject->Done(true);
  m_pCursor->Clear();
}

// Builds the flat list that m_uIndex points into, in the order named. Duplicates stay: if B is the
// only descendant of A, a list naming A and B gives A, B, B.
void PlaceSingleObjectBrush::ResolveClasses()
{
  std::vector<Corvel::StrID> named;
  std::string error;
  Pelgin::ParseClassNames(m_State.ObjClassList.c_str(), error, named);
  // The named classes stay even without an entity of their own (a light
  // may have none); their descendants follow each.
  m_Classes.clear();
  for (Corvel::StrID name : named) {
    m_Classes.push_back(name);
    std::vector<Corvel::StrID> below;
    Pelgin::ClassDescendantsList(name, below);
    for (Corvel::StrID cls : below)
      if (cls != name)
        m_Classes.push_back(cls);
  }
}

// The cursor flag and the missing surfaces mark an object as not yet placed. OnMouseUp clears the
// flag and gives surfaces back where the class has them by default.
void PlaceSingleObjectBrush::MakeCursorObject(GameObject* pObject)
{
  pObject->SetHierarchyEnumFlags(Pelgin::efVisible);
  pObject->ClearHierarchyEnumFlags(Pelgin::efSurfaces);
  pObject->SetFlags(Pelgin::gofEditorCursorObj);
  m_pCursor->Add(pObject->m_handle);
}

// Does nothing while the list has entries, so callers that want other objects must delete the old
// ones first, as StepClass and Refresh do.
void PlaceSingleObjectBrush::MakeCursorObjects()
{
  if (!m_pCursor || m_pCursor->GetCount() != 0)
    return;
  Pelgin::RealmBatch batch;
  const std::string& list = m_State.ObjClassList;
  if (!list.empty() && list[0] == ':') {
    // The colon is cut off: ":Camp" runs "Game/Groups/Camp.lua".
    std::string path = "Game/Groups/" + list.substr(1) + ".lua";
    lua_State* L = Pelgin::g_pLuaState;
    Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
    if (!L || !Corvel::FS::Exists(path.c_str()))
      return;
    int nTop = lua_gettop(L);
    int32_t z = pTerrain ? GroundHeight(*pTerrain, m_Anchor) : 0;
    // The script finds the place for its objects in the global "__pt", which must be set before
    // the file runs. The height is sampled from the ground because the anchor's own may be
    // InvalidZ.
    Pelgin::LuaPushPointValue(L, Point(m_Anchor.x, m_Anchor.y, z));
    lua_setglobal(L, "__pt");
    std::vector<GameObject*> objects;
    // The first value the script returns lands at nTop + 1. The stack is cut back to nTop
    // afterwards, whether the script failed, returned nothing or returned more values.
    if (Pelgin::LuaRunFile(path.c_str(), true) && lua_gettop(L) > nTop &&
        Pelgin::LuaReadObjList(L, nTop + 1, &objects))
      for (GameObject* pObject : objects)
        if (pObject && !pObject->IsDone())
          MakeCursorObject(pObject);
    lua_settop(L, nTop);
    return;
  }
  ResolveClasses();
  if (m_Classes.empty())
    return;
  // The list was just read again and may be shorter than when m_uIndex was set, so an index past
  // its end falls back to the first class.
  Corvel::StrID cls = m_Classes[m_uIndex < m_Classes.size() ? m_uIndex : 0];
  GameObject* pObject = Pelgin::CreateObjectWithTemplate(cls, Point(INT32_MIN, INT32_MIN, INT32_MIN));
  if (!pObject)
    return;
  if (int32_t n = m_State.LockedCollection)
    pObject->SetCollectionIndex(n);
  // Surfaces go off before the object is moved to the anchor, so it does not arrive there with
  // them on.
  pObject->ClearHierarchyEnumFlags(Pelgin::efSurfaces);
  pObject->SetPosNow(m_Anchor);
  MakeCursorObject(pObject);
}

// Moves all cursor objects by one common step, so a group keeps its shape unless the clamping or
// snapping of single objects changes it. During a turn it only draws the line from the anchor to
// the mouse, because Turn sets the positions then.
void PlaceSingleObjectBrush::MoveCursorObjects(const Point& p)
{
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  // No ground under the mouse: the objects stay where they hang.
  if (!m_pCursor || !pTerrain || p.x == kNoTerrainX || p.x == InvalidZ || p.y == InvalidZ)
    return;
  if (m_bTurning) {
    DrawTerrainLine(*pTerrain, m_Anchor, p, 0xFFFFFFFF);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  std::vector<GameObject*> objects;
  for (size_t i = m_pCursor->FirstValid(0); i < m_pCursor->GetCount(); i = m_pCursor->NextValid(i))
    if (GameObject* pObject = m_pCursor->ResolveAt(i); pObject && !pObject->IsDone())
      objects.push_back(pObject);
  // The anchor stays on the map even with nothing hanging from it, since
  // the next cursor objects are made there.
  Point q = objects.empty() ? ClampToMap(p) : p;
  Point d = Diff(q, m_Anchor);
  // Each object that would leave the map pulls the target point back by its own correction, and
  // later objects start from the reduced move. With the anchor at 1000, the mouse at 1500 and a
  // limit of 1600, objects at 900 and 1200 try 1400 and 1700; the second is cut by 100, so q
  // becomes 1400 and both move by 400.
  for (GameObject* pObject : objects) {
    Point n = Sum(pObject->m_pos, d);
    Point c = ClampToMapInterior(*pObject, n);
    q = Sum(q, Diff(c, n));
    d = Diff(q, m_Anchor);
  }
  // The height step is the change of the ground under the anchor, so objects keep their height
  // relative to it: ground rising from 1000 to 1150 lifts an object at 1040 to 1190.
  Point step(q.x - m_Anchor.x, q.y - m_Anchor.y, GroundHeight(*pTerrain, q) - GroundHeight(*pTerrain, m_Anchor));
  for (GameObject* pObject : objects) {
    Point n = Sum(pObject->m_pos, step);
    // Classes flagged cfOutsider may stand outside the map and are not clamped here.
    if (!pObject->m_pClass || !(pObject->m_pClass->m_uClassFlags & Pelgin::cfOutsider))
      n = ClampToMap(n);
    if (!Pelgin::Var::EditorSnappingDisabled) {
      int32_t nAngle = SnapAngleOf(pObject);
      n = SnapPosition(pObject, n, false, std::nullopt, nAngle);
      // The anchor is snapped as well, so the next move is measured from the snapped place and not
      // from the raw mouse point.
      q = SnapPosition(pObject, q, false, std::nullopt, nAngle);
    }
    pObject->SetPos(n, pObject->GetTime(), 0);
  }
  m_Anchor = q;
}

// Starts a turn by recording each object's position, angle and handle at the same index of three
// vectors. Turn works from these values and not from the current ones, so rounding does not add up
// over many drags.
void PlaceSingleObjectBrush::OnMouseDown(const Point& p)
{
  if (!HasCursorObjects())
    return;
  m_bTurning = true;
  m_nBaseAngle = BearingTo(m_Anchor, p);
  m_StartPos.clear();
  m_StartAngles.clear();
  m_StartHandles.clear();
  for (size_t i = m_pCursor->FirstValid(0); i < m_pCursor->GetCount(); i = m_pCursor->NextValid(i))
    if (GameObject* pObject = m_pCursor->ResolveAt(i)) {
      pObject->ClearFlags(Pelgin::gofEditorCursorObj);
      m_StartPos.push_back(pObject->m_pos);
      m_StartAngles.push_back(pObject->GetAttachAngle());
      m_StartHandles.push_back(pObject->m_handle);
    }
  Turn(p);
  if (int32_t(Pelgin::Var::EditorState::BrushOperationExecuted) != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

void PlaceSingleObjectBrush::OnMouseDrag(const Point& p) { Turn(p); }

// Turns by the change of bearing since the press: with a bearing of 100 then and 160 now, an
// object that started at angle 30 gets 90, and its offset from the anchor is rotated by 60.
// Calling it again with the same point gives the same angles and offsets, so the release can
// repeat the last drag.
void PlaceSingleObjectBrush::Turn(const Point& p)
{
  if (p.x == InvalidZ || !m_pCursor)
    return;
  int32_t nDelta = BearingTo(m_Anchor, p) - m_nBaseAngle;
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  size_t k = 0;
  for (size_t i = m_pCursor->FirstValid(0); i < m_pCursor->GetCount(); i = m_pCursor->NextValid(i)) {
    GameObject* pObject = m_pCursor->ResolveAt(i);
    // Only objects whose start the press recorded turn.
    auto at = std::find(m_StartHandles.begin(), m_StartHandles.end(), pObject ? pObject->m_handle : 0);
    if (!pObject || at == m_StartHandles.end())
      continue;
    k = size_t(at - m_StartHandles.begin());
    Point turned;
    Point::Rotate2D(turned, Diff(m_StartPos[k], m_Anchor), nDelta);
    Point n = ClampToMapInterior(*pObject, Sum(m_Anchor, turned));
    int32_t nAngle = m_StartAngles[k] + nDelta;
    int32_t t = pObject->GetTime();
    if (pTerrain && pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & Pelgin::cfTerrainNormalOnPlace)) {
      Corvel::Vec3F v = pTerrain->GetNormal(n);
      // The conversion to int cuts off the fraction, and the added 0.1 keeps a product just below
      // a whole number from losing one: 56.99999 becomes 57.09999 and then 57.
      Point axis(int32_t(v.x * 100.0f + 0.1f), int32_t(v.y * 100.0f + 0.1f), int32_t(v.z * 100.0f + 0.1f));
      pObject->SetOrientation(axis, nAngle, 0);
    } else {
      pObject->SetAngle(nAngle, t, 0);
    }
    // Objects of some entities stand at their shown height rather than the stored one.
    int32_t z = pObject->m_pos.z;
    Pelgin::Entity* pEntity = pObject->Ex().m_pShapeshifterEntity ? pObject->Ex().m_pShapeshifterEntity
                                                                   : pObject->GetEntity();
    if (pEntity && (pEntity->GetFlags() & Pelgin::Entity::kKeepsVisualHeight))
      z = pObject->GetVisualTransform(t, false).z;
    // Only x and y come from the rotation; the height is the object's own, so turning on a slope
    // does not lift or sink it.
    pObject->SetPos(Point(n.x, n.y, z), t, 0);
  }
}

// Places the cursor objects: they lose the cursor flag, become permanent and selected, and the
// realm hears of the area their surfaces cover.
void PlaceSingleObjectBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_pCursor || !g_pEditor)
    return;
  Turn(p);
  Pelgin::ObjList& selection = g_pEditor->GetSelection();
  // Made while the old selection is still in the list, which ClearSelection and the loop below
  // then change.
  EditOpPtr selOp = CreateChangeSelectionEditOp(nullptr, &selection);
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ClearSelection();
  std::vector<GameObject*> placed;
  Box box;
  bool bBox = false;
  for (size_t i = m_pCursor->FirstValid(0); i < m_pCursor->GetCount(); i = m_pCursor->NextValid(i)) {
    GameObject* pObject = m_pCursor->ResolveAt(i);
    if (!pObject)
      continue;
    // Cleared here as well as at the press, because a class switch during the turn makes new
    // objects that carry the flag.
    pObject->ClearFlags(Pelgin::gofEditorCursorObj);
    pObject->SetFlags(Pelgin::gofEditorSelection | Pelgin::gofPermanent);
    // An object without a class counts as having surfaces.
    uint32_t uDefault = pObject->m_pClass ? pObject->m_pClass->m_uEnumFlags : Pelgin::efSurfaces;
    if (uDefault & Pelgin::efSurfaces)
      pObject->SetHierarchyEnumFlags(Pelgin::efSurfaces);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      placed.push_back(pObject);
    Box surfaces;
    if (pObject->GetSurfacesBox(surfaces)) {
      // The first surfaces box is assigned and later ones are added to it. bBox stays false when
      // no object has one, and the realm is then not told.
      if (bBox)
        box.Add(surfaces);
      else
        box = surfaces;
      bBox = true;
    }
  }
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && bBox)
    pRealm->OnBoxChanged(box, 0xFFFFFFFF);
  m_LastPlaced.Clear();
  for (Pelgin::Handle h : m_pCursor->m_Handles) {
    selection.Add(h);
    m_LastPlaced.Add(h);
  }
  // Clears only the list and does not end the objects, which live on in the selection and the
  // last-placed list.
  m_pCursor->Clear();
  op = CreateTupleEditOp(selOp, CreatePlaceObjectsEditOp(&selection));
  // Must come before MakeCursorObjects, which puts the next objects at the anchor.
  m_Anchor = p;
  m_bTurning = false;
  if (!Pelgin::Var::editor_sbStopAfterFirstPlaced) {
    MakeCursorObjects();
    SendEditorCallback("CallbackPlace", placed);
  }
}

bool PlaceSingleObjectBrush::StepClass(int32_t nStep)
{
  if (!HasCursorObjects() || m_Classes.size() < 2)
    return false;
  uint32_t n = uint32_t(m_Classes.size());
  // Steps back by adding n - 1, since the unsigned index cannot go below zero: with three classes,
  // index 0 goes back to (0 + 2) % 3 = 2, and index 2 goes on to 0. Only the sign of nStep counts,
  // with 0 as a step on.
  m_uIndex = (m_uIndex % n + (nStep >= 0 ? 1 : n - 1)) % n;
  DeleteCursorObjects();
  MakeCursorObjects();
  return true;
}

bool PlaceSingleObjectBrush::OnWheel(int32_t nDelta) { return StepClass(nDelta >= 1 ? 1 : -1); }

// A group template leaves the class list empty, so StepClass has nothing to step through. New
// objects are made only if some were already hanging.
void PlaceSingleObjectBrush::Refresh()
{
  m_Classes.clear();
  m_uIndex = 0;
  const std::string& list = m_State.ObjClassList;
  if (list.empty() || list[0] != ':') {
    ResolveClasses();
    if (!m_Classes.empty()) {
      // The whole list text is compared as one name, so it matches a class only when a single
      // class is named; otherwise the index stays 0.
      Corvel::StrID whole(list.c_str());
      for (size_t i = 0; i < m_Classes.size(); ++i)
        if (m_Classes[i] == whole)
          m_uIndex = uint32_t(i);
    }
  }
  if (HasCursorObjects()) {
    DeleteCursorObjects();
    MakeCursorObjects();
  }
}

namespace {

// A brush that is not null proves that g_pEditor is set, so the second test may use it.
PlaceSingleObjectBrush* ActivePlaceBrush()
{
  PlaceSingleObjectBrush* pBrush = GetPlaceSingleBrush();
  return pBrush && g_pEditor->GetBrush() == pBrush ? pBrush : nullptr;
}

// Does nothing while another brush is active, and returns no values to the script.
int l_SetNextObject(lua_State*)
{
  if (PlaceSingleObjectBrush* pBrush = ActivePlaceBrush())
    pBrush->StepClass(1);
  return 0;
}

int l_SetPrevObject(lua_State*)
{
  if (PlaceSingleObjectBrush* pBrush = ActivePlaceBrush())
    pBrush->StepClass(-1);
  return 0;
}

// Works whichever brush is active. Objects that no longer exist are left out, and without a
// placement brush the list is empty.
int l_GetLastPlacedObjects(lua_State* L)
{
  std::vector<GameObject*> objects;
  if (PlaceSingleObjectBrush* pBrush = GetPlaceSingleBrush()) {
    Pelgin::ObjList& list = pBrush->GetLastPlaced();
    for (size_t i = list.FirstValid(0); i < list.GetCount(); i = list.NextValid(i))
      if (GameObject* pObject = list.ResolveAt(i))
        objects.push_back(pObject);
  }
  Pelgin::LuaPushObjList(L, objects);
  return 1;
}

} // namespace

void RegisterPlaceSingleLua(lua_State* L)
{
  // The empty last entry marks the end of the table, as Lua's registration arrays require.
  static const luaL_Reg s_Functions[] = {{"SetNextObject", l_SetNextObject},
                                         {"SetPrevObject", l_SetPrevObject},
                                         {"GetLastPlacedObjects", l_GetLastPlacedObjects},
                                         {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
