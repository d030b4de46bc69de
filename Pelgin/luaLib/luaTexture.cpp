// The scripts' texture and image functions over the renderer's interface.
#include "Pelgin/luaLib/luaTexture.h"

#include <atomic>
#include <cstdio>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

// Carries texture and blend image calls from Lua to the one ILuaTextures object that
// SetLuaTextures stores. A typical binding reads its arguments with ReadOrFail, loads the pointer
// once into a local, tests it for null and pushes what the object answers. With no object stored,
// a script gets a fixed value, an error text or no value, depending on the function. The pointer
// is atomic, so one thread can store it while another reads it; nothing here deletes the object,
// which has to outlive its use.
std::atomic<ILuaTextures*> g_pTextures{nullptr};

// Fills z in the point that l_MeasureBlendImage returns, because x and y already carry the image's
// width and height.
constexpr int32_t kInvalidHeight = 0x7FFFFFFF;
constexpr int32_t kMaxSynthSide = 16384;

// Reads the arguments; after a failure reports "name: text", pushes the
// fallback (nil unless given) and answers false.
template <class... Outs>
bool ReadOrFail(lua_State* L, const char* pName, int nFallback, bool bIntFallback, Outs*... outs)
{
  // Outs is deduced from the pointers passed, so the types of the caller's variables decide which
  // argument types are asked for.
  LuaArgsResult r = LuaReadArgs<Outs...>(L, outs...);
  if (!r.pError)
    return true;
  LuaReportFuncError(L, pName, r.pError);
  if (bIntFallback)
    lua_pushinteger(L, nFallback);
  else
    lua_pushnil(L);
  // The fallback is already on the Lua stack here, so callers return 1 on failure even where
  // success returns no value or two.
  return false;
}

} // namespace

void SetLuaTextures(ILuaTextures* pTextures) { g_pTextures = pTextures; }
ILuaTextures* GetLuaTextures() { return g_pTextures; }

int l_GetTextureId(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadOrFail(L, "Pelgin::l_GetTextureId", 0, false, &pName))
    return 1;
  ILuaTextures* p = GetLuaTextures();
  lua_pushinteger(L, p ? p->GetTextureId(pName) : -1);
  return 1;
}

int l_CreateSynthTex(lua_State* L)
{
  int32_t nWidth = 0, nHeight = 0;
  const char* pFormat = nullptr;
  bool bOption = false;
  // A failed read answers -1 instead of nil, so the script gets a number on every path out of this
  // function.
  if (!ReadOrFail(L, "Pelgin::l_CreateSynthTex", -1, true, &nWidth, &nHeight, &pFormat, &bOption))
    return 1;
  // No device makes a texture outside these sides; the request would fail
  // later on the render thread with no word to the script.
  if (nWidth < 1 || nHeight < 1 || nWidth > kMaxSynthSide || nHeight > kMaxSynthSide) {
    // The longest text, with two 11-character numbers, takes 66 characters and the terminator, so
    // 96 bytes hold it.
    char szText[96];
    std::snprintf(szText, sizeof szText, "Invalid texture size %d x %d (1 to %d a side)", int(nWidth), int(nHeight),
                  int(kMaxSynthSide));
    LuaReportError(L, 1, szText);
    lua_pushinteger(L, -1);
    return 1;
  }
  ILuaTextures* p = GetLuaTextures();
  int32_t h = p ? p->CreateSynthTex(nWidth, nHeight, pFormat, bOption) : -1;
  // The test of p keeps a missing renderer quiet: -1 is blamed on the format name only when the
  // renderer itself gave it.
  if (p && h == -1)
    LuaReportError(L, 1, "Unknown format specified");
  lua_pushinteger(L, h);
  return 1;
}

int l_DestroySynthTex(lua_State* L)
{
  int32_t h = -1;
  if (!ReadOrFail(L, "Pelgin::l_DestroySynthTex", 0, false, &h))
    return 1;
  if (ILuaTextures* p = GetLuaTextures())
    p->DestroySynthTex(h);
  return 0;
}

int l_GetTextureSize(lua_State* L)
{
  // The zeros are the answer when no renderer is set. A bad argument gives a single nil, not two
  // values.
  int32_t h = -1, nWidth = 0, nHeight = 0;
  if (!ReadOrFail(L, "Pelgin::l_GetTextureSize", 0, false, &h))
    return 1;
  if (ILuaTextures* p = GetLuaTextures())
    p->GetTextureSize(h, &nWidth, &nHeight);
  lua_pushinteger(L, nWidth);
  lua_pushinteger(L, nHeight);
  return 2;
}

int l_GetTextureFormat(lua_State* L)
{
  int32_t h = -1;
  if (!ReadOrFail(L, "Pelgin::l_GetTextureFormat", 0, false, &h))
    return 1;
  ILuaTextures* p = GetLuaTextures();
  // Lua makes its own copy of the string, so the renderer's pointer need not outlive this call.
  lua_pushstring(L, p ? p->GetTextureFormat(h) : "unknown");
  return 1;
}

int l_SaveTextureToFile(lua_State* L)
{
  int32_t h = -1;
  const char* pPath = nullptr;
  if (!ReadOrFail(L, "Pelgin::l_SaveTextureToFile", 0, false, &h, &pPath))
    return 1;
  if (ILuaTextures* p = GetLuaTextures())
    p->SaveTextureToFile(h, pPath);
  return 0;
}

int l_LoadBlendImage(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadOrFail(L, "Pelgin::l_LoadBlendImage", 0, false, &pPath))
    return 1;
  ILuaTextures* p = GetLuaTextures();
  lua_pushinteger(L, p ? p->LoadBlendImage(pPath) : -1);
  return 1;
}

int l_FreeBlendImage(lua_State* L)
{
  int32_t nImage = -1;
  if (!ReadOrFail(L, "Pelgin::l_FreeBlendImage", 0, false, &nImage))
    return 1;
  if (ILuaTextures* p = GetLuaTextures())
    p->FreeBlendImage(nImage);
  return 0;
}

int l_MeasureBlendImage(lua_State* L)
{
  int32_t nImage = -1, nWidth = 0, nHeight = 0;
  if (!ReadOrFail(L, "Pelgin::l_MeasureBlendImage", 0, false, &nImage))
    return 1;
  // The bool result is dropped: by the interface an unknown image measures 0 by 0, and the zeros
  // set above also cover a missing renderer.
  if (ILuaTextures* p = GetLuaTextures())
    p->MeasureBlendImage(nImage, &nWidth, &nHeight);
  LuaPushPointValue(L, Corvel::Point{nWidth, nHeight, kInvalidHeight});
  return 1;
}

// Nothing at all unless argument 1 is a number (or a numeric text) and argument 2 a table.
int l_BlendImages(lua_State* L)
{
  // Unlike the bindings that use ReadOrFail, this one returns without a report or a fallback
  // value.
  if (!lua_isnumber(L, 1) || !lua_istable(L, 2))
    return 0;
  int32_t hTarget = int32_t(lua_tointeger(L, 1));
  std::vector<int> ids;
  LuaGetNumberVector(L, 2, &ids); // a wrong entry ends the list at the ids read so far
  int32_t nOption = lua_isnumber(L, 3) ? int32_t(lua_tointeger(L, 3)) : 0;
  // The ids go over by value in a new vector, so the implementation may keep the list after this
  // call returns.
  if (ILuaTextures* p = GetLuaTextures())
    p->BlendImages(hTarget, std::vector<int32_t>(ids.begin(), ids.end()), nOption);
  return 0;
}

int l_CreateCustomTexture(lua_State* L)
{
  ILuaTextures* p = GetLuaTextures();
  lua_pushinteger(L, p ? p->CreateCustomTexture() : -1);
  return 1;
}

int l_LoadCustomTexture(lua_State* L)
{
  int32_t h = -1;
  const char* pPath = nullptr;
  if (!ReadOrFail(L, "Pelgin::l_LoadCustomTexture", 0, false, &h, &pPath))
    return 1;
  ILuaTextures* p = GetLuaTextures();
  // Null means success and returns no value to the script; a missing renderer takes the same path
  // as a failed load and yields a text.
  const char* pError = p ? p->LoadCustomTexture(h, pPath) : "No texture manager";
  if (!pError)
    return 0;
  lua_pushstring(L, pError);
  return 1;
}

int l_GetCustomTextureStatus(lua_State* L)
{
  int32_t h = -1;
  if (!ReadOrFail(L, "Pelgin::l_GetCustomTextureStatus", 0, false, &h))
    return 1;
  std::string name;
  ILuaTextures* p = GetLuaTextures();
  // Without a renderer the && stops early and name stays empty, so the script still gets two
  // values: false and an empty string.
  bool bLoaded = p && p->GetCustomTextureStatus(h, &name);
  lua_pushboolean(L, bLoaded);
  lua_pushstring(L, name.c_str());
  return 2;
}

} // namespace Pelgin
