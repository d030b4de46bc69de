// Calls into the description functions of the scripts and the conversion of
// their one result.
#include "Vistra/particles/parScript.h"

#include <algorithm>

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaState.h"
#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles::Script {

namespace {

// Reads particle descriptions by calling global Lua functions and converting their single result.
// A read takes the current state, guards its stack height, calls through one shared helper and
// accepts the result only if its type fits; otherwise it returns false, and the caller's value
// normally stands as the default. Dynamic parameters take two steps: one script function says
// whether the key is dynamic, then the same key is read either as a carrier index or as a plain
// value.
constexpr char kReadValue[] = "ParticleSystemReadValue";
constexpr char kIsDynamic[] = "ParticleSystemIsParamDynamic";

// Keeps the stack height of a read and restores it on every way out.
class StackGuard
{
public:
  // A null state gives height 0 and is skipped again on the way out, so readers can build the
  // guard before Call checks the state.
  explicit StackGuard(lua_State* L) : m_L(L), m_nTop(L ? lua_gettop(L) : 0) {}
  ~StackGuard()
  {
    if (m_L)
      lua_settop(m_L, m_nTop);
  }
  // A copy would reset the stack a second time, possibly cutting off values pushed since.
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

private:
  lua_State* m_L;
  int m_nTop;
};

// Calls the function with the arguments that pfnPush pushes; true with the
// one result on top.
template <class PushFn> bool Call(lua_State* L, const char* pFunction, PushFn pfnPush)
{
  if (!L)
    return false;
  // Lua expects the function below its arguments, so this has to come before pfnPush.
  Pelgin::LuaPrepareCall(L, nullptr, pFunction);
  // pfnPush must return exactly the number of values it pushed, since the call takes that many off
  // the stack.
  int nArgs = pfnPush(L);
  return Pelgin::LuaProtectedCall(L, nArgs, 1, pFunction) == 0;
}

// "ParticleSystemReadValue" (or another key function) for the key; the
// result is on top when true.
bool CallKey(lua_State* L, const char* pFunction, const Key& key, const char* pName, const char* pSub = nullptr)
{
  return Call(L, pFunction, [&](lua_State* S) {
    lua_pushstring(S, key.pSystem);
    lua_pushinteger(S, key.nIndex);
    lua_pushstring(S, pName);
    if (!pSub)
      return 3;
    lua_pushstring(S, pSub);
    return 4;
  });
}

bool TopIsNumber(lua_State* L)
{
  // Tests the exact type: a string such as "12" is refused here, though lua_isnumber would accept
  // it.
  return lua_type(L, -1) == LUA_TNUMBER;
}

} // namespace

bool GetCount(int32_t& nOut)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  if (!Call(L, "ParticleSystemGetCount", [](lua_State*) { return 0; }) || !TopIsNumber(L))
    return false;
  nOut = int32_t(lua_tointeger(L, -1));
  return true;
}

bool GetName(int32_t nIndex, std::string& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  auto push = [nIndex](lua_State* S) {
    lua_pushinteger(S, nIndex);
    return 1;
  };
  if (!Call(L, "ParticleSystemGetName", push) || !lua_isstring(L, -1))
    return false;
  size_t uLen = 0;
  // The text belongs to Lua and is sure to last only while its value is on the stack, so it is
  // copied before the guard restores the height. lua_isstring also lets numbers through, which
  // this call turns into text.
  const char* p = lua_tolstring(L, -1, &uLen);
  out.assign(p, uLen);
  return true;
}

bool GetNumBehaviors(const char* pSystem, int32_t& nOut)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  auto push = [pSystem](lua_State* S) {
    lua_pushstring(S, pSystem);
    return 1;
  };
  if (!Call(L, "ParticleSystemGetNumBehaviors", push) || !TopIsNumber(L))
    return false;
  nOut = int32_t(lua_tointeger(L, -1));
  return true;
}

void Cleanup()
{
  if (lua_State* L = Pelgin::g_pLuaState)
    Pelgin::LuaCallGlobal(L, nullptr, "ParticleSystemCleanup");
}

bool ReadBool(const Key& key, const char* pName, bool& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  // A key the description leaves out (nil) keeps the default: "enabled"
  // and "sort" default to true.
  if (!CallKey(L, kReadValue, key, pName) || lua_isnil(L, -1))
    return false;
  // Lua counts only false and nil as false, so a script value of 0 reads as true.
  out = lua_toboolean(L, -1) != 0;
  return true;
}

bool ReadInt(const Key& key, const char* pName, int32_t& out, const char* pSub)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  // Numeric strings are accepted here, unlike in ReadUInt.
  if (!CallKey(L, kReadValue, key, pName, pSub) || !lua_isnumber(L, -1))
    return false;
  // The fraction is cut off toward zero: 2.9 becomes 2 and -2.9 becomes -2.
  out = int32_t(lua_tonumber(L, -1));
  return true;
}

bool ReadUInt(const Key& key, const char* pName, uint32_t& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  if (!CallKey(L, kReadValue, key, pName) || !TopIsNumber(L))
    return false;
  out = uint32_t(lua_tonumber(L, -1));
  return true;
}

bool ReadString(const Key& key, const char* pName, std::string& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  if (!CallKey(L, kReadValue, key, pName) || !lua_isstring(L, -1))
    return false;
  size_t uLen = 0;
  const char* p = lua_tolstring(L, -1, &uLen);
  out.assign(p, uLen);
  return true;
}

bool ReadStrID(const Key& key, const char* pName, Corvel::StrID& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  // Checks for a real string, so a number is refused here although ReadString would take it.
  if (!CallKey(L, kReadValue, key, pName) || lua_type(L, -1) != LUA_TSTRING)
    return false;
  out = Corvel::StrID(lua_tostring(L, -1));
  return true;
}

bool ReadPoint(const Key& key, const char* pName, Corvel::Point& out)
{
  lua_State* L = Pelgin::g_pLuaState;
  StackGuard guard(L);
  Corvel::Point pt;
  // LuaGetPoint returns nonzero on failure. Reading into a local keeps out unchanged in that case.
  if (!CallKey(L, kReadValue, key, pName) || Pelgin::LuaGetPoint(L, -1, &pt))
    return false;
  out = pt;
  return true;
}

bool ReadMask(const Key& key, const char* pName, uint32_t& out)
{
  std::string letters;
  if (!ReadString(key, pName, letters)) {
    // Unlike the other readers, a failed read clears the result, so no earlier mask or default
    // survives.
    out = 0;
    return false;
  }
  out = LetterMask(letters.c_str());
  return true;
}

bool ReadScaled(const Key& key, const char* pName, float fFactor, float& out)
{
  int32_t n = 0;
  if (!ReadInt(key, pName, n))
    return false;
  // The value has already lost its fraction in ReadInt: with a factor of 0.5, both 3 and 3.7 give
  // 1.5.
  out = float(n) * fFactor;
  return true;
}

namespace {

// The dynamic mark and, for a dynamic key, its carrier index; an index past
// the carrier's values is kept as 9, which always reads 0.
bool ReadDynamicIndex(const Key& key, const char* pName, int32_t& nIndex)
{
  bool bDynamic = false;
  {
    // The inner scope restores the stack before ReadUInt starts a call and a guard of its own.
    lua_State* L = Pelgin::g_pLuaState;
    StackGuard guard(L);
    if (!CallKey(L, kIsDynamic, key, pName))
      return false;
    // A nil answer counts as false, so the key is then read as static.
    bDynamic = lua_toboolean(L, -1) != 0;
  }
  if (!bDynamic) {
    // -1 marks a static parameter; its value is read afterwards by the caller's readStatic.
    nIndex = -1;
    return true;
  }
  uint32_t uIndex = 0;
  // For a dynamic key the value itself is the carrier index. On failure nIndex keeps what it held.
  if (!ReadUInt(key, pName, uIndex))
    return false;
  nIndex = int32_t(std::min<uint32_t>(uIndex, 9));
  return true;
}

} // namespace

// The index, then for a static key its value through readStatic.
template <class Param, class ReadStatic> bool ReadDynamicWith(const Key& key, const char* pName, Param& out,
                                                             ReadStatic readStatic)
{
  if (!ReadDynamicIndex(key, pName, out.nIndex))
    return false;
  // The index is already stored at this point, so a static key whose value cannot be read returns
  // false with nIndex at -1.
  return out.IsDynamic() || readStatic();
}

bool ReadDynamic(const Key& key, const char* pName, DynamicInt& out)
{
  return ReadDynamicWith(key, pName, out, [&] {
    int32_t n = 0;
    // The comma expression stores the value and yields true, so Set runs only after a successful
    // read.
    return ReadInt(key, pName, n) && (out.Set(n), true);
  });
}

bool ReadDynamicUnsigned(const Key& key, const char* pName, DynamicInt& out)
{
  return ReadDynamicWith(key, pName, out, [&] {
    uint32_t u = 0;
    return ReadUInt(key, pName, u) && (out.Set(int32_t(u)), true);
  });
}

bool ReadDynamic(const Key& key, const char* pName, DynamicFloat& out)
{
  return ReadDynamicWith(key, pName, out, [&] {
    int32_t n = 0;
    // Scripts give whole numbers in units of 1 / fDivisor: with a divisor of 100, 250 becomes 2.5.
    // The divisor must be set in out before the call.
    return ReadInt(key, pName, n) && (out.Set(float(n) / out.fDivisor), true);
  });
}

bool ReadDynamic(const Key& key, const char* pName, DynamicVector& out)
{
  return ReadDynamicWith(key, pName, out, [&] {
    Corvel::Point pt;
    return ReadPoint(key, pName, pt) && (out.Set(ToMetres(pt)), true);
  });
}

} // namespace Vistra::Particles::Script
