// The text and font functions of the "UIL" script table. Every argument is
// read and checked before anything is appended; an animation table is read
// last, since reading it may raise.
#include "Vistra/ui/uiLuaText.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLuaParams.h"
#include "Vistra/ui/uiText.h"
#include "lua.hpp"

namespace Vistra::UIL {

namespace {

// Exact-count reading under the function's error name (form 1).
template <class... Outs> bool ReadTextArgs(lua_State* L, const char* pName, Outs*... outs)
{
  // The expected types follow from the out pointers, and a failure is reported under the given
  // name, leaving the caller to return nil.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// At least the given outs, the rest read apart (form 1).
template <class... Outs> bool ReadTextArgsAtLeast(lua_State* L, const char* pName, Outs*... outs)
{
  // Only the first arguments are covered; callers read the later ones by position with
  // ReadOptional and ReadTrailingAnimation.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgsAtLeast<int(sizeof...(Outs)), Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

// The answer to a form 1 failure. Form 2 failures return 0 instead, so the script gets no value.
int TextNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

// One argument read by position; a failure is reported bare (form 2).
template <class T> bool ReadAt(lua_State* L, int i, T* pOut)
{
  const char* pError = Pelgin::LuaGetArg(L, i, pOut);
  if (pError)
    Pelgin::LuaReportError(L, 1, pError);
  return !pError;
}

template <class T> bool ReadOptional(lua_State* L, int i, T* pOut)
{
  // A missing argument succeeds and leaves the default in place. An explicit nil counts as given
  // and goes through ReadAt.
  return lua_gettop(L) < i || ReadAt(L, i, pOut);
}

// The sign survives the remainder: 450 gives 90 and -450 gives -90.
float TextAngle(int32_t nDegrees) { return float(nDegrees % 360); }

// A description's id: the empty one is the current font.
int32_t FontOfDescription(const char* pDesc)
{
  // The lock is recursive, so a caller may already hold it. It covers the lookup as well as the
  // current font.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return *pDesc ? GetFontFace(pDesc) : State().nFont;
}

// A number (or numeric string) is an id, anything else a description (form 2 errors).
bool ReadFontAt(lua_State* L, int i, int32_t& nFont)
{
  if (lua_isnumber(L, i))
    return ReadAt(L, i, &nFont);
  const char* pDesc = nullptr;
  if (!ReadAt(L, i, &pDesc))
    return false;
  nFont = FontOfDescription(pDesc);
  return true;
}

// DrawText and StretchText: text, place, then font, colour, angle,
// desaturation and animation table, each only when given.
template <class Place> int DrawOrStretch(lua_State* L, Place readPlace)
{
  const char* pText = nullptr;
  Corvel::Box box;
  int32_t nFont = 0, nAngle = 0, nDesat = 0;
  uint32_t uColor = 0;
  {
    // Copies the current state as defaults. The lock ends with this block, before the animation
    // reader can raise a script error past it.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    nFont = State().nFont;
    uColor = State().uColor;
    nDesat = State().nDesat;
  }
  // The place is read by the function passed in, the one point where DrawText and StretchText
  // differ.
  if (!ReadAt(L, 1, &pText) || !readPlace(box))
    return 0;
  // The tests stop at the first failure, so one bad argument gives one report and nothing is
  // drawn.
  if ((lua_gettop(L) >= 3 && !ReadFontAt(L, 3, nFont)) || !ReadOptional(L, 4, &uColor) ||
      !ReadOptional(L, 5, &nAngle) || !ReadOptional(L, 6, &nDesat))
    return 0;
  FrameAnim anim;
  // pAnim points at the local above, which lives until the draw call has returned.
  const FrameAnim* pAnim = ReadTrailingAnimation(L, 7, anim) ? &anim : nullptr;
  StretchText(pText, box, nFont, uColor, uint8_t(nDesat & 0xFF), TextAngle(nAngle), nullptr, 0, pAnim);
  return 0;
}

} // namespace

int l_DrawText(lua_State* L)
{
  return DrawOrStretch(L, [L](Corvel::Box& box) {
    Corvel::Point pos;
    if (!ReadAt(L, 2, &pos))
      return false;
    // Equal corners make a box without size, the same form the slot painter uses for text at its
    // natural size.
    box = Corvel::Box(pos, pos);
    return true;
  });
}

int l_StretchText(lua_State* L)
{
  return DrawOrStretch(L, [L](Corvel::Box& box) {
    const Corvel::Box* pBox = nullptr;
    if (!ReadAt(L, 2, &pBox))
      return false;
    box = *pBox;
    return true;
  });
}

namespace {

// The leading arguments of StretchTextOutline or StretchTextShadow, read by
// the fixed-count reader that the count and the font position choose.
struct EffectArgs
{
  // Text and box belong to the script's arguments, so they are good only while the call runs.
  const char* pText = nullptr;
  const Corvel::Box* pBox = nullptr;
  int32_t nFont = 0;
  uint32_t uColor = 0, uEffectColor = 0;
  int32_t nSize = 0;
  // Filled by the shadow reader alone; the outline passes a zero point to the draw call instead.
  Corvel::Point dir;
  int32_t nDesat = 0;
};

// Font, colour and desaturation start from the drawing state, so the shorter argument forms need
// not supply them. The effect colour and size are read in every form.
EffectArgs CurrentEffectArgs()
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  EffectArgs e;
  e.nFont = State().nFont;
  e.uColor = State().uColor;
  e.nDesat = State().nDesat;
  return e;
}

// Reads the leading arguments; with a description in the font position the
// string reader reads it and the font is looked up afterwards.
template <class Read> bool ReadWithFont(lua_State* L, EffectArgs& e, Read read)
{
  // Position 3 must be the font in each form that comes through here. The reader is a generic
  // lambda, built once for an id and once for a description.
  if (lua_isnumber(L, 3))
    return read(&e.nFont);
  const char* pDesc = nullptr;
  if (!read(&pDesc))
    return false;
  // Looked up only after the whole list has been read, so a rejected call does not touch the font
  // registry.
  e.nFont = FontOfDescription(pDesc);
  return true;
}

// Four arguments are text, box, effect colour and size. Five insert the font at position 3, and
// six or more also insert the text colour at position 4. Only that last form allows the trailing
// angle, desaturation and animation, which keeps them at positions 7 to 9.
bool ReadOutlineArgs(lua_State* L, EffectArgs& e)
{
  const char* pName = "Pelgin::l_uilStretchTextOutline";
  const int nArgs = lua_gettop(L);
  if (nArgs == 4)
    return ReadTextArgs(L, pName, &e.pText, &e.pBox, &e.uEffectColor, &e.nSize);
  if (nArgs == 5)
    return ReadWithFont(L, e, [&](auto* pFont) {
      return ReadTextArgs(L, pName, &e.pText, &e.pBox, pFont, &e.uEffectColor, &e.nSize);
    });
  return ReadWithFont(L, e, [&](auto* pFont) {
    // Only counts 0 to 3 arrive here below 6, and the exact reader turns them down for the wrong
    // number.
    return nArgs < 6 ? ReadTextArgs(L, pName, &e.pText, &e.pBox, pFont, &e.uColor, &e.uEffectColor, &e.nSize)
                     : ReadTextArgsAtLeast(L, pName, &e.pText, &e.pBox, pFont, &e.uColor, &e.uEffectColor, &e.nSize);
  });
}

// Follows the outline's scheme with a direction added at the end, so the forms have five, six, and
// seven or more arguments, and the trailing ones begin at position 8.
bool ReadShadowArgs(lua_State* L, EffectArgs& e)
{
  const char* pName = "Pelgin::l_uilStretchTextShadow";
  const int nArgs = lua_gettop(L);
  if (nArgs == 5)
    return ReadTextArgs(L, pName, &e.pText, &e.pBox, &e.uEffectColor, &e.nSize, &e.dir);
  if (nArgs == 6)
    return ReadWithFont(L, e, [&](auto* pFont) {
      return ReadTextArgs(L, pName, &e.pText, &e.pBox, pFont, &e.uEffectColor, &e.nSize, &e.dir);
    });
  return ReadWithFont(L, e, [&](auto* pFont) {
    return nArgs < 7
               ? ReadTextArgs(L, pName, &e.pText, &e.pBox, pFont, &e.uColor, &e.uEffectColor, &e.nSize, &e.dir)
               : ReadTextArgsAtLeast(L, pName, &e.pText, &e.pBox, pFont, &e.uColor, &e.uEffectColor, &e.nSize,
                                     &e.dir);
  });
}

} // namespace

int l_StretchTextOutline(lua_State* L)
{
  EffectArgs e = CurrentEffectArgs();
  if (!ReadOutlineArgs(L, e))
    return TextNil(L);
  int32_t nAngle = 0;
  // The leading arguments are good by now; a failure from here on is a bare report with no return
  // value.
  if (!ReadOptional(L, 7, &nAngle) || !ReadOptional(L, 8, &e.nDesat))
    return 0;
  FrameAnim anim;
  const FrameAnim* pAnim = ReadTrailingAnimation(L, 9, anim) ? &anim : nullptr;
  StretchTextEffect(e.pText, *e.pBox, e.nFont, e.uColor, kEffectOutline, e.uEffectColor, e.nSize,
                    Corvel::Point(0, 0), uint8_t(e.nDesat & 0xFF), TextAngle(nAngle), pAnim);
  return 0;
}

int l_StretchTextShadow(lua_State* L)
{
  EffectArgs e = CurrentEffectArgs();
  if (!ReadShadowArgs(L, e))
    return TextNil(L);
  int32_t nAngle = 0;
  bool bSoft = false;
  // The soft flag sits between angle and desaturation, so desaturation is argument 10 here and 8
  // in the outline.
  if (!ReadOptional(L, 8, &nAngle) || !ReadOptional(L, 9, &bSoft) || !ReadOptional(L, 10, &e.nDesat))
    return 0;
  FrameAnim anim;
  const FrameAnim* pAnim = ReadTrailingAnimation(L, 11, anim) ? &anim : nullptr;
  StretchTextEffect(e.pText, *e.pBox, e.nFont, e.uColor, bSoft ? kEffectSoftShadow : kEffectHardShadow,
                    e.uEffectColor, e.nSize, e.dir, uint8_t(e.nDesat & 0xFF), TextAngle(nAngle), pAnim);
  return 0;
}

int l_MeasureText(lua_State* L)
{
  const char* pText = nullptr;
  if (!ReadAt(L, 1, &pText))
    return 0;
  int32_t nFont = 0;
  {
    // Held just for the copy; the measuring below works on the copied id.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    nFont = State().nFont;
  }
  if (lua_gettop(L) == 2 && !ReadFontAt(L, 2, nFont))
    return 0;
  Pelgin::LuaPushBoxValue(L, MeasureText(nFont, pText));
  return 1;
}

int l_GetFontID(lua_State* L)
{
  // A number is handed back as it came, without a check that a font has that id. A numeric string
  // stays a string.
  if (lua_gettop(L) >= 1 && lua_isnumber(L, 1)) {
    lua_pushvalue(L, 1);
    return 1;
  }
  const char* pDesc = nullptr;
  if (!ReadTextArgs(L, "Pelgin::l_uilGetFontID", &pDesc))
    return TextNil(L);
  lua_pushinteger(L, FontOfDescription(pDesc));
  return 1;
}

int l_GetFontDescription(lua_State* L)
{
  int32_t nID = 0;
  if (!ReadTextArgs(L, "Pelgin::l_uilGetFontDescription", &nID))
    return TextNil(L);
  lua_pushstring(L, GetFontDescription(nID).c_str());
  return 1;
}

int l_SetFont(lua_State* L)
{
  const char* pName = "Pelgin::l_uilSetFont";
  int32_t nFont = 0;
  // Any other count goes to the string reader, which expects exactly one argument and reports the
  // rest.
  if (lua_gettop(L) == 1 && lua_isnumber(L, 1)) {
    if (!ReadTextArgs(L, pName, &nFont))
      return TextNil(L);
  } else {
    const char* pDesc = nullptr;
    if (!ReadTextArgs(L, pName, &pDesc))
      return TextNil(L);
    nFont = FontOfDescription(pDesc);
  }
  // Taken after FontOfDescription has let go of its own hold, and kept over both the check and the
  // store so that they act as one step.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (GetFontFaceByID(nFont)) // an id no face has is refused
    State().nFont = nFont;
  return 0;
}

int l_GetFont(lua_State* L)
{
  int32_t nFont = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    nFont = State().nFont;
  }
  // The temporary string lives to the end of this statement, and Lua makes its own copy.
  lua_pushstring(L, GetFontDescription(nFont).c_str());
  return 1;
}

int l_SetFontRasterizer(lua_State* L)
{
  const char* pRasterizer = nullptr;
  if (!ReadTextArgs(L, "Pelgin::l_uilSetFontRasterizer", &pRasterizer))
    return TextNil(L);
  SetFontRasterizer(pRasterizer);
  return 0;
}

int l_UTF8ToUpper(lua_State* L)
{
  const char *pText = nullptr, *pFamily = nullptr;
  if (!ReadTextArgs(L, "Pelgin::l_uilUTF8ToUpper", &pText, &pFamily))
    return TextNil(L);
  const std::string upper = Utf8ToUpper(pFamily, pText);
  // Pushed with its length, so a zero byte inside the text does not cut it short.
  lua_pushlstring(L, upper.data(), upper.size());
  return 1;
}

int l_AreGlyphsValid(lua_State* L)
{
  int32_t nID = 0;
  const char* pText = nullptr;
  if (!ReadTextArgs(L, "Pelgin::l_uilAreGlyphsValid", &nID, &pText))
    return TextNil(L);
  lua_pushboolean(L, AreGlyphsValid(nID, pText));
  return 1;
}

int l_SetSecondTexture(lua_State* L)
{
  const int nArgs = lua_gettop(L);
  // No argument or nil clears the second texture.
  if (nArgs == 0 || lua_isnil(L, 1)) {
    SetSecondTexture(nullptr, Corvel::Box(), true, 1, 0.0f, nullptr);
    return 0;
  }
  // Wrong types raise, as the script library's own checks do.
  const char* pName = luaL_checkstring(L, 1);
  Corvel::Box rect;
  if (nArgs >= 2 && !lua_isnil(L, 2))
    rect = *Pelgin::LuaCheckBoxArg(L, 2);
  // A missing flag means true, but an explicit nil means false, since lua_toboolean reads nil as
  // false. The same holds for the next argument.
  const bool bMapped = nArgs < 3 || lua_toboolean(L, 3);
  const bool bMode = nArgs < 4 || lua_toboolean(L, 4);
  // Unlike the flags, an explicit nil raises here.
  const int32_t nAngle = nArgs >= 5 ? int32_t(luaL_checkinteger(L, 5)) : 0;
  FrameAnim anim;
  const FrameAnim* pAnim = ReadTrailingAnimation(L, 6, anim) ? &anim : nullptr;
  SetSecondTexture(pName, rect, bMapped, uint8_t(bMode ? 1 : 0), TextAngle(nAngle), pAnim);
  return 0;
}

// Checks its arguments and draws nothing; an unknown orientation only prints a message through the
// script's own print.
int l_DrawHRect(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  const char* pOrientation = nullptr;
  if (!ReadTextArgs(L, "Pelgin::l_uilDrawHRect", &pBox, &pOrientation))
    return TextNil(L);
  // luaL_dostring gives nonzero when the chunk fails and leaves its error message on the stack,
  // hence the pop.
  if (std::strcmp(pOrientation, "horizontal") != 0 && std::strcmp(pOrientation, "vertical") != 0 &&
      luaL_dostring(L, "print('bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"')"))
    lua_pop(L, 1);
  return 0;
}

// Accepts two or three arguments, checks them and draws nothing.
int l_DrawSVRect(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  int32_t nHue = 0, nValue = 100;
  const bool bOk = lua_gettop(L) == 2 ? ReadTextArgs(L, "Pelgin::l_uilDrawSVRect", &pBox, &nHue)
                                      : ReadTextArgs(L, "Pelgin::l_uilDrawSVRect", &pBox, &nHue, &nValue);
  return bOk ? 0 : TextNil(L);
}

} // namespace Vistra::UIL
