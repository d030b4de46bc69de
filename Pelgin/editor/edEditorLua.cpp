// The script table "editor": entering and leaving the editor, reloading its
// state, refilling water and the undo functions.
#include <mutex>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edPlaceSingle.h"
#include "Pelgin/editor/edGizmo.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/terrain/terTerrain.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::Point;

namespace EDIT {

namespace {

// Gives scripts the editor's entry, exit, reload, undo and water functions through the global
// table "editor". The l_ functions read their arguments and pass the work to g_pEditor, its undo
// queue or the terrain, and most do nothing when there is no current editor. EnterEditor and
// LeaveEditor work as a pair through g_bGamePausedBeforeEditor, so that leaving restores the pause
// state found on entry. AddEditorFunctions makes the table on first use, so the groups of
// functions can be registered in any order.
bool IsGamePaused() { return GetEditorLinks().pfnIsGamePaused && GetEditorLinks().pfnIsGamePaused(); }

void SetGamePaused(bool bPaused)
{
  if (GetEditorLinks().pfnSetGamePaused)
    GetEditorLinks().pfnSetGamePaused(bPaused);
}

// Undo and redo only between strokes of an active editor.
IUndoQueue* IdleQueue()
{
  // The queue itself can be null too, so callers test the result whichever reason made it so.
  if (!g_pEditor || !g_pEditor->GetState().Active || g_pEditor->IsStroke())
    return nullptr;
  return g_pEditor->GetUndo();
}

int l_Enter(lua_State*)
{
  EnterEditor();
  return 0;
}

int l_Leave(lua_State*)
{
  LeaveEditor();
  return 0;
}

int l_Reload(lua_State*)
{
  // Without a rebuild the existing brushes stay; the state is read again and the pattern settings
  // and gizmo brushes are refreshed.
  if (g_pEditor)
    g_pEditor->Reload(false);
  return 0;
}

int l_ApplyWater(lua_State* L)
{
  Point p;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Point>(L, &p); r.pError) {
    Pelgin::LuaReportFuncError(L, "EDIT::l_ApplyWater", r.pError);
    lua_pushnil(L);
    return 1;
  }
  ApplyWater(Pelgin::GetRealm(), p);
  return 0;
}

int l_Undo(lua_State*)
{
  if (IUndoQueue* pQueue = IdleQueue())
    pQueue->Undo();
  return 0;
}

int l_Redo(lua_State*)
{
  if (IUndoQueue* pQueue = IdleQueue())
    pQueue->Redo();
  return 0;
}

int l_GetDirtyFlag(lua_State* L)
{
  uint32_t uMask = 0;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<uint32_t>(L, &uMask); r.pError) {
    Pelgin::LuaReportFuncError(L, "EDIT::l_GetDirtyFlag", r.pError);
    lua_pushnumber(L, 0);
    return 1;
  }
  // Asked of the queue directly, not through IdleQueue, so the answer is also available during a
  // stroke or while the editor is inactive.
  IUndoQueue* pQueue = g_pEditor ? g_pEditor->GetUndo() : nullptr;
  // True when any bit of the mask is set: flags 6 with mask 4 give true, with mask 1 false.
  lua_pushboolean(L, pQueue && (pQueue->GetDirtyFlag() & uMask) != 0);
  return 1;
}

int l_ClearDirtyFlag(lua_State* L)
{
  uint32_t uMask = 0;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<uint32_t>(L, &uMask); r.pError) {
    Pelgin::LuaReportFuncError(L, "EDIT::l_ClearDirtyFlag", r.pError);
    lua_pushnumber(L, 0);
    return 1;
  }
  if (IUndoQueue* pQueue = g_pEditor ? g_pEditor->GetUndo() : nullptr)
    pQueue->ClearDirtyFlag(uMask);
  return 0;
}

} // namespace

void AddEditorFunctions(lua_State* L, const luaL_Reg* pFunctions)
{
  lua_getglobal(L, "editor");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops what it stores, so a copy is pushed and the table stays on the stack for
    // the loop.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "editor");
  }
  for (; pFunctions->name; ++pFunctions) {
    // With the function on top the table lies at -2, and lua_setfield pops the function again. A
    // name already in the table is replaced.
    lua_pushcfunction(L, pFunctions->func);
    lua_setfield(L, -2, pFunctions->name);
  }
  lua_pop(L, 1);
}

namespace {
void SetFunctions(lua_State* L, const luaL_Reg* pFunctions) { AddEditorFunctions(L, pFunctions); }
} // namespace

void EnterEditor()
{
  if (!g_pEditor)
    return;
  g_bGamePausedBeforeEditor = IsGamePaused();
  if (!g_bGamePausedBeforeEditor)
    SetGamePaused(true);
}

void LeaveEditor()
{
  // The Active flag is the one Update last read, so this must run before an Update sees the
  // variable switched off.
  if (!g_pEditor || !g_pEditor->IsActive())
    return;
  // A made-up left release goes through the normal mouse path before capture is given up, so that
  // a stroke in progress can end.
  g_pEditor->OnMouse(Corvel::Terminal::MouseEvent{Corvel::Terminal::LButtonUp, 0, 0, 0});
  Corvel::Terminal::SetMouseCapture(nullptr);
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ClearSelection();
  // A game that was already paused on entry stays paused.
  if (IsGamePaused() && !g_bGamePausedBeforeEditor)
    SetGamePaused(false);
}

void ApplyWater(Pelgin::Realm* pRealm, const Point& p)
{
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  // A point without height would flood at 65535.
  if (!pTerrain || !pTerrain->m_pWaterMap || p.z == Corvel::InvalidZ)
    return;
  // Draining and filling can touch different ground, for instance when the new level is lower, so
  // the two boxes are joined and everything below covers both.
  Box drained, filled;
  pTerrain->DrainWater(Point(p.x, p.y), drained, Box());
  // The cell limit is the whole height map. Only the low 16 bits of the height count: 70000 would
  // fill to 4464.
  pTerrain->FillWater(Point(p.x, p.y), filled,
                      pTerrain->m_nHeightMapWidth * pTerrain->m_nHeightMapHeight, uint16_t(uint32_t(p.z) & 0xFFFF));
  drained.Add(filled);
  pTerrain->m_uHeightCacheWord.store(0xffff);
  pTerrain->InvalidateHeightRect(drained);
  pTerrain->InvalidatePassRect(drained);
  pRealm->OnBoxChanged(drained, 8);
}

void RegisterEditorEntryLua(lua_State* L)
{
  // The empty last entry has a null name, which ends the loop in AddEditorFunctions.
  static const luaL_Reg s_Functions[] = {{"Enter", l_Enter}, {"Leave", l_Leave}, {"Reload", l_Reload}, {}};
  SetFunctions(L, s_Functions);
}

void RegisterEditorLua(lua_State* L)
{
  static const luaL_Reg s_Undo[] = {{"Redo", l_Redo},
                                    {"Undo", l_Undo},
                                    {"GetDirtyFlag", l_GetDirtyFlag},
                                    {"ClearDirtyFlag", l_ClearDirtyFlag},
                                    {}};
  static const luaL_Reg s_Water[] = {{"ApplyWater", l_ApplyWater}, {}};
  RegisterSelectionLua(L);
  RegisterTerrainPaintLua(L);
  RegisterPlaceSingleLua(L);
  SetFunctions(L, s_Undo);
  RegisterObjectOpsLua(L);
  RegisterPrefabLua(L);
  RegisterSnapLua(L);
  RegisterScatterLua(L);
  RegisterScriptStrokeLua(L);
  RegisterGizmoLua(L);
  SetFunctions(L, s_Water);
}

} // namespace EDIT
