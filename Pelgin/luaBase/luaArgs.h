// Argument readers: every engine function that scripts call reads its
// arguments through one reader formed from its signature. The kinds of a
// signature are the out types themselves (int, uint32_t, float, bool,
// const char*, Corvel::StrID, Corvel::Point, const Corvel::Point*,
// const Corvel::Box*, GameObject*, std::vector<GameObject*>,
// std::vector<Corvel::Point>, std::vector<int>, the two maps,
// SplineControlPoints, Entity*, EntityStateIdx, EntityStateIdxUnchecked,
// EntitySpotIdx, CXMGrid*) plus LuaAny, a position that is counted but never
// read and takes no out pointer.
//
//   int32_t n; const char* s;
//   LuaArgsResult r = LuaReadArgs<int32_t, const char*>(L, &n, &s);
//   LuaArgsResult r = LuaReadArgsAtLeast<1, const char*, int32_t>(L, &s, &n);
//
// Argument i is read from stack index i. The first failure ends the reading:
// outputs before it are written, later ones untouched. The error text points
// into a process-wide buffer: report or copy it before the next reader runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Pelgin/luaBase/luaGet.h"

namespace Pelgin {

struct LuaArgsResult
{
  const char* pError; // null when every present argument was read
  lua_State* L;
};

// One argument of each kind; null or a failure text.
inline const char* LuaGetArg(lua_State* L, int i, int32_t* p) { return LuaGetInt(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, uint32_t* p) { return LuaGetUInt(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, float* p) { return LuaGetFloat(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, bool* p) { return LuaGetBool(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, const char** p) { return LuaGetString(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, Corvel::StrID* p) { return LuaGetStrID(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, Corvel::Point* p) { return LuaGetPoint(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, const Corvel::Point** p) { return LuaGetPointPtr(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, const Corvel::Box** p) { return LuaGetBoxPtr(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, GameObject** p) { return LuaGetGameObject(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, std::vector<GameObject*>* p) { return LuaGetObjList(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, std::vector<Corvel::Point>* p) { return LuaGetPointVector(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, std::vector<int>* p) { return LuaGetNumberVector(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, std::map<std::string, std::string>* p) { return LuaGetStringMap(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, std::map<int, int>* p) { return LuaGetIntMap(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int, SplineControlPoints* p) { return LuaGetSplineControlPoints(L, p); }
inline const char* LuaGetArg(lua_State* L, int, Entity** p) { return LuaGetEntity(L, p); }
inline const char* LuaGetArg(lua_State* L, int i, EntityStateIdx* p) { return LuaGetEntityState(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, EntityStateIdxUnchecked* p) { return LuaGetEntityStateUnchecked(L, i, p); }
inline const char* LuaGetArg(lua_State* L, int i, EntitySpotIdx* p) { return LuaGetEntitySpot(L, i, p); }
// The value-grid argument check of the value-grid subsystem.
const char* LuaGetArg(lua_State* L, int i, CXMGrid** p);

namespace LuaArgsDetail {

template <class... T> struct TypeList
{
};

// The kinds of a signature without its LuaAny positions.
template <class Done, class... Rest> struct DropAny;
template <class... D> struct DropAny<TypeList<D...>>
{
  using Type = TypeList<D...>;
};
template <class... D, class K, class... Rest> struct DropAny<TypeList<D...>, K, Rest...>
{
  using Type = typename DropAny<TypeList<D..., K>, Rest...>::Type;
};
template <class... D, class... Rest> struct DropAny<TypeList<D...>, LuaAny, Rest...>
{
  using Type = typename DropAny<TypeList<D...>, Rest...>::Type;
};

// Reads the positions nFirst.. of the kinds Ks, stopping after nLast.
template <class... Ks> struct Reader;
template <> struct Reader<>
{
  static const char* Read(lua_State*, int, int) { return nullptr; }
};
template <class K, class... Ks> struct Reader<K, Ks...>
{
  template <class... Outs> static const char* Read(lua_State* L, int i, int nLast, K* pOut, Outs... rest)
  {
    if (i > nLast)
      return nullptr;
    if (const char* pError = LuaGetArg(L, i, pOut))
      return pError;
    return Reader<Ks...>::Read(L, i + 1, nLast, rest...);
  }
};
template <class... Ks> struct Reader<LuaAny, Ks...>
{
  template <class... Outs> static const char* Read(lua_State* L, int i, int nLast, Outs... rest)
  {
    if (i > nLast)
      return nullptr;
    return Reader<Ks...>::Read(L, i + 1, nLast, rest...);
  }
};

const char* CountError(int nExpected, int nGot);
const char* AtLeastCountError(int nMin, int nGot);
int ArgCount(lua_State* L);

template <class Outs, class... Ks> struct Instance;
template <class... Os, class... Ks> struct Instance<TypeList<Os...>, Ks...>
{
  static constexpr int kCount = static_cast<int>(sizeof...(Ks));

  static LuaArgsResult Read(lua_State* L, Os*... outs)
  {
    int nGot = ArgCount(L);
    if (nGot != kCount)
      return {CountError(kCount, nGot), L};
    return {Reader<Ks...>::Read(L, 1, kCount, outs...), L};
  }

  static LuaArgsResult ReadAtLeast(lua_State* L, int nMin, Os*... outs)
  {
    int nGot = ArgCount(L);
    if (nGot < nMin)
      return {AtLeastCountError(nMin, nGot), L};
    return {Reader<Ks...>::Read(L, 1, nGot < kCount ? nGot : kCount, outs...), L};
  }
};

} // namespace LuaArgsDetail

// The reader instance of one signature: Read for the exact form, ReadAtLeast
// for the at-least form with its minimum.
template <class... Ks>
using LuaArgs = LuaArgsDetail::Instance<typename LuaArgsDetail::DropAny<LuaArgsDetail::TypeList<>, Ks...>::Type, Ks...>;

// Exactly sizeof...(Ks) arguments.
template <class... Ks, class... Outs> inline LuaArgsResult LuaReadArgs(lua_State* L, Outs*... outs)
{
  return LuaArgs<Ks...>::Read(L, outs...);
}

// At least N arguments; at most sizeof...(Ks) are read, the rest ignored.
template <int N, class... Ks, class... Outs> inline LuaArgsResult LuaReadArgsAtLeast(lua_State* L, Outs*... outs)
{
  static_assert(N >= 0 && N <= static_cast<int>(sizeof...(Ks)), "minimum beyond the signature");
  return LuaArgs<Ks...>::ReadAtLeast(L, N, outs...);
}

// At least nMin arguments, the minimum given by the caller.
template <class... Ks, class... Outs> inline LuaArgsResult LuaReadArgsMin(lua_State* L, int nMin, Outs*... outs)
{
  return LuaArgs<Ks...>::ReadAtLeast(L, nMin, outs...);
}

} // namespace Pelgin
