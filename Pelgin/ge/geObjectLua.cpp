// Registration of the game-object script interface: the function tables and
// the constant tables "EntitySurfaces" and "const".
#include "Pelgin/ge/geObjectLua.h"

#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geEntitySurfacesLua.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Fills a Lua state with the game-object functions and constants by walking tables that end in a
// null name. The globals are registered first; the method table is then built on the Lua stack,
// and the shared functions are copied into it from those globals, so the order of the steps in
// RegisterGameObjectFunctions matters. The constants come last, from arrays of name and value
// pairs. The small readers between them serve the script functions: they report bad arguments or
// supply a default.
struct NamedConst
{
  const char* pName;
  uint32_t uValue;
};

// Scripts see the names without the prefix, so esWalk is read as EntitySurfaces.Walk. A surface
// missing from this array is not registered by the loop below.
const NamedConst s_Surfaces[] = {
    {"BlockPass", esBlockPass}, {"Terrain", esTerrain}, {"Collision", esCollision}, {"ClearRoad", esClearRoad},
    {"Height", esHeight},       {"Gate", esGate},       {"Sail", esSail},           {"Road", esRoad},
    {"Walk", esWalk},           {"Build", esBuild},     {"Selection", esSelection}, {"Occluder", esOccluder},
    {"All", esAll},             {"AllPass", esAllPass}, {"ScafHeight", esScafHeight}};

// Game, enumeration, class and animation flags, in the order scripts see them set.
const NamedConst s_Flags[] = {
    {"gofEditorSelection", gofEditorSelection}, {"gofEditorCursorObj", gofEditorCursorObj},
    {"gofPermanent", gofPermanent},             {"gofAlwaysRenderable", gofAlwaysRenderable},
    {"gofOccludes", gofOccludes},               {"gofAttachedToCamera", gofAttachedToCamera},
    {"gofRealTimeAnim", gofRealTimeAnim},       {"gofNoShadowCast", gofNoShadowCast},
    {"gofSyncState", gofSyncState},             {"gofOnGround", gofOnGround},
    {"gofOnWater", gofOnWater},                 {"gofSpecialOrientMode", gofSpecialOrientMode},
    {"gofPauseAnim", gofPauseAnim},             {"gofDontMakeTransparent", gofDontMakeTransparent},
    {"gofAnimated", gofAnimated},               {"gofLockedOrientation", gofLockedOrientation},
    {"gofLookatTarget", gofLookatTarget},       {"gofWhiteColored", gofWhiteColored},
    {"gofDirtyVisuals", gofDirtyVisuals},       {"gofEditorCallback", gofEditorCallback},
    {"gofGameSpecificFlag0", gofGameSpecificFlag0}, {"gofHighlighted", gofHighlighted},
    {"gofNoSunShadow", gofNoSunShadow},
    {"efVisible", efVisible},                   {"efSurfaces", efSurfaces},
    {"efAudible", efAudible},                   {"efVisibleOnMinimap", efVisibleOnMinimap},
    {"efResting", efResting},                   {"efBuilding", efBuilding},
    {"efPathExecObstacle", efPathExecObstacle}, {"efUnit", efUnit},
    {"efDestlock", efDestlock},                 {"efVisibleInRefl", efVisibleInRefl},
    {"efHasBillboard", efHasBillboard},         {"efSelectable", efSelectable},
    {"efInCollection", efInCollection},         {"efBlockPass", efBlockPass},
    {"efCollision", efCollision},               {"efVisibleAfterFCR", efVisibleAfterFCR},
    {"efMapArea", efMapArea},                   {"efWalkable", efWalkable},
    {"efRoad", efRoad},                         {"efCulledByMap", efCulledByMap},
    {"cfLuaObject", cfLuaObject},               {"cfBakeInGrass", cfBakeInGrass},
    {"cfHasBillboard", cfHasBillboard},         {"cfNoCulling", cfNoCulling},
    {"cfShapeshifter", cfShapeshifter},         {"cfTrail", cfTrail},
    {"cfCodeRenderable", cfCodeRenderable},     {"cfLight", cfLight},
    {"cfFadeWithParent", cfFadeWithParent},     {"cfNoHeightSurfs", cfNoHeightSurfs},
    {"cfOutsider", cfOutsider},                 {"cfCrossroad", cfCrossroad},
    {"cfTerrainNormalOnPlace", cfTerrainNormalOnPlace}, {"cf3DBlockPass", cf3DBlockPass},
    {"cfEditorSnappable", cfEditorSnappable},   {"cfDecal", cfDecal},
    {"cfAlphaRefAnim", cfAlphaRefAnim},         {"cfDontMoveCamera", cfDontMoveCamera},
    {"cfAudible", cfAudible},
    {"eReverse", eReverse},                     {"eDontCrossfade", eDontCrossfade},
    {"eIgnoreMask", eIgnoreMask},               {"eIgnoreSyncState", eIgnoreSyncState},
    {"eKeepPhase", eKeepPhase},                 {"eKeepSpeed", eKeepSpeed},
    {"eKeepWeight", eKeepWeight},               {"eDontCrossfadeNext", eDontCrossfadeNext},
    {"eOnGround", eOnGround},                   {"eTiltByGround", eTiltByGround}};

void SetFunctions(lua_State* L, const ObjectFunction* pFunctions)
{
  // The null name is the only end mark, so a table without it would be read past its end.
  for (; pFunctions->pName; ++pFunctions)
    lua_register(L, pFunctions->pName, pFunctions->pfn);
}

// Into the table on the stack top.
void AddFunctions(lua_State* L, const ObjectFunction* pFunctions)
{
  for (; pFunctions->pName; ++pFunctions) {
    // The push puts the function above the table, which is why the table is at -2; lua_setfield
    // pops the function and leaves the table on top for the next entry.
    lua_pushcfunction(L, pFunctions->pfn);
    lua_setfield(L, -2, pFunctions->pName);
  }
}

// The globals of the shared functions themselves, so that both routes give one function.
void AddGlobals(lua_State* L, const ObjectFunction* pFunctions)
{
  for (; pFunctions->pName; ++pFunctions) {
    // The global must exist by now: an unknown name would give nil, and storing nil leaves the
    // method table without that field and without any error.
    lua_getglobal(L, pFunctions->pName);
    lua_setfield(L, -2, pFunctions->pName);
  }
}

// The entity surface functions: the shared ones as their globals, the
// object-only ones as they are.
void AddSurfaceFunctions(lua_State* L)
{
  // These names are read back as globals, so RegisterEntitySurfaceFunctions has to run before
  // this.
  for (const luaL_Reg* pEntry = GetEntitySurfaceFunctions(); pEntry->name; ++pEntry) {
    lua_getglobal(L, pEntry->name);
    lua_setfield(L, -2, pEntry->name);
  }
  for (const luaL_Reg* pEntry = GetObjectSurfaceMethods(); pEntry->name; ++pEntry) {
    lua_pushcfunction(L, pEntry->func);
    lua_setfield(L, -2, pEntry->name);
  }
}

} // namespace

bool CheckObjectRead(lua_State* L, const char* pName, const char* pError, GameObject* pObject)
{
  // An error from the reader takes precedence; the missing object is reported only when the
  // reading itself went well. A true result therefore means that pObject is not null, and callers
  // use it without a further test.
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    LuaReportFuncError(L, pName, pError);
  return pError == nullptr;
}

int32_t GameTimeNow()
{
  const IGameClock* pClock = g_pGameClock;
  return pClock ? pClock->GetGameTime() : 0;
}

int32_t LuaIntOr(lua_State* L, int nIndex, int32_t nDefault)
{
  // lua_isnumber also accepts numeric strings, so "12" gives 12, while nil, a boolean or an
  // argument left out gives the default.
  return lua_isnumber(L, nIndex) ? int32_t(lua_tointeger(L, nIndex)) : nDefault;
}

void RegisterGameObjectFunctions(lua_State* L)
{
  // The shared tables are in this list as well as in the AddGlobals loop below, which can copy
  // only what has been registered here. When two tables hold the same name, the later one wins.
  for (const ObjectFunction* pTable :
       {g_PlaceGlobals, g_GroupGlobals, g_StateGlobals, g_StateShared, g_FlagGlobals, g_FadeGlobals, g_DumpGlobals,
        g_SpotGlobals, g_SpotShared, g_AnimShared, g_MomentGlobals, g_MomentShared, g_SightShared})
    SetFunctions(L, pTable);
  RegisterEntitySurfaceFunctions(L);
  lua_newtable(L);
  for (const ObjectFunction* pTable : {g_PlaceMethods, g_GroupMethods, g_StateMethods, g_FlagMethods, g_UserDataMethods,
                                       g_PosMethods, g_MotionMethods, g_AttachMethods, g_GeometryMethods, g_SpotMethods,
                                       g_AnimMethods, g_MomentMethods, g_VisualMethods, g_LookatMethods, g_SightMethods,
                                       g_SoundMethods})
    AddFunctions(L, pTable);
  // This runs after the method tables, so a shared function would replace a method of the same
  // name.
  for (const ObjectFunction* pTable : {g_StateShared, g_SpotShared, g_AnimShared, g_MomentShared, g_SightShared})
    AddGlobals(L, pTable);
  AddSurfaceFunctions(L);
  // lua_setglobal pops the finished table, so the stack is back to its earlier height before the
  // next table is made.
  lua_setglobal(L, "g_CObjectFuncs");
  lua_newtable(L);
  AddFunctions(L, g_CollectionMethods);
  lua_setglobal(L, "g_CollectionFuncs");
  // The cast keeps the bits but not the sign: a value of 0x80000000 would be handed on as
  // -2147483648. Bit tests on the 32-bit pattern still hold. The same goes for the flags below.
  for (const NamedConst& c : s_Surfaces)
    LuaSetConst(L, "EntitySurfaces", c.pName, int32_t(c.uValue));
  for (const NamedConst& c : s_Flags)
    LuaSetConst(L, "const", c.pName, int32_t(c.uValue));
}

} // namespace Pelgin
