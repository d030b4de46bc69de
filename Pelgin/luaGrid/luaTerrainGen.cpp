// Prefab script values ("Pelgin.prefab"), the prefab globals and the
// registration of the terrain-generation library.
#include <memory>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaGrid/luaGridInternal.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/mapgen/mgPrefab.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace GridScript {

namespace {

constexpr const char* kPrefabSizeCheck = "size.x >= 1 && size.y >= 1 && size.x <= 16384 && size.y <= 16384";
constexpr const char* kMaskCoverCheck = "pMask->m_uSize * pMask->m_uSize >= Tw * Th";
const Corvel::Point kVerticalAxis(0, 0, 4096);

MapGenScopeHook s_PrefabApplyHook("PrefabApply");
MapGenScopeHook s_EntryHook("PrefabApply - Lua Travesty");
MapGenScopeHook s_PlaceHook("PrefabApply - PlaceObject");

// Stores the record into the value: the old one loses its reference (and
// is destroyed with its last), the new one gains one.
void PrefabUserdataSet(TerrainPrefab** ppSlot, TerrainPrefab* pPrefab)
{
  TerrainPrefab* pOld = *ppSlot;
  *ppSlot = pPrefab;
  if (pPrefab)
    ++pPrefab->m_nRefs;
  if (pOld && --pOld->m_nRefs <= 0)
    DestroyPrefab(pOld);
}

bool MaskCoversTypeMap(const CXMGrid& mask, const Terrain& terrain)
{
  return int64_t(mask.m_uSize) * mask.m_uSize >= int64_t(terrain.m_nTypeMapWidth) * terrain.m_nTypeMapHeight;
}

// Form A: (prefab, mask, value, centre, angle) writes where the Float32
// mask holds the value. False when its reader fails.
bool ApplyWhereMask(lua_State* L, int& nResults)
{
  const char* pFunction = "Pelgin::l_ApplyPrefabTerrain";
  TerrainPrefab* pPrefab = nullptr;
  CXMGrid* pMask = nullptr;
  float fValue = 0.0f;
  Corvel::Point centre;
  int32_t nAngle = 0;
  if (LuaReadArgs<TerrainPrefab*, CXMGrid*, float, Corvel::Point, int32_t>(L, &pPrefab, &pMask, &fValue, &centre,
                                                                          &nAngle)
          .pError)
    return false;
  Terrain* pTerrain = GetMapGenTerrain();
  if (pMask->m_packing != Corvel::Float32)
    nResults = LuaFailFalse(L, pFunction, "pMask->m_packing == Corvel::Float32");
  else if (!pTerrain)
    nResults = LuaFailFalse(L, pFunction, kNoTerrain);
  else if (!MaskCoversTypeMap(*pMask, *pTerrain))
    nResults = LuaFailFalse(L, pFunction, kMaskCoverCheck);
  else
    ApplyPrefabWhereMask(*pTerrain, *pPrefab, *pMask, fValue, centre, nAngle);
  return true;
}

// Form B: (prefab, centre, angle, skip = -1, bit mask = none).
int ApplySkipping(lua_State* L)
{
  const char* pFunction = "Pelgin::l_ApplyPrefabTerrain";
  TerrainPrefab* pPrefab = nullptr;
  CXMGrid* pMask = nullptr;
  Corvel::Point centre;
  int32_t nAngle = 0, nSkip = -1;
  LuaArgsResult r = LuaReadArgsAtLeast<3, TerrainPrefab*, Corvel::Point, int32_t, int32_t, CXMGrid*>(
      L, &pPrefab, &centre, &nAngle, &nSkip, &pMask);
  if (r.pError)
    return LuaFailFalse(L, pFunction, r.pError);
  if (pMask && pMask->m_packing != Corvel::UInt1)
    return LuaFailFalse(L, pFunction, "!pMask || pMask->m_packing == Corvel::UInt1");
  Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return LuaFailFalse(L, pFunction, kNoTerrain);
  if (pMask && !MaskCoversTypeMap(*pMask, *pTerrain))
    return LuaFailFalse(L, pFunction, kMaskCoverCheck);
  ApplyPrefabSkipping(*pTerrain, *pPrefab, centre, nAngle, nSkip, pMask);
  return 0;
}

// The point in field k of the entry table on the top, copied; false when
// the field holds no point value.
bool EntryPoint(lua_State* L, int nField, Corvel::Point& out)
{
  lua_rawgeti(L, -1, nField);
  const auto* pPoint = static_cast<const Corvel::Point*>(LuaCheckTypedUserdata(-1, L, kLuaPointMetaKey));
  if (pPoint)
    out = *pPoint;
  lua_pop(L, 1);
  return pPoint != nullptr;
}

int32_t EntryInt(lua_State* L, int nField)
{
  lua_rawgeti(L, -1, nField);
  int32_t n = int32_t(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return n;
}

// The class of field 5 (a number turns into its text); null when the class
// map has no such class.
const ClassRecord* EntryClass(lua_State* L)
{
  lua_rawgeti(L, -1, 5);
  const char* pName = lua_tostring(L, -1);
  const ClassRecord* pClass = pName ? GetClassByName(Corvel::StrID(pName)) : nullptr;
  lua_pop(L, 1);
  return pClass;
}

struct PrefabPlacement
{
  const Corvel::Box* pBox = nullptr;
  Corvel::Point offset;
  int32_t nAngle = 0;           // arc-minutes about the vertical
  CXMGrid* pChance = nullptr;
  int32_t nChanceValue = 0;
  const Terrain* pTerrain = nullptr;
};

// Whether the entry at pos passes the chance grid: a full chance always
// does, a partial one when the draw 0..99 does not exceed it.
bool PassesChance(const PrefabPlacement& place, const Corvel::Point& pos)
{
  if (!place.pChance)
    return true;
  int32_t nChance = PrefabGridChance(*place.pChance, pos.x, pos.y, place.nChanceValue);
  if (nChance <= 0)
    return false;
  return nChance == 100 || GetAsyncRandom().Range(0, 100) <= nChance;
}

// Places the entry table on the top; false ends the list (a position or an
// axis that is no point).
bool PlaceEntry(lua_State* L, const PrefabPlacement& place)
{
  Corvel::Point p, pos, axis;
  if (!lua_istable(L, -1) || !EntryPoint(L, 1, p))
    return false;
  const Corvel::Box& box = *place.pBox;
  if (p.x < box.min.x || p.x >= box.max.x || p.y < box.min.y || p.y >= box.max.y)
    return true;
  Corvel::Point::Rotate2D(pos, p, place.nAngle);
  pos = pos + place.offset;
  if (pos.x < 0 || pos.x >= place.pTerrain->m_nMapWidth || pos.y < 0 || pos.y >= place.pTerrain->m_nMapHeight)
    return true;
  if (!PassesChance(place, pos))
    return true;
  MapGenTimer entryTimer(s_EntryHook);
  if (!EntryPoint(L, 2, axis))
    return false;
  int32_t nAngle = EntryInt(L, 3), nScale = EntryInt(L, 4);
  const ClassRecord* pClass = EntryClass(L);
  if (!pClass || (pClass->m_uClassFlags & cfBakeInGrass))
    return true;
  MapGenTimer placeTimer(s_PlaceHook);
  Corvel::Point combinedAxis;
  int32_t nCombinedAngle = 0;
  Corvel::ComposeRotations(axis, nAngle, kVerticalAxis, place.nAngle, combinedAxis, nCombinedAngle);
  if (IMapGenObjects* pObjects = GetMapGenLinks().pObjects)
    pObjects->PlacePrefabObject(*pClass, combinedAxis, nCombinedAngle, nScale, pos);
  return true;
}

void PlaceEntries(lua_State* L, const PrefabPlacement& place)
{
  int nCount = int(lua_objlen(L, 1));
  for (int k = 1; k <= nCount; ++k) {
    lua_rawgeti(L, 1, k);
    bool bGoOn = PlaceEntry(L, place);
    lua_pop(L, 1);
    if (!bGoOn)
      return;
  }
}

} // namespace

int l_PrefabCreate(lua_State* L)
{
  const char* pFunction = "Pelgin::l_PrefabCreate";
  Corvel::Point size;
  const char* pError = LuaReadArgs<LuaAny, LuaAny>(L).pError;
  if (!pError && !lua_isstring(L, 1))
    pError = LuaTypeError(1, L, "string");
  if (!pError)
    pError = LuaGetPoint(L, 2, &size);
  if (pError)
    return LuaFailNil(L, pFunction, pError);
  if (size.x < 1 || size.y < 1 || size.x > kMaxPrefabSide || size.y > kMaxPrefabSide)
    return LuaFailNil(L, pFunction, kPrefabSizeCheck);
  TerrainPrefab* pPrefab = CreatePrefab(lua_tostring(L, 1), size);
  if (!pPrefab)
    return LuaFailNil(L, pFunction, kOutOfMemory);
  return LuaPushPrefab(L, pPrefab);
}

int l_ApplyPrefabTerrain(lua_State* L)
{
  int nResults = 0;
  if (ApplyWhereMask(L, nResults))
    return nResults;
  return ApplySkipping(L);
}

int l_PrefabApply(lua_State* L)
{
  const char* pFunction = "Pelgin::l_PrefabApply";
  MapGenTimer timer(s_PrefabApplyHook);
  PrefabPlacement place;
  LuaArgsResult r = LuaReadArgsAtLeast<4, LuaAny, const Corvel::Box*, Corvel::Point, int32_t, CXMGrid*, int32_t>(
      L, &place.pBox, &place.offset, &place.nAngle, &place.pChance, &place.nChanceValue);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!lua_istable(L, 1))
    return LuaFailNil(L, pFunction, "lua_istable(L, 1)");
  if (!(place.pTerrain = GetMapGenTerrain()))
    return LuaFailNil(L, pFunction, kNoTerrain);
  MapGenLinks& links = GetMapGenLinks();
  bool bWasOpen = links.pfnOpenChangeBatch && links.pfnOpenChangeBatch();
  PlaceEntries(L, place);
  // Without passability the batch stays open with its box for a later rebuild.
  if (Var::config::NoPassability == 0 && links.pfnCloseChangeBatch)
    links.pfnCloseChangeBatch(bWasOpen);
  return 0;
}

int l_PrefabGC(lua_State* L)
{
  auto** ppSlot = static_cast<TerrainPrefab**>(LuaCheckNamedUserdata(1, L, kPrefabMeta));
  if (!ppSlot)
    return LuaFailNil(L, "Pelgin::lua_GCUserData", "p");
  PrefabUserdataSet(ppSlot, nullptr);
  return 0;
}

} // namespace GridScript

int LuaPushPrefab(lua_State* L, TerrainPrefab* pPrefab)
{
  // Until the value holds it, a new record belongs to this call.
  std::unique_ptr<TerrainPrefab, void (*)(TerrainPrefab*)> pNew(
      pPrefab && pPrefab->m_nRefs <= 0 ? pPrefab : nullptr, &DestroyPrefab);
  auto** ppSlot = static_cast<TerrainPrefab**>(lua_newuserdata(L, sizeof(TerrainPrefab*)));
  *ppSlot = nullptr;
  luaL_getmetatable(L, GridScript::kPrefabMeta);
  lua_setmetatable(L, -2);
  pNew.release();
  GridScript::PrefabUserdataSet(ppSlot, pPrefab);
  return 1;
}

const char* CheckPrefabArg(lua_State* L, int nIndex, TerrainPrefab** ppPrefab)
{
  auto** ppSlot = static_cast<TerrainPrefab**>(LuaCheckNamedUserdata(nIndex, L, GridScript::kPrefabMeta));
  if (!ppSlot)
    return LuaArgError("'%s' expected ", GridScript::kPrefabMeta);
  if (!*ppSlot)
    return LuaArgError("'%s' data is empty", GridScript::kPrefabMeta);
  *ppPrefab = *ppSlot;
  return nullptr;
}

void RegisterTerrainGenLib(lua_State* L)
{
  using namespace GridScript;
  static const LuaGridEntry s_aMethods[] = {{"__gc", &l_PrefabGC}, {"ApplyPrefabTerrain", &l_ApplyPrefabTerrain}};
  static const LuaGridEntry s_aGlobals[] = {
      {"PrefabCreate", &l_PrefabCreate},     {"PlaceCliffs", &l_PlaceCliffs},   {"PrefabApply", &l_PrefabApply},
      {"CalculateRamps", &l_CalculateRamps}, {"GenerateRamp", &l_GenerateRamp}, {"CutRampLines", &l_CutRampLines},
  };
  RegisterScriptType(L, kPrefabMeta, s_aMethods, s_aGlobals);
}

} // namespace Pelgin
