// Integer math and angle functions of the scripts: table trigonometry over
// arc-minutes, with sines scaled by 4096.
#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

// One integer argument through the reader, mapped by fn; 0 after a failure.
template <int32_t (*Fn)(int32_t)> int IntFunction(lua_State* L, const char* pName)
{
  int32_t n = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &n);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, Fn(n));
}

// The most negative 32-bit value has no positive counterpart, so a plain minus would be signed
// overflow, which the language leaves undefined.
int32_t Abs(int32_t n) { return n < 0 ? Corvel::WrapNeg(n) : n; }

// Min and Max: one or more numbers folded by bPickFirst(a, b).
template <bool (*Keep)(int32_t, int32_t)> int Fold(lua_State* L)
{
  int nArgs = lua_gettop(L);
  if (nArgs < 1) {
    LuaReportError(L, 1, "Invalid number of arguments at least 1 expected, got 0");
    return LuaPushInt(L, 0);
  }
  // The starting 0 is not part of the comparison: the first argument replaces it unconditionally.
  // Min(5, 3, 4) takes 5, drops it for 3 because Keep(5, 3) is false, then keeps 3 against 4.
  int32_t nResult = 0;
  for (int i = 1; i <= nArgs; ++i) {
    int32_t n = 0;
    // One bad argument discards whatever was folded so far, and the script gets 0.
    if (const char* pError = LuaGetInt(L, i, &n)) {
      LuaReportError(L, 1, pError);
      return LuaPushInt(L, 0);
    }
    if (i == 1 || !Keep(nResult, n))
      nResult = n;
  }
  return LuaPushInt(L, nResult);
}

bool KeepSmaller(int32_t nKept, int32_t n) { return nKept <= n; }
bool KeepLarger(int32_t nKept, int32_t n) { return nKept >= n; }

} // namespace

int l_abs(lua_State* L) { return IntFunction<&Abs>(L, "Pelgin::l_Abs"); }

int l_sqrt(lua_State* L)
{
  int32_t n = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &n);
  // The sign is looked at only after a successful read. A negative number must stop here, because
  // the unsigned cast below would turn it into a huge positive one.
  const char* pError = r.pError ? r.pError : n < 0 ? "n >= 0" : nullptr;
  if (pError) {
    LuaUtilFail(L, "Pelgin::l_Sqrt", pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, static_cast<int32_t>(Corvel::ISqrt(static_cast<uint32_t>(n))));
}

int l_sin(lua_State* L) { return IntFunction<&Corvel::Sin>(L, "Pelgin::l_Sin"); }
int l_cos(lua_State* L) { return IntFunction<&Corvel::Cos>(L, "Pelgin::l_Cos"); }
int l_asin(lua_State* L) { return IntFunction<&Corvel::ASin>(L, "Pelgin::l_Asin"); }
int l_acos(lua_State* L) { return IntFunction<&Corvel::ACos>(L, "Pelgin::l_Acos"); }
int l_AngleNormalize(lua_State* L) { return IntFunction<&Corvel::NormalizeAngle180>(L, "Pelgin::l_AngleNormalize"); }

int l_sincos(lua_State* L)
{
  uint32_t uAngle = 0;
  LuaArgsResult r = LuaReadArgs<uint32_t>(L, &uAngle);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_SinCos", r.pError);
    // A failure gives a single 0 instead of the usual pair, so the script's second variable
    // becomes nil.
    return LuaPushInt(L, 0);
  }
  int32_t nSin = 0, nCos = 0;
  Corvel::SinCos(static_cast<int32_t>(uAngle), nSin, nCos);
  // The push order is the script's result order: sine first, then cosine.
  lua_pushinteger(L, nSin);
  lua_pushinteger(L, nCos);
  return 2;
}

int l_atan(lua_State* L)
{
  // The script passes y before x, the same order as ATan2 takes them.
  int32_t y = 0, x = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &y, &x);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_Atan", r.pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, Corvel::ATan2(y, x));
}

// Computed in 64 bits, so that long vectors give the true angle instead of
// an overflowed cosine.
int l_AngleBetweenVectors(lua_State* L)
{
  const Corvel::Point *a = nullptr, *b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Corvel::Point*, const Corvel::Point*>(L, &a, &b);
  int64_t nLen1 = 0, nLen2 = 0;
  const char* pError = r.pError;
  // Both pointers are still null after a failed read, so the points may be used only inside this
  // branch.
  if (!pError) {
    nLen1 = static_cast<int64_t>(Corvel::ISqrt64(LuaPointLen2D(*a)));
    nLen2 = static_cast<int64_t>(Corvel::ISqrt64(LuaPointLen2D(*b)));
    // A zero length would make the division below divide by zero, so it ends in the failure reply;
    // the first vector is tested first.
    pError = nLen1 == 0 ? "len1" : nLen2 == 0 ? "len2" : nullptr;
  }
  if (pError) {
    LuaUtilFail(L, "Pelgin::l_AngleBeteenVectors", pError);
    return LuaPushInt(L, 0);
  }
  __extension__ typedef __int128 Wide;
  // Only x and y enter. Two products of 32-bit values can add up to 2^63, one more than a signed
  // 64-bit integer holds, and the scaling by 4096 needs still more room. For (3, 4) and (4, 3) the
  // product is 24 and both lengths are 5, so the cosine is 24 * 4096 / 25 = 3932.
  Wide nDot = Wide(a->x) * b->x + Wide(a->y) * b->y;
  // The rounded-down lengths can push |cos| a little past 4096; the arc sine
  // takes any such value as a right angle.
  Wide nCos = nDot * 4096 / (Wide(nLen1) * nLen2);
  // The vector (1, 1) against itself has length 1 after rounding, so its cosine comes out as 2 *
  // 4096 = 8192. The limit also keeps the value within 32 bits for the cast below.
  if (nCos > 8192 || nCos < -8192)
    nCos = nCos < 0 ? -8192 : 8192;
  // The arc cosine is a right angle minus the arc sine.
  return LuaPushInt(L, Corvel::AngleRight - Corvel::ASin(static_cast<int32_t>(nCos)));
}

int l_Min(lua_State* L) { return Fold<&KeepSmaller>(L); }
int l_Max(lua_State* L) { return Fold<&KeepLarger>(L); }

int l_Clamp(lua_State* L)
{
  // Arguments that are missing or not numeric read as 0 here, without a failure report.
  int32_t nValue = static_cast<int32_t>(lua_tointeger(L, 1));
  int32_t nLow = static_cast<int32_t>(lua_tointeger(L, 2));
  int32_t nHigh = static_cast<int32_t>(lua_tointeger(L, 3));
  // The lower bound is tested first, which matters when the bounds are reversed: with bounds 10
  // and 3, a value of 5 gives 10, but 12 gives 3.
  return LuaPushInt(L, nValue < nLow ? nLow : nValue > nHigh ? nHigh : nValue);
}

} // namespace Pelgin
