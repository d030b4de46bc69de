// The image functions of the "UIL" script table.
#include "Vistra/ui/uiLuaImages.h"

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiLuaParams.h"
#include "lua.hpp"

namespace Vistra::UIL {

namespace {

// Reads exactly the arguments given; a failure is reported under pName.
template <class... Outs> bool ReadImageArgs(lua_State* L, const char* pName, Outs*... outs)
{
  // The types of the out pointers decide what each script argument has to be. The error is
  // reported here, so a caller that gets false only has to choose what to return.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// The same for the first arguments of a longer call; the rest is read apart.
template <class... Outs> bool ReadLeadingImageArgs(lua_State* L, const char* pName, Outs*... outs)
{
  // The minimum count is the number of outs, so arguments beyond them pass unread and the caller
  // must fetch them by position.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgsAtLeast<int(sizeof...(Outs)), Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// Gives the script one explicit nil after a failed read, where a plain return of 0 would give it
// no value at all.
int ImageNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

// The name-only functions: one string or an error.
bool ReadName(lua_State* L, const char* pError, const char*& pName)
{
  return ReadImageArgs(L, pError, &pName);
}

// The three components of a colour conversion; on error the single integer 0.
template <void (*Convert)(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&)>
int ConvertColour(lua_State* L, const char* pError)
{
  int32_t a = 0, b = 0, c = 0;
  if (!ReadImageArgs(L, pError, &a, &b, &c)) {
    lua_pushinteger(L, 0);
    return 1;
  }
  int32_t x = 0, y = 0, z = 0;
  // The conversion is a template argument, so both directions share this body. The script receives
  // three separate integers rather than a table.
  Convert(a, b, c, x, y, z);
  lua_pushinteger(L, x);
  lua_pushinteger(L, y);
  lua_pushinteger(L, z);
  return 3;
}

} // namespace

// The argument count picks the reader. Counts 2 to 6 are read exactly, 0 and 1 fall through to the
// six-argument reader, and 7 or more read six and leave the seventh to the animation reader.
int l_DrawImage(lua_State* L)
{
  const char* pError = "Pelgin::l_uilDrawImage";
  int nArgs = lua_gettop(L);
  const char* pName = nullptr;
  const Corvel::Box *pDest = nullptr, *pSrc = nullptr;
  uint32_t uColor = 0xFFFFFFFFu;
  // Without a fifth argument the desaturation of the current drawing state applies.
  int32_t nDesat = State().nDesat, nAngle = 0;
  bool bOk = nArgs == 2   ? ReadImageArgs(L, pError, &pName, &pDest)
             : nArgs == 3 ? ReadImageArgs(L, pError, &pName, &pDest, &pSrc)
             : nArgs == 4 ? ReadImageArgs(L, pError, &pName, &pDest, &pSrc, &uColor)
             : nArgs == 5 ? ReadImageArgs(L, pError, &pName, &pDest, &pSrc, &uColor, &nDesat)
             : nArgs < 7  ? ReadImageArgs(L, pError, &pName, &pDest, &pSrc, &uColor, &nDesat, &nAngle)
                          : ReadLeadingImageArgs(L, pError, &pName, &pDest, &pSrc, &uColor, &nDesat, &nAngle);
  if (!bOk)
    return ImageNil(L);
  FrameAnim anim;
  // Runs before the empty-name test, so a bad animation argument raises even when nothing would be
  // drawn.
  const FrameAnim* pAnim = ReadTrailingAnimation(L, 7, anim) ? &anim : nullptr;
  if (!*pName)
    return 0;
  // The remainder keeps its sign, so 450 becomes 90 and -450 becomes -90. Desaturation keeps its
  // low byte, so 300 becomes 44. Without a source box a default one is passed.
  DrawImage(pName, pSrc ? *pSrc : Corvel::Box(), uColor, uint8_t(nDesat & 0xFF), float(nAngle % 360), pAnim, *pDest);
  return 0;
}

int l_DrawFrame(lua_State* L)
{
  const char* pName = nullptr;
  const Corvel::Box *pDest = nullptr, *pCentre = nullptr;
  bool bStretch = false, bNoCentre = false;
  Corvel::Point scale;
  if (!ReadImageArgs(L, "Pelgin::l_uilDrawFrame", &pName, &pDest, &pCentre, &bStretch, &bNoCentre, &scale))
    return ImageNil(L);
  DrawFrame(pName, *pDest, *pCentre, bStretch, bNoCentre, scale);
  return 0;
}

int l_MeasureImage(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadName(L, "Pelgin::l_uilMeasureImage", pName))
    return ImageNil(L);
  Corvel::Box box = *pName ? MeasureImage(pName) : Corvel::Box();
  // Depth is compared only when both corners carry one; an InvalidZ on either side must not make
  // the box look inverted.
  bool bZInverted = box.min.z != Corvel::InvalidZ && box.max.z != Corvel::InvalidZ && box.min.z > box.max.z;
  // An inverted box, or one whose corners coincide, is replaced by (0,0)-(1,1). A box that is flat
  // on one axis, such as (0,0)-(10,0), passes unchanged.
  if (box.min.x > box.max.x || box.min.y > box.max.y || bZInverted || box.min == box.max)
    box = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(1, 1));
  Pelgin::LuaPushBoxValue(L, box);
  return 1;
}

int l_RefetchImage(lua_State* L)
{
  const char *pOld = nullptr, *pNew = nullptr;
  if (!ReadImageArgs(L, "Pelgin::l_uilRefetchImage", &pOld, &pNew))
    return ImageNil(L);
  lua_pushboolean(L, RefetchImage(pOld, pNew));
  return 1;
}

int l_GetCenterRectangle(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadName(L, "Pelgin::l_uilGetCenterRectangle", pName))
    return ImageNil(L);
  Pelgin::LuaPushBoxValue(L, GetCenterRectangle(pName));
  return 1;
}

int l_GetSafeArea(lua_State* L)
{
  Pelgin::LuaPushBoxValue(L, GetSafeArea());
  return 1;
}

int l_RGBtoHSV(lua_State* L) { return ConvertColour<&RGBtoHSV>(L, "Pelgin::l_uilRGB2HSV"); }
int l_HSVtoRGB(lua_State* L) { return ConvertColour<&HSVtoRGB>(L, "Pelgin::l_uilHSV2RGB"); }

// Checks the name and returns nothing; no load is started here.
int l_RequestImage(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadName(L, "Pelgin::l_uilRequestImage", pName))
    return ImageNil(L);
  return 0;
}

// Answers true for every name that reads correctly, without looking the image up.
int l_IsImageReady(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadName(L, "Pelgin::l_uilIsImageReady", pName))
    return ImageNil(L);
  lua_pushboolean(L, 1);
  return 1;
}

int l_UnloadImage(lua_State* L)
{
  const char* pName = nullptr;
  if (!ReadName(L, "Pelgin::l_uilUnloadImage", pName))
    return ImageNil(L);
  LayerData& d = Data();
  // The UI lock is taken before the texture manager's, the same order l_dbgDrawSlots keeps;
  // reversing it in one place could deadlock.
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  if (d.pTextures) {
    std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
    int32_t h = d.pTextures->FindOrLoadTexture(pName, 0);
    // A negative handle means there is no texture to release.
    if (h >= 0)
      d.pTextures->ReleaseTexture(h);
  }
  // Requested even without a texture manager or a valid handle, and after the texture lock is let
  // go.
  RequestCacheFlush();
  return 0;
}

int l_HasWaitingItems(lua_State* L)
{
  lua_pushboolean(L, 0);
  return 1;
}

int l_GetImageCacheUsage(lua_State* L)
{
  lua_pushinteger(L, GetImageCacheUsage());
  return 1;
}

int l_GetTextCacheUsage(lua_State* L)
{
  lua_pushinteger(L, 0);
  return 1;
}

} // namespace Vistra::UIL
