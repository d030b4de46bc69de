/*
 * Gives scripts their functions for lights, volume-light baking, debug drawing, unit trails,
 * graphs and grass, each a short step from Lua arguments to an engine call. Bindings with required
 * typed arguments report a bad one and return nil, while the graph and grass ones read loosely and
 * do nothing or fall back to a default. Light settings go to the light's live record when there is
 * one and are otherwise kept until later. DebugLight leaves a single request under a mutex for
 * TakeLightDebugRequest. RegisterDebugFunctions must run before scripts can reach any of this.
 */
#include "Vistra/engine/enDebugLua.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enUnitLog.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/render/reStatGraphs.h"
#include "Vistra/scene/scLights.h"
#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra {

namespace {

struct StoredLight
{
  Corvel::Point dims{0, 0, 0};
  bool bBaking = true;
  int32_t nInvalidations = 0;
};
// Keyed by the object's address, for volume lights whether or not they have a record yet. SetDims
// and VolumeLightStep create entries on first use.
std::map<const void*, StoredLight> g_Lights;
std::function<int32_t()> g_UnitClock;
// Guards g_LightDebug alone, since the request is written by the script thread and may be taken on
// another.
std::mutex g_LightDebugLock;
LightDebugRequest g_LightDebug;

// The getter returns an error on failure, hence the negation. A missing argument and one that is
// no integer both read as 0, so callers can't tell them from a real 0.
int32_t OptInt(lua_State* L, int nIndex)
{
  int32_t n = 0;
  return lua_gettop(L) >= nIndex && !Pelgin::LuaGetInt(L, nIndex, &n) ? n : 0;
}

// Null stands for both a missing argument and one that is not a string; callers test for it before
// using the name.
const char* OptName(lua_State* L, int nIndex)
{
  const char* p = nullptr;
  return lua_gettop(L) >= nIndex && !Pelgin::LuaGetString(L, nIndex, &p) ? p : nullptr;
}

// ---- lights (stored)

int LightSet(lua_State* L, const char* pName, bool bTypeOnly)
{
  Pelgin::GameObject* pObj = nullptr;
  int32_t n = 0;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, int32_t>(L, &pObj, &n).pError)
    return Pelgin::LuaFailNil(L, pName, pError);
  // A registered light's record takes it; a light without a slot yet takes
  // it when it registers.
  int32_t nSlot = pObj->Ex().m_cookie;
  bool bDone = bTypeOnly ? Lights::SetTypeOfSlot(nSlot, uint32_t(n)) : Lights::SetFlagsOfSlot(nSlot, uint32_t(n));
  // Reached when the slot names no registered light. The last argument keeps the type-only choice,
  // so the waiting value is applied in the same way as a direct one.
  if (!bDone)
    Lights::SetPendingFlags(pObj, uint32_t(n), bTypeOnly);
  return 0;
}

// Looks in the same places LightSet writes: the registered record first, then the pending flags,
// then 0. A script therefore reads back what it set even before the light registers.
int LightGet(lua_State* L, const char* pName, uint32_t uMask)
{
  Pelgin::GameObject* pObj = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError)
    return Pelgin::LuaFailNil(L, pName, pError);
  uint32_t uFlags = 0;
  if (Lights::GetFlagsOfSlot(pObj->Ex().m_cookie, uFlags))
    return Pelgin::LuaPushUInt(L, uFlags & uMask);
  if (!Lights::GetPendingFlags(pObj, uFlags))
    uFlags = 0;
  return Pelgin::LuaPushUInt(L, uFlags & uMask);
}

int l_Light_SetType(lua_State* L) { return LightSet(L, "Vistra::l_Light_SetType", true); }
int l_Light_SetFlags(lua_State* L) { return LightSet(L, "Vistra::l_Light_SetFlags", false); }
// The type is the lowest three bits of the flags: flags of 0x1B give type 3.
int l_Light_GetType(lua_State* L) { return LightGet(L, "Vistra::l_Light_GetType", 7u); }
int l_Light_GetFlags(lua_State* L) { return LightGet(L, "Vistra::l_Light_GetFlags", ~0u); }

// The volume-light record of the object's light, -1 when it has none.
int32_t VolumeRecordOf(Pelgin::GameObject* pObj)
{
  Lights::LightRecord rec;
  return Lights::GetRecord(pObj->Ex().m_cookie, rec) ? rec.m_volumeLight : -1;
}

int l_VolumeLight_SetDims(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  Corvel::Point dims;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, Corvel::Point>(L, &pObj, &dims).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_VolumeLight_SetDims", pError);
  // Stored even when a record exists, so GetDims still has an answer if the light later has no
  // record.
  g_Lights[pObj].dims = dims;
  const int32_t n = VolumeRecordOf(pObj);
  if (n >= 0)
    GetVolumeLightBaker().SetDims(n, {dims.x, dims.y, dims.z});
  return 0;
}

int l_VolumeLight_GetDims(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_VolumeLight_GetDims", pError);
  const int32_t n = VolumeRecordOf(pObj);
  // The baker's value wins over the stored one, so the script sees the size really in use.
  if (n >= 0) {
    const VolumeLightDims d = GetVolumeLightBaker().GetDims(n);
    return Pelgin::LuaReturnPoint(L, Corvel::Point(d.x, d.y, d.z));
  }
  // Uses find rather than the index operator so that asking about an unknown light adds no entry;
  // such a light reports 0, 0, 0.
  auto it = g_Lights.find(pObj);
  return Pelgin::LuaReturnPoint(L, it == g_Lights.end() ? Corvel::Point(0, 0, 0) : it->second.dims);
}

// Stop and invalidate share this body. Arguments are checked before the map is touched, so a bad
// call creates no entry.
int VolumeLightStep(lua_State* L, const char* pName, bool bStop)
{
  Pelgin::GameObject* pObj = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError)
    return Pelgin::LuaFailNil(L, pName, pError);
  StoredLight& light = g_Lights[pObj];
  light.bBaking = !bStop;
  light.nInvalidations += !bStop;
  // May be -1. StopBaking is called even then, while Invalidate needs a real record.
  const int32_t n = VolumeRecordOf(pObj);
  // Stopping ends any running bake, whether or not this light has a record.
  if (bStop)
    GetVolumeLightBaker().StopBaking(n);
  else if (n >= 0)
    GetVolumeLightBaker().Invalidate(n);
  return 0;
}

int l_VolumeLight_StopBaking(lua_State* L) { return VolumeLightStep(L, "Vistra::l_VolumeLight_StopBaking", true); }
int l_VolumeLight_Invalidate(lua_State* L) { return VolumeLightStep(L, "Vistra::l_VolumeLight_Invalidate", false); }

// ---- debug drawing

int l_DbgClearVectors(lua_State*)
{
  ClearDebugVectors();
  return 0;
}

int l_DbgAddVector(lua_State* L)
{
  Corvel::Point p, v;
  uint32_t uColor = 0;
  if (const char* pError = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, uint32_t>(L, &p, &v, &uColor).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_DbgAddVector", pError);
  DebugAddVector(p, v, uColor);
  return 0;
}

int l_DbgAddSplineVector(lua_State* L)
{
  std::vector<Corvel::Point> points;
  uint32_t uColor = 0;
  if (const char* pError = Pelgin::LuaReadArgs<std::vector<Corvel::Point>, uint32_t>(L, &points, &uColor).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_DbgAddSplineVector", pError);
  // A spline is four control points; a shorter table repeats its last one.
  if (points.empty())
    return 0;
  Corvel::Spline s;
  // Two points A and B become A, B, B, B; points after the fourth are left out. The empty table
  // must be turned away first, or size() - 1 would wrap.
  for (size_t i = 0; i < 4; ++i)
    s.p[i] = points[std::min(i, points.size() - 1)];
  DbgSplineVectorsRenderable::Instance().Add(s, uColor);
  return 0;
}

// Two arguments: object and mode; one: object, mode 0; otherwise no object.
int l_DebugLight(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  int32_t nMode = 0;
  // The argument count picks the reader, so a call with three or more arguments is treated like
  // one with none.
  if (lua_gettop(L) == 2) {
    if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, int32_t>(L, &pObj, &nMode).pError)
      return Pelgin::LuaFailNil(L, "Vistra::l_DebugLight", pError);
  } else if (lua_gettop(L) == 1) {
    if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError) {
      Pelgin::LuaReportFuncError(L, "Vistra::l_DebugLight", pError);
      return Pelgin::LuaPushNil(L);
    }
  }
  std::lock_guard<std::mutex> lock(g_LightDebugLock);
  // A new request replaces one not yet taken. It holds the object's handle and not its pointer, so
  // the taking thread never depends on the pointer. Without an object the handle is 0, yet the
  // request still counts as pending.
  g_LightDebug = LightDebugRequest{pObj ? uint32_t(pObj->m_handle) : 0u, nMode, true, 0, 0.0f};
  return 0;
}

int l_DbgAddTerrainRect(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  uint32_t uColor = 0;
  if (const char* pError = Pelgin::LuaReadArgs<const Corvel::Box*, uint32_t>(L, &pBox, &uColor).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_DbgAddTerrainRect", pError);
  DebugAddTerrainRect(*pBox, uColor);
  return 0;
}

// Takes whatever it is given and returns nothing, which keeps scripts that call the names bound to
// it running.
int l_Ignore(lua_State*) { return 0; }

int l_LogUnit(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  Corvel::Point pos;
  uint32_t uColor = 0;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, Corvel::Point, uint32_t>(L, &pObj, &pos, &uColor).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_LogUnit", pError);
  // With no clock set, each sample is stamped 0.
  GetUnitLog().Log(pObj, pos, uColor, g_UnitClock ? g_UnitClock() : 0);
  return 0;
}

int l_LogUnitDraw(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_LogUnitDraw", pError);
  // The trail is drawn through DebugAddVector, so it lands in the same list as DbgAddVector's
  // lines and DbgClearVectors removes it too.
  GetUnitLog().Draw(pObj, Pelgin::Var::vistra::LogDrawHeight, DebugAddVector);
  return 0;
}

// ---- DSG

int l_DsgCreate(lua_State* L)
{
  // Exactly one string argument is required; otherwise the call is silently ignored, as in Delete.
  if (const char* pName = lua_gettop(L) == 1 ? OptName(L, 1) : nullptr)
    DsgCreate(pName);
  return 0;
}

int l_DsgDelete(lua_State* L)
{
  if (const char* pName = lua_gettop(L) == 1 ? OptName(L, 1) : nullptr)
    DsgDelete(pName);
  return 0;
}

int l_DsgPushValue(lua_State* L)
{
  // Numbers pass through int32_t before becoming float, and a missing value is pushed as 0.
  if (const char* pName = OptName(L, 1))
    DsgPushValue(pName, float(OptInt(L, 2)));
  return 0;
}

int l_DsgSetValueRange(lua_State* L)
{
  if (const char* pName = OptName(L, 1))
    DsgSetValueRange(pName, float(OptInt(L, 2)), float(OptInt(L, 3)));
  return 0;
}

int l_DsgSetWindow(lua_State* L)
{
  const char* pName = OptName(L, 1);
  const Corvel::Box* pBox = nullptr;
  if (!pName || lua_gettop(L) < 2 || Pelgin::LuaGetBoxPtr(L, 2, &pBox) || !pBox)
    return 0;
  // The box's corners become a position and a size: x from 10 to 110 gives a width of 100. A
  // reversed box gives 0 rather than a negative size.
  DsgSetWindow(pName, pBox->min.x, pBox->min.y, std::max(pBox->max.x - pBox->min.x, 0),
               std::max(pBox->max.y - pBox->min.y, 0));
  return 0;
}

int l_DsgSetColors(lua_State* L)
{
  const char* pName = OptName(L, 1);
  // Colours are set only on a graph that already exists. Past this check a missing colour is
  // written as 0 and does not keep its old value.
  if (!pName || !DsgFind(pName))
    return 0;
  DsgSetColor1(pName, uint32_t(OptInt(L, 2)));
  DsgSetColor2(pName, uint32_t(OptInt(L, 3)));
  DsgSetColor3(pName, uint32_t(OptInt(L, 4)));
  return 0;
}

// ---- grass

// Exactly one box argument: that box, else the whole map.
const Corvel::Box* OptOnlyBox(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  // A wrong argument, or more than one, also ends as null, so a mistaken call to Pack or Unpack
  // covers the whole map.
  if (lua_gettop(L) != 1 || Pelgin::LuaGetBoxPtr(L, 1, &pBox))
    return nullptr;
  return pBox;
}

int l_Grass_Pack(lua_State* L)
{
  // Pack and Unpack are the same area update and differ only in the flag.
  Grass::Get().UpdateArea(OptOnlyBox(L), false);
  return 0;
}

int l_Grass_Unpack(lua_State* L)
{
  Grass::Get().UpdateArea(OptOnlyBox(L), true);
  return 0;
}

int l_Grass_Save(lua_State* L)
{
  // Unlike the persister calls below, this one goes ahead without a name and passes null on.
  Grass::Get().Save(lua_gettop(L) == 1 ? OptName(L, 1) : nullptr);
  return 0;
}

int l_Grass_PersisterLoad(lua_State* L)
{
  // Only places a request; the script polls Grass_PersisterCheckReady to learn when it is done.
  // The save below works the same way.
  if (const char* pName = lua_gettop(L) == 1 ? OptName(L, 1) : nullptr)
    Grass::Get().RequestLoad(pName);
  return 0;
}

int l_Grass_PersisterSave(lua_State* L)
{
  if (const char* pName = lua_gettop(L) == 1 ? OptName(L, 1) : nullptr)
    Grass::Get().RequestSave(pName);
  return 0;
}

int l_Grass_PersisterCheckReady(lua_State* L) { return Pelgin::LuaPushBool(L, Grass::Get().IsRequestDone()); }

int l_Grass_RemoverRequestData(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  // A box is required here; there is no falling back to the whole map as in Pack.
  if (lua_gettop(L) != 1 || Pelgin::LuaGetBoxPtr(L, 1, &pBox) || !pBox)
    return 0;
  Grass::Get().RemoverRequestData(*pBox);
  return 0;
}

int l_Grass_RemoverCheckDataReady(lua_State* L) { return Pelgin::LuaPushBool(L, Grass::Get().RemoverDataReady()); }

int l_Grass_RemoverGetSize(lua_State* L) { return Pelgin::LuaPushInt(L, Grass::Get().RemoverSize()); }

int l_Grass_RemoverGetElementPos(lua_State* L)
{
  Corvel::Point p;
  // An index without an element returns no values at all, not a zero point. A missing index reads
  // as 0.
  if (!Grass::Get().RemoverElement(OptInt(L, 1), p))
    return 0;
  return Pelgin::LuaReturnPoint(L, p);
}

int l_Grass_RemoverDelElement(lua_State* L)
{
  Grass::Get().RemoverDelElement(OptInt(L, 1));
  return 0;
}

int l_Grass_RemoverDone(lua_State*)
{
  Grass::Get().RemoverDone();
  return 0;
}

int l_Grass_RemoverCheckFinished(lua_State* L) { return Pelgin::LuaPushBool(L, Grass::Get().RemoverFinished()); }

// Global names that scripts call, so changing one breaks its callers. The names bound to l_Ignore
// exist only to be callable.
const luaL_Reg kDebugFunctions[] = {
    {"Light_SetType", l_Light_SetType},
    {"Light_GetType", l_Light_GetType},
    {"Light_SetFlags", l_Light_SetFlags},
    {"Light_GetFlags", l_Light_GetFlags},
    {"VolumeLight_SetDims", l_VolumeLight_SetDims},
    {"VolumeLight_GetDims", l_VolumeLight_GetDims},
    {"VolumeLight_StopBaking", l_VolumeLight_StopBaking},
    {"VolumeLight_Invalidate", l_VolumeLight_Invalidate},
    {"DbgClearVectors", l_DbgClearVectors},
    {"DbgAddVector", l_DbgAddVector},
    {"DbgAddTerrainRect", l_DbgAddTerrainRect},
    {"DbgAddSplineVector", l_DbgAddSplineVector},
    {"DebugLight", l_DebugLight},
    {"DbgOcclusionTrackPatch", l_Ignore},
    {"DbgOcclusionTrackObject", l_Ignore},
    {"ProfilerHUD_AssignColor", l_Ignore},
    {"ProfilerHUD_BeginEvent", l_Ignore},
    {"ProfilerHUD_EndEvent", l_Ignore},
    {"LogUnit", l_LogUnit},
    {"LogUnitDraw", l_LogUnitDraw},
    {"Grass_Pack", l_Grass_Pack},
    {"Grass_Unpack", l_Grass_Unpack},
    {"Grass_Save", l_Grass_Save},
    {"Grass_PersisterLoad", l_Grass_PersisterLoad},
    {"Grass_PersisterSave", l_Grass_PersisterSave},
    {"Grass_PersisterCheckReady", l_Grass_PersisterCheckReady},
    {"Grass_RemoverRequestData", l_Grass_RemoverRequestData},
    {"Grass_RemoverCheckDataReady", l_Grass_RemoverCheckDataReady},
    {"Grass_RemoverGetSize", l_Grass_RemoverGetSize},
    {"Grass_RemoverGetElementPos", l_Grass_RemoverGetElementPos},
    {"Grass_RemoverDelElement", l_Grass_RemoverDelElement},
    {"Grass_RemoverDone", l_Grass_RemoverDone},
    {"Grass_RemoverCheckFinished", l_Grass_RemoverCheckFinished},
};

// These go into the DSG table instead of the globals, so short names such as Create can't clash
// with others.
const luaL_Reg kDsgFunctions[] = {
    {"Create", l_DsgCreate},         {"Delete", l_DsgDelete},     {"PushValue", l_DsgPushValue},
    {"SetValueRange", l_DsgSetValueRange}, {"SetWindow", l_DsgSetWindow}, {"SetColors", l_DsgSetColors},
};

} // namespace

bool TakeLightDebugRequest(LightDebugRequest& out)
{
  std::lock_guard<std::mutex> lock(g_LightDebugLock);
  if (!g_LightDebug.bRequested)
    return false;
  out = g_LightDebug;
  // Cleared under the same lock as the copy, so each request reaches exactly one taker.
  g_LightDebug = LightDebugRequest{};
  return true;
}

// An empty function is allowed; l_LogUnit tests for it.
void SetUnitLogClock(std::function<int32_t()> fn) { g_UnitClock = std::move(fn); }

void RegisterDebugFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kDebugFunctions)
    lua_register(L, fn.name, fn.func);
  lua_newtable(L);
  for (const luaL_Reg& fn : kDsgFunctions) {
    lua_pushcfunction(L, fn.func);
    // The table sits at -2 while the function is on top. Setting the field pops the function, and
    // the final setglobal pops the table, which leaves the stack as it was found.
    lua_setfield(L, -2, fn.name);
  }
  lua_setglobal(L, "DSG");
}

} // namespace Vistra
