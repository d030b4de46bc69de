// Writer of the persisted script world: one object record per value, every
// object written once and later met as a reference.
#include "Pelgin/luaPersist/luaPluto.h"

#include <cstdint>
#include <cstring>

#include "ldo.h"
#include "lfunc.h"
#include "lobject.h"
#include "lstate.h"
#include "Pelgin/luaPersist/luaPlutoInternal.h"

namespace Pelgin {

namespace PlutoDetail {

// Empties the table in place. Its room stays allocated, because Lua resizes a table only when a
// new key finds no free slot.
void ClearTable(lua_State* L, int nIndex)
{
  // The pushes below shift negative positions, so the index is made absolute first: with 5 values
  // on the stack, -1 becomes 5.
  nIndex = nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex;
  lua_pushnil(L);
  while (lua_next(L, nIndex) != 0) {
    lua_pop(L, 1);
    // lua_rawset pops one copy of the key and lua_next needs the other. Setting an existing key to
    // nil is allowed during a traversal.
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, nIndex);
  }
}

namespace {
// Number of live RefTableUse objects; 1 means that only the outermost call is running.
int s_nCallsUnderWay = 0;  // script thread only
} // namespace

RefTableUse::RefTableUse()
{
  ++s_nCallsUnderWay;
}

RefTableUse::~RefTableUse()
{
  --s_nCallsUnderWay;
}

// Leaves a reference table with weak keys on top of the stack. Only the outermost call may reuse
// the registry table: a __persist function can start another save, and clearing the shared table
// then would wipe the references of the outer one.
void PushRefTable(lua_State* L)
{
  lua_getfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
  if (lua_istable(L, -1) && s_nCallsUnderWay <= 1) {
    ClearTable(L, -1);
  } else {
    lua_pop(L, 1);
    lua_newtable(L);
  }
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
}

} // namespace PlutoDetail

namespace {

using namespace PlutoDetail;

// Fixed stack positions during the whole write; the root value sits above them at 3.
constexpr int kWritePerms = 1;
constexpr int kWriteRefs = 2;

struct WriteInfo
{
  lua_State* L;
  lua_Writer pfnWrite;
  void* pContext;
  // Number of the latest entry in the reference table. The root is written as number 0 and gets no
  // entry, since a reference to 0 means nil.
  int nCounter = 0;
  bool bRoot = true;
  int nDepth = 0;
  // Small writes are gathered here so the sink sees few large blocks.
  size_t uUsed = 0;
  unsigned char aBuffer[4096];
};

void Flush(WriteInfo& wi)
{
  if (wi.uUsed > 0) {
    wi.pfnWrite(wi.L, wi.aBuffer, wi.uUsed, wi.pContext);
    wi.uUsed = 0;
  }
}

void WriteBytes(WriteInfo& wi, const void* pData, size_t uSize)
{
  // Flushing first keeps the bytes in order. With 4000 bytes gathered, 200 more do not fit in the
  // remaining 96, so the buffer is sent and then holds 200; a block of 5000 goes straight to the
  // sink after the flush.
  if (uSize > sizeof(wi.aBuffer) - wi.uUsed) {
    Flush(wi);
    if (uSize >= sizeof(wi.aBuffer)) {
      wi.pfnWrite(wi.L, pData, uSize, wi.pContext);
      return;
    }
  }
  memcpy(wi.aBuffer + wi.uUsed, pData, uSize);
  wi.uUsed += uSize;
}

void WriteInt(WriteInfo& wi, int32_t nValue)
{
  // Lowest byte first on every platform: 258 becomes 2, 1, 0, 0. The unsigned copy keeps the
  // shifts well defined for negative values.
  uint32_t u = static_cast<uint32_t>(nValue);
  unsigned char a[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  WriteBytes(wi, a, 4);
}

void WriteByte(WriteInfo& wi, int nValue)
{
  unsigned char c = static_cast<unsigned char>(nValue);
  WriteBytes(wi, &c, 1);
}

// Text up to its first zero byte, as int length and bytes.
void WriteCString(WriteInfo& wi, const TString* pString)
{
  // The pointer may be null, so strlen gets a literal to read in that case.
  const char* p = pString ? getstr(pString) : "";
  size_t uLen = strlen(p);
  WriteInt(wi, static_cast<int32_t>(uLen));
  WriteBytes(wi, p, uLen);
}

void PersistObject(WriteInfo& wi);
void PersistFunctionBody(WriteInfo& wi, LClosure* pClosure);

// Steps shared by every record: reference, nil, new reference number and,
// for script values, the permanents lookup. The value is on top of the stack
// and stays there; true when the record is complete.
bool WriteRecordHead(WriteInfo& wi, bool bScriptValue)
{
  lua_State* L = wi.L;
  // Outer records keep their values on the stack while inner ones are written, so room is
  // requested again for each record; Lua raises an error if there is none.
  luaL_checkstack(L, 4, "persisting");
  lua_pushvalue(L, -1);
  lua_rawget(L, kWriteRefs);
  // An object that was numbered 7 is written here as the two ints 0 and 7.
  if (!lua_isnil(L, -1)) {
    WriteInt(wi, 0);
    WriteInt(wi, static_cast<int32_t>(reinterpret_cast<intptr_t>(lua_touserdata(L, -1))));
    lua_pop(L, 1);
    return true;
  }
  lua_pop(L, 1);
  // Nil has to leave before the numbering below, because lua_rawset raises an error for a nil key.
  if (lua_isnil(L, -1)) {
    WriteInt(wi, 0);
    WriteInt(wi, 0);
    return true;
  }
  WriteInt(wi, 1);
  bool bRoot = wi.bRoot;
  // Cleared before anything nested is written, so that only the first record counts as the root.
  wi.bRoot = false;
  if (!bRoot) {
    // The number is entered before the content is written. A nested table that contains itself
    // therefore finds its own entry and ends as a reference instead of recursing forever.
    ++wi.nCounter;
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(wi.nCounter)));
    lua_rawset(L, kWriteRefs);
  }
  WriteInt(wi, wi.nCounter);
  // lua_gettable may run an __index function of the permanents table, which must not see a
  // prototype or upvalue. The root is not looked up either and is written by content.
  if (bRoot || !bScriptValue) {
    return false;
  }
  lua_pushvalue(L, -1);
  lua_gettable(L, kWritePerms);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  // A permanent is stored as the value found for it, itself a full record, in place of its
  // content. It has already taken a number, so later meetings are plain references.
  WriteInt(wi, kTypePermanent);
  PersistObject(wi);
  lua_pop(L, 1);
  return true;
}

// Pushes an internal object (prototype or upvalue) as a stack value so that
// it can key the reference table. Only the record head sees it: it is popped
// before any script code can run.
void PushInternal(lua_State* L, GCObject* pObject, int nType)
{
  // Lua's public calls cannot push these types, so the slot is filled directly. incr_top may move
  // the stack, after which pSlot is no longer valid.
  TValue* pSlot = L->top;
  pSlot->value.gc = pObject;
  pSlot->tt = nType;
  incr_top(L);
}

// Closures made from the same prototype share it: the second one gets only a reference. The order
// of the fields below is the save format.
void PersistProto(WriteInfo& wi, Proto* p)
{
  lua_State* L = wi.L;
  PushInternal(L, obj2gco(p), LUA_TPROTO);
  bool bDone = WriteRecordHead(wi, false);
  lua_pop(L, 1);
  if (bDone) {
    return;
  }
  WriteInt(wi, kTypeProto);
  WriteInt(wi, p->sizek);
  for (int i = 0; i < p->sizek; ++i) {
    // Constants are full records, so a string used by several functions is stored once.
    setobj2s(L, L->top, &p->k[i]);
    incr_top(L);
    PersistObject(wi);
    lua_pop(L, 1);
  }
  WriteInt(wi, p->sizep);
  for (int i = 0; i < p->sizep; ++i) {
    PersistProto(wi, p->p[i]);
  }
  WriteInt(wi, p->sizecode);
  for (int i = 0; i < p->sizecode; ++i) {
    WriteInt(wi, static_cast<int32_t>(p->code[i]));
  }
  WriteByte(wi, p->nups);
  WriteByte(wi, p->numparams);
  WriteByte(wi, p->is_vararg);
  WriteByte(wi, p->maxstacksize);
}

// Going through the reference table keeps sharing intact: two closures over the same variable lead
// to one record and one reference.
void PersistUpval(WriteInfo& wi, UpVal* pUpval)
{
  lua_State* L = wi.L;
  PushInternal(L, obj2gco(pUpval), LUA_TUPVAL);
  bool bDone = WriteRecordHead(wi, false);
  lua_pop(L, 1);
  if (bDone) {
    return;
  }
  WriteInt(wi, kTypeUpval);
  // v points at the present value, whether the upvalue is closed or still open on a thread's
  // stack.
  setobj2s(L, L->top, pUpval->v);
  incr_top(L);
  PersistObject(wi);
  lua_pop(L, 1);
}

void WriteDebugBlock(WriteInfo& wi, const Proto* p)
{
  WriteCString(wi, p->source);
  WriteInt(wi, p->sizelineinfo);
  for (int i = 0; i < p->sizelineinfo; ++i) {
    WriteInt(wi, p->lineinfo[i]);
  }
  WriteInt(wi, p->sizeupvalues);
  for (int i = 0; i < p->sizeupvalues; ++i) {
    WriteCString(wi, p->upvalues[i]);
  }
  WriteInt(wi, p->sizelocvars);
  for (int i = 0; i < p->sizelocvars; ++i) {
    WriteCString(wi, p->locvars[i].varname);
    WriteInt(wi, p->locvars[i].startpc);
    WriteInt(wi, p->locvars[i].endpc);
  }
}

void PersistFunctionBody(WriteInfo& wi, LClosure* pClosure)
{
  lua_State* L = wi.L;
  WriteByte(wi, pClosure->nupvalues);
  PersistProto(wi, pClosure->p);
  for (int i = 0; i < pClosure->nupvalues; ++i) {
    PersistUpval(wi, pClosure->upvals[i]);
  }
  // The global table is not pulled into the save as an environment; it is marked by the same two
  // zeros as nil.
  if (pClosure->env == hvalue(gt(L))) {
    WriteInt(wi, 0);
    WriteInt(wi, 0);
  } else {
    sethvalue(L, L->top, pClosure->env);
    incr_top(L);
    PersistObject(wi);
    lua_pop(L, 1);
  }
  // Written for each closure, even when its prototype was only a reference. PersistProto itself
  // stores no debug data for nested prototypes.
  WriteDebugBlock(wi, pClosure->p);
}

// A native function that is no permanent: recorded in the permanents' error
// table and written as the stub closure's body.
void PersistNativeFunction(WriteInfo& wi)
{
  lua_State* L = wi.L;
  int nTop = lua_gettop(L);
  luaL_checkstack(L, 4, "persisting");
  // Copies the whole stack, which holds the chain of containers from the root down to the
  // function, so that the script can tell where it was found.
  lua_createtable(L, nTop, 1);
  for (int i = 1; i <= nTop; ++i) {
    lua_pushvalue(L, i);
    lua_rawseti(L, -2, i);
  }
  lua_pushliteral(L, "Attempt to persist a C function");
  lua_setfield(L, -2, "message");
  lua_getfield(L, kWritePerms, "__error_table__");
  if (!lua_istable(L, -1)) {
    luaL_error(L, "Attempt to persist a C function");
  }
  lua_pushvalue(L, -2);
  // Appends to the error table: the first function recorded lands at index 1.
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  lua_pop(L, 2);
  lua_getfield(L, kWritePerms, "__stub_closure__");
  // PersistFunctionBody reads a Lua closure, so a native stub cannot be used.
  if (!lua_isfunction(L, -1) || lua_iscfunction(L, -1)) {
    luaL_error(L, "Attempt to persist a C function");
  }
  // The stub takes the function's slot and becomes the top value. The record keeps the native
  // function's number, so later meetings of that function refer to the stub.
  lua_replace(L, nTop);
  PersistFunctionBody(wi, &clvalue(L->top - 1)->l);
}

// Special-persistence test of a table or userdata on top of the stack; true
// when it was written through its rebuilding function.
bool PersistSpecial(WriteInfo& wi, bool bDefaultLiteral)
{
  lua_State* L = wi.L;
  if (!lua_getmetatable(L, -1)) {
    if (!bDefaultLiteral) {
      luaL_error(L, "Type not literally persistable by default");
    }
    // This int tells the two forms apart: 0 for literal content, 1 for a rebuilding function.
    WriteInt(wi, 0);
    return false;
  }
  lua_pushliteral(L, "__persist");
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    if (!bDefaultLiteral) {
      luaL_error(L, "Type not literally persistable by default");
    }
    WriteInt(wi, 0);
    return false;
  }
  // True asks for literal writing, which is the only way for a userdata to reach its raw bytes;
  // false forbids saving the value.
  if (lua_isboolean(L, -1)) {
    if (!lua_toboolean(L, -1)) {
      luaL_error(L, "Metatable forbade persistence");
    }
    lua_pop(L, 2);
    WriteInt(wi, 0);
    return false;
  }
  if (!lua_isfunction(L, -1)) {
    luaL_error(L, "__persist not nil, boolean, or function");
  }
  // The stack holds value, metatable and function here, so -3 is the value. The call replaces
  // function and argument with the returned closure, whose upvalues carry the data.
  lua_pushvalue(L, -3);
  lua_call(L, 1, 1);
  if (!lua_isfunction(L, -1)) {
    luaL_error(L, "__persist function did not return a function");
  }
  WriteInt(wi, 1);
  PersistObject(wi);
  lua_pop(L, 2);
  return true;
}

void PersistTable(WriteInfo& wi)
{
  lua_State* L = wi.L;
  if (PersistSpecial(wi, true)) {
    return;
  }
  if (!lua_getmetatable(L, -1)) {
    lua_pushnil(L);
  }
  PersistObject(wi);
  lua_pop(L, 1);
  lua_pushnil(L);
  // Writing a record can run script code, which must not add keys to this table: lua_next is
  // undefined after that.
  while (lua_next(L, -2) != 0) {
    // A copy of the key is written because a native function used as key is replaced by the stub
    // in its slot, while lua_next needs the original.
    lua_pushvalue(L, -2);
    PersistObject(wi);
    lua_pop(L, 1);
    PersistObject(wi);
    lua_pop(L, 1);
  }
  // A nil key ends the pairs, as no table can hold one.
  WriteInt(wi, 0);
  WriteInt(wi, 0);
}

void PersistUserdata(WriteInfo& wi)
{
  lua_State* L = wi.L;
  if (PersistSpecial(wi, false)) {
    return;
  }
  size_t uLen = lua_objlen(L, -1);
  WriteInt(wi, static_cast<int32_t>(uLen));
  // Raw memory is copied, so any pointer inside would be stored as a bare address.
  WriteBytes(wi, lua_touserdata(L, -1), uLen);
  if (!lua_getmetatable(L, -1)) {
    lua_pushnil(L);
  }
  PersistObject(wi);
  lua_pop(L, 1);
}

void WriteFrames(WriteInfo& wi, lua_State* L2)
{
  WriteInt(wi, static_cast<int32_t>(L2->ci - L2->base_ci + 1));
  for (CallInfo* ci = L2->base_ci; ci <= L2->ci; ++ci) {
    // Positions are stored as slot offsets, since the stack lies elsewhere after loading.
    WriteInt(wi, static_cast<int32_t>(ci->base - L2->stack));
    WriteInt(wi, static_cast<int32_t>(ci->func - L2->stack));
    WriteInt(wi, static_cast<int32_t>(ci->top - L2->stack));
    // The base frame's result count is never set by the script language and
    // is 0 when read back; writing 0 keeps the save free of stray bytes.
    WriteInt(wi, ci == L2->base_ci ? 0 : ci->nresults);
    int nPc = 0;
    if (ci != L2->base_ci && isLua(ci)) {
      // Lua keeps the current frame's position in the thread and stores it in the frame only when
      // that frame calls another. It is written as an index into the code.
      const Instruction* pPc = ci == L2->ci ? L2->savedpc : ci->savedpc;
      nPc = static_cast<int>(pPc - ci_func(ci)->l.p->code);
    }
    WriteInt(wi, nPc);
  }
}

void PersistThread(WriteInfo& wi)
{
  lua_State* L = wi.L;
  lua_State* L2 = lua_tothread(L, -1);
  // The writing thread's own stack changes with each push made here.
  if (L2 == L) {
    luaL_error(L, "Can't persist currently running thread");
  }
  WriteInt(wi, static_cast<int32_t>(L2->top - L2->stack));
  for (StkId o = L2->stack; o < L2->top; ++o) {
    setobj2s(L, L->top, o);
    incr_top(L);
    PersistObject(wi);
    lua_pop(L, 1);
  }
  WriteFrames(wi, L2);
  WriteByte(wi, L2->status);
  WriteInt(wi, static_cast<int32_t>(L2->base - L2->stack));
  WriteInt(wi, static_cast<int32_t>(L2->top - L2->stack));
  // Lua already keeps errfunc as an offset, so no subtraction is needed.
  WriteInt(wi, static_cast<int32_t>(L2->errfunc));
  // Each open upvalue is followed by its stack slot, so that it can be tied to the thread again.
  // One already met through a closure comes out as a reference plus the slot; two zeros end the
  // list.
  for (GCObject* o = L2->openupval; o != nullptr; o = gco2uv(o)->next) {
    UpVal* pUpval = gco2uv(o);
    PersistUpval(wi, pUpval);
    WriteInt(wi, static_cast<int32_t>(pUpval->v - L2->stack));
  }
  WriteInt(wi, 0);
  WriteInt(wi, 0);
}

void PersistBody(WriteInfo& wi, int nType)
{
  lua_State* L = wi.L;
  switch (nType) {
  case LUA_TBOOLEAN:
    WriteInt(wi, lua_toboolean(L, -1));
    break;
  case LUA_TLIGHTUSERDATA:
    WriteInt(wi, static_cast<int32_t>(reinterpret_cast<intptr_t>(lua_touserdata(L, -1))));
    break;
  case LUA_TNUMBER:
    WriteInt(wi, lua_tointeger(L, -1));
    break;
  case LUA_TSTRING: {
    size_t uLen = 0;
    // The explicit length keeps zero bytes inside strings, unlike WriteCString.
    const char* p = lua_tolstring(L, -1, &uLen);
    WriteInt(wi, static_cast<int32_t>(uLen));
    WriteBytes(wi, p, uLen);
    break;
  }
  case LUA_TTABLE:
    PersistTable(wi);
    break;
  case LUA_TFUNCTION:
    if (lua_iscfunction(L, -1)) {
      PersistNativeFunction(wi);
    } else {
      PersistFunctionBody(wi, &clvalue(L->top - 1)->l);
    }
    break;
  case LUA_TUSERDATA:
    PersistUserdata(wi);
    break;
  case LUA_TTHREAD:
    PersistThread(wi);
    break;
  default:
    luaL_error(L, "Type not literally persistable by default");
  }
}

void PersistObject(WriteInfo& wi)
{
  lua_State* L = wi.L;
  // Bounds the C recursion with a Lua error. The count is not restored on that path, but it ends
  // with the call that owns it.
  if (++wi.nDepth > kPlutoMaxDepth) {
    luaL_error(L, "Persisted data nested too deeply");
  }
  if (!WriteRecordHead(wi, true)) {
    int nType = lua_type(L, -1);
    // A root string "ab" gives the ints 1, 0, 4 (LUA_TSTRING) and 2, then its two bytes.
    WriteInt(wi, nType);
    int nTop = lua_gettop(L);
    PersistBody(wi, nType);
    // The native-function rule swaps the value for the stub on the stack;
    // the caller pops whatever is on top.
    lua_settop(L, nTop);
  }
  --wi.nDepth;
}

} // namespace

void pluto_persist_value(lua_State* L, lua_Writer pfnWrite, void* pContext)
{
  luaL_argcheck(L, lua_gettop(L) == 2 && lua_istable(L, 1), 1, "permanents table and root expected");
  WriteInfo wi;
  wi.L = L;
  wi.pfnWrite = pfnWrite;
  wi.pContext = pContext;
  // Has to exist before PushRefTable, which expects the count to include this call.
  RefTableUse use;
  PushRefTable(L);
  // Moves the new table below the root, giving permanents, references, root.
  lua_insert(L, kWriteRefs);
  PersistObject(wi);
  // Sends the bytes still gathered. If an error is raised earlier they are dropped, though full
  // blocks have already reached the sink.
  Flush(wi);
  ClearTable(L, kWriteRefs);
  lua_remove(L, kWriteRefs);
}

} // namespace Pelgin
