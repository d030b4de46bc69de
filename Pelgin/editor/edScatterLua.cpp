// The scatter brush's functions of the table "editor" (its ranges and enrich
// tables) and editor.SetCombineBrush; also the reading of the enrich tables
// from "editor.EnrichTerrain".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Pelgin/editor/edCombineBrush.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaTableEnum.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "lua.hpp"

namespace EDIT {

void PlaceObjectsBrush::LoadEnrichTerrainTables()
{
  m_EnrichTables.clear();
  std::vector<std::string> types;
  {
    Corvel::RCPtr<Pelgin::CTableEnum> outer;
    if (Pelgin::CTableEnum::Open(outer, "editor.EnrichTerrain"))
      return;
    std::string key;
    for (; outer->IsValid(); outer->Next()) {
      outer->GetKeyString(key);
      types.push_back(key);
    }
  }
  for (const std::string& type : types) {
    EnrichTable table;
    table.m_Name = type;
    int64_t nTotal = 0;
    Corvel::RCPtr<Pelgin::CValueEnum> entries;
    if (!Pelgin::CValueEnum::Open(entries, "editor.EnrichTerrain.%s", type.c_str())) {
      std::string cls;
      for (; entries->IsValid(); entries->Next()) {
        entries->GetKeyString(cls);
        lua_State* L = entries->GetState();
        lua_pushvalue(L, -1);
        int32_t nWeight = 0;
        Pelgin::TableReadNumber(L, nWeight, lua_gettop(L) - 1);
        table.m_Entries.push_back({Corvel::StrID(cls.c_str()), nWeight});
        nTotal += nWeight;
      }
    }
    // Kept within what a draw below total + 1 can take.
    table.m_nTotal = int32_t(std::clamp<int64_t>(nTotal, INT32_MIN, INT32_MAX - 1));
    m_EnrichTables[Corvel::StrID(type.c_str())] = std::move(table);
  }
}

namespace {

// Reads two integers over the defaults; a wrong count or a non-number keeps
// the defaults from there on, and no error is reported.
void ReadRange(lua_State* L, int32_t& nMin, int32_t& nMax)
{
  (void)Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nMin, &nMax);
}

int l_SetScaleRange(lua_State* L)
{
  int32_t nMin = 100, nMax = 100;
  ReadRange(L, nMin, nMax);
  if (PlaceObjectsBrush* pBrush = GetScatterBrush())
    pBrush->SetScaleRange(nMin, nMax);
  return 0;
}

int l_SetRotationRange(lua_State* L)
{
  int32_t nMin = 0, nMax = 0;
  ReadRange(L, nMin, nMax);
  if (PlaceObjectsBrush* pBrush = GetScatterBrush())
    pBrush->SetRotationRange(nMin, nMax);
  return 0;
}

int PushRange(lua_State* L, bool bScale)
{
  if (!g_pEditor)
    return 0;
  PlaceObjectsBrush* pBrush = GetScatterBrush();
  if (!pBrush) {
    lua_pushnil(L);
    return 1;
  }
  int32_t nMin = 0, nMax = 0;
  bScale ? pBrush->GetScaleRange(nMin, nMax) : pBrush->GetRotationRange(nMin, nMax);
  lua_pushinteger(L, nMin);
  lua_pushinteger(L, nMax);
  return 2;
}

int l_GetScaleRange(lua_State* L) { return PushRange(L, true); }
int l_GetRotationRange(lua_State* L) { return PushRange(L, false); }

int l_LoadEnrichTerrainTable(lua_State*)
{
  if (PlaceObjectsBrush* pBrush = GetScatterBrush())
    pBrush->LoadEnrichTerrainTables();
  return 0;
}

int l_SetCombineBrush(lua_State* L)
{
  int32_t nMember = 0, nType = 0;
  if (auto r = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nMember, &nType); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_SetCombineBrush", r.pError);
  if (!g_pEditor || !g_pEditor->GetBrush() || g_pEditor->GetBrush() != g_pEditor->GetBrushAt(kCombineBrush))
    return 0;
  auto* pCombine = dynamic_cast<CombineBrush*>(g_pEditor->GetBrush());
  int32_t nEnrich = -1;
  BrushPtr pMember = g_pEditor->GetBrushForType(nType, nEnrich);
  // The combine type itself, or a type that names no brush (the current one,
  // the combine brush), would make the brush its own member.
  if (!pCombine || !pMember || pMember.Get() == g_pEditor->GetBrush() || (nMember != 1 && nMember != 2))
    return 0;
  pCombine->SetMember(nMember, pMember);
  if (auto* pScatter = dynamic_cast<PlaceObjectsBrush*>(pMember.Get()))
    pScatter->SetEnrich(nType == int32_t(Pelgin::Var::const_::ebtEnrichTerrain));
  return 0;
}

const luaL_Reg s_ScatterFunctions[] = {
    {"SetScaleRange", l_SetScaleRange},
    {"SetRotationRange", l_SetRotationRange},
    {"GetScaleRange", l_GetScaleRange},
    {"GetRotationRange", l_GetRotationRange},
    {"LoadEnrichTerrainTable", l_LoadEnrichTerrainTable},
    {"SetCombineBrush", l_SetCombineBrush},
    {nullptr, nullptr},
};

} // namespace

void RegisterScatterLua(lua_State* L) { AddEditorFunctions(L, s_ScatterFunctions); }

} // namespace EDIT
