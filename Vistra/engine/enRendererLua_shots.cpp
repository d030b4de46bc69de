// Upsampled and motion-blurred screenshots and movies from scripts. The
// device gathers and writes; a sample is taken by the render thread at its
// next frame through the frame's screenshot request.
#include "Vistra/engine/enRendererLua.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

namespace {

// Answers no values on success. When there is no script device the call is silently without
// effect, so a script cannot tell that case from a factor the device accepted.
int l_BeginUpsampledScreenshot(lua_State* L)
{
  int32_t nFactor = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nFactor).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_BeginUpsampledScreenshot", pError);
  if (RenderDevice* pDevice = GetScriptDevice())
    pDevice->BeginUpsampledScreenshot(nFactor);
  return 0;
}

// The sample is read from the frame the render thread draws next; the
// request's phase follows "vistra.InterfaceInScreenshot".
int l_AddUpsampledScreenshotSample(lua_State* L)
{
  int32_t nX = 0, nY = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nX, &nY).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_AddUpsampledScreenshotSample", pError);
  // Asks for the engine, where the begin and end functions ask for the device, because a sample
  // has to wait for a frame and so travels through the engine's requests.
  Engine* pEngine = GetScriptEngine();
  if (!pEngine)
    return 0;
  ScreenshotRequest request;
  request.nKind = 2;
  request.nSampleX = nX;
  request.nSampleY = nY;
  // Only hands the request over; returning from here does not mean that the sample has been taken.
  pEngine->GetRequests().RequestScreenshot(request);
  return 0;
}

// file [, divisor = 1 [, scale = 1]]
int l_EndUpsampledScreenshot(lua_State* L)
{
  const char* pFile = nullptr;
  // Defaults for a call that leaves them out: a file and a divisor of 2 give nDivisor 2 and keep
  // nScale 1.
  int32_t nDivisor = 1, nScale = 1;
  Pelgin::LuaArgsResult r;
  // The reader is chosen by argument count. A call with no arguments also takes the one-argument
  // form, so the missing file is judged there; three or more go to the last form.
  if (lua_gettop(L) <= 1)
    r = Pelgin::LuaReadArgs<const char*>(L, &pFile);
  else if (lua_gettop(L) == 2)
    r = Pelgin::LuaReadArgs<const char*, int32_t>(L, &pFile, &nDivisor);
  else
    r = Pelgin::LuaReadArgsAtLeast<3, const char*, int32_t, int32_t>(L, &pFile, &nDivisor, &nScale);
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_EndUpsampledScreenshot", r.pError);
  if (RenderDevice* pDevice = GetScriptDevice())
    pDevice->EndUpsampledScreenshot(pFile, nDivisor, nScale);
  return 0;
}

// file, count [, jpeg = false]
int l_EndAAMotionBlurScreenshot(lua_State* L)
{
  const char* pFile = nullptr;
  int32_t nCount = 0;
  bool bJpeg = false;
  // Only the file and the count are required. A call with two arguments leaves bJpeg at the false
  // set above.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgsAtLeast<2, const char*, int32_t, bool>(L, &pFile, &nCount, &bJpeg);
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_EndAAMotionBlurScreenshot", r.pError);
  if (RenderDevice* pDevice = GetScriptDevice())
    pDevice->EndAAMotionBlurScreenshot(pFile, nCount, bJpeg);
  return 0;
}

// [width = 0 [, height = 0]]; unreadable sizes stay 0.
int l_BeginAAMotionBlurMovie(lua_State* L)
{
  int32_t nWidth = 0, nHeight = 0;
  // LuaGetInt answers an error text or null. The text is dropped here instead of reported, and
  // each size is read on its own, so an unreadable width with a height of 600 gives 0 and 600.
  if (lua_gettop(L) >= 1 && Pelgin::LuaGetInt(L, 1, &nWidth))
    nWidth = 0;
  if (lua_gettop(L) >= 2 && Pelgin::LuaGetInt(L, 2, &nHeight))
    nHeight = 0;
  if (RenderDevice* pDevice = GetScriptDevice())
    pDevice->BeginAAMotionBlurMovie(nWidth, nHeight);
  return 0;
}

// Takes no arguments and ignores whatever it is given.
int l_EndAAMotionBlurMovie(lua_State*)
{
  if (RenderDevice* pDevice = GetScriptDevice())
    pDevice->EndAAMotionBlurMovie();
  return 0;
}

// The names are the globals scripts call. The table is walked by a range loop and has no closing
// null entry, so it cannot be passed to the Lua library calls that expect one.
const luaL_Reg kShotFunctions[] = {
    {"BeginUpsampledScreenshot", l_BeginUpsampledScreenshot},
    {"AddUpsampledScreenshotSample", l_AddUpsampledScreenshotSample},
    {"EndUpsampledScreenshot", l_EndUpsampledScreenshot},
    {"EndAAMotionBlurScreenshot", l_EndAAMotionBlurScreenshot},
    {"BeginAAMotionBlurMovie", l_BeginAAMotionBlurMovie},
    {"EndAAMotionBlurMovie", l_EndAAMotionBlurMovie},
};

} // namespace

// lua_register sets globals, so an earlier global of the same name is replaced.
void RegisterScreenshotFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kShotFunctions)
    lua_register(L, fn.name, fn.func);
}

} // namespace Vistra
