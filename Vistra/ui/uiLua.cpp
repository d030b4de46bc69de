// The "UIL" script table.
#include "Vistra/ui/uiLua.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaUilRenderer.h"
#include "Vistra/ui/uiBinkObject.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLuaMovie.h"
#include "Vistra/ui/uiLuaImages.h"
#include "Vistra/ui/uiLuaText.h"
#include "Vistra/ui/uiLuaTransitions.h"
#include "lua.hpp"

namespace Vistra::UIL {

namespace {

// Ends a binding whose arguments were refused, so the script gets one nil. A setter that succeeds
// returns no value at all.
int Nil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

// Reads exactly the arguments given; a failure is reported under pName and the binding returns nil.
template <class... Outs> bool Read(lua_State* L, const char* pName, Outs*... outs)
{
  // The types of the output pointers choose what is read, so the variables a binding passes are
  // also its argument list. A null pError means success.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// Angles pass on as the remainder of a division by 360, sign kept.
float ReduceAngle(int32_t nDegrees) { return float(nDegrees % 360); }

// Keeps the low eight bits and does not clamp: 255 stays 255, 256 becomes 0, 300 becomes 44 and -1
// becomes 255.
uint8_t Desat(int32_t n) { return uint8_t(n & 0xFF); }

int l_SetColor(lua_State* L)
{
  uint32_t uColor = 0;
  if (!Read(L, "Pelgin::l_uilSetColor", &uColor))
    return Nil(L);
  // The lock is taken after the arguments are read, and a refused call leaves the register as it
  // was.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  State().uColor = uColor;
  return 0;
}

int l_GetColor(lua_State* L)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  lua_pushnumber(L, lua_Number(State().uColor));
  return 1;
}

int l_SetDesaturation(lua_State* L)
{
  int32_t n = 0;
  if (!Read(L, "Pelgin::l_uilSetDesaturation", &n))
    return Nil(L);
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The wrapped byte is what gets stored, so after setting 300 the getter returns 44.
  State().nDesat = Desat(n);
  return 0;
}

int l_GetDesaturation(lua_State* L)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  lua_pushnumber(L, State().nDesat);
  return 1;
}

// A non-zero number (or numeric text) is the mode; the two names set 1 and 2; anything else changes nothing.
int l_SetBlendMode(lua_State* L)
{
  // Zero doubles as the mark for no change, so a script cannot select mode 0. An unknown name ends
  // here too, without an error or a nil.
  int32_t nMode = 0;
  // lua_isnumber also accepts numeric text, so "2" is taken here as mode 2 and never reaches the
  // name comparison.
  if (lua_isnumber(L, 1))
    nMode = int32_t(lua_tointeger(L, 1));
  else if (lua_type(L, 1) == LUA_TSTRING)
    nMode = std::strcmp(lua_tostring(L, 1), "blendNormal") == 0     ? 1
            : std::strcmp(lua_tostring(L, 1), "blendAdditive") == 0 ? 2
                                                                     : 0;
  if (nMode != 0) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().nBlend = nMode;
  }
  return 0;
}

int l_GetBlendMode(lua_State* L)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  lua_pushnumber(L, State().nBlend);
  return 1;
}

int l_SetClipRect(lua_State* L)
{
  // Stays null until Read succeeds, so it may be dereferenced only after the check below.
  const Corvel::Box* pBox = nullptr;
  if (!Read(L, "Pelgin::l_uilSetClipRect", &pBox))
    return Nil(L);
  SetClipRect(*pBox);
  return 0;
}

int l_GetClipRect(lua_State* L)
{
  // GetClipRect hands back a copy, so the lock need not be held while the box goes onto the Lua
  // stack.
  Pelgin::LuaPushBoxValue(L, GetClipRect());
  return 1;
}

int l_GetScreenSize(lua_State* L)
{
  Pelgin::LuaPushBoxValue(L, GetScreenBox());
  return 1;
}

int l_Invalidate(lua_State*)
{
  Invalidate();
  return 0;
}

int l_EnableInvalidate(lua_State* L)
{
  // Lua truth applies: a missing argument, nil or false turns invalidation off, while the number 0
  // turns it on.
  EnableInvalidate(lua_toboolean(L, 1) != 0);
  return 0;
}

int l_Register(lua_State* L)
{
  // Tests the actual type, so a number is refused although Lua could convert it. The refusal is
  // silent.
  if (lua_type(L, 1) != LUA_TSTRING)
    return 0;
  int32_t nLayer = -1;
  if (lua_gettop(L) >= 2 && lua_isnumber(L, 2))
    nLayer = int32_t(lua_tointeger(L, 2));
  // The layer takes ownership of the new renderer. It remembers this state, which is how
  // DropScriptRenderersOf finds it when the state closes.
  RegisterRenderer(nLayer, new Pelgin::CUilLuaRenderer(L, lua_tostring(L, 1)));
  return 0;
}

int l_BeginMask(lua_State*)
{
  // Mask calls append commands to the same list as the drawing calls, so their place among a
  // script's draws matters.
  BeginMask();
  return 0;
}

int l_EndMask(lua_State*)
{
  EndMask();
  return 0;
}

int l_DisableMask(lua_State*)
{
  DisableMask();
  return 0;
}

// The current colour and desaturation, under the lock.
void CurrentColour(uint32_t& uColor, int32_t& nDesat)
{
  // Both registers are copied under one lock, so the pair belongs together, and the caller can
  // then parse arguments without holding it.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  uColor = State().uColor;
  nDesat = State().nDesat;
}

int l_DrawSolidRect(lua_State* L)
{
  const char* pName = "Pelgin::l_uilDrawSolidRect";
  const Corvel::Box* pBox = nullptr;
  uint32_t uColor = 0;
  int32_t nDesat = 0;
  // The registers must be loaded before Read, which overwrites just the values the script passes.
  // With a box and a colour, the desaturation still comes from the register.
  CurrentColour(uColor, nDesat);
  int n = lua_gettop(L);
  // Any count other than one or two, zero included, goes to the three-argument read, which then
  // judges the call.
  bool bOk = n == 1 ? Read(L, pName, &pBox) : n == 2 ? Read(L, pName, &pBox, &uColor) : Read(L, pName, &pBox, &uColor, &nDesat);
  if (!bOk)
    return Nil(L);
  AddSolidRect(*pBox, uColor, Desat(nDesat));
  return 0;
}

int l_DrawSolidTriangle(lua_State* L)
{
  const char* pName = "Pelgin::l_uilDrawSolidTriangle";
  Corvel::Point a, b, c;
  uint32_t uColor = 0;
  int32_t nDesat = 0;
  CurrentColour(uColor, nDesat);
  int n = lua_gettop(L);
  // Each corner is one point argument, so the accepted forms have three, four or five arguments.
  // Other counts fall to the longest form.
  bool bOk = n == 3   ? Read(L, pName, &a, &b, &c)
             : n == 4 ? Read(L, pName, &a, &b, &c, &uColor)
                      : Read(L, pName, &a, &b, &c, &uColor, &nDesat);
  if (!bOk)
    return Nil(L);
  AddTriangle(a, b, c, uColor, Desat(nDesat));
  return 0;
}

int l_DrawLine(lua_State* L)
{
  const char* pName = "Pelgin::l_uilDrawLine";
  Corvel::Point a, b;
  uint32_t uColor = 0;
  int32_t nDesat = 0;
  CurrentColour(uColor, nDesat);
  int n = lua_gettop(L);
  // Two ends, then an optional colour, then an optional desaturation: two, three or four
  // arguments.
  bool bOk = n == 2   ? Read(L, pName, &a, &b)
             : n == 3 ? Read(L, pName, &a, &b, &uColor)
                      : Read(L, pName, &a, &b, &uColor, &nDesat);
  if (!bOk)
    return Nil(L);
  AddLine(a, b, uColor, Desat(nDesat));
  return 0;
}

int l_DrawTexture(lua_State* L)
{
  const char* pName = "Pelgin::l_uilDrawTexture";
  int32_t nTexture = -1;
  const Corvel::Box* pBox = nullptr;
  // Unlike the solid shapes, a texture defaults to opaque white and not to the colour register.
  // Its desaturation is passed as 0 whatever the register holds.
  uint32_t uColor = 0xFFFFFFFFu;
  bool bOk = lua_gettop(L) == 2 ? Read(L, pName, &nTexture, &pBox) : Read(L, pName, &nTexture, &pBox, &uColor);
  if (!bOk)
    return Nil(L);
  AddTexture(nullptr, nTexture, uColor, 0, 0.0f, *pBox);
  return 0;
}

int l_DrawMinimap(lua_State* L)
{
  const char* pName = "Pelgin::l_uilDrawMinimap";
  const Corvel::Box* pBox = nullptr;
  int32_t nAngle = 0;
  // No arguments takes the one-argument read, so the missing box is what gets reported. Without an
  // angle it stays 0.
  bool bOk = lua_gettop(L) < 2 ? Read(L, pName, &pBox) : Read(L, pName, &pBox, &nAngle);
  if (!bOk)
    return Nil(L);
  // 450 degrees passes on as 90 and -450 as -90.
  DrawMinimap(*pBox, ReduceAngle(nAngle));
  return 0;
}

int l_SetMinimapMask(lua_State* L)
{
  const char* pTexture = nullptr;
  if (!Read(L, "Pelgin::l_uilSetMinimapMask", &pTexture))
    return Nil(L);
  // The mask is a register, so it applies to minimaps drawn after this call.
  SetMinimapMask(pTexture);
  return 0;
}

// Every function still to come: form 1 under its own error name, nil.
int l_NotYet(lua_State* L)
{
  // The closure's first upvalue holds the error name that RegisterUILLibrary bound, which lets one
  // function serve many entries.
  Pelgin::LuaReportFuncError(L, lua_tostring(L, lua_upvalueindex(1)), "not available yet");
  return Nil(L);
}

// The script name is turned into text twice: DrawLine gives "DrawLine" and
// "Pelgin::l_uilDrawLine", followed by the function.
#define UIL_ENTRY(name, fn) {#name, "Pelgin::l_uil" #name, fn}
// Here one identifier serves as script name, error name suffix and function, so scripts see the l_
// prefix.
#define DBG_ENTRY(name) {#name, "Pelgin::" #name, name}

// Each entry holds the script name, the error name and the function. The two colour conversions
// are written out because their error names do not follow from their script names.
const LuaEntry kEntries[] = {
    DBG_ENTRY(l_dbgDraw), DBG_ENTRY(l_dbgLoad), DBG_ENTRY(l_dbgSlotDesc), DBG_ENTRY(l_dbgSlotCount),
    DBG_ENTRY(l_dbgListUsedSlots), DBG_ENTRY(l_dbgSetDebugTextures), DBG_ENTRY(l_dbgDrawSlots),
    UIL_ENTRY(CreateTransition, l_CreateTransition), UIL_ENTRY(SetTransition, l_SetTransition),
    UIL_ENTRY(GetTransitionRect, l_GetTransitionRect), UIL_ENTRY(CancelTransition, l_CancelTransition),
    UIL_ENTRY(PauseTransition, l_PauseTransition), UIL_ENTRY(ResumeTransition, l_ResumeTransition),
    UIL_ENTRY(ChangeTransition, l_ChangeTransition), UIL_ENTRY(IsTransitionFinished, l_IsTransitionFinished),
    UIL_ENTRY(CountFreeTransitions, l_CountFreeTransitions), UIL_ENTRY(SetSecondTexture, l_SetSecondTexture), UIL_ENTRY(DrawImage, l_DrawImage),
    UIL_ENTRY(DrawFrame, l_DrawFrame), UIL_ENTRY(DrawSolidRect, l_DrawSolidRect),
    UIL_ENTRY(DrawSolidTriangle, l_DrawSolidTriangle), UIL_ENTRY(DrawLine, l_DrawLine),
    UIL_ENTRY(Invalidate, l_Invalidate), UIL_ENTRY(EnableInvalidate, l_EnableInvalidate),
    UIL_ENTRY(Register, l_Register), UIL_ENTRY(MeasureImage, l_MeasureImage), UIL_ENTRY(RefetchImage, l_RefetchImage),
    UIL_ENTRY(GetCenterRectangle, l_GetCenterRectangle), UIL_ENTRY(SetColor, l_SetColor), UIL_ENTRY(GetColor, l_GetColor),
    UIL_ENTRY(SetDesaturation, l_SetDesaturation), UIL_ENTRY(GetDesaturation, l_GetDesaturation),
    UIL_ENTRY(GetScreenSize, l_GetScreenSize), UIL_ENTRY(GetSafeArea, l_GetSafeArea),
    UIL_ENTRY(SetClipRect, l_SetClipRect), UIL_ENTRY(GetClipRect, l_GetClipRect),
    UIL_ENTRY(SetBlendMode, l_SetBlendMode), UIL_ENTRY(GetBlendMode, l_GetBlendMode),
    UIL_ENTRY(MeasureText, l_MeasureText), UIL_ENTRY(DrawText, l_DrawText), UIL_ENTRY(StretchText, l_StretchText),
    UIL_ENTRY(StretchTextOutline, l_StretchTextOutline), UIL_ENTRY(StretchTextShadow, l_StretchTextShadow), UIL_ENTRY(GetFontID, l_GetFontID),
    UIL_ENTRY(GetFontDescription, l_GetFontDescription), UIL_ENTRY(SetFont, l_SetFont), UIL_ENTRY(GetFont, l_GetFont),
    UIL_ENTRY(SetFontRasterizer, l_SetFontRasterizer), UIL_ENTRY(UTF8ToUpper, l_UTF8ToUpper), UIL_ENTRY(AreGlyphsValid, l_AreGlyphsValid),
    UIL_ENTRY(DrawHRect, l_DrawHRect), UIL_ENTRY(DrawSVRect, l_DrawSVRect), UIL_ENTRY(DrawMinimap, l_DrawMinimap),
    UIL_ENTRY(SetMinimapMask, l_SetMinimapMask), {"RGBtoHSV", "Pelgin::l_uilRGB2HSV", l_RGBtoHSV},
    {"HSVtoRGB", "Pelgin::l_uilHSV2RGB", l_HSVtoRGB}, UIL_ENTRY(OpenBink, l_OpenBink), UIL_ENTRY(PlayBink, l_PlayBink),
    UIL_ENTRY(StopBink, l_StopBink), UIL_ENTRY(PauseBink, l_PauseBink), UIL_ENTRY(ResumeBink, l_ResumeBink),
    UIL_ENTRY(SetBinkDesaturaion, l_SetBinkDesaturaion), UIL_ENTRY(IsBinkPlaying, l_IsBinkPlaying), UIL_ENTRY(GetBinkPlaying, l_GetBinkPlaying),
    UIL_ENTRY(SetBinkVolume, l_SetBinkVolume), UIL_ENTRY(DrawTexture, l_DrawTexture), UIL_ENTRY(BeginMask, l_BeginMask),
    UIL_ENTRY(EndMask, l_EndMask), UIL_ENTRY(DisableMask, l_DisableMask), UIL_ENTRY(HasWaitingItems, l_HasWaitingItems),
    UIL_ENTRY(RequestImage, l_RequestImage), UIL_ENTRY(IsImageReady, l_IsImageReady), UIL_ENTRY(UnloadImage, l_UnloadImage),
    UIL_ENTRY(GetImageCacheUsage, l_GetImageCacheUsage), UIL_ENTRY(GetTextCacheUsage, l_GetTextCacheUsage),
};

#undef UIL_ENTRY
#undef DBG_ENTRY

} // namespace

const LuaEntry* GetLuaEntries(size_t& uCount)
{
  // The table has no end marker, so callers need this count to walk it.
  uCount = std::size(kEntries);
  return kEntries;
}

namespace {

// The UI frame must not call "RenderUIL" of a state that has closed.
void DropScriptRenderersOf(lua_State* L)
{
  RemoveRenderers([L](const IUILRenderer& r) {
    // The cast gives null for renderers that are not script renderers, so those stay, as do the
    // renderers of other states.
    const auto* pScript = dynamic_cast<const Pelgin::CUilLuaRenderer*>(&r);
    return pScript && pScript->GetState() == L;
  });
}

} // namespace

void RegisterUILLibrary(lua_State* L)
{
  static const luaL_Reg kNone[] = {{nullptr, nullptr}};
  // With an empty list this only creates or finds the global table and leaves it on the stack. The
  // loop fills it, since luaL_register cannot attach upvalues.
  luaL_register(L, "UIL", kNone);
  for (const LuaEntry& e : kEntries) {
    if (e.fn) {
      lua_pushcfunction(L, e.fn);
    } else {
      lua_pushstring(L, e.pErrorName);
      // Takes the error name off the stack and keeps it as the closure's upvalue, so both branches
      // leave exactly one function above the table.
      lua_pushcclosure(L, l_NotYet, 1);
    }
    // The function is on top and the table is at -2. Storing pops the function, which leaves the
    // table in place for the next entry.
    lua_setfield(L, -2, e.pName);
  }
  lua_pop(L, 1);
  // Gives the state a renderer in the first group without the script calling Register. A new one
  // is made on every call of this function.
  RegisterRenderer(-1, new Pelgin::CUilLuaRenderer(L, "RenderUIL"));
  // One hook serves all states, because the closing state is passed to it as an argument. Setting
  // it again for another state changes nothing.
  Pelgin::GetLuaLinks().pfnStateClosing = &DropScriptRenderersOf;
  RegisterBinkMetatable(L);
}

} // namespace Vistra::UIL
