// The scripts' sky, sky sprites, cubemap, scene parameters, texture
// prefetch and shadow-bias reload. Views count from 1; 0, a negative or an
// omitted view is the current one, a view beyond the layout the first.
#include "Pelgin/app/appRenderApi.h"

#include <string>

#include "lua.hpp"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/texture/txTextureManager.h"

namespace Pelgin {

namespace {

// Connects script calls to the render engine's sky, sky sprites and textures, and to the scene
// parameters of a view. Functions that take arguments read them first and leave through LuaFailNil
// when they do not fit; only then do they look for their target, and a missing one gives a neutral
// result. Engine calls fetch the pointer through Engine(), while parameter and cubemap calls go
// through a SceneParams::Locked object that tests false when there is no set. ViewIndex serves the
// latter: a script's 1 becomes 0, 2 becomes 1, and 0 or -5 becomes -1.
int32_t ViewIndex(int32_t nView)
{
  return nView >= 1 ? nView - 1 : -1;
}

// A leading number (or text that converts to one) is the view.
bool HasViewArgument(lua_State* L)
{
  // Text such as "2" passes lua_isnumber as well, so a parameter whose name reads as a number can
  // be reached only with a view in front of it.
  return lua_gettop(L) >= 1 && lua_isnumber(L, 1);
}

// Filled by the three readers below. The defaults stand for what the script leaves out: view 0
// leads to the current view, and index 0 is used.
struct SceneParamArgs
{
  int32_t nView = 0;
  const char* pName = nullptr;
  int32_t nValue = 0, nDuration = 0, nIndex = 0;
};

// [view,] name [, index]
const char* ReadGetArgs(lua_State* L, SceneParamArgs& a)
{
  // The argument count picks the pattern, so the index keeps its 0 when omitted. An empty call
  // takes the one-argument form, which leaves the missing name to the reader.
  if (!HasViewArgument(L)) {
    return lua_gettop(L) <= 1 ? LuaReadArgs<const char*>(L, &a.pName).pError
                              : LuaReadArgs<const char*, int32_t>(L, &a.pName, &a.nIndex).pError;
  }
  // The view is taken straight from the stack. LuaAny then only fills its place in the pattern and
  // has no output, so pName is matched with argument 2.
  a.nView = int32_t(lua_tointeger(L, 1));
  return lua_gettop(L) <= 2 ? LuaReadArgs<LuaAny, const char*>(L, &a.pName).pError
                            : LuaReadArgs<LuaAny, const char*, int32_t>(L, &a.pName, &a.nIndex).pError;
}

// [view,] name, value, duration [, index]
const char* ReadSetArgs(lua_State* L, SceneParamArgs& a)
{
  if (!HasViewArgument(L)) {
    // Three arguments are name, value and duration; a fourth is the index. With a view in front
    // the same limit moves up by one, to four.
    if (lua_gettop(L) <= 3)
      return LuaReadArgs<const char*, int32_t, int32_t>(L, &a.pName, &a.nValue, &a.nDuration).pError;
    return LuaReadArgs<const char*, int32_t, int32_t, int32_t>(L, &a.pName, &a.nValue, &a.nDuration, &a.nIndex)
        .pError;
  }
  a.nView = int32_t(lua_tointeger(L, 1));
  if (lua_gettop(L) <= 4)
    return LuaReadArgs<LuaAny, const char*, int32_t, int32_t>(L, &a.pName, &a.nValue, &a.nDuration).pError;
  return LuaReadArgs<LuaAny, const char*, int32_t, int32_t, int32_t>(L, &a.pName, &a.nValue, &a.nDuration,
                                                                      &a.nIndex)
      .pError;
}

// name; name, value; or view, name, value. The stored time is 0 in the
// first form, else now + value / 2.
const char* ReadCubemapArgs(lua_State* L, SceneParamArgs& a, bool& bTimed)
{
  // Here the count alone decides, not the type of the first argument as in the readers above, so a
  // view can be given only together with both name and value.
  bTimed = lua_gettop(L) != 1;
  if (lua_gettop(L) == 1)
    return LuaReadArgs<const char*>(L, &a.pName).pError;
  if (lua_gettop(L) == 2)
    return LuaReadArgs<const char*, int32_t>(L, &a.pName, &a.nValue).pError;
  return LuaReadArgs<int32_t, const char*, int32_t>(L, &a.nView, &a.pName, &a.nValue).pError;
}

// May be null; each caller tests the result before using it.
Vistra::IRenderEngine* Engine()
{
  return g_pRenderEngine;
}

} // namespace

int l_GetSceneParam(lua_State* L)
{
  SceneParamArgs a;
  if (const char* pError = ReadGetArgs(L, a))
    return LuaFailNil(L, "Pelgin::l_GetSceneParam", pError);
  // Held until the function returns, so the value is read while the set is still held.
  SceneParams::Locked set(ViewIndex(a.nView));
  // The value is asked for at the current game time because l_SetSceneParam passes a start time
  // and a duration. Without a set the script gets 0, the same as for a parameter that is 0.
  return LuaPushInt(L, set ? set->GetParam(a.pName, a.nIndex, GetCurrentGameTime()) : 0);
}

int l_SetSceneParam(lua_State* L)
{
  SceneParamArgs a;
  if (const char* pError = ReadSetArgs(L, a))
    return LuaFailNil(L, "Pelgin::l_SetSceneParam", pError);
  // The set is held only inside this if. Without one the call has no effect and reports no error.
  if (SceneParams::Locked set{ViewIndex(a.nView)})
    set->SetParam(a.pName, a.nIndex, a.nValue, GetCurrentGameTime(), a.nDuration);
  return 0;
}

int l_GetCubemap(lua_State* L)
{
  int32_t nView = 0;
  // The reader expects one integer, so an empty call goes round it and keeps view 0.
  if (lua_gettop(L) > 0) {
    if (const char* pError = LuaReadArgs<int32_t>(L, &nView).pError)
      return LuaFailNil(L, "Pelgin::l_GetCubemap", pError);
  }
  SceneParams::Locked set(ViewIndex(nView));
  // Lua makes its own copy of the string, so the pointer into the set need not outlive this call.
  lua_pushstring(L, set ? set->m_LookupName.c_str() : "");
  return 1;
}

int l_SetCubemap(lua_State* L)
{
  SceneParamArgs a;
  bool bTimed = false;
  if (const char* pError = ReadCubemapArgs(L, a, bTimed))
    return LuaFailNil(L, "Pelgin::l_SetCubemap", pError);
  SceneParams::Locked set(ViewIndex(a.nView));
  // Giving the name already stored changes nothing, not even the stored time, so repeating a call
  // does not move the time forward.
  if (!set || set->m_LookupName == a.pName)
    return 0;
  set->m_LookupName = a.pName;
  // Added as unsigned so that a game time near the top of the int32_t range wraps round instead of
  // overflowing. With now at 10000 and a value of 3000 the stored time is 11500.
  set->m_nLookupTime = bTimed ? int32_t(uint32_t(GetCurrentGameTime()) + uint32_t(a.nValue / 2)) : 0;
  return 0;
}

int l_SetSkybox(lua_State* L)
{
  const char* pName = nullptr;
  // Only the name is required; these values hold for whichever trailing arguments the script
  // omits.
  int32_t nAngle = 0, nFade = 0, nOpacity = 255;
  if (const char* pError =
          LuaReadArgsAtLeast<1, const char*, int32_t, int32_t, int32_t>(L, &pName, &nAngle, &nFade, &nOpacity).pError)
    return LuaFailNil(L, "Pelgin::l_SetSkybox", pError);
  Vistra::IRenderEngine* pEngine = Engine();
  // False means either that there is no engine or that the sky turned the request down.
  return LuaPushBool(L, pEngine && pEngine->GetSky().SetSkybox(pName, nAngle, nFade, nOpacity));
}

int l_GetSkybox(lua_State* L)
{
  Vistra::IRenderEngine* pEngine = Engine();
  lua_pushstring(L, pEngine ? pEngine->GetSky().GetName().c_str() : "");
  return 1;
}

// Begins a prefetch that scripts follow with l_SkyboxPrefetchDone and l_SkyboxPrefetchedName. It
// returns nothing, so without an engine the request is dropped without a sign.
int l_SkyboxPrefetchStart(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return LuaFailNil(L, "Pelgin::l_SkyboxPrefetch", pError);
  if (Vistra::IRenderEngine* pEngine = Engine())
    pEngine->GetSky().Prefetch(pName);
  return 0;
}

int l_SkyboxPrefetchDone(lua_State* L)
{
  Vistra::IRenderEngine* pEngine = Engine();
  // Without an engine the answer is false, so a script waiting for true goes on waiting until
  // there is one.
  return LuaPushBool(L, pEngine && pEngine->GetSky().IsPrefetchDone());
}

int l_SkyboxPrefetchedName(lua_State* L)
{
  Vistra::IRenderEngine* pEngine = Engine();
  lua_pushstring(L, pEngine ? pEngine->GetSky().GetPrefetchedName().c_str() : "");
  return 1;
}

int l_SkyboxReset(lua_State*)
{
  if (Vistra::IRenderEngine* pEngine = Engine())
    pEngine->GetSky().ResetFade();
  return 0;
}

// Texture name, two boxes and five integers: all eight are needed.
int l_AddSkySprite(lua_State* L)
{
  const char* pTexture = nullptr;
  const Corvel::Box *pFirst = nullptr, *pSecond = nullptr;
  // The reader fills the five integer fields directly; the texture handle and the two boxes follow
  // once the arguments and the engine are known to be there.
  Vistra::SkySprites::Sprite sprite;
  if (const char* pError =
          LuaReadArgsAtLeast<8, const char*, const Corvel::Box*, const Corvel::Box*, int32_t, int32_t, uint32_t,
                             uint32_t, int32_t>(L, &pTexture, &pFirst, &pSecond, &sprite.nStart, &sprite.nEnd,
                                                &sprite.uColorFrom, &sprite.uColorTo, &sprite.nBlend)
              .pError)
    return LuaFailNil(L, "Pelgin::l_AddSkySprite", pError);
  Vistra::IRenderEngine* pEngine = Engine();
  if (!pEngine)
    return LuaPushNil(L);
  sprite.nTexture = pEngine->GetTextures().GetTextureHandle(pTexture);
  // The box pointers start as null and are followed only here, after the reader has accepted all
  // eight arguments.
  sprite.from = *pFirst;
  sprite.to = *pSecond;
  // The script keeps this number to name the sprite to l_RemoveSkySprite later.
  return LuaPushInt(L, pEngine->GetSkySprites().Add(sprite));
}

int l_RemoveSkySprite(lua_State* L)
{
  int32_t nID = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nID).pError)
    return LuaFailNil(L, "Pelgin::l_RemoveSkySprite", pError);
  if (Vistra::IRenderEngine* pEngine = Engine())
    pEngine->GetSkySprites().Remove(nID);
  return 0;
}

int l_ClearSkySprites(lua_State*)
{
  if (Vistra::IRenderEngine* pEngine = Engine())
    pEngine->GetSkySprites().Clear();
  return 0;
}

int l_PrefetchTexture(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return LuaFailNil(L, "Pelgin::l_PrefetchTexture", pError);
  Vistra::IRenderEngine* pEngine = Engine();
  // The handle can be passed to l_IsTexturePrefetched; the -1 given without an engine counts there
  // as not loaded.
  return LuaPushInt(L, pEngine ? pEngine->GetTextures().GetTextureHandle(pName) : -1);
}

// A number is a handle; anything else is read as a file name.
int l_IsTexturePrefetched(lua_State* L)
{
  int32_t nHandle = -1;
  const char* pName = nullptr;
  // The exact type is tested, unlike in HasViewArgument, so a string of digits such as "12" is
  // still a file name.
  bool bHandle = lua_type(L, 1) == LUA_TNUMBER;
  const char* pError = bHandle ? LuaReadArgs<int32_t>(L, &nHandle).pError : LuaReadArgs<const char*>(L, &pName).pError;
  if (pError)
    return LuaFailNil(L, "Pelgin::l_IsTexturePrefetched", pError);
  Vistra::IRenderEngine* pEngine = Engine();
  if (!pEngine)
    return LuaPushBool(L, false);
  // A name is first turned into a handle, so both forms end in the same test, which rules out -1
  // before asking about the texture.
  if (!bHandle)
    nHandle = pEngine->GetTextures().FindOrLoadTexture(pName);
  return LuaPushBool(L, nHandle != -1 && pEngine->GetTextures().IsTextureLoaded(nHandle));
}

int l_ReloadShadowBias(lua_State*)
{
  if (Vistra::IRenderEngine* pEngine = Engine())
    pEngine->ReloadShadowBias();
  return 0;
}

} // namespace Pelgin
