// Compression, hashes and the global script functions of the serializer.
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crPoint.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaPersist/luaSerialize.h"
#include "Pelgin/luaPersist/luaSerializeInternal.h"

namespace Pelgin {

namespace SerializeDetail {

// Backs the serializer with point access and error reports, and offers it to scripts together with
// zlib compression and two hashes. Compressed strings carry a header of signature and original
// size: CompressToLua writes it, and DecompressFromLua checks it before it allocates, then returns
// the bytes or feeds them to Unserialize. RegisterSerializeLib makes the script functions global.
// When compression or decompression fails, the script gets no result instead of an error.
const Corvel::Point* ToPoint(lua_State* L, int nIndex)
{
  return static_cast<const Corvel::Point*>(LuaCheckTypedUserdata(nIndex, L, kLuaPointMetaKey));
}

void PushPoint(lua_State* L, int32_t x, int32_t y, int32_t z)
{
  *LuaPushPoint(L) = Corvel::Point(x, y, z);
}

void ReportFuncError(lua_State* L, const char* pFunction, const char* pMessage)
{
  LuaReportFuncError(L, pFunction, pMessage);
}

} // namespace SerializeDetail

namespace {

const char s_aSerializeSignature[8] = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J'};
// Bytes 0 to 7 hold the signature, 8 to 11 the uncompressed size, low byte first; the zlib data
// starts at 12.
constexpr size_t kHeaderSize = 12;
// No zlib stream inflates by more than this factor; a header naming more is
// damaged and nothing is allocated for it.
constexpr size_t kMaxInflateRatio = 1032;
constexpr size_t kMaxUncompressed = 256u << 20;

uint32_t Rotl(uint32_t h)
{
  return (h << 1) | (h >> 31);
}

// Bytes len down to 1 of a script string (its terminating zero included,
// its first byte left out), each taken as a signed byte.
uint32_t HashBytes(uint32_t h, const char* p, size_t uLen)
{
  // p[uLen] is the zero Lua keeps behind each string. Starting from 0, "abc" takes h to 0, then
  // 99, then 198 ^ 98 = 164.
  for (size_t i = uLen; i >= 1; --i) {
    // The signed step fills the upper 24 bits for bytes from 0x80 up, so it is part of the hash
    // value.
    h = Rotl(h) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
  }
  return h;
}

// The string argument with the state's usual conversion; no data otherwise.
const char* ArgBytes(lua_State* L, int nIndex, size_t& uLen)
{
  uLen = 0;
  // lua_tolstring turns a number argument into a string on the stack itself; a table or function
  // gives null.
  const char* p = lua_isnoneornil(L, nIndex) ? nullptr : lua_tolstring(L, nIndex, &uLen);
  if (p == nullptr) {
    uLen = 0;
  }
  return p;
}

int l_Serialize(lua_State* L)
{
  return Serialize(L, false, false);
}

int l_SerializeAndCompress(lua_State* L)
{
  return Serialize(L, true, false);
}

int l_SerializeStr(lua_State* L)
{
  return Serialize(L, false, true);
}

int l_Unserialize(lua_State* L)
{
  size_t uLen = 0;
  const char* p = ArgBytes(L, 1, uLen);
  return Unserialize(0, L, p, uLen);
}

int l_UnserializeStr(lua_State* L)
{
  // Key 0 means no string table to Unserialize, so a non-number key reads the data without one.
  int nKey = lua_type(L, 1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, 1)) : 0;
  size_t uLen = 0;
  const char* p = ArgBytes(L, 2, uLen);
  return Unserialize(nKey, L, p, uLen);
}

int l_SerTest(lua_State* L)
{
  lua_getglobal(L, "HandleResolve");
  lua_pushinteger(L, 678);
  lua_pushinteger(L, 9);
  lua_call(L, 2, 1);
  lua_pushliteral(L, "s1234");
  return 2;
}

int l_HashString(lua_State* L)
{
  size_t uLen = 0;
  const char* p = ArgBytes(L, 1, uLen);
  lua_pushinteger(L, p ? static_cast<int32_t>(HashBytes(0, p, uLen)) : 0);
  return 1;
}

uint32_t HashValue(lua_State* L, int nIndex, uint32_t h)
{
  switch (lua_type(L, nIndex)) {
  case LUA_TNIL: return h ^ 101;
  case LUA_TBOOLEAN: return h ^ (lua_toboolean(L, nIndex) ? 10 : 1);
  case LUA_TNUMBER: return h ^ static_cast<uint32_t>(lua_tointeger(L, nIndex));
  case LUA_TSTRING: {
    size_t uLen = 0;
    const char* p = lua_tolstring(L, nIndex, &uLen);
    return HashBytes(h, p, uLen);
  }
  // Only SyncHandle counts for a table; one without it leaves h as it was, whatever it contains.
  case LUA_TTABLE: {
    lua_pushliteral(L, "SyncHandle");
    lua_rawget(L, nIndex);
    if (!lua_isnil(L, -1)) {
      h ^= static_cast<uint32_t>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    return h;
  }
  case LUA_TUSERDATA:
    if (const Corvel::Point* pPoint = SerializeDetail::ToPoint(L, nIndex)) {
      // z takes no part, and swapping x and y gives the same hash: (3, 5) and (5, 3) both mix in
      // 6.
      h ^= static_cast<uint32_t>(pPoint->x ^ pPoint->y);
    }
    return h;
  default: return h;
  }
}

int l_CalculateHash(lua_State* L)
{
  uint32_t h = 0;
  int nArgs = lua_gettop(L);
  for (int i = 1; i <= nArgs; ++i) {
    // Rotating h before each argument makes their order count: 1, 2 gives 0, while 2, 1 gives 5.
    h = HashValue(L, i, Rotl(h));
  }
  lua_pushinteger(L, static_cast<int32_t>(h));
  return 1;
}

int l_Compress(lua_State* L)
{
  size_t uLen = 0;
  const char* p = ArgBytes(L, 1, uLen);
  return CompressToLua(L, p ? p : "", uLen);
}

int l_Decompress(lua_State* L)
{
  return DecompressFromLua(L, false);
}

int l_DecompressAndUnserialize(lua_State* L)
{
  return DecompressFromLua(L, true);
}

int l_IsCompressed(lua_State* L)
{
  size_t uLen = 0;
  const char* p = ArgBytes(L, 1, uLen);
  // Looks at the signature alone, not at the size or data behind it; a script sees the missing
  // result as nil.
  if (p == nullptr || uLen < sizeof(s_aSerializeSignature) || memcmp(p, s_aSerializeSignature, sizeof(s_aSerializeSignature)) != 0) {
    return 0;
  }
  lua_pushboolean(L, 1);
  return 1;
}

void RegisterList(lua_State* L, const luaL_Reg* pList)
{
  for (; pList->name != nullptr; ++pList) {
    lua_register(L, pList->name, pList->func);
  }
}

} // namespace

int CompressToLua(lua_State* L, const char* pData, size_t uLen)
{
  // The worst-case size, so compress2 cannot run out of room however poorly the data packs.
  uLong uBound = compressBound(static_cast<uLong>(uLen));
  std::vector<unsigned char> work;
  try {
    work.resize(kHeaderSize + uBound);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  memcpy(work.data(), s_aSerializeSignature, sizeof(s_aSerializeSignature));
  for (int i = 0; i < 4; ++i) {
    work[8 + i] = static_cast<unsigned char>(uLen >> (8 * i));
  }
  uLongf uOut = uBound;
  if (compress2(work.data() + kHeaderSize, &uOut, reinterpret_cast<const Bytef*>(pData), static_cast<uLong>(uLen),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return 0;
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(work.data()), kHeaderSize + uOut);
  return 1;
}

int DecompressFromLua(lua_State* L, bool bUnserialize)
{
  size_t uLen = 0;
  const char* p = ArgBytes(L, 1, uLen);
  // The length test comes first because the signature and the size bytes are read without further
  // checks.
  if (p == nullptr || uLen < kHeaderSize || memcmp(p, s_aSerializeSignature, sizeof(s_aSerializeSignature)) != 0) {
    return 0;
  }
  size_t uSize = 0;
  for (int i = 0; i < 4; ++i) {
    uSize |= static_cast<size_t>(static_cast<unsigned char>(p[8 + i])) << (8 * i);
  }
  // The size is only a claim by the header: 10 bytes of zlib data may name at most 10 * 1032 + 64
  // = 10384.
  if (uSize > kMaxUncompressed || uSize > (uLen - kHeaderSize) * kMaxInflateRatio + 64) {
    return 0;
  }
  std::vector<unsigned char> out;
  try {
    // An empty result still gets one byte, so out.data() is a real pointer for uncompress.
    out.resize(uSize > 0 ? uSize : 1);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uLongf uOut = static_cast<uLongf>(uSize);
  if (uncompress(out.data(), &uOut, reinterpret_cast<const Bytef*>(p + kHeaderSize),
                 static_cast<uLong>(uLen - kHeaderSize)) != Z_OK) {
    return 0;
  }
  const char* pOut = reinterpret_cast<const char*>(out.data());
  if (bUnserialize) {
    // Unserialize copies the bytes, so out only has to live until it returns.
    return Unserialize(0, L, pOut, uOut);
  }
  lua_pushlstring(L, pOut, uOut);
  return 1;
}

void RegisterSerializeLib(lua_State* L)
{
  static const luaL_Reg s_aSerialize[] = {
      {"Serialize", l_Serialize},     {"SerializeAndCompress", l_SerializeAndCompress},
      {"Unserialize", l_Unserialize}, {"SerTest", l_SerTest},
      {"SerializeStr", l_SerializeStr}, {"UnserializeStr", l_UnserializeStr},
      {nullptr, nullptr},
  };
  static const luaL_Reg s_aHash[] = {
      {"HashString", l_HashString},
      {"CalculateHash", l_CalculateHash},
      {nullptr, nullptr},
  };
  static const luaL_Reg s_aCompress[] = {
      {"Compress", l_Compress},
      {"Decompress", l_Decompress},
      {"DecompressAndUnserialize", l_DecompressAndUnserialize},
      {"IsCompressed", l_IsCompressed},
      {nullptr, nullptr},
  };
  RegisterList(L, s_aSerialize);
  RegisterList(L, s_aHash);
  RegisterList(L, s_aCompress);
}

} // namespace Pelgin
