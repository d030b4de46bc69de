// The "DTM" script table.
#include "Vistra/texture/txDtmLua.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureManager.h"
#include "lua.hpp"

namespace Vistra {

namespace {

// Gives scripts a DTM table for controlling and inspecting texture streaming. The bindings find
// the streaming manager and its settings through one shared context, looked up again on each call
// because streaming may not exist yet; without it they do nothing or return empty values.
// Arguments go mostly through Read, which reports a bad one so that the binding can return nil.
// Bindings that walk or change streaming state hold the texture-manager lock, which keeps them
// apart from the render thread, while the memory requests are answered by an event posted either
// here or from a later frame.
DtmLuaContext& Ctx() { return GetDtmLuaContext(); }

// The context's manager, else the texture manager's once streaming was switched on.
CDynamicTextureManager* Dtm()
{
  if (Ctx().pDtm)
    return Ctx().pDtm;
  return Ctx().pTextures ? Ctx().pTextures->Streaming() : nullptr;
}

// Follows the same order as Dtm(): the context's own settings win, and the texture manager's count
// only once its streaming object exists.
DtmSettings* Settings()
{
  if (Ctx().pSettings)
    return Ctx().pSettings;
  return Ctx().pTextures && Ctx().pTextures->Streaming() ? &Ctx().pTextures->StreamingSettings() : nullptr;
}

// Reads the arguments; after a failure reports "name: text" and answers false (the binding returns nil).
template <class... Outs> bool Read(lua_State* L, const char* pName, Outs*... outs)
{
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// Callers test this before Read, so a wrong count gives one report and the arguments are not read
// at all.
bool ExactCount(lua_State* L, const char* pName, int nWant)
{
  int nGot = lua_gettop(L);
  if (nGot != nWant) {
    char szText[64];
    std::snprintf(szText, sizeof szText, "Invalid number of arguments - %d expected, got %d", nWant, nGot);
    Pelgin::LuaReportFuncError(L, pName, szText);
  }
  return nGot == nWant;
}

// The returned 1 tells Lua that one result is on the stack. Bindings that succeed without a value
// return 0 instead, so a script gets an explicit nil only after an argument failure.
int Nil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

int l_Flush(lua_State*)
{
  if (Dtm() && Ctx().pTextures) {
    std::lock_guard<std::recursive_mutex> lock(Ctx().pTextures->Lock());
    Dtm()->Flush();
  }
  return 0;
}

int l_Reset(lua_State*)
{
  if (Dtm())
    Dtm()->RequestReset();
  return 0;
}

int l_SetDebugTextures(lua_State* L)
{
  const char* pMode = nullptr;
  if (!ExactCount(L, "Vistra::lua_dtmSetDebug", 1) || !Read(L, "Vistra::lua_dtmSetDebug", &pMode))
    return Nil(L);
  // Only the exact text "off" switches the debug textures off; any other string, even "OFF" or an
  // empty one, switches them on.
  if (Dtm())
    Dtm()->SetDebugTextures(std::string(pMode) != "off");
  return 0;
}

int l_Uncache(lua_State* L)
{
  const char* pName = nullptr;
  if (!ExactCount(L, "Vistra::lua_dtmUncache", 1) || !Read(L, "Vistra::lua_dtmUncache", &pName))
    return Nil(L);
  if (Dtm() && Ctx().pTextures) {
    // One hold of the lock covers both the name lookup and the queueing, so no other holder can
    // change the records between the two.
    std::lock_guard<std::recursive_mutex> lock(Ctx().pTextures->Lock());
    Dtm()->QueueUncache(Ctx().pTextures->GetTextureHandle(pName, 1));
  }
  return 0;
}

int l_UseAsyncReader(lua_State* L)
{
  bool bSecond = false;
  // The argument is still read, so that a bad one is reported as in the other bindings.
  if (!Read(L, "Vistra::lua_dtmSetAsyncReader", &bSecond))
    return Nil(L);
  return 0; // one reader serves streaming here: the choice changes nothing
}

int l_SetPriorityBoost(lua_State* L)
{
  int32_t nPercent = 0;
  if (!Read(L, "Vistra::lua_dtmSetPriorityBoost", &nPercent))
    return Nil(L);
  // The boost is a static of the manager class, so it can be set before streaming exists. Scripts
  // use percent: 150 is stored as 1.5.
  CDynamicTextureManager::PriorityBoost() = float(nPercent) * 0.01f;
  return 0;
}

int l_GetPriorityBoost(lua_State* L)
{
  // The cast cuts off any fraction of a percent instead of rounding.
  lua_pushinteger(L, int32_t(CDynamicTextureManager::PriorityBoost() * 100.0f));
  return 1;
}

// Name and path, both empty for an index outside the records.
int l_TexName(lua_State* L)
{
  int32_t h = -1;
  if (!Read(L, "Vistra::lua_dtmTexName", &h))
    return Nil(L);
  TextureManager* p = Ctx().pTextures;
  // The index is checked before the names are fetched, and two strings are pushed either way, so a
  // script can always take two results.
  bool bValid = p && p->Store().IsValid(h);
  lua_pushstring(L, bValid ? p->GetTextureName(h) : "");
  lua_pushstring(L, bValid ? p->GetTexturePath(h) : "");
  return 2;
}

// The frame update reloads the settings from their variables under the texture-manager lock.
int SlotLevels()
{
  // Starts without a mutex because the context may hold settings but no texture manager; there is
  // then nothing to lock.
  std::unique_lock<std::recursive_mutex> lock;
  if (Ctx().pTextures)
    lock = std::unique_lock<std::recursive_mutex>(Ctx().pTextures->Lock());
  if (!Settings())
    return 0;
  int nLevels = 1;
  // Counts the doublings from the smallest to the largest slot: 64 to 1024 passes 64, 128, 256 and
  // 512, giving 5 levels. The test for n > 0 matters because doubling 0 would never end the loop.
  for (int n = Settings()->nMinSlotSize; n > 0 && n < Settings()->nMaxSlotSize; n *= 2)
    ++nLevels;
  return nLevels;
}

int l_GetSlotLevels(lua_State* L)
{
  lua_pushinteger(L, SlotLevels());
  return 1;
}

int l_Enable(lua_State* L)
{
  bool bOn = false;
  if (!Read(L, "Vistra::lua_dtmEnable", &bOn))
    return Nil(L);
  // Goes to the texture manager rather than Dtm(), which is still null before streaming is first
  // switched on.
  if (Ctx().pTextures)
    Ctx().pTextures->SetMode(bOn);
  return 0;
}

int l_CancelAllReads(lua_State*)
{
  if (Dtm() && Ctx().pTextures) {
    std::lock_guard<std::recursive_mutex> lock(Ctx().pTextures->Lock());
    Dtm()->CancelAllReads();
  }
  return 0;
}

int l_RequestMemoryYield(lua_State* L)
{
  // Unlike Read, luaL_checkinteger raises a Lua error and does not return on a bad argument, so it
  // must run before any lock is taken.
  auto nBytes = int32_t(luaL_checkinteger(L, 1));
  // A true answer means there is nothing to wait for, so the event is posted here; after false it
  // comes from the render thread's frame step.
  if (Dtm() && Dtm()->RequestMemoryYield(nBytes) && Ctx().postEvent)
    Ctx().postEvent("OnDtmYield");
  return 0;
}

int l_MemoryYielded(lua_State* L)
{
  lua_pushboolean(L, Dtm() && Dtm()->MemoryYielded());
  return 1;
}

int l_RequestMemoryReclaim(lua_State*)
{
  if (Dtm() && Dtm()->RequestMemoryReclaim() && Ctx().postEvent)
    Ctx().postEvent("OnDtmReclaim");
  return 0;
}

int l_TestMemoryAlloc(lua_State*) { return 0; }

// Without a lent pool the hook passes every request to the state's own allocator.
int l_UseAsLuaAllocator(lua_State* L)
{
  bool bOn = false;
  if (!Read(L, "Vistra::lua_dtmUseAsLuaAllocator", &bOn))
    return Nil(L);
  // The script is not told when the hook stays installed because blocks are still lent; only the
  // debug channel says so.
  if (Dtm())
    Dtm()->Lending().UseAsLuaAllocator(L, bOn);
  return 0;
}

int l_GetTextureDebugInfo(lua_State* L)
{
  int32_t h = -1;
  if (!Read(L, "Vistra::lua_dtmGetTextureDebugInfo", &h))
    return Nil(L);
  CDynamicTextureManager* pDtm = Dtm();
  TextureManager* pTextures = Ctx().pTextures;
  if (!pDtm || !pTextures)
    return 0;
  std::lock_guard<std::recursive_mutex> lock(pTextures->Lock());
  // A negative slot means the texture is not displayed from one: edge and priority stay 0, but the
  // wanted size is still worked out for a valid handle.
  int32_t nSlot = pDtm->DisplayedSlot(h), nEdge = 0, nPriority = 0;
  if (nSlot >= 0) {
    nEdge = int32_t(pDtm->Slots()[size_t(nSlot)].uEdge);
    nPriority = int32_t(pDtm->Slots()[size_t(nSlot)].fPriority);
  }
  int32_t nWidth = 0, nHeight = 0, nLevels = 0, nWanted = 0;
  if (pTextures->Store().IsValid(h)) {
    pTextures->GetTextureSize(h, &nWidth, &nHeight, &nLevels);
    // The clamp keeps a negative width from turning into a huge unsigned one.
    nWanted = int32_t(pDtm->WantedSize(float(nPriority), uint32_t(std::max(nWidth, 0)),
                                       pTextures->Store().RawRecord(h).nKind));
  }
  // No per-texture timing is recorded: the three timing values are 0.
  for (int32_t n : {nSlot, nEdge, nPriority, nWanted, 0, 0, 0})
    lua_pushinteger(L, n);
  return 7;
}

int l_GetSlotUsage(lua_State* L)
{
  // Pushed before the checks, so a script gets an empty table rather than nil when streaming is
  // absent.
  lua_newtable(L);
  CDynamicTextureManager* pDtm = Dtm();
  if (!pDtm || !Settings() || !Ctx().pTextures)
    return 1;
  std::lock_guard<std::recursive_mutex> lock(Ctx().pTextures->Lock());
  // The upper bound is included here: sizes 64 to 256 give the keys 64, 128 and 256, each holding
  // a table with fields such as TotalDxt1 and NeededDxt5.
  for (int n = Settings()->nMinSlotSize; n > 0 && n <= Settings()->nMaxSlotSize; n *= 2) {
    lua_pushinteger(L, n);
    lua_newtable(L);
    for (auto [uFourCC, pSuffix] : {std::pair{kFourDxt1, "Dxt1"}, std::pair{kFourDxt5, "Dxt5"}}) {
      DtmSlotUsage usage = pDtm->SlotUsage(uint32_t(n), uFourCC);
      for (auto [pField, nValue] : {std::pair{"Total", usage.nTotal}, std::pair{"Used", usage.nUsed},
                                    std::pair{"Needed", usage.nNeeded}}) {
        lua_pushinteger(L, nValue);
        lua_setfield(L, -2, (std::string(pField) + pSuffix).c_str());
      }
    }
    // The stack holds the outer table, the size and the inner table, so -3 addresses the outer
    // one; the call pops the other two.
    lua_settable(L, -3);
  }
  return 1;
}

int l_DebugDumpTexture(lua_State* L)
{
  int32_t nSlot = -1;
  const char *pDds = nullptr, *pCopy = nullptr;
  if (!ExactCount(L, "Vistra::lua_dtmDebugDumpTexture", 3) ||
      !Read(L, "Vistra::lua_dtmDebugDumpTexture", &nSlot, &pDds, &pCopy))
    return Nil(L);
  // The paths are read at the render thread's next frame start: the lock keeps the two apart.
  if (Dtm() && Ctx().pTextures) {
    std::lock_guard<std::recursive_mutex> lock(Ctx().pTextures->Lock());
    Dtm()->RequestDump(nSlot, pDds, pCopy);
  }
  return 0;
}

// The closing null pair is what ends luaL_register's walk over the table.
const luaL_Reg kDtmFunctions[] = {
    {"Flush", &l_Flush},
    {"Reset", &l_Reset},
    {"SetDebugTextures", &l_SetDebugTextures},
    {"Uncache", &l_Uncache},
    {"UseAsyncReader", &l_UseAsyncReader},
    {"SetPriorityBoost", &l_SetPriorityBoost},
    {"GetPriorityBoost", &l_GetPriorityBoost},
    {"TexName", &l_TexName},
    {"GetSlotLevels", &l_GetSlotLevels},
    {"Enable", &l_Enable},
    {"CancelAllReads", &l_CancelAllReads},
    {"RequestMemoryYield", &l_RequestMemoryYield},
    {"MemoryYielded", &l_MemoryYielded},
    {"RequestMemoryReclaim", &l_RequestMemoryReclaim},
    {"TestMemoryAlloc", &l_TestMemoryAlloc},
    {"UseAsLuaAllocator", &l_UseAsLuaAllocator},
    {"GetTextureDebugInfo", &l_GetTextureDebugInfo},
    {"GetSlotUsage", &l_GetSlotUsage},
    {"DebugDumpTexture", &l_DebugDumpTexture},
    {nullptr, nullptr},
};

} // namespace

// One context serves the whole process, made on the first call and shared by every state that
// registers the table.
DtmLuaContext& GetDtmLuaContext()
{
  static DtmLuaContext s_Context;
  return s_Context;
}

void RegisterDTMLua(lua_State* L)
{
  luaL_register(L, "DTM", kDtmFunctions);
  // luaL_register leaves the library table on the stack; popping it gives the caller back the
  // stack as it was.
  lua_pop(L, 1);
}

} // namespace Vistra
