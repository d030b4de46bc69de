// The gizmos' functions of the script table "editor", and the editor's
// ways to the current gizmo. Every function does nothing (or answers nil)
// unless its gizmo is the current brush.
#include <string>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmoMove.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edGizmoScale.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "lua.hpp"

using Corvel::Point;

namespace EDIT {

// Script calls reach a gizmo through one gate: the brush in the gizmo's slot has to be the
// editor's current brush, or the answer is null. Move, Scale and Rotate add the concrete type to
// that gate, and the script functions read their arguments, ask for their gizmo and hand the work
// over to it. Points travel in gizmo space and become world units as they are pushed. The filter
// setters go round the gate and reach the gizmos in all three slots. RegisterGizmoLua makes the
// functions known to the scripts.
IGizmoBrush* GetCurrentGizmo(int32_t nSlot)
{
  if (!g_pEditor || !g_pEditor->AreBrushesReady())
    return nullptr;
  IEditBrush* p = g_pEditor->GetBrushAt(BrushSlot(nSlot));
  // The cast has no run-time check, so nSlot must be one of the gizmo slots.
  return p && p == g_pEditor->GetBrush() ? static_cast<IGizmoBrush*>(p) : nullptr;
}

// For callers that don't mind which gizmo is in use; the first slot that passes the test ends the
// search.
IGizmoBrush* GetCurrentGizmo()
{
  for (int32_t e : {kGizmoMove, kGizmoScale, kGizmoRotate})
    if (IGizmoBrush* p = GetCurrentGizmo(e))
      return p;
  return nullptr;
}

namespace {

// Makes no comparison with the current brush, so a setting also reaches gizmos that are not in use
// and is there when they are chosen. Empty slots are skipped.
template <class F> void ForEachGizmo(F f)
{
  if (!g_pEditor || !g_pEditor->AreBrushesReady())
    return;
  for (BrushSlot e : {kGizmoMove, kGizmoScale, kGizmoRotate})
    if (IEditBrush* p = g_pEditor->GetBrushAt(e))
      f(*static_cast<IGizmoBrush*>(p));
}

// Slot and class must be kept in step here, as the cast trusts the slot. A null stays null through
// the cast.
GizmoMoveBrush* Move() { return static_cast<GizmoMoveBrush*>(GetCurrentGizmo(kGizmoMove)); }
GizmoScaleBrush* Scale() { return static_cast<GizmoScaleBrush*>(GetCurrentGizmo(kGizmoScale)); }
GizmoRotateBrush* Rotate() { return static_cast<GizmoRotateBrush*>(GetCurrentGizmo(kGizmoRotate)); }

// Reports the message and then answers nil as the one result, so a script that goes on finds nil.
int ArgError(lua_State* L, const char* pName, const char* pMessage)
{
  Pelgin::LuaReportFuncError(L, pName, pMessage);
  lua_pushnil(L);
  return 1;
}

// v is not looked at when bHave is false. Otherwise the vector is scaled by 100 into whole units:
// a component of 0.5 reaches the script as 50, so finer detail is lost.
int PushPointOrNil(lua_State* L, bool bHave, const Vec3F& v)
{
  if (!bHave)
    return Pelgin::LuaPushNil(L);
  *Pelgin::LuaPushPoint(L) = ToWorldUnits(v);
  return 1;
}

int MoveAxis(lua_State* L, int i)
{
  GizmoMoveBrush* p = Move();
  // The arguments are evaluated before the callee looks at its flag, so a missing gizmo needs the
  // empty vector here.
  return PushPointOrNil(L, p != nullptr, p ? p->GetAxis(i) : Vec3F{});
}

int l_GizmoGetMoveAxisX(lua_State* L) { return MoveAxis(L, 0); }
int l_GizmoGetMoveAxisY(lua_State* L) { return MoveAxis(L, 1); }
int l_GizmoGetMoveAxisZ(lua_State* L) { return MoveAxis(L, 2); }

// Arguments are read before the gizmo is looked up, so wrong ones are reported whichever brush is
// current. pDelta is used after the read has succeeded.
int l_GizmoMoveObjects(lua_State* L)
{
  const Point* pDelta = nullptr;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const Point*>(L, &pDelta); r.pError)
    return ArgError(L, "EDIT::l_GizmoMoveObjects", r.pError);
  if (GizmoMoveBrush* p = Move())
    p->ScriptMove(*pDelta);
  return 0;
}

int l_SetObjectsOnTerrain(lua_State*)
{
  // The gizmo records and pushes its own undo operation, so nothing is left to do here.
  if (GizmoMoveBrush* p = Move())
    p->SetOnTerrain();
  return 0;
}

// Without the gizmo this returns no result at all, which a Lua assignment sees as nil; that lets a
// script tell it from false.
int l_IsGizmoMoveInLocalCoordinateSystem(lua_State* L)
{
  GizmoMoveBrush* p = Move();
  return p ? Pelgin::LuaPushBool(L, p->IsLocal()) : 0;
}

int l_GizmoMoveToggleLocalCoordinateSystem(lua_State*)
{
  if (GizmoMoveBrush* p = Move())
    p->ToggleLocal();
  return 0;
}

int l_GizmoScaleObjects(lua_State* L)
{
  // The number goes to the gizmo as read; no range is checked here.
  int32_t nPercent = 0;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<int32_t>(L, &nPercent); r.pError)
    return ArgError(L, "EDIT::l_GizmoScaleObjects", r.pError);
  if (GizmoScaleBrush* p = Scale())
    p->ScriptScale(nPercent);
  return 0;
}

// Index 0, 1 or 2 picks the axis, as in MoveAxis, but from the rotate gizmo.
int RotAxis(lua_State* L, int i)
{
  GizmoRotateBrush* p = Rotate();
  return PushPointOrNil(L, p != nullptr, p ? p->GetAxis(i) : Vec3F{});
}

int l_GizmoGetRotAxisX(lua_State* L) { return RotAxis(L, 0); }
int l_GizmoGetRotAxisY(lua_State* L) { return RotAxis(L, 1); }
int l_GizmoGetRotAxisZ(lua_State* L) { return RotAxis(L, 2); }

int ScreenAxis(lua_State* L, bool bVertical)
{
  Vec3F right, up;
  GetViewHalfExtents(right, up);
  // The view is read in either case; the rotate gizmo decides whether the script gets the vector.
  // It is a half extent of the view, so its length is not 1.
  return PushPointOrNil(L, Rotate() != nullptr, bVertical ? up : right);
}

int l_GizmoGetRotScreenAxisX(lua_State* L) { return ScreenAxis(L, false); }
int l_GizmoGetRotScreenAxisY(lua_State* L) { return ScreenAxis(L, true); }

int l_GizmoGetRotRayToCenterAxis(lua_State* L)
{
  GizmoRotateBrush* p = Rotate();
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  // The vector runs from the eye to the centre and keeps its full length. An eye at (1, 2, 0)
  // metres and a centre at (300, 500, 100) units give (2, 3, 1) metres, pushed as (200, 300, 100).
  return PushPointOrNil(L, p != nullptr, p ? Corvel::Vec3Sub(ToGizmoSpace(p->GetCentre()), eye) : Vec3F{});
}

int l_IsGizmoRotateInLocalCoordinateSystem(lua_State* L)
{
  GizmoRotateBrush* p = Rotate();
  return p ? Pelgin::LuaPushBool(L, p->IsLocal()) : 0;
}

int l_IsGizmoRotateInWorldDirections(lua_State* L)
{
  GizmoRotateBrush* p = Rotate();
  return p ? Pelgin::LuaPushBool(L, p->IsWorldDirections()) : 0;
}

int l_GizmoRotateToggleLocalCoordinateSystem(lua_State*)
{
  if (GizmoRotateBrush* p = Rotate())
    p->ToggleLocal();
  return 0;
}

int l_GizmoRotateToggleWorldDirections(lua_State*)
{
  if (GizmoRotateBrush* p = Rotate())
    p->ToggleWorldDirections();
  return 0;
}

// Both arguments must be read without error before either is used; the axis goes on as given, in
// the script's own length.
int l_GizmoRotateObjects(lua_State* L)
{
  const Point* pAxis = nullptr;
  int32_t nAngle = 0;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const Point*, int32_t>(L, &pAxis, &nAngle); r.pError)
    return ArgError(L, "EDIT::l_GizmoRotateObjects", r.pError);
  if (GizmoRotateBrush* p = Rotate())
    p->ScriptRotate(*pAxis, nAngle);
  return 0;
}

} // namespace

// The text is parsed once and each gizmo is given the same class list, so their filters agree.
void SetGizmoFilters(const char* pText)
{
  std::vector<Corvel::StrID> classes;
  Pelgin::ParseClassNamesQuiet(pText, classes);
  ForEachGizmo([&](IGizmoBrush& g) { g.SetFilter(classes); });
}

void SetGizmoFiltersInverted(bool bInverted)
{
  ForEachGizmo([&](IGizmoBrush& g) { g.SetFilterInverted(bInverted); });
}

// The names here are what scripts call, so renaming one breaks its callers.
void RegisterGizmoLua(lua_State* L)
{
  // The empty last entry marks the end of the table; new functions go above it.
  static const luaL_Reg s_Functions[] = {
      {"GizmoGetMoveAxisX", l_GizmoGetMoveAxisX},
      {"GizmoGetMoveAxisY", l_GizmoGetMoveAxisY},
      {"GizmoGetMoveAxisZ", l_GizmoGetMoveAxisZ},
      {"GizmoMoveObjects", l_GizmoMoveObjects},
      {"SetObjectsOnTerrain", l_SetObjectsOnTerrain},
      {"IsGizmoMoveInLocalCoordinateSystem", l_IsGizmoMoveInLocalCoordinateSystem},
      {"GizmoMoveToggleLocalCoordinateSystem", l_GizmoMoveToggleLocalCoordinateSystem},
      {"GizmoScaleObjects", l_GizmoScaleObjects},
      {"GizmoGetRotAxisX", l_GizmoGetRotAxisX},
      {"GizmoGetRotAxisY", l_GizmoGetRotAxisY},
      {"GizmoGetRotAxisZ", l_GizmoGetRotAxisZ},
      {"GizmoGetRotScreenAxisX", l_GizmoGetRotScreenAxisX},
      {"GizmoGetRotScreenAxisY", l_GizmoGetRotScreenAxisY},
      {"GizmoGetRotRayToCenterAxis", l_GizmoGetRotRayToCenterAxis},
      {"IsGizmoRotateInLocalCoordinateSystem", l_IsGizmoRotateInLocalCoordinateSystem},
      {"IsGizmoRotateInWorldDirections", l_IsGizmoRotateInWorldDirections},
      {"GizmoRotateToggleLocalCoordinateSystem", l_GizmoRotateToggleLocalCoordinateSystem},
      {"GizmoRotateToggleWorldDirections", l_GizmoRotateToggleWorldDirections},
      {"GizmoRotateObjects", l_GizmoRotateObjects},
      {},
  };
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
