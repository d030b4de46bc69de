// Table readers over the main script state.
#include "Pelgin/luaBase/luaTableEnum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "lua.hpp"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace Err {
const char TableReader[] = "Lua Table Reader Error";
} // namespace Err

namespace {

// Includes the terminating zero, so a path has at most 255 characters.
constexpr size_t kMaxPath = 256;

Corvel::ErrorCategory Fail(const char* pWhat)
{
  // The text is passed as an argument, so a percent sign in a path is not taken for a format.
  return Corvel::SetError(Err::TableReader, "%s", pWhat);
}

// Pushes the key of one path segment: an integer when it begins with one.
void PushSegmentKey(lua_State* L, const char* pSegment, bool bFirst)
{
  // The first segment is a global's name and stays text. In "entities.12" the second segment
  // becomes the integer 12, and "12b" would too, as sscanf stops at the first non-digit.
  int nKey = 0;
  if (!bFirst && std::sscanf(pSegment, "%d", &nKey) == 1)
    lua_pushinteger(L, nKey);
  else
    lua_pushstring(L, pSegment);
}

// Pushes the path's table, each segment's table replacing its parent's, and
// keeps room for the walk (nil, key and value); false at the first segment
// that is no table, or when the stack cannot grow.
bool PushPath(lua_State* L, const char* pPath)
{
  if (!lua_checkstack(L, 4))
    return false;
  char segment[kMaxPath];
  bool bFirst = true;
  for (const char* p = pPath;; ++p) {
    const char* pEnd = std::strchr(p, '.');
    size_t uLength = pEnd ? size_t(pEnd - p) : std::strlen(p);
    // A segment has to be shorter than kMaxPath; OpenFormatted ensures this by limiting the whole
    // path.
    std::memcpy(segment, p, uLength);
    segment[uLength] = '\0';
    PushSegmentKey(L, segment, bFirst);
    // Raw access, so no metamethod runs. The value replaces the key; for later segments the parent
    // lies just below and is removed next, so "A.B" leaves only B's table.
    lua_rawget(L, bFirst ? LUA_GLOBALSINDEX : -2);
    if (!bFirst)
      lua_remove(L, -2);
    if (!lua_istable(L, -1))
      return false;
    bFirst = false;
    if (!pEnd)
      return true;
    // Stands on the dot; the loop's increment then steps over it.
    p = pEnd;
  }
}

template <class T>
Corvel::ErrorCategory OpenWith(Corvel::RCPtr<T>& out, const char* pPath)
{
  // Dropped before the new open: an enumerator dying later would reset the stack to its own saved
  // top and cut off the new one's table and key.
  out.Reset();
  T* pEnum = new (std::nothrow) T();
  if (!pEnum)
    return Fail("out of memory");
  Corvel::RCPtr<T> hold(pEnum);
  if (!hold->OpenAndStart(pPath))
    return Fail(pPath ? pPath : "stack top is no table");
  out = hold;
  return nullptr;
}

template <class T>
Corvel::ErrorCategory OpenFormatted(Corvel::RCPtr<T>& out, const char* pFormat, va_list args)
{
  char path[kMaxPath];
  int n = std::vsnprintf(path, sizeof(path), pFormat, args);
  // vsnprintf returns the full length it needed, so 256 or more means the path was cut.
  if (n < 0 || size_t(n) >= sizeof(path)) {
    out.Reset();
    return Fail("path longer than 255 characters");
  }
  return OpenWith(out, path);
}

} // namespace

CBaseTableEnum::CBaseTableEnum() : m_L(g_pLuaState) {}

CBaseTableEnum::~CBaseTableEnum()
{
  // After a failed open the saved top is still -1 and the stack is left alone.
  if (m_L && m_nSavedTop >= 0)
    lua_settop(m_L, m_nSavedTop);
}

bool CBaseTableEnum::OpenPath(const char* pPath)
{
  lua_State* L = m_L;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  if (!pPath) {
    if (!lua_istable(L, -1))
      return false;
  } else if (!PushPath(L, pPath)) {
    lua_settop(L, nTop);
    return false;
  }
  // With 5 values on the stack, a path puts its table at 6 and the start key at 7, and the
  // destructor returns to 5. With a null path the table is already at 5, so it survives.
  m_nSavedTop = nTop;
  m_nTable = lua_gettop(L);
  // A nil key makes lua_next begin with the first entry.
  lua_pushnil(L);
  m_bHasEntry = false;
  return true;
}

void CBaseTableEnum::Next()
{
  // Drops the old value but keeps the key, from which lua_next continues. At the end lua_next pops
  // the key as well, so step only while IsValid is true.
  if (m_bHasEntry)
    lua_pop(m_L, 1);
  m_bHasEntry = lua_next(m_L, m_nTable) != 0;
}

// Always moves at least one entry; an enumerator that wants a single type passes it twice.
void CBaseTableEnum::NextOfKind(int nType1, int nType2)
{
  do
    Next();
  while (m_bHasEntry && lua_type(m_L, -1) != nType1 && lua_type(m_L, -1) != nType2);
}

void CBaseTableEnum::GetKeyString(std::string& out) const
{
  int nType = lua_type(m_L, -2);
  if (nType != LUA_TSTRING && nType != LUA_TNUMBER) {
    out.clear();
    return;
  }
  // A copy: converting the key itself would break the walk.
  lua_pushvalue(m_L, -2);
  size_t uLength = 0;
  const char* p = lua_tolstring(m_L, -1, &uLength);
  out.assign(p, uLength);
  lua_pop(m_L, 1);
}

void CBaseTableEnum::GetValueString(std::string& out, int nHeight) const
{
  int nType = lua_type(m_L, -1);
  out.clear();
  if (nType == LUA_TSTRING || nType == LUA_TNUMBER) {
    // Converts a copy, since lua_tolstring would turn a number on the stack into a string in
    // place.
    lua_pushvalue(m_L, -1);
    size_t uLength = 0;
    const char* p = lua_tolstring(m_L, -1, &uLength);
    out.assign(p, uLength);
    lua_pop(m_L, 1);
  }
  lua_settop(m_L, nHeight);
}

Corvel::ErrorCategory CValueEnum::Open(Corvel::RCPtr<CValueEnum>& out, const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  Corvel::ErrorCategory err = OpenFormatted(out, pFormat, args);
  va_end(args);
  return err;
}

Corvel::ErrorCategory CValueEnum::OpenTop(Corvel::RCPtr<CValueEnum>& out)
{
  return OpenWith(out, nullptr);
}

Corvel::ErrorCategory CTableEnum::Open(Corvel::RCPtr<CTableEnum>& out, const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  Corvel::ErrorCategory err = OpenFormatted(out, pFormat, args);
  va_end(args);
  return err;
}

Corvel::ErrorCategory TableReadNumber(lua_State* L, int32_t& nOut, int nHeight)
{
  Corvel::ErrorCategory err = nullptr;
  nOut = 0;
  if (lua_type(L, -1) == LUA_TNUMBER) {
    nOut = int32_t(lua_tointeger(L, -1));
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    const char* p = lua_tostring(L, -1);
    unsigned int uHex = 0;
    int nDecimal = 0;
    // "0x1F" gives 31 and "0xFFFFFFFF" gives -1, the same 32 bits as a signed number; "12abc" is
    // read as 12.
    if ((p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) && std::sscanf(p, "%x", &uHex) == 1)
      nOut = int32_t(uHex);
    else if (std::sscanf(p, "%d", &nDecimal) == 1)
      nOut = nDecimal;
    else
      err = Fail("text is no number");
  } else {
    err = Fail("value is no number");
  }
  // Comes last because the parsed text belongs to the string on the stack.
  lua_settop(L, nHeight);
  return err;
}

} // namespace Pelgin
