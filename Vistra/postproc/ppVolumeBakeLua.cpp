/*
 * Passes volume bake requests from Lua to the renderer through a single mutex-guarded slot. The
 * script function checks and unpacks its arguments, then stores them with RequestVolumeBake;
 * TakeVolumeBakeRequest copies them out and empties the slot. The flag, not the content, tells
 * whether a request is waiting.
 */
#include "Vistra/postproc/ppVolumeBakeLua.h"

#include <mutex>

#include "Corvel/core/crPoint.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "lua.hpp"

namespace Vistra {

namespace {

// Guards both the request and its flag, so a taker cannot see half of a new request.
std::mutex g_BakeRequestLock;
VolumeBakeRequest g_BakeRequest;
bool g_bBakeRequested = false;

// RenderVolumeInternal(a, b, size, depth): any other argument count does nothing.
int l_RenderVolumeInternal(lua_State* L)
{
  if (lua_gettop(L) != 4)
    return 0;
  Corvel::Point a, b;
  int32_t nSize = 0, nDepth = 0;
  const Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, int32_t, int32_t>(L, &a, &b, &nSize, &nDepth);
  // Badly typed arguments end here, before any request is stored.
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_RenderVolumeInternal", r.pError);
  VolumeBakeRequest request;
  request.a[0] = a.x, request.a[1] = a.y, request.a[2] = a.z;
  request.b[0] = b.x, request.b[1] = b.y, request.b[2] = b.z;
  request.nSize = nSize, request.nDepth = nDepth;
  RequestVolumeBake(request);
  return 0;
}

} // namespace

void RequestVolumeBake(const VolumeBakeRequest& request)
{
  std::lock_guard<std::mutex> lock(g_BakeRequestLock);
  g_BakeRequest = request;
  g_bBakeRequested = true;
}

bool TakeVolumeBakeRequest(VolumeBakeRequest& out)
{
  std::lock_guard<std::mutex> lock(g_BakeRequestLock);
  if (!g_bBakeRequested)
    return false;
  out = g_BakeRequest;
  g_bBakeRequested = false;
  return true;
}

void RegisterVolumeBakeLua(lua_State* L) { lua_register(L, "RenderVolumeInternal", &l_RenderVolumeInternal); }

} // namespace Vistra
