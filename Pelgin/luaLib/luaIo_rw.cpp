// Reading, writing, seeking, flushing and line iteration of io file handles.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaIoInternal.h"

namespace Pelgin::IoLib {

namespace {

constexpr uint32_t kByteChunk = 32768;
constexpr uint32_t kLineChunk = 32767;
constexpr uint32_t kNumberChunk = 128;
// Positions from here on come from a negative seek (script numbers are
// signed 32-bit): a write there would grow the file to gigabytes.
constexpr uint32_t kFirstNegativePosition = 0x80000000u;

// The bytes gather in the state's own buffer: a size from the file that the
// memory can't hold ends in the script error "not enough memory".
bool ReadBytes(lua_State* L, TFileHandle* h, uint32_t uWanted)
{
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  uint32_t uSize = h->pBlock->GetSize();
  bool bAny = false;
  char chunk[kByteChunk];
  while (uWanted > 0 && h->uPosition < uSize) {
    uint32_t uCount = std::min({uWanted, kByteChunk, uSize - h->uPosition});
    if (h->pBlock->Read(h->uPosition, chunk, uCount))
      break;
    luaL_addlstring(&b, chunk, uCount);
    bAny = true;
    h->uPosition += uCount;
    uWanted -= uCount;
  }
  luaL_pushresult(&b);
  return uWanted == 0 || bAny;
}

bool TestEof(lua_State* L, TFileHandle* h)
{
  char c;
  lua_pushliteral(L, "");
  return h->pBlock->Read(h->uPosition, &c, 1) == nullptr;
}

} // namespace

} // namespace Pelgin::IoLib

namespace Pelgin {

// Line reading keeps the file's bytes from the position on in a window and,
// for each kind of line end and for the zero byte that stops the search,
// where it was last found (or how far it was looked for in vain), so each
// line costs only its own bytes. Results are those of searching each line's
// chunk anew; a write through the handle drops the window.
struct TLineWindow
{
  struct Seen
  {
    uint32_t uFrom = 1, uTo = 0;  // [uFrom, uTo) searched; empty at first
    uint32_t uAt = kNone;         // first occurrence at or after uFrom, kNone when none before uTo
  };
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  std::vector<char> bytes;  // the file's bytes from uBase
  uint32_t uBase = 0;
  Seen seen[5];  // the four line ends, then the zero byte
};

} // namespace Pelgin

namespace Pelgin::IoLib {

void ReleaseFileHandle(TFileHandle* h)
{
  if (h->pBlock)
    h->pBlock->Release();
  h->pBlock = nullptr;
  h->uPosition = 0;
  DropLineWindow(h);
}

void DropLineWindow(TFileHandle* h)
{
  delete h->pWindow;
  h->pWindow = nullptr;
}

namespace {

constexpr uint32_t kWindowSize = 4 * kLineChunk;

// Line ends in the order they are looked for; the first kind found anywhere
// in the chunk wins, even when another kind occurs earlier.
const char* const kLineEnds[] = {"\r\n", "\n\r", "\n", "\r"};

// Makes the window hold [uFrom, uTo) of the block; false when the read fails.
bool FillWindow(TFileHandle* h, uint32_t uFrom, uint32_t uTo)
{
  TLineWindow& w = *h->pWindow;
  if (uFrom >= w.uBase && uTo <= w.uBase + w.bytes.size())
    return true;
  uint32_t uSize = h->pBlock->GetSize();
  uint32_t uEnd = std::max(uTo, uint32_t(std::min<uint64_t>(uSize, uint64_t(uFrom) + kWindowSize)));
  w.bytes.resize(uEnd - uFrom);
  w.uBase = uFrom;
  if (w.bytes.empty() || !h->pBlock->Read(uFrom, w.bytes.data(), uint32_t(w.bytes.size())))
    return true;
  w.bytes.clear();
  return false;
}

// The first occurrence of the pattern wholly inside [uPos, uEnd), or kNone.
uint32_t FindFrom(const TLineWindow& w, TLineWindow::Seen& seen, const char* pPattern, size_t uLength, uint32_t uPos,
                  uint32_t uEnd)
{
  if (uPos < seen.uFrom || (seen.uAt != TLineWindow::kNone && seen.uAt < uPos)) {
    seen = TLineWindow::Seen{uPos, uPos, TLineWindow::kNone};
  }
  if (seen.uAt == TLineWindow::kNone && seen.uTo < uEnd) {
    // Go on where the last search stopped, less a pattern's overlap.
    uint32_t uStart = std::max(uPos, seen.uTo >= uLength - 1 ? uint32_t(seen.uTo - (uLength - 1)) : 0u);
    const char* pBase = w.bytes.data() - w.uBase;
    const void* pFound = uEnd - uStart >= uLength ? memmem(pBase + uStart, uEnd - uStart, pPattern, uLength) : nullptr;
    seen.uTo = uEnd;
    if (pFound)
      seen.uAt = uint32_t(static_cast<const char*>(pFound) - pBase);
  }
  return seen.uAt != TLineWindow::kNone && seen.uAt + uLength <= uEnd ? seen.uAt : TLineWindow::kNone;
}

// The line end of the chunk [uPos, uEnd): its offset and length, or false.
bool FindLineEnd(TLineWindow& w, uint32_t uPos, uint32_t uEnd, uint32_t& uAt, uint32_t& uLength)
{
  // The search is a text search: it stops at a zero byte.
  uint32_t uZero = FindFrom(w, w.seen[4], "", 1, uPos, uEnd);
  uint32_t uTextEnd = uZero == TLineWindow::kNone ? uEnd : uZero;
  for (int k = 0; k < 4; ++k) {
    uint32_t uLen = uint32_t(strlen(kLineEnds[k]));
    uAt = FindFrom(w, w.seen[k], kLineEnds[k], uLen, uPos, uTextEnd);
    if (uAt != TLineWindow::kNone) {
      uLength = uLen;
      return true;
    }
  }
  return false;
}

// The chunk's length at the position: a whole chunk when the window holds
// one, so the file's size is asked for only near the window's end.
uint32_t ChunkAt(TFileHandle* h, uint32_t uPos)
{
  const TLineWindow& w = *h->pWindow;
  if (uPos >= w.uBase && uint64_t(uPos) + kLineChunk <= w.uBase + w.bytes.size())
    return kLineChunk;
  uint32_t uSize = h->pBlock->GetSize();
  return uPos < uSize ? std::min(uSize - uPos, kLineChunk) : 0;
}

bool ReadLine(lua_State* L, TFileHandle* h)
{
  if (!h->pWindow)
    h->pWindow = new TLineWindow;
  if (ChunkAt(h, h->uPosition) == 0) {
    lua_pushnil(L);
    return false;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  bool bAny = false;
  for (;;) {
    uint32_t uPos = h->uPosition, uCount = ChunkAt(h, uPos);
    if (uCount == 0 || !FillWindow(h, uPos, uPos + uCount))
      break;
    TLineWindow& w = *h->pWindow;
    const char* pChunk = w.bytes.data() + (uPos - w.uBase);
    uint32_t uAt, uEndLength;
    if (FindLineEnd(w, uPos, uPos + uCount, uAt, uEndLength)) {
      luaL_addlstring(&b, pChunk, uAt - uPos);
      h->uPosition = uAt + uEndLength;
      luaL_pushresult(&b);
      return true;
    }
    luaL_addlstring(&b, pChunk, uCount);
    bAny = true;
    h->uPosition += uCount;
    if (uCount < kLineChunk)
      break;
  }
  if (!bAny) {
    luaL_pushresult(&b);
    lua_pop(L, 1);
    lua_pushnil(L);
    return false;
  }
  luaL_pushresult(&b);
  return true;
}

bool ReadNumber(lua_State* L, TFileHandle* h)
{
  uint32_t uSize = h->pBlock->GetSize();
  char buffer[kNumberChunk + 1];
  uint32_t uCount = h->uPosition < uSize ? std::min(uSize - h->uPosition, kNumberChunk) : 0;
  if (uCount == 0 || h->pBlock->Read(h->uPosition, buffer, uCount)) {
    lua_pushnil(L);
    return false;
  }
  buffer[uCount] = '\0';
  const char* p = buffer;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    ++p;
  bool bNegative = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  uint32_t uValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    uValue = uValue * 10 + uint32_t(*p - '0');
  // The position moves only over digits at the very start of the bytes.
  uint32_t uDigits = 0;
  while (uDigits < uCount && buffer[uDigits] >= '0' && buffer[uDigits] <= '9')
    ++uDigits;
  h->uPosition += uDigits;
  lua_pushinteger(L, static_cast<int32_t>(bNegative ? 0u - uValue : uValue));
  return true;
}

bool ReadFormat(lua_State* L, TFileHandle* h, int nArg)
{
  if (lua_type(L, nArg) == LUA_TNUMBER) {
    int32_t n = int32_t(lua_tointeger(L, nArg));
    return n == 0 ? TestEof(L, h) : ReadBytes(L, h, uint32_t(n));
  }
  const char* pFormat = lua_tostring(L, nArg);
  luaL_argcheck(L, pFormat && pFormat[0] == '*', nArg, "invalid option");
  switch (pFormat[1]) {
  case 'n': return ReadNumber(L, h);
  case 'l': return ReadLine(L, h);
  case 'a': ReadBytes(L, h, 0xFFFFFFFFu); return true;
  case 'w': return luaL_error(L, "obsolete option `*w' to `read'") != 0;
  default: return luaL_argerror(L, nArg, "invalid format") != 0;
  }
}

int Read(lua_State* L, TFileHandle* h, int nFirst)
{
  int nArgs = lua_gettop(L) - nFirst + 1;
  if (nArgs <= 0) {
    ReadLine(L, h);
    return 1;
  }
  luaL_checkstack(L, nArgs + LUA_MINSTACK, "too many arguments");
  int n = nFirst;
  bool bOk = true;
  for (; nArgs-- && bOk; ++n)
    bOk = ReadFormat(L, h, n);
  if (!bOk) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return n - nFirst;
}

// The bytes io.write writes for the value, or false for a value it can't write.
bool ValueBytes(lua_State* L, int nArg, std::string& out)
{
  switch (lua_type(L, nArg)) {
  case LUA_TNUMBER: out = std::to_string(int32_t(lua_tointeger(L, nArg))); return true;
  case LUA_TSTRING: {
    size_t uLength = 0;
    const char* p = lua_tolstring(L, nArg, &uLength);
    out.assign(p, uLength);
    return true;
  }
  case LUA_TTABLE: {
    out.clear();
    int nCount = int(lua_objlen(L, nArg));
    for (int i = 1; i <= nCount; ++i) {
      lua_rawgeti(L, nArg, i);
      if (lua_type(L, -1) == LUA_TNUMBER)
        out += std::to_string(int32_t(lua_tointeger(L, -1)));
      else if (lua_type(L, -1) == LUA_TSTRING)
        out.append(lua_tostring(L, -1), lua_objlen(L, -1));
      lua_pop(L, 1);
    }
    return true;
  }
  default: return false;
  }
}

Corvel::ErrorCategory WriteBytes(TFileHandle* h, const std::string& bytes)
{
  uint32_t uLength = uint32_t(bytes.size());
  if (h->uPosition >= kFirstNegativePosition || uLength > kFirstNegativePosition - h->uPosition)
    return Corvel::SetError(Corvel::Err::InvalidParameter, "write at position %u", h->uPosition);
  uint32_t uEnd = h->uPosition + uLength;
  if (uEnd > h->pBlock->GetSize()) {
    if (Corvel::ErrorCategory e = h->pBlock->SetSize(uEnd))
      return e;
  }
  DropLineWindow(h);
  if (uLength) {
    if (Corvel::ErrorCategory e = h->pBlock->Write(h->uPosition, bytes.data(), uLength))
      return e;
  }
  h->uPosition = uEnd;
  return nullptr;
}

int Write(lua_State* L, TFileHandle* h, int nFirst)
{
  int nTop = lua_gettop(L);
  std::string bytes;
  for (int n = nFirst; n <= nTop; ++n) {
    if (!ValueBytes(L, n, bytes))
      luaL_typerror(L, n, "string");
    if (Corvel::ErrorCategory e = WriteBytes(h, bytes))
      return LuaPushFSError(L, e);
  }
  lua_pushboolean(L, 1);
  return 1;
}

int Flush(lua_State* L)
{
  return LuaPushFSResult(L, Corvel::FS::Flush());
}

// The iterator: upvalues are the metatable, the handle and whether it closes
// the file at its end.
int LinesIterator(lua_State* L)
{
  TFileHandle* h = LuaToFileHandle(L, lua_upvalueindex(2));
  if (!h || !h->pBlock)
    return luaL_error(L, "file is already closed");
  if (ReadLine(L, h))
    return 1;
  if (lua_toboolean(L, lua_upvalueindex(3)))
    ReleaseFileHandle(h);
  return 0;
}

void PushLines(lua_State* L, int nMeta, int nHandle, bool bClose)
{
  lua_pushvalue(L, nMeta);
  lua_pushvalue(L, nHandle);
  lua_pushboolean(L, bClose);
  lua_pushcclosure(L, &LinesIterator, 3);
}

} // namespace

int l_read(lua_State* L)
{
  return Read(L, CheckDefaultFile(L, "_input", 1), 1);
}

int l_file_read(lua_State* L)
{
  return Read(L, LuaCheckOpenFile(L, 1), 2);
}

int l_write(lua_State* L)
{
  return Write(L, CheckDefaultFile(L, "_output", 1), 1);
}

int l_file_write(lua_State* L)
{
  return Write(L, LuaCheckOpenFile(L, 1), 2);
}

int l_flush(lua_State* L)
{
  if (lua_gettop(L) >= 1 && LuaToFileHandle(L, 1))
    LuaCheckOpenFile(L, 1);
  else
    CheckDefaultFile(L, "_output", 1);
  return Flush(L);
}

int l_file_seek(lua_State* L)
{
  static const char* const kWhence[] = {"set", "cur", "end", nullptr};
  TFileHandle* h = LuaCheckOpenFile(L, 1);
  int nWhence = luaL_checkoption(L, 2, "cur", kWhence);
  int32_t nOffset = int32_t(luaL_optinteger(L, 3, 0));
  if (nWhence == 0)
    h->uPosition = uint32_t(nOffset);
  else if (nWhence == 1)
    h->uPosition += uint32_t(nOffset);
  else
    h->uPosition = h->pBlock->GetSize() + uint32_t(nOffset);
  lua_pushinteger(L, int32_t(h->uPosition));
  return 1;
}

int l_file_lines(lua_State* L)
{
  LuaCheckOpenFile(L, 1);
  lua_settop(L, 1);
  lua_getmetatable(L, 1);
  PushLines(L, 2, 1, false);
  return 1;
}

int l_lines(lua_State* L)
{
  if (lua_isnoneornil(L, 1)) {
    CheckDefaultFile(L, "_input", 1);
    lua_getfield(L, lua_upvalueindex(1), "_input");
    PushLines(L, lua_upvalueindex(1), lua_gettop(L), false);
    return 1;
  }
  const char* pPath = luaL_checkstring(L, 1);
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory e = Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return luaL_argerror(L, 1, e);
  LuaPushFileHandle(L, block.Get(), 0);
  PushLines(L, lua_upvalueindex(1), lua_gettop(L), true);
  return 1;
}

} // namespace Pelgin::IoLib
