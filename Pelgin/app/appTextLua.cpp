// The scripts' text and value utilities: the table "Utf8", the thousands
// separator, the braid random step, orders on objects and distances, xor,
// the coroutine end test and the reporting protected call.
#include "Pelgin/app/appScriptApi.h"

#include <cstring>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Corvel/os/osLocale.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// A UTF-8 byte belongs to an earlier character when its top two bits are 10. In "é", stored as C3
// A9, C3 masks to C0 and starts the character, while A9 masks to 80 and continues it.
bool IsContinuation(char c)
{
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Character moves that stop at the text's ends.
const char* Forward(const char* p, const char* pEnd, int32_t n)
{
  // Each round leaves the current byte and then runs over continuation bytes, so one round is one
  // character. With n at 0 or below, p comes back unchanged.
  for (; n > 0 && p < pEnd; --n)
    for (++p; p < pEnd && IsContinuation(*p); ++p)
      ;
  return p;
}

// The mirror of Forward: at least one byte back, then on to the byte that starts the character. In
// "aé" offset 3 steps to 2, which is a continuation byte, and stops at 1.
const char* Backward(const char* p, const char* pBegin, int32_t n)
{
  for (; n > 0 && p > pBegin; --n)
    for (--p; p > pBegin && IsContinuation(*p); --p)
      ;
  return p;
}

// nil and false are no object, whose order is address 0.
const char* ReadObjectOrNone(lua_State* L, int nIndex, GameObject** pOut)
{
  *pOut = nullptr;
  if (lua_isnoneornil(L, nIndex) || (lua_isboolean(L, nIndex) && !lua_toboolean(L, nIndex)))
    return nullptr;
  // Of the booleans just false stands for no object; true is read here like any other value, and
  // an error text goes back to the caller.
  return LuaGetGameObject(L, nIndex, pOut);
}

// The squared distance in the plane, without heights. Taking the differences in 64 bits keeps
// coordinates far apart from overflowing, and no root is needed because l_CompDistances compares
// squares with squares.
uint64_t Distance2(const Corvel::Point& a, const Corvel::Point& b)
{
  // Products of the signed 64-bit differences, wrapping as unsigned values.
  uint64_t dx = uint64_t(int64_t(a.x) - b.x), dy = uint64_t(int64_t(a.y) - b.y);
  return dx * dx + dy * dy;
}

} // namespace

int l_Utf8Len(lua_State* L)
{
  const char* pText = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pText).pError)
    return LuaFailZero(L, "Pelgin::l_Len", pError);
  lua_pushinteger(L, int32_t(Corvel::Utf8Length(pText)));
  return 1;
}

// Turns a character index counted from 0 into the byte offsets where that character starts and
// ends. For "aéb" and 1 the results are 1 and 3. An index past the end gives the text's length
// twice, and a negative one acts as 0.
int l_Utf8GetCharPos(lua_State* L)
{
  const char* pText = nullptr;
  int32_t n = 0;
  if (const char* pError = LuaReadArgs<const char*, int32_t>(L, &pText, &n).pError)
    return LuaFailZero(L, "Pelgin::l_GetCharPos", pError);
  const char* pEnd = pText + strlen(pText);
  const char* p = Forward(pText, pEnd, n);
  lua_pushinteger(L, int32_t(p - pText));
  lua_pushinteger(L, int32_t(Forward(p, pEnd, 1) - pText));
  return 2;
}

int l_Utf8Advance(lua_State* L)
{
  const char* pText = nullptr;
  int32_t nPos = 0, n = 0;
  if (const char* pError = LuaReadArgs<const char*, int32_t, int32_t>(L, &pText, &nPos, &n).pError)
    return LuaFailZero(L, "Pelgin::l_Advance", pError);
  size_t uLength = strlen(pText);
  // A start outside the text, or exactly at its end, gives 0 whichever way the move goes; an empty
  // text therefore gives 0 for each call.
  if (nPos < 0 || size_t(nPos) >= uLength) {
    lua_pushinteger(L, 0);
    return 1;
  }
  const char* p = pText + nPos;
  // Backward takes a positive count, and INT32_MIN has no positive counterpart in 32 bits, so the
  // largest count stands in for it.
  p = n >= 0 ? Forward(p, pText + uLength, n) : Backward(p, pText, n == INT32_MIN ? INT32_MAX : -n);
  lua_pushinteger(L, int32_t(p - pText));
  return 1;
}

int l_Utf8IsAlpha(lua_State* L)
{
  const char* pText = nullptr;
  int32_t i = 0;
  if (const char* pError = LuaReadArgs<const char*, int32_t>(L, &pText, &i).pError)
    return LuaFailZero(L, "Pelgin::l_IsAlpha", pError);
  uint16_t units[2] = {};
  // The index counts from 1, unlike the one in l_Utf8GetCharPos. The range tests come first: they
  // keep a negative index from turning into a large unsigned one, and they keep Forward from being
  // asked for a character past the last. A character that does not convert counts as no letter.
  bool bLetter = i >= 1 && uint32_t(i) <= Corvel::Utf8Length(pText) &&
                 !Corvel::Utf8ToUtf16(Forward(pText, pText + strlen(pText), i - 1), units, units + 2, 1) &&
                 Corvel::OS::IsLetter(units[0]);
  lua_pushboolean(L, bLetter);
  return 1;
}

int l_ThousandsSeparator(lua_State* L)
{
  std::string separator = Corvel::OS::GetMonetaryThousandsSeparator();
  lua_pushlstring(L, separator.data(), separator.size());
  return 1;
}

int l_BraidRandom(lua_State* L)
{
  int32_t nSeed = 0;
  if (const char* pError = LuaReadArgsAtLeast<1, int32_t>(L, &nSeed).pError)
    return LuaFailZero(L, "Pelgin::l_BraidRandom", pError);
  // Unsigned arithmetic makes the product wrap modulo 2^32, which the step relies on. Seed 0 gives
  // 2AA01D31 here, 1D312AA0 once the halves are swapped and 2C707386 after the xor.
  uint32_t r = uint32_t(nSeed) * 0x7FF8A3EDu + 0x2AA01D31u;
  r = ((r << 16) | (r >> 16)) ^ 0x31415926u;
  int32_t nValue = int32_t(r & 0x7FFFFFFFu);
  // The range counts just when there are exactly two arguments, and one that is not a number reads
  // as 0 and leaves the value whole. Seed 0 with range 100 gives 745567110 % 100 = 10.
  if (lua_gettop(L) == 2) {
    int32_t nRange = int32_t(lua_tointeger(L, 2));
    // The value is never negative, so neither is the remainder.
    if (nRange != 0)
      nValue %= nRange;
  }
  // The first result keeps all 32 bits of the step, while the second has lost its top bit and may
  // be reduced to the range.
  LuaPushUInt(L, r);
  lua_pushinteger(L, nValue);
  return 2;
}

// Orders two objects by address, giving -1, 0 or 1, so the order says nothing about their
// contents. Two missing objects are equal, and a missing one comes before an existing one.
int l_CompTables(lua_State* L)
{
  GameObject *pA = nullptr, *pB = nullptr;
  const char* pError = ReadObjectOrNone(L, 1, &pA);
  if (!pError)
    pError = ReadObjectOrNone(L, 2, &pB);
  if (pError)
    return LuaFailNil(L, "Pelgin::l_CompTables", pError);
  uintptr_t a = reinterpret_cast<uintptr_t>(pA), b = reinterpret_cast<uintptr_t>(pB);
  lua_pushinteger(L, a == b ? 0 : a < b ? -1 : 1);
  return 1;
}

int l_CompDistances(lua_State* L)
{
  Corvel::Point a, b, c;
  int32_t n = 0;
  if (const char* pError = LuaReadArgs<Corvel::Point, Corvel::Point, Corvel::Point, int32_t>(L, &a, &b, &c, &n).pError)
    return LuaFailNil(L, "Pelgin::l_CompDistances", pError);
  // The factor multiplies a squared distance, so 4 stands for twice the length. With squares 9 and
  // 4, a factor of 2 gives false (9 < 8) and 3 gives true (9 < 12); equality is false.
  lua_pushboolean(L, Distance2(a, b) < uint64_t(int64_t(n)) * Distance2(b, c));
  return 1;
}

int l_xor(lua_State* L)
{
  int32_t a = 0, b = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &a, &b).pError)
    return LuaFailZero(L, "Pelgin::l_Xor", pError);
  lua_pushinteger(L, a ^ b);
  return 1;
}

// Agrees with coroutine.status being "dead".
int l_is_coroutine_dead(lua_State* L)
{
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  bool bDead = false;
  lua_Debug ar;
  // The running coroutine and a yielded one are not dead. Status 0 covers three more cases: one
  // not yet started still has its function on the stack, one that resumed another still has an
  // active frame, and a finished one has neither. An error status is dead at once.
  if (co != L && lua_status(co) != LUA_YIELD)
    bDead = lua_status(co) != 0 || (lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) == 0);
  lua_pushboolean(L, bDead);
  return 1;
}

int l_procall(lua_State* L)
{
  luaL_checkany(L, 1);
  lua_pushcfunction(L, &LuaErrorHandler);
  // The handler goes below the function, so its index 1 stays valid during the call. For a
  // function with two arguments the stack then holds four values, and taking off handler and
  // function leaves the count of 2.
  lua_insert(L, 1);
  int nStatus = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1);
  lua_pushboolean(L, nStatus == 0);
  // The status takes the handler's slot, directly below the results or the error value, so the
  // whole stack is the return list.
  lua_replace(L, 1);
  return lua_gettop(L);
}

} // namespace Pelgin
