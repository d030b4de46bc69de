// The tagged value format: writer, reader and the script functions around
// them (Serialize, Unserialize and their string-table forms).
#include "Pelgin/luaPersist/luaSerialize.h"

#include <cstring>

#include "lua.hpp"
#include "Corvel/core/crPoint.h"
#include "Pelgin/luaPersist/luaSerializeInternal.h"

namespace Pelgin {

namespace {

// Turns script values on the Lua stack into a byte string and back, each value being one tag byte
// followed by the payload that tag calls for. Writing runs from Serialize through SerializeValue,
// which picks a writer by Lua type and recurses for table contents; reading mirrors it from
// Unserialize through UnserializeValue and ReadTagged. The tag numbers are the data format, so
// writer and reader must change together. Two static slots hold the string table chosen for the
// running call, and bytes 101 to 199 stand for its entries 1 to 99.
enum Tag : unsigned char
{
  TagNone = 0,
  TagNil = 1,
  TagZero = 2,
  TagInt8 = 3,
  TagInt16 = 4,
  TagInt24 = 5,
  TagInt32 = 6,
  TagStr8 = 7,
  TagStr16 = 8,
  TagStr32 = 9,
  TagStrEmpty = 10,
  TagTable = 11,
  TagTableEnd = 12,
  TagPoint2Short = 13,
  TagPoint3Short = 14,
  TagPoint2Long = 15,
  TagPoint3Long = 16,
  TagTrue = 17,
  TagFalse = 18,
  TagSync16 = 19,
  TagSync32 = 20,
  TagNet16 = 21,
  TagNet32 = 22,
  TagNetZero = 23,
  TagPoint2Packed = 99,
  TagStringIndex = 100,
};

// Tables at this depth are written empty.
constexpr int kMaxWriteDepth = 9;
// The reader allows more nesting than any writer produces.
constexpr int kMaxReadDepth = 32;
// A point with this z has two coordinates: WritePoint leaves z out, and the readers put this value
// back.
constexpr int32_t kInvalidZ = 2147483647;

// Stack index of the string table selected for the current call, 0 for none.
// One call at a time; cleared however the call ends.
int s_nWriterTable = 0;
int s_nReaderTable = 0;

// A call starts with no selection and gives the caller's back when it ends:
// a resolver or metamethod may serialize again inside a call, and a stack
// index is only meaningful in its own call.
class TableSelection
{
public:
  // The outer selection is copied into m_nSaved before the body zeroes the slot, so nested calls
  // unwind to the right table.
  explicit TableSelection(int& nSlot) : m_nSlot(nSlot), m_nSaved(nSlot) { m_nSlot = 0; }
  ~TableSelection() { m_nSlot = m_nSaved; }
  TableSelection(const TableSelection&) = delete;
  TableSelection& operator=(const TableSelection&) = delete;

private:
  int& m_nSlot;
  int m_nSaved;
};

bool InRange(int32_t n, int32_t nLow, int32_t nHigh)
{
  return n >= nLow && n <= nHigh;
}

// Takes the narrowest width that holds n. 200 is past the one-byte range, so it becomes TagInt16
// and 200 + 32768 = 32968, stored as C8 80; zero needs no payload at all.
void WriteNumber(std::string& buffer, int32_t n)
{
  if (n == 0) {
    buffer.push_back(TagZero);
  } else if (InRange(n, -128, 127)) {
    buffer.push_back(TagInt8);
    WriteBiasedInt(buffer, n, 1);
  } else if (InRange(n, -32768, 32767)) {
    buffer.push_back(TagInt16);
    WriteBiasedInt(buffer, n, 2);
  } else if (InRange(n, -8388608, 8388607)) {
    buffer.push_back(TagInt24);
    WriteBiasedInt(buffer, n, 3);
  } else {
    buffer.push_back(TagInt32);
    WriteBiasedInt(buffer, n, 4);
  }
}

void WriteLength(std::string& buffer, size_t uLen, int nBytes)
{
  for (int i = 0; i < nBytes; ++i) {
    buffer.push_back(static_cast<char>(uLen >> (8 * i)));
  }
}

void WriteString(std::string& buffer, lua_State* L, int nIndex)
{
  size_t uLen = 0;
  const char* p = lua_tolstring(L, nIndex, &uLen);
  if (uLen == 0) {
    buffer.push_back(TagStrEmpty);
    return;
  }
  if (s_nWriterTable != 0 && lua_istable(L, s_nWriterTable)) {
    lua_pushvalue(L, nIndex);
    lua_rawget(L, s_nWriterTable);
    lua_Integer i = lua_tointeger(L, -1);
    lua_pop(L, 1);
    // Only 1 to 99 fit in the byte range after TagStringIndex: entry 5 is the single byte 105,
    // with no length or text. A string missing from the table reads as 0 and is written in full.
    if (i >= 1 && i <= 99) {
      buffer.push_back(static_cast<char>(TagStringIndex + i));
      return;
    }
  }
  if (uLen <= 255) {
    buffer.push_back(TagStr8);
    WriteLength(buffer, uLen, 1);
  } else if (uLen <= 65535) {
    buffer.push_back(TagStr16);
    WriteLength(buffer, uLen, 2);
  } else {
    buffer.push_back(TagStr32);
    WriteLength(buffer, uLen, 4);
  }
  buffer.append(p, uLen);
}

void WritePoint(std::string& buffer, const Corvel::Point& point)
{
  int32_t x = point.x, y = point.y, z = point.z;
  if (z == kInvalidZ) {
    if (InRange(x, -32768, 32767) && InRange(y, -32768, 32767)) {
      buffer.push_back(TagPoint2Short);
      WriteBiasedInt(buffer, x, 2);
      WriteBiasedInt(buffer, y, 2);
    } else if (InRange(x, -524288, 524287) && InRange(y, -524288, 524287)) {
      // Twenty bits per coordinate: the top 8 of x go in the first byte, its low 12 above y in the
      // word. For (100000, -1), x is 0x186A0, giving 18, then the word 0x6A0FFFFF. That is 6 bytes
      // with the tag, against 9 for the long form.
      buffer.push_back(TagPoint2Packed);
      buffer.push_back(static_cast<char>((x >> 12) & 255));
      uint32_t uWord = (static_cast<uint32_t>(x) << 20) | (static_cast<uint32_t>(y) & 0xFFFFF);
      WriteLength(buffer, uWord, 4);
    } else {
      buffer.push_back(TagPoint2Long);
      WriteBiasedInt(buffer, x, 4);
      WriteBiasedInt(buffer, y, 4);
    }
    return;
  }
  bool bShort = InRange(x, -32768, 32767) && InRange(y, -32768, 32767) && InRange(z, -32768, 32767);
  buffer.push_back(bShort ? TagPoint3Short : TagPoint3Long);
  for (int32_t v : {x, y, z}) {
    WriteBiasedInt(buffer, v, bShort ? 2 : 4);
  }
}

// A table whose class field names a class of g_Classes (both read with
// metamethods; a missing g_Classes raises the script's own error).
bool IsClassInstance(lua_State* L, int nIndex)
{
  lua_getfield(L, nIndex, "class");
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_getglobal(L, "g_Classes");
  lua_insert(L, -2);
  lua_gettable(L, -2);
  bool bClass = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return bClass;
}

// Writes a class instance by its handle; false when it has none and is
// written as a plain table.
bool WriteClassInstance(std::string& buffer, lua_State* L, int nIndex)
{
  // SyncHandle is tried first and wins over NetHandle; raw reads keep a handle inherited through a
  // metatable from counting as the instance's own.
  lua_pushliteral(L, "SyncHandle");
  lua_rawget(L, nIndex);
  if (!lua_isnil(L, -1)) {
    // A boolean in place of a handle, true or false, is written as nil and still counts as
    // written, so the table's contents are left out.
    if (lua_isboolean(L, -1)) {
      buffer.push_back(TagNil);
    } else {
      int32_t h = static_cast<int32_t>(lua_tointeger(L, -1));
      bool bShort = InRange(h, -32768, 32767);
      buffer.push_back(bShort ? TagSync16 : TagSync32);
      WriteBiasedInt(buffer, h, bShort ? 2 : 4);
    }
    lua_pop(L, 1);
    return true;
  }
  lua_pop(L, 1);
  lua_pushliteral(L, "NetHandle");
  lua_rawget(L, nIndex);
  lua_pushliteral(L, "Authority");
  lua_rawget(L, nIndex);
  bool bWritten = true;
  if (lua_isnil(L, -2)) {
    bWritten = false;
  } else if (lua_isboolean(L, -2)) {
    buffer.push_back(TagNil);
  } else {
    int32_t a = static_cast<int32_t>(lua_tointeger(L, -1));
    int32_t n = static_cast<int32_t>(lua_tointeger(L, -2));
    buffer.push_back(n == 0 ? TagNetZero : InRange(n, -32768, 32767) ? TagNet16 : TagNet32);
    // Biased like a one-byte WriteBiasedInt, which is how ReadNet takes it back: authority -1 is
    // stored as 127. The handle follows only when it is not zero, as TagNetZero already says so.
    buffer.push_back(static_cast<char>(a + 128));
    if (n != 0) {
      WriteBiasedInt(buffer, n, InRange(n, -32768, 32767) ? 2 : 4);
    }
  }
  lua_pop(L, 2);
  return bWritten;
}

void WriteTable(std::string& buffer, lua_State* L, int nIndex, int nDepth)
{
  luaL_checkstack(L, 6, "serializing");
  if (IsClassInstance(L, nIndex) && WriteClassInstance(buffer, L, nIndex)) {
    return;
  }
  buffer.push_back(TagTable);
  // The top table is depth 0, so contents are written down to depth 8 and a table at 9 gets only
  // its two tags. This also ends the recursion for a table that contains itself.
  if (nDepth + 1 <= kMaxWriteDepth) {
    lua_pushnil(L);
    while (lua_next(L, nIndex) != 0) {
      // The key must stay unchanged for lua_next; the writers do not convert it, as lua_tolstring
      // is only reached for values that are already strings.
      SerializeValue(buffer, L, -2, nDepth + 1);
      SerializeValue(buffer, L, -1, nDepth + 1);
      lua_pop(L, 1);
    }
  }
  buffer.push_back(TagTableEnd);
}

} // namespace

void WriteBiasedInt(std::string& buffer, int32_t nValue, int nBytes)
{
  // Unsigned arithmetic lets the four-byte case wrap instead of overflowing: -1 becomes
  // 0x7FFFFFFF, stored as FF FF FF 7F.
  uint32_t u = static_cast<uint32_t>(nValue) + (1u << (8 * nBytes - 1));
  WriteLength(buffer, u, nBytes);
}

bool ReadBiasedInt(const std::string& buffer, size_t& uPos, int nBytes, int32_t& nValue)
{
  // Comparing with the bytes left cannot overflow, but relies on uPos never being past the end.
  if (buffer.size() - uPos < static_cast<size_t>(nBytes)) {
    return false;
  }
  uint32_t u = 0;
  for (int i = 0; i < nBytes; ++i) {
    u |= static_cast<uint32_t>(static_cast<unsigned char>(buffer[uPos + i])) << (8 * i);
  }
  uPos += nBytes;
  // Takes the bias off again: C8 80 reads as 32968, less 32768 is 200.
  nValue = static_cast<int32_t>(u - (1u << (8 * nBytes - 1)));
  return true;
}

void SerializeValue(std::string& buffer, lua_State* L, int nIndex, int nDepth)
{
  if (lua_type(L, nIndex) == LUA_TNONE) {
    return;
  }
  // The writers push values of their own, which would shift a relative index. With 5 entries, -2
  // becomes 4.
  nIndex = nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex;
  switch (lua_type(L, nIndex)) {
  case LUA_TNIL:
    buffer.push_back(TagNil);
    break;
  case LUA_TBOOLEAN:
    buffer.push_back(lua_toboolean(L, nIndex) ? TagTrue : TagFalse);
    break;
  case LUA_TNUMBER:
    WriteNumber(buffer, static_cast<int32_t>(lua_tointeger(L, nIndex)));
    break;
  case LUA_TSTRING:
    WriteString(buffer, L, nIndex);
    break;
  case LUA_TTABLE:
    WriteTable(buffer, L, nIndex, nDepth);
    break;
  case LUA_TUSERDATA:
    if (const Corvel::Point* pPoint = SerializeDetail::ToPoint(L, nIndex)) {
      WritePoint(buffer, *pPoint);
    } else {
      buffer.push_back(TagNil);
    }
    break;
  default:
    // Functions, threads and light userdata land here. ReadTagged has no case for TagNone, so a
    // read ends at such a value.
    buffer.push_back(TagNone);
    break;
  }
}

namespace {

bool ReadLength(const std::string& buffer, size_t& uPos, int nBytes, size_t& uLen)
{
  if (buffer.size() - uPos < static_cast<size_t>(nBytes)) {
    return false;
  }
  uLen = 0;
  for (int i = 0; i < nBytes; ++i) {
    uLen |= static_cast<size_t>(static_cast<unsigned char>(buffer[uPos + i])) << (8 * i);
  }
  uPos += nBytes;
  return true;
}

bool ReadString(lua_State* L, const std::string& buffer, size_t& uPos, int nBytes)
{
  size_t uLen = 0;
  // The length is read first and moves uPos, so the second test compares against the bytes behind
  // it. A failure here leaves uPos moved; UnserializeValue puts it back.
  if (!ReadLength(buffer, uPos, nBytes, uLen) || uLen > buffer.size() - uPos) {
    return false;
  }
  lua_pushlstring(L, buffer.data() + uPos, uLen);
  uPos += uLen;
  return true;
}

bool ReadPoint(lua_State* L, const std::string& buffer, size_t& uPos, int nCoords, int nBytes)
{
  int32_t a[3] = {0, 0, kInvalidZ};
  for (int i = 0; i < nCoords; ++i) {
    if (!ReadBiasedInt(buffer, uPos, nBytes, a[i])) {
      return false;
    }
  }
  SerializeDetail::PushPoint(L, a[0], a[1], a[2]);
  return true;
}

int32_t SignExtend20(uint32_t u)
{
  // Flipping bit 19 and subtracting it maps the upper half to negatives: 0xFFFFF becomes 0x7FFFF,
  // less 0x80000 is -1, while 0x186A0 stays 100000.
  return static_cast<int32_t>((u & 0xFFFFF) ^ 0x80000) - 0x80000;
}

bool ReadPackedPoint(lua_State* L, const std::string& buffer, size_t& uPos)
{
  size_t uHigh = 0, uWord = 0;
  if (buffer.size() - uPos < 5) {
    return false;
  }
  ReadLength(buffer, uPos, 1, uHigh);
  ReadLength(buffer, uPos, 4, uWord);
  uint32_t uX = static_cast<uint32_t>(uHigh << 12) | ((static_cast<uint32_t>(uWord) >> 20) & 0xFFF);
  SerializeDetail::PushPoint(L, SignExtend20(uX), SignExtend20(static_cast<uint32_t>(uWord)), kInvalidZ);
  return true;
}

bool ReadSync(lua_State* L, const std::string& buffer, size_t& uPos, int nBytes)
{
  int32_t h = 0;
  if (!ReadBiasedInt(buffer, uPos, nBytes, h)) {
    return false;
  }
  lua_getglobal(L, "SyncHandles");
  lua_pushinteger(L, h);
  lua_gettable(L, -2);
  lua_remove(L, -2);
  return true;
}

// Resolved as PlayerResolve(authority).Handles[handle].
bool ReadNet(lua_State* L, const std::string& buffer, size_t& uPos, int nBytes)
{
  int32_t a = 0, n = 0;
  // nBytes is 0 for TagNetZero: no handle bytes follow and n stays 0.
  if (!ReadBiasedInt(buffer, uPos, 1, a) || (nBytes > 0 && !ReadBiasedInt(buffer, uPos, nBytes, n))) {
    return false;
  }
  lua_getglobal(L, "PlayerResolve");
  lua_pushinteger(L, a);
  lua_call(L, 1, 1);
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return true;
  }
  lua_getfield(L, -1, "Handles");
  lua_pushinteger(L, n);
  lua_gettable(L, -2);
  lua_replace(L, -3);
  lua_pop(L, 1);
  return true;
}

bool ReadIndexedString(lua_State* L, int nIndex)
{
  // An index cannot be resolved without a selected table and ends the read, so data written with a
  // string table needs one here too.
  if (s_nReaderTable == 0 || !lua_istable(L, s_nReaderTable)) {
    return false;
  }
  lua_rawgeti(L, s_nReaderTable, nIndex);
  if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

bool ReadTable(lua_State* L, const std::string& buffer, size_t& uPos, int nDepth)
{
  // At least one byte must be left because the loop condition reads buffer[uPos] before anything
  // else checks it.
  if (uPos >= buffer.size() || nDepth >= kMaxReadDepth || !lua_checkstack(L, 4)) {
    return false;
  }
  lua_newtable(L);
  int nTable = lua_gettop(L);
  while (static_cast<unsigned char>(buffer[uPos]) != TagTableEnd) {
    // A nil key is refused here, since lua_settable would raise an error on it.
    if (!UnserializeValue(L, buffer, uPos, nDepth + 1) || lua_isnil(L, -1) ||
        !UnserializeValue(L, buffer, uPos, nDepth + 1)) {
      lua_settop(L, nTable - 1);
      return false;
    }
    lua_settable(L, nTable);
    if (uPos >= buffer.size()) {
      lua_settop(L, nTable - 1);
      return false;
    }
  }
  ++uPos;
  return true;
}

bool ReadTagged(lua_State* L, const std::string& buffer, size_t& uPos, unsigned char tag, int nDepth)
{
  int32_t n = 0;
  switch (tag) {
  case TagNil: lua_pushnil(L); return true;
  case TagZero: lua_pushinteger(L, 0); return true;
  case TagTrue: lua_pushboolean(L, 1); return true;
  case TagFalse: lua_pushboolean(L, 0); return true;
  case TagStrEmpty: lua_pushliteral(L, ""); return true;
  case TagInt8:
  case TagInt16:
  case TagInt24:
  case TagInt32:
    // The four integer tags are consecutive, so the width follows from the tag: TagInt24 is 5, and
    // 5 - 3 + 1 gives 3 bytes.
    if (!ReadBiasedInt(buffer, uPos, tag - TagInt8 + 1, n)) {
      return false;
    }
    lua_pushinteger(L, n);
    return true;
  case TagStr8: return ReadString(L, buffer, uPos, 1);
  case TagStr16: return ReadString(L, buffer, uPos, 2);
  case TagStr32: return ReadString(L, buffer, uPos, 4);
  case TagTable: return ReadTable(L, buffer, uPos, nDepth);
  case TagPoint2Short: return ReadPoint(L, buffer, uPos, 2, 2);
  case TagPoint3Short: return ReadPoint(L, buffer, uPos, 3, 2);
  case TagPoint2Long: return ReadPoint(L, buffer, uPos, 2, 4);
  case TagPoint3Long: return ReadPoint(L, buffer, uPos, 3, 4);
  case TagPoint2Packed: return ReadPackedPoint(L, buffer, uPos);
  case TagSync16: return ReadSync(L, buffer, uPos, 2);
  case TagSync32: return ReadSync(L, buffer, uPos, 4);
  case TagNet16: return ReadNet(L, buffer, uPos, 2);
  case TagNet32: return ReadNet(L, buffer, uPos, 4);
  case TagNetZero: return ReadNet(L, buffer, uPos, 0);
  default:
    if (tag > TagStringIndex && tag < TagStringIndex + 100) {
      return ReadIndexedString(L, tag - TagStringIndex);
    }
    return false;
  }
}

} // namespace

bool UnserializeValue(lua_State* L, const std::string& buffer, size_t& uPos, int nDepth)
{
  if (uPos >= buffer.size() || !lua_checkstack(L, 4)) {
    return false;
  }
  size_t uStart = uPos;
  int nTop = lua_gettop(L);
  ++uPos;
  if (!ReadTagged(L, buffer, uPos, static_cast<unsigned char>(buffer[uStart]), nDepth)) {
    // Drops whatever the failed reader pushed and goes back to the tag. Each enclosing value does
    // the same, so after a nested failure uPos is at the outermost value's tag.
    lua_settop(L, nTop);
    uPos = uStart;
    return false;
  }
  return true;
}

// Selects SerializeStringToIndex[key] or SerializeIndexToString[key]; false
// (reported, "" pushed) when that is no table.
static bool SelectStringTable(lua_State* L, const char* pGlobal, int nKeyIndex, const char* pFunction, int& nSlot)
{
  lua_getglobal(L, pGlobal);
  lua_pushvalue(L, nKeyIndex);
  lua_gettable(L, -2);
  lua_remove(L, -2);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    SerializeDetail::ReportFuncError(L, pFunction, "lua_type(L, -1) == LUA_TTABLE");
    lua_pushliteral(L, "");
    return false;
  }
  // The table stays on the stack for the whole call, as the slot holds only its index.
  nSlot = lua_gettop(L);
  return true;
}

int Serialize(lua_State* L, bool bCompress, bool bStringTable)
{
  int nArgs = lua_gettop(L);
  int nFirst = 1;
  TableSelection selection(s_nWriterTable);
  if (bStringTable) {
    nFirst = 2;
    // A first argument that is not a number selects nothing and strings are written in full; it is
    // not serialized either way.
    if (lua_type(L, 1) == LUA_TNUMBER &&
        !SelectStringTable(L, "SerializeStringToIndex", 1, "Pelgin::Serialize", s_nWriterTable)) {
      return 1;
    }
  }
  std::string buffer;
  for (int i = nFirst; i <= nArgs; ++i) {
    SerializeValue(buffer, L, i, 0);
  }
  // Reached only without values to write, as each one adds at least a tag; the result is then a
  // plain empty string even when compression is asked for.
  if (buffer.empty()) {
    lua_pushliteral(L, "");
    return 1;
  }
  if (bCompress) {
    return CompressToLua(L, buffer.data(), buffer.size());
  }
  lua_pushlstring(L, buffer.data(), buffer.size());
  return 1;
}

int Unserialize(int nKey, lua_State* L, const char* pData, size_t uLen)
{
  if (pData == nullptr || uLen == 0) {
    return 0;
  }
  TableSelection selection(s_nReaderTable);
  if (nKey != 0) {
    lua_pushinteger(L, nKey);
    int nKeyIndex = lua_gettop(L);
    if (!SelectStringTable(L, "SerializeIndexToString", nKeyIndex, "Pelgin::Unserialize", s_nReaderTable)) {
      return 1;
    }
  }
  int nBase = lua_gettop(L);
  std::string buffer(pData, uLen);
  size_t uPos = 0;
  // Stops at the end of the data or at the first unreadable value; the values before it are still
  // returned.
  while (UnserializeValue(L, buffer, uPos)) {
  }
  return lua_gettop(L) - nBase;
}

} // namespace Pelgin
