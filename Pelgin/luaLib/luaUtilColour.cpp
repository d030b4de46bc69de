// Colour and flag functions of the scripts. A colour is one 32-bit number:
// alpha in bits 24-31, then red, green and blue.
#include "lua.hpp"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

// Packs, splits, edits and blends colours held in one 32-bit number, and sets and tests bit flags.
// A function reads its arguments through LuaReadArgs; on failure it reports the text with
// LuaUtilFail and returns a fixed fallback. Channel limits a value to 0..255, so -5 becomes 0 and
// 300 becomes 255, and Pack and SetChannel rely on it to keep one channel out of its neighbours'
// bits. The work is done in uint32_t, because shifts and masks on signed colours with a high alpha
// would bring in the sign. There is no state between calls.
uint32_t Channel(int32_t n) { return n < 0 ? 0u : n > 255 ? 255u : static_cast<uint32_t>(n); }

int32_t Pack(int32_t r, int32_t g, int32_t b, int32_t a)
{
  // Red 255, green 128, blue 0 and alpha 255 give 0xFFFF8000, which a script sees as -32768: an
  // alpha of 128 or more sets the sign bit.
  return static_cast<int32_t>(Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b));
}

// SetR, SetG, SetB and SetA: one channel replaced at the bit position.
template <int kShift> int SetChannel(lua_State* L, const char* pName)
{
  int32_t nColour = 0, nValue = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &nColour, &nValue);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    return LuaPushInt(L, 0);
  }
  // The old channel is cleared before the new one is put in, or their bits would mix. With a shift
  // of 8, 0xFF112233 and the value 300 give 0xFF11FF33.
  uint32_t u = (static_cast<uint32_t>(nColour) & ~(0xFFu << kShift)) | Channel(nValue) << kShift;
  return LuaPushInt(L, static_cast<int32_t>(u));
}

int PushChannels(lua_State* L, const char* pName, bool bAlpha)
{
  int32_t nColour = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &nColour);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    // A failure returns one nil instead of three or four numbers, so the script's remaining
    // variables become nil as well.
    return LuaPushNil(L);
  }
  uint32_t u = static_cast<uint32_t>(nColour);
  lua_pushinteger(L, static_cast<int32_t>((u >> 16) & 0xFF));
  lua_pushinteger(L, static_cast<int32_t>((u >> 8) & 0xFF));
  lua_pushinteger(L, static_cast<int32_t>(u & 0xFF));
  if (!bAlpha)
    return 3;
  // The unsigned shift brings in zeros, so alpha needs no mask: 0x80FF4020 gives 255, 64, 32 and
  // then 128.
  lua_pushinteger(L, static_cast<int32_t>(u >> 24));
  return 4;
}

// (to - from) * f + from, truncated, low 8 bits; factors far outside 0..1
// convert without undefined behaviour.
uint32_t Blend(uint32_t uFrom, uint32_t uTo, float f)
{
  // Both ends are made signed before subtracting, since a falling channel would wrap as unsigned:
  // 200 to 100 at 0.25 gives -25 + 200 = 175.
  float v = static_cast<float>(static_cast<int32_t>(uTo) - static_cast<int32_t>(uFrom)) * f +
            static_cast<float>(uFrom);
  // The negated test also catches NaN, for which both comparisons are false. The bounds lie just
  // inside the int64 range, so the cast below is defined.
  if (!(v > -9.2e18f && v < 9.2e18f))
    return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFFu;
}

} // namespace

int l_RGBA(lua_State* L)
{
  int32_t r = 0, g = 0, b = 0, a = 0;
  LuaArgsResult res = LuaReadArgs<int32_t, int32_t, int32_t, int32_t>(L, &r, &g, &b, &a);
  if (res.pError) {
    LuaUtilFail(L, "Pelgin::l_RGBA", res.pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, Pack(r, g, b, a));
}

int l_RGB(lua_State* L)
{
  int32_t r = 0, g = 0, b = 0;
  LuaArgsResult res = LuaReadArgs<int32_t, int32_t, int32_t>(L, &r, &g, &b);
  if (res.pError) {
    LuaUtilFail(L, "Pelgin::l_RGB", res.pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, Pack(r, g, b, 255));
}

int l_SetR(lua_State* L) { return SetChannel<16>(L, "Pelgin::l_SetR"); }
int l_SetG(lua_State* L) { return SetChannel<8>(L, "Pelgin::l_SetG"); }
int l_SetB(lua_State* L) { return SetChannel<0>(L, "Pelgin::l_SetB"); }
int l_SetA(lua_State* L) { return SetChannel<24>(L, "Pelgin::l_SetA"); }
int l_GetRGBA(lua_State* L) { return PushChannels(L, "Pelgin::l_IntGetRGBA", true); }
int l_GetRGB(lua_State* L) { return PushChannels(L, "Pelgin::l_IntGetRGB", false); }

int l_InterpolateRGB(lua_State* L)
{
  int32_t nFrom = 0, nTo = 0, nNum = 0, nDen = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t, int32_t, int32_t>(L, &nFrom, &nTo, &nNum, &nDen);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_InterpolateRGB", r.pError);
    return LuaPushInt(L, 0);
  }
  // A zero denominator answers the end colour and avoids the division.
  if (nDen == 0)
    return LuaPushInt(L, nTo);
  // The factor is not limited to 0..1: 1 over 4 is a quarter of the way, and a numerator above the
  // denominator goes past the end colour.
  float f = static_cast<float>(nNum) / static_cast<float>(nDen);
  uint32_t uFrom = static_cast<uint32_t>(nFrom), uTo = static_cast<uint32_t>(nTo), uResult = 0;
  // Alpha is blended like the other three channels. Blend returns at most 255, so the shifted
  // results can be joined without overlap.
  for (int nShift = 0; nShift < 32; nShift += 8)
    uResult |= Blend((uFrom >> nShift) & 0xFF, (uTo >> nShift) & 0xFF, f) << nShift;
  return LuaPushUInt(L, uResult);
}

int l_SetFlag(lua_State* L)
{
  int32_t nFlags = 0, nMask = 0;
  bool bOn = false;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t, bool>(L, &nFlags, &nMask, &bOn);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_SetFlag", r.pError);
    return LuaPushInt(L, 0);
  }
  // With flags 5, turning mask 2 on gives 7 and turning mask 4 off gives 1.
  return LuaPushInt(L, bOn ? (nFlags | nMask) : (nFlags & ~nMask));
}

int l_IsFlagSet(lua_State* L)
{
  int32_t nFlags = 0, nMask = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &nFlags, &nMask);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_IsFlagSet", r.pError);
    return LuaPushBool(L, false);
  }
  // One shared bit is enough: flags 4 with mask 6 answers true.
  return LuaPushBool(L, (nFlags & nMask) != 0);
}

} // namespace Pelgin
