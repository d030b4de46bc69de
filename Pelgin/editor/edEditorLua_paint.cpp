// The painting functions of the table "editor": pattern turn and scale, the
// type brush's type cycling, the passability brush's flags and the vertex push.
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edPaintBrushes.h"
#include "Pelgin/editor/edPushRampBrushes.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "lua.hpp"

namespace EDIT {

namespace {

// The current brush when it is of type T.
template <class T>
T* CurrentBrushAs(BrushSlot e)
{
  // The slot must hold the very brush that is current; the cast then gives null if that brush is
  // not a T.
  if (!g_pEditor || !g_pEditor->GetBrush() || g_pEditor->GetBrush() != g_pEditor->GetBrushAt(e))
    return nullptr;
  return dynamic_cast<T*>(g_pEditor->GetBrush());
}

PassabilityBrush* PassBrush()
{
  // Unlike CurrentBrushAs, this takes the brush from its slot whether or not it is current, so its
  // flags can be set before it is chosen. Null until the brushes have been made.
  return g_pEditor ? dynamic_cast<PassabilityBrush*>(g_pEditor->GetBrushAt(kPassability)) : nullptr;
}

int l_SetPatternsAngleScale(lua_State* L)
{
  int32_t nAngle = 0, nScale = 0;
  if (auto r = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nAngle, &nScale); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_SetPatternAngleScale", r.pError);
  // The editor keeps both values even when no pattern is current, and applies them again at each
  // Reload.
  if (g_pEditor)
    g_pEditor->SetPatternsAngleScale(nAngle, nScale);
  return 0;
}

int StepTerrainType(lua_State* L, const char* pName, int32_t nStep)
{
  bool bVertical = false;
  if (auto r = Pelgin::LuaReadArgs<bool>(L, &bVertical); r.pError)
    return Pelgin::LuaFailNil(L, pName, r.pError);
  // The result stays 0 when the terrain type brush is not the current one. The state is only read
  // here: the script receives the new type and has to store it itself.
  int32_t nType = 0;
  if (TerrainTypeBrush* pBrush = CurrentBrushAs<TerrainTypeBrush>(kTerrainType)) {
    const EditorState& s = g_pEditor->GetState();
    nType = (bVertical ? s.BrushVerticalTerrainType : s.BrushHorizontalTerrainType) + nStep;
    // GetMaxType is itself a valid type. With a maximum of 9, stepping on from 9 gives 10 and
    // wraps to 0. A negative vertical type such as -5 also goes to 0, while a horizontal one moves
    // on to -4.
    if (nStep > 0 && (nType > pBrush->GetMaxType() || (bVertical && nType < 0)))
      nType = 0;
    // Stepping back from 0 gives -1, which wraps to the maximum.
    if (nStep < 0 && nType < 0)
      nType = pBrush->GetMaxType();
  }
  lua_pushinteger(L, nType);
  return 1;
}

int l_GetNextTerrainType(lua_State* L) { return StepTerrainType(L, "EDIT::l_GetNextTerrainType", 1); }
int l_GetPrevTerrainType(lua_State* L) { return StepTerrainType(L, "EDIT::l_GetPrevTerrainType", -1); }

int l_PassBrushSetProps(lua_State* L)
{
  bool bForcePassable = false, bErase = false;
  if (auto r = Pelgin::LuaReadArgs<bool, bool>(L, &bForcePassable, &bErase); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_PassBrushSetProps", r.pError);
  if (PassabilityBrush* pBrush = PassBrush()) {
    // The flags live in the brush object, and nothing here copies them to the one EnsureBrushes
    // makes later.
    pBrush->m_bForcePassable = bForcePassable;
    pBrush->m_bErase = bErase;
  }
  return 0;
}

int l_PassBrushGetProps(lua_State* L)
{
  // Two results in the order PassBrushSetProps takes them, both false without a brush.
  PassabilityBrush* pBrush = PassBrush();
  lua_pushboolean(L, pBrush && pBrush->m_bForcePassable);
  lua_pushboolean(L, pBrush && pBrush->m_bErase);
  return 2;
}

int l_VertexPushHeight(lua_State* L)
{
  int32_t nAmount = 0;
  if (auto r = Pelgin::LuaReadArgs<int32_t>(L, &nAmount); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_VertexPushHeight", r.pError);
  if (VertexPushBrush* pBrush = CurrentBrushAs<VertexPushBrush>(kVertexPush))
    if (EditOpPtr op = pBrush->PushHeight(nAmount); op && g_pEditor->GetUndo())
      g_pEditor->GetUndo()->Push(op);
  return 0;
}

} // namespace

void RegisterTerrainPaintLua(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {{"GetNextTerrainType", l_GetNextTerrainType},
                                         {"GetPrevTerrainType", l_GetPrevTerrainType},
                                         {"VertexPushHeight", l_VertexPushHeight},
                                         {"PassBrushSetProps", l_PassBrushSetProps},
                                         {"PassBrushGetProps", l_PassBrushGetProps},
                                         {"SetPatternsAngleScale", l_SetPatternsAngleScale},
                                         {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
