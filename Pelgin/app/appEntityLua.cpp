// The scripts' entity functions without a game object: which entities exist
// and whom they inherit from, state sizes, boxes and surface counts, the
// global state and spot names, per-state modifiers, the engine-wide surface
// extents, terrain remaps of object surfaces, and the reload of every entity
// from its description file.
#include "Pelgin/app/appScriptApi.h"

#include <memory>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crProgressiveLoad.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaTableEnum.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/granny/grnStateRenderData.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

// Answers script questions about entities by name and changes a few of their settings. The script
// functions read their arguments through LuaReadArgs, whose error text, when there is one, is
// reported under the function's name before a fallback result is returned. Names are then resolved
// to entities, and an unknown name gives a neutral answer rather than an error. The full reload is
// the one operation with a strict order: objects let go of their entities first and get them back
// after the load.
int Report(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  return 0;
}

// Gives the failing script function one nil result, where Report alone gives none.
int ReportNil(lua_State* L, const char* pFunction, const char* pError)
{
  Report(L, pFunction, pError);
  lua_pushnil(L);
  return 1;
}

// A null or empty name is answered here, before a StrID is made of it.
Entity* FindEntity(const char* pName)
{
  return pName && pName[0] ? Entity::Find(StrID(pName)) : nullptr;
}

// Adds the parents of the entity, each followed by its own parents.
void AddAncestors(lua_State* L, Entity* pEntity, int nDepth)
{
  // Expects the result table on top of the stack. Depths 0 to 15 are expanded, so a loop among the
  // parents ends instead of recursing without limit. An ancestor reached by two paths sets the
  // same key twice and appears once.
  for (int32_t k = 0; nDepth < 16 && k < pEntity->GetParentCount(); ++k) {
    Entity* pParent = pEntity->GetParent(k);
    if (!pParent)
      continue;
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, pParent->GetName().c_str());
    AddAncestors(L, pParent, nDepth + 1);
  }
}

// The surface type a mask names: its highest set bit.
int32_t SurfaceTypeOfMask(uint32_t uMask)
{
  // Halving search. For mask 0x28 the shifts by 16 and 8 give 0, the shift by 4 leaves 2 and type
  // 4, the shift by 2 gives 0, and the shift by 1 leaves 1 and type 5. Masks 0 and 1 both yield
  // type 0.
  int32_t nType = 0;
  for (int nShift : {16, 8, 4, 2, 1})
    if (uMask >> nShift) {
      uMask >>= nShift;
      nType += nShift;
    }
  return nType;
}

// Reads (name, state) or, with one argument fewer, (name) and the default state.
const char* ReadNameAndState(lua_State* L, int nWithState, const char** ppName, int32_t* pState)
{
  *pState = g_nIdleState;
  // Only the exact count selects the form with a state; with any other number of arguments just
  // the name is read and the idle state stays.
  if (lua_gettop(L) != nWithState)
    return LuaReadArgs<const char*>(L, ppName).pError;
  EntityStateIdx state;
  const char* pError = LuaReadArgs<const char*, EntityStateIdx>(L, ppName, &state).pError;
  *pState = state.nIndex;
  return pError;
}

int PushBox(lua_State* L, const Corvel::Box& box)
{
  LuaPushBoxValue(L, box);
  return 1;
}

// The names of a table argument's values: strings, and numbers as text.
std::vector<std::string> ExclusionNames(lua_State* L)
{
  std::vector<std::string> names;
  int nLast = lua_gettop(L);
  // The table counts only as the last argument; without one the list is empty and nothing is
  // excluded.
  if (nLast < 1 || !lua_istable(L, nLast))
    return names;
  // lua_next needs the previous key on top, so each round pops just the value. nLast is an
  // absolute index and stays right while the stack grows.
  for (lua_pushnil(L); lua_next(L, nLast); lua_pop(L, 1))
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      // lua_tostring turns a number into a string in its stack slot, so it works on a copy.
      lua_pushvalue(L, -1);
      names.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  return names;
}

// Every ".ent.xml" below the folders of the global table "entities".
std::unique_ptr<EntityFileMap> ScanEntityFolders()
{
  Corvel::RCPtr<CValueEnum> folders;
  if (CValueEnum::Open(folders, "entities"))
    return nullptr;
  auto pFiles = std::make_unique<EntityFileMap>();
  std::string folder;
  for (; folders->IsValid(); folders->Next()) {
    folders->GetValueString(folder, lua_gettop(folders->GetState()));
    ScanEntityFolder(*pFiles, folder.c_str());
  }
  return pFiles;
}

// Runs one load through the progressive runner without spreading it over frames. It stops when the
// runner is done or a step returns false, and End follows in both cases.
void RunToEnd(Corvel::IProgressiveLoad& load)
{
  std::vector<Corvel::IProgressiveLoad*> jobs{&load};
  Corvel::CProgressiveLoadVector runner(&jobs);
  runner.Begin();
  while (!runner.IsDone() && runner.Step()) {
  }
  runner.End();
}

} // namespace

int l_GetAllEntities(lua_State* L)
{
  lua_newtable(L);
  // The name list can hold names without an entity, so each is looked up before it enters the
  // result, a table with names as keys.
  for (StrID name : g_EntityNames)
    if (Entity::Find(name)) {
      lua_pushboolean(L, 1);
      lua_setfield(L, -2, name.c_str());
    }
  return 1;
}

int l_GetInheritedEntities(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return ReportNil(L, "Pelgin::l_GetInheritedEntities", pError);
  lua_newtable(L);
  // An unknown name leaves the table empty; nil is returned only for bad arguments. The entity
  // itself is not entered as its own ancestor.
  if (Entity* pEntity = FindEntity(pName))
    AddAncestors(L, pEntity, 0);
  return 1;
}

int l_IsValidEntity(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return ReportNil(L, "Pelgin::l_IsValidEntity", pError);
  lua_pushboolean(L, FindEntity(pName) != nullptr);
  return 1;
}

// Success returns two numbers, 0 and 0 for an unknown entity, while bad arguments return a single
// false.
int l_GetEntitySize(lua_State* L)
{
  const char* pName = nullptr;
  int32_t nState = 0;
  if (const char* pError = ReadNameAndState(L, 2, &pName, &nState)) {
    Report(L, "Pelgin::l_GetEntitySize", pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  int32_t nWidth = 0, nDepth = 0;
  if (Entity* pEntity = FindEntity(pName))
    pEntity->GetStateSize(nState, nWidth, nDepth);
  lua_pushinteger(L, nWidth);
  lua_pushinteger(L, nDepth);
  return 2;
}

int l_GetEntityBoundingBox(lua_State* L)
{
  const Corvel::Box zero(Corvel::Point(0, 0, 0), Corvel::Point(0, 0, 0));
  const char* pName = nullptr;
  int32_t nState = 0;
  if (const char* pError = ReadNameAndState(L, 2, &pName, &nState)) {
    Report(L, "Pelgin::l_GetEntityBoundingBox", pError);
    return PushBox(L, zero);
  }
  Entity* pEntity = FindEntity(pName);
  if (!pEntity)
    return PushBox(L, zero);
  // A known entity that lacks the state returns this default-constructed box, not the explicit
  // zero box used for an unknown name.
  Corvel::Box box;
  if (pEntity->HasState(nState))
    pEntity->GetStateBBox(nState, box.min, box.max);
  return PushBox(L, box);
}

int l_GetEntityNumSurfaces(lua_State* L)
{
  const char* pName = nullptr;
  int32_t nState = g_nIdleState;
  uint32_t uMask = 0;
  EntityStateIdx state;
  // Three arguments mean name, state and mask; otherwise name and mask are read and the idle state
  // is used.
  bool bState = lua_gettop(L) == 3;
  LuaArgsResult r = bState ? LuaReadArgs<const char*, EntityStateIdx, uint32_t>(L, &pName, &state, &uMask)
                           : LuaReadArgs<const char*, uint32_t>(L, &pName, &uMask);
  if (r.pError) {
    Report(L, "Pelgin::l_GetEntityNumSurfaces", r.pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  if (bState)
    nState = state.nIndex;
  Entity* pEntity = FindEntity(pName);
  int32_t nType = SurfaceTypeOfMask(uMask);
  // The type is checked against stCount because a mask can name any bit up to 31; the order of the
  // tests also keeps a null entity from being used.
  bool bHas = pEntity && nType < stCount && pEntity->HasState(nState);
  lua_pushinteger(L, bHas ? pEntity->GetSurfaceCount(nState, nType) : 0);
  return 1;
}

int l_GetEntityMaxSurfacesBox(lua_State* L)
{
  return PushBox(L, g_MaxEntityBox);
}

int l_GetEntityMaxSurfacesRadius(lua_State* L)
{
  lua_pushinteger(L, g_nMaxEntityExtent);
  return 1;
}

int l_GetStateIdx(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError) {
    Report(L, "Pelgin::l_StateIdx", pError);
    lua_pushinteger(L, -1);
    return 1;
  }
  lua_pushinteger(L, Entity::GetStateIdx(StrID(pName)));
  return 1;
}

int l_GetStateName(lua_State* L)
{
  int32_t nIndex = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nIndex).pError)
    return ReportNil(L, "Pelgin::l_StateName", pError);
  lua_pushstring(L, Entity::GetStateName(nIndex).c_str());
  return 1;
}

int l_GetSpotNameByType(lua_State* L)
{
  int32_t nType = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nType).pError)
    return ReportNil(L, "Pelgin::l_GetSpotNameByType", pError);
  lua_pushstring(L, GetSpotTypeName(nType).c_str());
  return 1;
}

namespace {

// (entity name, state [, percent]) for the modifier functions.
template <class Get>
int GetModifier(lua_State* L, const char* pFunction, Get get)
{
  const char* pName = nullptr;
  EntityStateIdx state;
  if (const char* pError = LuaReadArgs<const char*, EntityStateIdx>(L, &pName, &state).pError)
    return ReportNil(L, pFunction, pError);
  Entity* pEntity = FindEntity(pName);
  // 100 percent is the neutral value, returned when the entity or the state does not exist.
  lua_pushinteger(L, pEntity && pEntity->GetState(state.nIndex) ? get(*pEntity, state.nIndex) : 100);
  return 1;
}

template <class Set>
int SetModifier(lua_State* L, const char* pFunction, Set set)
{
  const char* pName = nullptr;
  EntityStateIdx state;
  int32_t nPercent = 0;
  if (const char* pError = LuaReadArgs<const char*, EntityStateIdx, int32_t>(L, &pName, &state, &nPercent).pError)
    return ReportNil(L, pFunction, pError);
  Entity* pEntity = FindEntity(pName);
  // An unknown entity or state is passed over without a report; only bad arguments are reported.
  if (pEntity && pEntity->GetState(state.nIndex))
    set(*pEntity, state.nIndex, nPercent);
  return 0;
}

} // namespace

int l_GetStateStepModifier(lua_State* L)
{
  return GetModifier(L, "Pelgin::l_GetStateStepModifier",
                     [](Entity& e, int32_t n) { return e.GetStateStepModifier(n); });
}

int l_SetStateStepModifier(lua_State* L)
{
  return SetModifier(L, "Pelgin::l_SetStateStepModifier",
                     [](Entity& e, int32_t n, int32_t v) { e.SetStateStepModifier(n, v); });
}

int l_GetEntityAnimSpeedModifier(lua_State* L)
{
  // The animation speed modifier is kept as the state's rate, which the setter below writes.
  return GetModifier(L, "Pelgin::l_GetEntityAnimSpeedModifier",
                     [](Entity& e, int32_t n) { return e.GetStateRate(n); });
}

int l_SetEntityAnimSpeedModifier(lua_State* L)
{
  return SetModifier(L, "Pelgin::l_SetEntityAnimSpeedModifier",
                     [](Entity& e, int32_t n, int32_t v) { e.SetStateRate(n, v); });
}

int l_SetSurfacesTerrainRemap(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return ReportNil(L, "Pelgin::l_SetSurfacesTerrainRemap", pError);
  SelectSurfacesTerrainRemap(pName);
  return 0;
}

int l_AddSurfacesTerrainRemap(lua_State* L)
{
  const char* pName = nullptr;
  std::map<int, int> types;
  if (const char* pError = LuaReadArgs<const char*, std::map<int, int>>(L, &pName, &types).pError)
    return ReportNil(L, "Pelgin::l_AddSurfacesTerrainRemap", pError);
  SetSurfacesTerrainRemapTable(pName, types);
  return 0;
}

int l_ReloadEntitiesFromXml(lua_State* L)
{
  // Read first, while the script's table is still the last argument on the stack.
  std::vector<std::string> excluded = ExclusionNames(L);
  // Objects are detached before the reload and reattached after the new load, so the entities are
  // replaced while no object is attached to them.
  DetachObjectEntities();
  Entity::ReloadAll();
  // Set before the folders are scanned and the files loaded, so the list is in place for both.
  SetEntitySkipList(excluded);
  std::unique_ptr<EntityFileMap> pFiles = ScanEntityFolders();
  // Without folders or files the load is skipped, but the objects are still reattached below. The
  // move leaves pFiles null, so it must not be used afterwards.
  if (pFiles && !pFiles->empty())
    RunToEnd(*PrepareEntityLoad(std::move(pFiles)));
  ReattachObjectEntities();
  // States whose packed models are loaded get their render data now.
  Vistra::PrecacheEntityStates();
  return 0;
}

int l_ReloadStaticClasses(lua_State*)
{
  ReloadStaticClassData();
  return 0;
}

} // namespace Pelgin
