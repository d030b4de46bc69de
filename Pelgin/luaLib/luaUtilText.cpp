// Text encodings and hashes of the scripts: hexadecimal and Base64 texts,
// "\u" escapes and UTF-16 units to UTF-8, script literals, lengths, hashes.
#include <cstdio>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Argument 1 as bytes; null (after the failure report) when it is missing or
// starts with a zero byte.
const char* NonEmptyArg(lua_State* L, size_t* pSize, const char* pName)
{
  // Numbers pass lua_isstring too, and lua_tolstring then converts them to text in their stack
  // slot.
  const char* p = lua_isstring(L, 1) ? lua_tolstring(L, 1, pSize) : nullptr;
  if (p && *p)
    return p;
  LuaUtilFail(L, pName, "str && *str");
  // The fallback is pushed here, so a caller that gets null just returns 1.
  lua_pushliteral(L, "");
  return nullptr;
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  // The two users treat this differently: EscapeUnit rejects the whole escape, while l_Decode16
  // counts the character as 0.
  return -1;
}

void PushUtf16(lua_State* L, const std::vector<uint16_t>& units)
{
  // Only a pointer is passed, without a length, so the units must end with a 0; both callers
  // append one.
  std::string text = Corvel::Utf16ToUtf8(units.data());
  lua_pushlstring(L, text.data(), text.size());
}

// Four hexadecimal digits at p as one unit, or -1.
int32_t EscapeUnit(const char* p)
{
  int32_t nUnit = 0;
  for (int i = 0; i < 4; ++i) {
    int n = HexValue(p[i]);
    if (n < 0)
      return -1;
    // Four digits reach at most 65535, so a valid unit can't be mistaken for -1. "0041" gives 4 *
    // 16 + 1 = 65.
    nUnit = nUnit * 16 + n;
  }
  return nUnit;
}

size_t DecimalLength(int32_t n)
{
  char text[16];
  // The longest result, "-2147483648", has 11 characters and fits the buffer; the returned count
  // leaves out the terminator.
  return static_cast<size_t>(snprintf(text, sizeof(text), "%d", n));
}

} // namespace

int l_Encode16(lua_State* L)
{
  size_t uSize = 0;
  const char* p = NonEmptyArg(L, &uSize, "Pelgin::lua_Encode16");
  if (!p)
    return 1;
  std::string text(uSize * 2, '0');
  for (size_t i = 0; i < uSize; ++i) {
    // Without the unsigned cast a byte above 0x7F could be negative and index outside the digit
    // table. The byte 0x4A becomes "4A".
    unsigned char c = static_cast<unsigned char>(p[i]);
    text[2 * i] = kHexDigits[c >> 4];
    text[2 * i + 1] = kHexDigits[c & 15];
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_Decode16(lua_State* L)
{
  size_t uSize = 0;
  const char* p = NonEmptyArg(L, &uSize, "Pelgin::lua_Decode16");
  if (!p)
    return 1;
  // The halving drops an unpaired last digit: "4A5" gives the single byte 0x4A.
  std::string bytes(uSize / 2, '\0');
  for (size_t i = 0; i + 1 < uSize; i += 2) {
    int hi = HexValue(p[i]), lo = HexValue(p[i + 1]);
    bytes[i / 2] = static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
  }
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int l_Encode64(lua_State* L)
{
  size_t uSize = 0;
  const char* p = NonEmptyArg(L, &uSize, "Pelgin::lua_Encode64");
  if (!p)
    return 1;
  std::string text = Corvel::Base64Encode(p, static_cast<uint32_t>(uSize), false);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_Decode64(lua_State* L)
{
  size_t uSize = 0;
  const char* p = NonEmptyArg(L, &uSize, "Pelgin::lua_Decode64");
  if (!p)
    return 1;
  // Base64 packs three bytes into four characters, so a buffer as long as the input is large
  // enough.
  std::string bytes(uSize, '\0');
  uint32_t uDecoded = Corvel::Base64Decode(p, bytes.data(), static_cast<uint32_t>(uSize));
  lua_pushlstring(L, bytes.data(), uDecoded < uSize ? uDecoded : uSize);
  return 1;
}

int l_UnicodeEscapeCharactersToUtf8(lua_State* L)
{
  size_t uSize = 0;
  // Unlike the encoders, this accepts an empty text and returns an empty one.
  const char* p = lua_isstring(L, 1) ? lua_tolstring(L, 1, &uSize) : nullptr;
  if (!p) {
    LuaUtilFail(L, "Pelgin::l_UnicodeEscapeCharactersToUtf8", "lua_isstring(L, 1)");
    lua_pushliteral(L, "");
    return 1;
  }
  std::vector<uint16_t> units;
  units.reserve(uSize + 1);
  for (size_t i = 0; i < uSize;) {
    // The length test comes first, so all six characters are known to exist before they are read.
    // An incomplete or malformed escape is copied byte by byte, starting with its backslash.
    int32_t nUnit = i + 6 <= uSize && p[i] == '\\' && p[i + 1] == 'u' ? EscapeUnit(p + i + 2) : -1;
    if (nUnit >= 0) {
      units.push_back(static_cast<uint16_t>(nUnit));
      i += 6;
    } else {
      // Bytes above 0x7F are sign-extended, as a signed character would be.
      units.push_back(static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(p[i]))));
      ++i;
    }
  }
  units.push_back(0);
  PushUtf16(L, units);
  return 1;
}

int l_WcharToUtf8(lua_State* L)
{
  int32_t nUnit = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &nUnit);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_WcharToUtf8", r.pError);
    lua_pushliteral(L, "");
    return 1;
  }
  // Only the low 16 bits survive: 0x10041 is converted as 0x0041, the letter A.
  PushUtf16(L, {static_cast<uint16_t>(nUnit), 0});
  return 1;
}

int l_StringToLuaCode(lua_State* L)
{
  size_t uSize = 0;
  // Takes the value on top of the stack, not argument 1. Anything that is neither string nor
  // number leaves uSize at 0 and yields an empty pair of quotes.
  const char* p = lua_isstring(L, -1) ? lua_tolstring(L, -1, &uSize) : "";
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  luaL_addchar(&buffer, '"');
  for (size_t i = 0; i < uSize; ++i) {
    switch (p[i]) {
    // All three digits are written because a script escape takes up to three decimal digits: "\0"
    // followed by the text's own "1" would be read back as character 1.
    case '\0': luaL_addlstring(&buffer, "\\000", 4); break;
    case '\n': luaL_addlstring(&buffer, "\\n", 2); break;
    case '\r': luaL_addlstring(&buffer, "\\r", 2); break;
    // 26 is the decimal value of 0x1A, which text-mode reading on Windows can take as the end of
    // the file.
    case '\x1a': luaL_addlstring(&buffer, "\\026", 4); break;
    case '"':
    case '\\':
      luaL_addchar(&buffer, '\\');
      luaL_addchar(&buffer, p[i]);
      break;
    default: luaL_addchar(&buffer, p[i]); break;
    }
  }
  luaL_addchar(&buffer, '"');
  luaL_pushresult(&buffer);
  return 1;
}

int l_TableStrlen(lua_State* L)
{
  if (!lua_istable(L, 1))
    return LuaPushInt(L, 0);
  size_t uTotal = 0;
  int n = static_cast<int>(lua_objlen(L, 1));
  for (int k = 1; k <= n; ++k) {
    lua_rawgeti(L, 1, k);
    // The exact type is tested because lua_isstring would accept numbers as well. {"ab", -12,
    // true} gives 2 + 3 = 5, since other types add nothing.
    if (lua_type(L, -1) == LUA_TSTRING)
      uTotal += lua_objlen(L, -1);
    else if (lua_type(L, -1) == LUA_TNUMBER)
      uTotal += DecimalLength(static_cast<int32_t>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
  }
  return LuaPushInt(L, static_cast<int32_t>(uTotal));
}

int l_SuperFastHash(lua_State* L)
{
  size_t uSize = 0;
  const char* p = lua_isstring(L, 1) ? lua_tolstring(L, 1, &uSize) : nullptr;
  // A missing or empty text hashes to 0, without a failure report.
  return LuaPushUInt(L, p && uSize ? Corvel::SuperFastHash(p, static_cast<uint32_t>(uSize)) : 0u);
}

} // namespace Pelgin
