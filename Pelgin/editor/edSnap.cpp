// Snapping objects to their grids, one by one and as rigid groups.
#include "Pelgin/editor/edSnap.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "lua.hpp"

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Rounds positions and angles to a grid step and shifts whole groups without changing their
// layout. SnapPosition and SnapAngle compute a value and move nothing; an object whose class lacks
// cfEditorSnappable gets its input back. SnapGroup takes one reference object, given or chosen by
// FindSnapReference, works out the shift that object needs and applies it to every live member
// through SetPos. The Lua function SnapObjects turns its objects into handles and enters the same
// path.
bool Snappable(const GameObject* pObject)
{
  return pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & Pelgin::cfEditorSnappable);
}

// Nearest multiple of s, halves away from zero, on truncating divisions.
int64_t RoundToStep(int64_t v, int64_t s)
{
  // Half a step is added before dividing: with s = 100, 149 gives 199 / 100 * 100 = 100, 150 gives
  // 200 and -150 gives -200. The 64-bit type keeps that addition from overflowing on a 32-bit
  // coordinate.
  return v >= 0 ? (v + s / 2) / s * s : (v - s / 2) / s * s;
}

// A step read from the script table; an absent member reads as a huge negative.
int32_t PositionStep(GameObject* pObject, std::optional<int32_t> step)
{
  if (step)
    return *step;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  return pObject->GetLuaInt("editor_snap_pos_step");
}

Point SnapHorizontal(const Point& p, int64_t s, int32_t nAngle)
{
  // Whole degrees only: the grid turns in steps of one degree.
  double a = double((nAngle / 60) % 360) * std::numbers::pi / 180.0;
  double c = std::cos(a), sn = std::sin(a);
  // Expresses the point in the turned grid's own axes, so that rounding works per axis; the return
  // line turns it back. At 90 degrees u follows p.y and v follows -p.x. The grid is anchored at
  // the world origin, not at the object.
  int64_t u = int64_t(p.x * c + p.y * sn);
  int64_t v = int64_t(-p.x * sn + p.y * c);
  double u2 = double(RoundToStep(u, s)), v2 = double(RoundToStep(v, s));
  return Point(int32_t(u2 * c - v2 * sn), int32_t(u2 * sn + v2 * c), p.z);
}

// Weight of a candidate reference: scale times its state's surface extent.
int64_t SnapWeight(const GameObject* pObject)
{
  Pelgin::Entity* pEntity = pObject->GetEntity();
  Pelgin::Entity::State* pState = pEntity ? pEntity->GetState(pObject->m_state) : nullptr;
  // Weight 0 still beats the starting -1 in FindSnapReference, so an object without surfaces can
  // be the reference when nothing heavier is listed.
  if (!pState || !pState->m_pSurfaces)
    return 0;
  return int64_t(pObject->GetScale()) * pState->m_pSurfaces->m_nExtent;
}

} // namespace

int32_t SnapAngleOf(const GameObject* pObject) { return pObject->GetAttachAngle(); }

Point SnapPosition(GameObject* pObject, const Point& p, bool bVertical, std::optional<int32_t> step, int32_t nAngle)
{
  if (!Snappable(pObject))
    return p;
  int32_t s = PositionStep(pObject, step);
  // A step of 1 or less means no grid. The huge negative of an absent member ends here too, and
  // RoundToStep is never asked to divide by zero.
  if (s <= 1)
    return p;
  if (bVertical) {
    if (p.z == InvalidZ)
      return p;
    return Point(p.x, p.y, int32_t(RoundToStep(p.z, s)));
  }
  return SnapHorizontal(p, s, nAngle);
}

int32_t SnapAngle(GameObject* pObject, int32_t nAngle)
{
  if (!Snappable(pObject))
    return nAngle;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  int32_t s = pObject->GetLuaInt("editor_snap_angle_step");
  return s > 1 ? int32_t(RoundToStep(nAngle, s)) : nAngle;
}

std::pair<int32_t, GameObject*> FindSnapReference(std::vector<Pelgin::Handle>& list, bool bVertical,
                                                  std::optional<int32_t> step)
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  int64_t nBest = -1;
  std::pair<int32_t, GameObject*> best{-1, nullptr};
  for (size_t i = 0; i < list.size(); ++i) {
    GameObject* pObject = pHandles ? pHandles->GetObject(list[i]) : nullptr;
    if (!pObject)
      continue;
    Point q = SnapPosition(pObject, pObject->m_pos, bVertical, step, SnapAngleOf(pObject));
    // Whatever SnapPosition leaves in place counts as on its grid, including an object of an
    // unsnappable class or with a step of 1 or less. Such an object ends the search, and SnapGroup
    // then finds a zero correction and moves nothing.
    if (q == pObject->m_pos)
      return {int32_t(i), pObject};
    if (int64_t w = SnapWeight(pObject); w > nBest) {
      nBest = w;
      best = {int32_t(i), pObject};
    }
  }
  return best;
}

void SnapGroup(std::vector<Pelgin::Handle>& list, GameObject* pReference, bool bVertical,
               std::optional<int32_t> step)
{
  if (Pelgin::Var::EditorSnappingDisabled)
    return;
  if (!pReference)
    pReference = FindSnapReference(list, bVertical, step).second;
  if (!pReference)
    return;
  Point from = pReference->m_pos;
  Point to = SnapPosition(pReference, from, bVertical, step, SnapAngleOf(pReference));
  // With either height unset the difference would mean nothing, so delta.z carries InvalidZ and
  // the loop below leaves every object's z as it is.
  bool bNoZ = from.z == InvalidZ || to.z == InvalidZ;
  Point delta(to.x - from.x, to.y - from.y, bNoZ ? InvalidZ : to.z - from.z);
  if (delta.x == 0 && delta.y == 0 && (delta.z == 0 || delta.z == InvalidZ))
    return;
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  for (Pelgin::Handle& h : list) {
    GameObject* pObject = pHandles ? pHandles->GetObject(h) : nullptr;
    if (!pObject)
      continue;
    Point p = pObject->m_pos;
    bool bMoveZ = delta.z != InvalidZ && p.z != InvalidZ;
    pObject->SetPos(Point(p.x + delta.x, p.y + delta.y, bMoveZ ? p.z + delta.z : p.z), pObject->GetTime(), 0);
  }
}

namespace {

int l_EditorSnapObjects(lua_State* L)
{
  std::vector<GameObject*> objects;
  int32_t nStep = 0;
  bool bVertical = false;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<GameObject*>, int32_t, bool>(L, &objects, &nStep,
                                                                                               &bVertical);
      r.pError) {
    Pelgin::LuaReportFuncError(L, "EDIT::l_EditorSnapObjects", r.pError);
    lua_pushnil(L);
    return 1;
  }
  std::vector<Pelgin::Handle> list;
  for (GameObject* pObject : objects)
    list.push_back(pObject ? pObject->m_handle : 0);
  // The step is passed as a set optional, so "editor_snap_pos_step" is not read on this path, and
  // a step of 0 or 1 moves nothing.
  SnapGroup(list, nullptr, bVertical, nStep);
  return 0;
}

} // namespace

void RegisterSnapLua(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {{"SnapObjects", l_EditorSnapObjects}, {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
