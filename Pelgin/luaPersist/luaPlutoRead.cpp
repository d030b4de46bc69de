// Reader of the persisted script world. The bytes may come from anywhere, so
// every record is checked before it becomes part of a live object:
// prototypes are assembled complete and their code verified before a closure
// can use them, coroutine frames are validated against their stack and code,
// and objects under construction are consistent whenever script code (a
// rebuilding function, a permanents lookup) can run.
#include "Pelgin/luaPersist/luaPluto.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaPersist/luaPlutoInternal.h"

namespace Pelgin {

namespace {

using namespace PlutoDetail;

constexpr int kPerms = 1;
constexpr int kRefs = 2;
constexpr int kMaxCode = 1 << 22;         // instructions of one prototype
constexpr int kMaxStackSlots = 1 << 20;   // slots of one coroutine
constexpr int kMaxString = INT_MAX - 64;  // bytes of one string or userdata

// Keys of the reader's private entries in the reference table; reference
// numbers from the stream are integers and never collide with them.
char s_cProtoTag, s_cUpvalTag, s_cHolderTag;

enum class Kind { Value, Proto, Upval, UpvalOrNil };

struct ReadInfo
{
  lua_State* L;
  PlutoReader pfnRead;
  void* pContext;
  const char* pBlock = nullptr;
  size_t uLeft = 0;
  int nDepth = 0;
  Table* pProtoTag = nullptr;  // environment marking a prototype carrier
  Table* pUpvalTag = nullptr;  // environment marking an upvalue carrier
  Proto* pPlaceholder = nullptr;
};

[[noreturn]] void Damaged(ReadInfo& ri, const char* pWhat)
{
  luaL_error(ri.L, "Persisted data is damaged: %s", pWhat);
  for (;;) {
  }
}

bool Refill(ReadInfo& ri, size_t uWanted)
{
  size_t uSize = uWanted;
  const char* p = ri.pfnRead(ri.L, ri.pContext, &uSize);
  if (p == nullptr || uSize == 0) {
    return false;
  }
  ri.pBlock = p;
  ri.uLeft = uSize;
  return true;
}

void ReadBytes(ReadInfo& ri, void* pOut, size_t uSize)
{
  char* pDst = static_cast<char*>(pOut);
  while (uSize > 0) {
    if (ri.uLeft == 0 && !Refill(ri, uSize)) {
      Damaged(ri, "data ends early");
    }
    size_t uTake = uSize < ri.uLeft ? uSize : ri.uLeft;
    memcpy(pDst, ri.pBlock, uTake);
    ri.pBlock += uTake;
    ri.uLeft -= uTake;
    pDst += uTake;
    uSize -= uTake;
  }
}

int32_t ReadInt(ReadInfo& ri)
{
  unsigned char a[4];
  ReadBytes(ri, a, 4);
  return static_cast<int32_t>(a[0] | (a[1] << 8) | (a[2] << 16) | (static_cast<uint32_t>(a[3]) << 24));
}

int ReadByte(ReadInfo& ri)
{
  unsigned char c;
  ReadBytes(ri, &c, 1);
  return c;
}

int ReadCount(ReadInfo& ri, int nMax, const char* pWhat)
{
  int32_t n = ReadInt(ri);
  if (n < 0 || n > nMax) {
    Damaged(ri, pWhat);
  }
  return n;
}

// Reads nLen bytes into a string grown as the bytes arrive, so that a length
// field never allocates more than the data really holds.
void ReadIntoString(ReadInfo& ri, std::string& s, size_t uLen)
{
  s.clear();
  while (s.size() < uLen) {
    if (ri.uLeft == 0 && !Refill(ri, uLen - s.size())) {
      Damaged(ri, "data ends early");
    }
    size_t uTake = uLen - s.size() < ri.uLeft ? uLen - s.size() : ri.uLeft;
    s.append(ri.pBlock, uTake);
    ri.pBlock += uTake;
    ri.uLeft -= uTake;
  }
}

void PushString(ReadInfo& ri, size_t uLen)
{
  if (ri.uLeft == 0 && uLen > 0) {
    Refill(ri, uLen);
  }
  if (uLen <= ri.uLeft) {
    lua_pushlstring(ri.L, ri.pBlock, uLen);
    ri.pBlock += uLen;
    ri.uLeft -= uLen;
    return;
  }
  std::string s;
  ReadIntoString(ri, s, uLen);
  lua_pushlstring(ri.L, s.data(), s.size());
}

void SkipString(ReadInfo& ri)
{
  size_t uLen = static_cast<size_t>(ReadCount(ri, kMaxString, "bad string length"));
  while (uLen > 0) {
    if (ri.uLeft == 0 && !Refill(ri, uLen)) {
      Damaged(ri, "data ends early");
    }
    size_t uTake = uLen < ri.uLeft ? uLen : ri.uLeft;
    ri.pBlock += uTake;
    ri.uLeft -= uTake;
    uLen -= uTake;
  }
}

void ReadObject(ReadInfo& ri, Kind kind);

// Enters the value at the top under ref; a number that already names another
// object is damaged data (an entry must never be replaced while in use).
void EnterRef(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  lua_rawgeti(L, kRefs, nRef);
  if (!lua_isnil(L, -1) && !lua_rawequal(L, -1, -2)) {
    Damaged(ri, "reference number reused");
  }
  lua_pop(L, 1);
  lua_pushvalue(L, -1);
  lua_rawseti(L, kRefs, nRef);
}

// A closure whose env is the tag and whose upvalues are fresh: the carriers
// standing for prototypes and upvalues on the stack and in the reference table.
Closure* PushCarrier(ReadInfo& ri, Proto* p, int nUpvals, Table* pTag)
{
  lua_State* L = ri.L;
  Closure* pClosure = luaF_newLclosure(L, nUpvals, pTag);
  pClosure->l.p = p;
  for (int i = 0; i < nUpvals; ++i) {
    pClosure->l.upvals[i] = luaF_newupval(L);
  }
  setclvalue(L, L->top, pClosure);
  incr_top(L);
  return pClosure;
}

// Slot of a stack index of the running C function (positive or from the top).
TValue* StackAt(lua_State* L, int nIndex)
{
  return nIndex > 0 ? L->base + (nIndex - 1) : L->top + nIndex;
}

LClosure* CarrierAt(lua_State* L, int nIndex, Table* pTag)
{
  if (!lua_isfunction(L, nIndex) || lua_iscfunction(L, nIndex)) {
    return nullptr;
  }
  LClosure* pClosure = &clvalue(StackAt(L, nIndex))->l;
  return pClosure->env == pTag ? pClosure : nullptr;
}

Proto* ProtoAt(ReadInfo& ri, int nIndex)
{
  LClosure* pClosure = CarrierAt(ri.L, nIndex, ri.pProtoTag);
  if (pClosure == nullptr) {
    Damaged(ri, "prototype expected");
  }
  return pClosure->p;
}

UpVal* UpvalAt(ReadInfo& ri, int nIndex)
{
  LClosure* pClosure = CarrierAt(ri.L, nIndex, ri.pUpvalTag);
  if (pClosure == nullptr || pClosure->nupvalues != 1) {
    Damaged(ri, "upvalue expected");
  }
  return pClosure->upvals[0];
}

Proto* NewPlaceholder(lua_State* L)
{
  Proto* p = luaF_newproto(L);
  p->source = luaS_newliteral(L, "");
  p->code = luaM_newvector(L, 1, Instruction);
  p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
  p->sizecode = 1;
  p->maxstacksize = 2;
  return p;
}

void ReadTable(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  lua_newtable(L);
  EnterRef(ri, nRef);
  ReadObject(ri, Kind::Value);
  if (lua_istable(L, -1)) {
    lua_setmetatable(L, -2);
  } else {
    lua_pop(L, 1);
  }
  for (;;) {
    ReadObject(ri, Kind::Value);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return;
    }
    ReadObject(ri, Kind::Value);
    lua_rawset(L, -3);
  }
}

// Engine types keyed in the registry by number (points, boxes) and any type
// with a finaliser hold native data: a raw block from a stream must not
// pretend to be one.
bool IsEngineMetatable(lua_State* L, size_t uLen)
{
  lua_pushliteral(L, "__gc");
  lua_rawget(L, -2);
  bool bFinaliser = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (bFinaliser) {
    return true;
  }
  static const struct
  {
    int nKey;
    size_t uSize;
  } s_aTyped[] = {{kLuaPointMetaKey, sizeof(Corvel::Point)}, {kLuaBoxMetaKey, sizeof(Corvel::Box)}};
  for (const auto& typed : s_aTyped) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, typed.nKey);
    bool bSame = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (bSame && uLen != typed.uSize) {
      return true;
    }
  }
  return false;
}

void ReadUserdata(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  size_t uLen = static_cast<size_t>(ReadCount(ri, kMaxString, "bad userdata length"));
  std::string data;
  ReadIntoString(ri, data, uLen);
  void* pBlock = lua_newuserdata(L, uLen);
  memcpy(pBlock, data.data(), uLen);
  EnterRef(ri, nRef);
  ReadObject(ri, Kind::Value);
  if (lua_istable(L, -1)) {
    if (IsEngineMetatable(L, uLen)) {
      Damaged(ri, "userdata of an engine type");
    }
    lua_setmetatable(L, -2);
  } else if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
  } else {
    Damaged(ri, "bad userdata metatable");
  }
}

void ReadSpecial(ReadInfo& ri, int nRef, bool bTable)
{
  int32_t nSpecial = ReadInt(ri);
  if (nSpecial == 1) {
    ReadObject(ri, Kind::Value);
    lua_call(ri.L, 0, 1);
    EnterRef(ri, nRef);
  } else if (nSpecial == 0) {
    bTable ? ReadTable(ri, nRef) : ReadUserdata(ri, nRef);
  } else {
    Damaged(ri, "bad special persistence flag");
  }
}

// Installs the prototype's arrays from the values read. No script code runs
// and nothing is collected between the allocation of each array and the
// setting of its size.
Proto* BuildProto(ReadInfo& ri, int nConsts, int nProtos, const std::vector<Instruction>& code, const unsigned char* pBytes)
{
  lua_State* L = ri.L;
  int nTemps = lua_gettop(L);
  Proto* p = luaF_newproto(L);
  setptvalue2s(L, L->top, p);
  incr_top(L);
  p->source = luaS_newliteral(L, "");
  p->k = luaM_newvector(L, nConsts, TValue);
  for (int i = 0; i < nConsts; ++i) {
    setnilvalue(&p->k[i]);
  }
  p->sizek = nConsts;
  p->p = luaM_newvector(L, nProtos, Proto*);
  for (int i = 0; i < nProtos; ++i) {
    p->p[i] = nullptr;
  }
  p->sizep = nProtos;
  p->code = luaM_newvector(L, static_cast<int>(code.size()), Instruction);
  memcpy(p->code, code.data(), code.size() * sizeof(Instruction));
  p->sizecode = static_cast<int>(code.size());
  for (int i = 0; i < nConsts; ++i) {
    setobj(L, &p->k[i], luaH_getnum(hvalue(StackAt(L, nTemps - 1)), i + 1));
  }
  for (int i = 0; i < nProtos; ++i) {
    p->p[i] = clvalue(luaH_getnum(hvalue(StackAt(L, nTemps)), i + 1))->l.p;
  }
  p->nups = pBytes[0];
  p->numparams = pBytes[1];
  p->is_vararg = pBytes[2];
  p->maxstacksize = pBytes[3];
  if (!luaG_checkcode(p)) {
    Damaged(ri, "bad code in a function");
  }
  return p;
}

void ReadProto(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  int nConsts = ReadCount(ri, MAXARG_Bx, "bad constant count");
  lua_newtable(L);
  for (int i = 1; i <= nConsts; ++i) {
    ReadObject(ri, Kind::Value);
    int nType = lua_type(L, -1);
    if (nType != LUA_TNIL && nType != LUA_TBOOLEAN && nType != LUA_TNUMBER && nType != LUA_TSTRING) {
      Damaged(ri, "bad constant");
    }
    lua_rawseti(L, -2, i);
  }
  int nProtos = ReadCount(ri, MAXARG_Bx, "bad function count");
  lua_newtable(L);
  for (int i = 1; i <= nProtos; ++i) {
    ReadObject(ri, Kind::Proto);
    lua_rawseti(L, -2, i);
  }
  int nCode = ReadCount(ri, kMaxCode, "bad code size");
  if (nCode < 1) {
    Damaged(ri, "bad code size");
  }
  std::vector<Instruction> code;
  for (int i = 0; i < nCode; ++i) {
    code.push_back(static_cast<Instruction>(ReadInt(ri)));
  }
  unsigned char aBytes[4];
  ReadBytes(ri, aBytes, 4);
  Proto* p = BuildProto(ri, nConsts, nProtos, code, aBytes);
  PushCarrier(ri, p, p->nups, ri.pProtoTag);
  lua_replace(L, -4);
  lua_pop(L, 2);
  EnterRef(ri, nRef);
}

void ReadUpval(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  Closure* pCarrier = PushCarrier(ri, ri.pPlaceholder, 1, ri.pUpvalTag);
  EnterRef(ri, nRef);
  ReadObject(ri, Kind::Value);
  UpVal* pUpval = pCarrier->l.upvals[0];
  setobj(L, pUpval->v, L->top - 1);
  luaC_barrier(L, pUpval, L->top - 1);
  lua_pop(L, 1);
}

// The debug block: the source name goes to the prototype, the rest is dropped.
void ReadDebugBlock(ReadInfo& ri, Proto* p)
{
  lua_State* L = ri.L;
  PushString(ri, static_cast<size_t>(ReadCount(ri, kMaxString, "bad source name")));
  p->source = rawtsvalue(L->top - 1);
  luaC_objbarrier(L, p, p->source);
  lua_pop(L, 1);
  int nLines = ReadCount(ri, INT_MAX, "bad line count");
  for (int i = 0; i < nLines; ++i) {
    ReadInt(ri);
  }
  int nNames = ReadCount(ri, INT_MAX, "bad upvalue name count");
  for (int i = 0; i < nNames; ++i) {
    SkipString(ri);
  }
  int nLocals = ReadCount(ri, INT_MAX, "bad local count");
  for (int i = 0; i < nLocals; ++i) {
    SkipString(ri);
    ReadInt(ri);
    ReadInt(ri);
  }
}

// The prototype is read first, so the closure is built complete; a record
// inside the prototype can't name the function (it gets nil), which the
// writer never produces.
void ReadFunction(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  int nUpvals = ReadByte(ri);
  ReadObject(ri, Kind::Proto);
  Proto* p = ProtoAt(ri, -1);
  if (p->nups != nUpvals) {
    Damaged(ri, "upvalue count does not match the function");
  }
  Closure* pClosure = luaF_newLclosure(L, nUpvals, hvalue(gt(L)));
  pClosure->l.p = p;
  for (int i = 0; i < nUpvals; ++i) {
    pClosure->l.upvals[i] = luaF_newupval(L);
  }
  setclvalue(L, L->top - 1, pClosure);
  EnterRef(ri, nRef);
  for (int i = 0; i < nUpvals; ++i) {
    ReadObject(ri, Kind::Upval);
    pClosure->l.upvals[i] = UpvalAt(ri, -1);
    luaC_objbarrier(L, pClosure, pClosure->l.upvals[i]);
    lua_pop(L, 1);
  }
  ReadObject(ri, Kind::Value);
  if (lua_istable(L, -1)) {
    pClosure->l.env = hvalue(L->top - 1);
    luaC_objbarrier(L, pClosure, pClosure->l.env);
  } else if (!lua_isnil(L, -1)) {
    Damaged(ri, "bad function environment");
  }
  lua_pop(L, 1);
  ReadDebugBlock(ri, p);
}

struct FrameRecord
{
  int nBase, nFunc, nTop, nResults, nPc;
};

struct ThreadRecord
{
  int nSlots = 0;
  std::vector<FrameRecord> frames;
  int nStatus = 0;
  int nBase = 0;
  int nTop = 0;
  std::vector<int> openSlots;
};

constexpr int kMaxFrames = LUAI_MAXCALLS / 2;

// Values of the coroutine's stack, held in a table until the coroutine is built.
const TValue* SlotValue(lua_State* L, int nSlotsTable, int nSlot)
{
  return luaH_getnum(hvalue(StackAt(L, nSlotsTable)), nSlot + 1);
}

bool IsCallBefore(const Proto* p, int nPc)
{
  if (nPc < 1) {
    return false;
  }
  OpCode op = GET_OPCODE(p->code[nPc - 1]);
  return op == OP_CALL || op == OP_TAILCALL;
}

// Checks one frame above the base frame against its caller, the stack and
// its function's code. Returns the function's prototype, or null for a
// native function.
const Proto* CheckFrame(ReadInfo& ri, const ThreadRecord& tr, size_t i, int nSlotsTable)
{
  const FrameRecord& fr = tr.frames[i];
  const FrameRecord& caller = tr.frames[i - 1];
  if (fr.nFunc < caller.nBase || fr.nFunc >= fr.nBase || fr.nBase > fr.nTop || fr.nTop > kMaxStackSlots ||
      fr.nFunc >= tr.nSlots) {
    Damaged(ri, "bad coroutine frame");
  }
  if (fr.nResults < LUA_MULTRET || (fr.nResults != LUA_MULTRET && static_cast<int64_t>(fr.nFunc) + fr.nResults > caller.nTop)) {
    Damaged(ri, "bad coroutine frame");
  }
  const TValue* pFunc = SlotValue(ri.L, nSlotsTable, fr.nFunc);
  if (!ttisfunction(pFunc)) {
    Damaged(ri, "coroutine frame without a function");
  }
  if (clvalue(pFunc)->c.isC) {
    return nullptr;
  }
  const Proto* p = clvalue(pFunc)->l.p;
  if (fr.nTop != fr.nBase + p->maxstacksize || fr.nPc < 0 || fr.nPc >= p->sizecode) {
    Damaged(ri, "bad coroutine frame");
  }
  return p;
}

// A suspended coroutine resumes by returning into its frames: each one below
// the last must be a script function stopped right after a call.
void CheckFrames(ReadInfo& ri, const ThreadRecord& tr, int nSlotsTable)
{
  const FrameRecord& base = tr.frames[0];
  if (base.nFunc != 0 || base.nBase != 1 || base.nTop < 1 || base.nTop > kMaxStackSlots || tr.nSlots < 1) {
    Damaged(ri, "bad coroutine base frame");
  }
  size_t uLast = tr.frames.size() - 1;
  for (size_t i = 1; i <= uLast; ++i) {
    const Proto* p = CheckFrame(ri, tr, i, nSlotsTable);
    if (tr.nStatus == LUA_YIELD && i < uLast && (p == nullptr || !IsCallBefore(p, tr.frames[i].nPc))) {
      Damaged(ri, "coroutine cannot resume");
    }
  }
  const FrameRecord& last = tr.frames[uLast];
  if (tr.nBase < last.nBase || tr.nBase > tr.nTop || tr.nTop > kMaxStackSlots || tr.nStatus > LUA_ERRERR) {
    Damaged(ri, "bad coroutine state");
  }
  if (tr.nStatus == LUA_YIELD) {
    // Only frames above the base frame were checked to hold a function.
    if (uLast < 1) {
      Damaged(ri, "coroutine cannot resume");
    }
    bool bNativeLast = clvalue(SlotValue(ri.L, nSlotsTable, last.nFunc))->c.isC;
    if (uLast < (bNativeLast ? 2u : 1u) || (!bNativeLast && (tr.nBase != last.nBase || tr.nTop > last.nTop))) {
      Damaged(ri, "coroutine cannot resume");
    }
  }
}

// Takes an upvalue out of the collector's list of closed objects so it can
// join a coroutine's list of open ones (both lists use its next field).
void UnlinkFromRoot(ReadInfo& ri, UpVal* pUpval)
{
  global_State* g = G(ri.L);
  for (GCObject** pp = &g->rootgc; *pp != nullptr; pp = &(*pp)->gch.next) {
    if (*pp == obj2gco(pUpval)) {
      if (g->sweepgc == &pUpval->next) {
        g->sweepgc = pp;
      }
      *pp = pUpval->next;
      return;
    }
  }
  Damaged(ri, "upvalue already in use");
}

void AttachOpenUpvals(ReadInfo& ri, lua_State* L2, const ThreadRecord& tr, int nUpvalsTable)
{
  lua_State* L = ri.L;
  global_State* g = G(L);
  GCObject** ppNext = &L2->openupval;
  for (size_t i = 0; i < tr.openSlots.size(); ++i) {
    UpVal* pUpval = clvalue(luaH_getnum(hvalue(StackAt(L, nUpvalsTable)), static_cast<int>(i) + 1))->l.upvals[0];
    if (pUpval->v != &pUpval->u.value) {
      Damaged(ri, "upvalue already open");
    }
    UnlinkFromRoot(ri, pUpval);
    // Open upvalues are never black: the atomic phase remarks gray ones.
    resetbit(pUpval->marked, BLACKBIT);
    pUpval->v = L2->stack + tr.openSlots[i];
    pUpval->next = nullptr;
    *ppNext = obj2gco(pUpval);
    ppNext = &pUpval->next;
    pUpval->u.l.prev = &g->uvhead;
    pUpval->u.l.next = g->uvhead.u.l.next;
    pUpval->u.l.next->u.l.prev = pUpval;
    g->uvhead.u.l.next = pUpval;
  }
}

void CheckOpenSlots(ReadInfo& ri, const ThreadRecord& tr)
{
  for (size_t i = 0; i < tr.openSlots.size(); ++i) {
    int nSlot = tr.openSlots[i];
    if (nSlot < 0 || nSlot >= tr.nSlots || (i > 0 && nSlot >= tr.openSlots[i - 1])) {
      Damaged(ri, "bad open upvalue slot");
    }
  }
}

// Builds the coroutine from the checked record. Nothing here runs script
// code; the coroutine must still be as new (no script touched it meanwhile).
void InstallThread(ReadInfo& ri, lua_State* L2, const ThreadRecord& tr, int nSlotsTable, int nUpvalsTable)
{
  if (L2->status != 0 || L2->ci != L2->base_ci || L2->openupval != nullptr || L2->top != L2->stack + 1) {
    Damaged(ri, "coroutine changed while it was read");
  }
  int nNeed = tr.nSlots > tr.nTop ? tr.nSlots : tr.nTop;
  for (const FrameRecord& fr : tr.frames) {
    nNeed = fr.nTop > nNeed ? fr.nTop : nNeed;
  }
  nNeed += LUA_MINSTACK;
  if (L2->stack_last - L2->stack < nNeed) {
    luaD_reallocstack(L2, nNeed);
  }
  int nCalls = static_cast<int>(tr.frames.size());
  luaD_reallocCI(L2, 2 * nCalls > BASIC_CI_SIZE ? 2 * nCalls : BASIC_CI_SIZE);
  for (StkId o = L2->stack; o < L2->stack + L2->stacksize; ++o) {
    setnilvalue(o);
  }
  for (int i = 0; i < tr.nSlots; ++i) {
    setobj2s(L2, L2->stack + i, SlotValue(ri.L, nSlotsTable, i));
  }
  const Instruction* pSavedPc = nullptr;
  for (int i = 0; i < nCalls; ++i) {
    const FrameRecord& fr = tr.frames[i];
    CallInfo* ci = L2->base_ci + i;
    ci->base = L2->stack + fr.nBase;
    ci->func = L2->stack + fr.nFunc;
    ci->top = L2->stack + fr.nTop;
    ci->nresults = i == 0 ? 0 : fr.nResults;
    ci->tailcalls = 0;
    ci->savedpc = nullptr;
    if (i > 0 && !clvalue(ci->func)->c.isC) {
      ci->savedpc = clvalue(ci->func)->l.p->code + fr.nPc;
      pSavedPc = ci->savedpc;
    }
  }
  L2->ci = L2->base_ci + nCalls - 1;
  L2->savedpc = pSavedPc;
  L2->base = L2->stack + tr.nBase;
  L2->top = L2->stack + tr.nTop;
  L2->errfunc = 0;
  L2->status = static_cast<lu_byte>(tr.nStatus);
  AttachOpenUpvals(ri, L2, tr, nUpvalsTable);
}

void ReadFrames(ReadInfo& ri, ThreadRecord& tr)
{
  int nFrames = ReadCount(ri, kMaxFrames, "bad coroutine frame count");
  if (nFrames < 1) {
    Damaged(ri, "bad coroutine frame count");
  }
  for (int i = 0; i < nFrames; ++i) {
    FrameRecord fr;
    fr.nBase = ReadInt(ri);
    fr.nFunc = ReadInt(ri);
    fr.nTop = ReadInt(ri);
    fr.nResults = ReadInt(ri);
    fr.nPc = ReadInt(ri);
    tr.frames.push_back(fr);
  }
  tr.nStatus = ReadByte(ri);
  tr.nBase = ReadInt(ri);
  tr.nTop = ReadInt(ri);
  ReadInt(ri);  // error-function offset: a suspended coroutine has none
}

void ReadThread(ReadInfo& ri, int nRef)
{
  lua_State* L = ri.L;
  lua_State* L2 = lua_newthread(L);
  EnterRef(ri, nRef);
  ThreadRecord tr;
  tr.nSlots = ReadCount(ri, kMaxStackSlots, "bad coroutine stack size");
  lua_newtable(L);
  int nSlotsTable = lua_gettop(L);
  for (int i = 1; i <= tr.nSlots; ++i) {
    ReadObject(ri, Kind::Value);
    lua_rawseti(L, nSlotsTable, i);
  }
  ReadFrames(ri, tr);
  lua_newtable(L);
  int nUpvalsTable = lua_gettop(L);
  for (;;) {
    ReadObject(ri, Kind::UpvalOrNil);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    if (static_cast<int>(tr.openSlots.size()) >= tr.nSlots) {
      Damaged(ri, "too many open upvalues");
    }
    lua_rawseti(L, nUpvalsTable, static_cast<int>(tr.openSlots.size()) + 1);
    tr.openSlots.push_back(ReadInt(ri));
  }
  CheckFrames(ri, tr, nSlotsTable);
  CheckOpenSlots(ri, tr);
  InstallThread(ri, L2, tr, nSlotsTable, nUpvalsTable);
  lua_pop(L, 2);
}

void ReadBody(ReadInfo& ri, int nType, int nRef)
{
  lua_State* L = ri.L;
  switch (nType) {
  case kTypePermanent:
    ReadObject(ri, Kind::Value);
    lua_gettable(L, kPerms);
    break;
  case LUA_TBOOLEAN:
    lua_pushboolean(L, ReadInt(ri) != 0);
    break;
  case LUA_TLIGHTUSERDATA:
    // An address from another run means nothing here.
    ReadInt(ri);
    lua_pushnil(L);
    break;
  case LUA_TNUMBER:
    lua_pushinteger(L, ReadInt(ri));
    break;
  case LUA_TSTRING:
    PushString(ri, static_cast<size_t>(ReadCount(ri, kMaxString, "bad string length")));
    break;
  case LUA_TTABLE:
    ReadSpecial(ri, nRef, true);
    break;
  case LUA_TFUNCTION:
    ReadFunction(ri, nRef);
    break;
  case LUA_TUSERDATA:
    ReadSpecial(ri, nRef, false);
    break;
  case LUA_TTHREAD:
    ReadThread(ri, nRef);
    break;
  case kTypeProto:
    ReadProto(ri, nRef);
    break;
  case kTypeUpval:
    ReadUpval(ri, nRef);
    break;
  default:
    lua_pushnil(L);
    break;
  }
}

void ReadObject(ReadInfo& ri, Kind kind)
{
  lua_State* L = ri.L;
  if (++ri.nDepth > kPlutoMaxDepth) {
    Damaged(ri, "nested too deeply");
  }
  luaL_checkstack(L, 8, "unpersisting");
  int32_t nFirst = ReadInt(ri);
  int32_t nRef = ReadInt(ri);
  if (nFirst == 0) {
    if (nRef == 0) {
      lua_pushnil(L);
    } else {
      lua_rawgeti(L, kRefs, nRef);
    }
  } else if (nFirst == 1) {
    int32_t nType = ReadInt(ri);
    int nTop = lua_gettop(L);
    ReadBody(ri, nType, nRef);
    if (lua_gettop(L) != nTop + 1) {
      Damaged(ri, "record left the stack unbalanced");
    }
    EnterRef(ri, nRef);
  } else {
    Damaged(ri, "bad record");
  }
  switch (kind) {
  case Kind::Value:
    if (CarrierAt(L, -1, ri.pProtoTag) != nullptr || CarrierAt(L, -1, ri.pUpvalTag) != nullptr) {
      Damaged(ri, "internal object where a value belongs");
    }
    break;
  case Kind::Proto:
    ProtoAt(ri, -1);
    break;
  case Kind::UpvalOrNil:
    if (lua_isnil(L, -1)) {
      break;
    }
    [[fallthrough]];
  case Kind::Upval:
    UpvalAt(ri, -1);
    break;
  }
  --ri.nDepth;
}

// Restores the collector's threshold however the read ends (script errors
// unwind through here as exceptions).
class GcPause
{
public:
  explicit GcPause(lua_State* L) : m_pGlobal(G(L)), m_bWasStopped(G(L)->GCthreshold == MAX_LUMEM)
  {
    m_pGlobal->GCthreshold = MAX_LUMEM;
  }
  ~GcPause() { m_pGlobal->GCthreshold = m_bWasStopped ? MAX_LUMEM : m_pGlobal->totalbytes; }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

private:
  global_State* m_pGlobal;
  bool m_bWasStopped;
};

void SetupTags(ReadInfo& ri)
{
  lua_State* L = ri.L;
  lua_newtable(L);
  ri.pProtoTag = hvalue(L->top - 1);
  lua_pushlightuserdata(L, &s_cProtoTag);
  lua_insert(L, -2);
  lua_rawset(L, kRefs);
  lua_newtable(L);
  ri.pUpvalTag = hvalue(L->top - 1);
  lua_pushlightuserdata(L, &s_cUpvalTag);
  lua_insert(L, -2);
  lua_rawset(L, kRefs);
  // The placeholder stays alive through a harmless closure that holds it.
  lua_pushlightuserdata(L, &s_cHolderTag);
  ri.pPlaceholder = NewPlaceholder(L);
  PushCarrier(ri, ri.pPlaceholder, 0, hvalue(gt(L)));
  lua_rawset(L, kRefs);
  // The same three stay on the reader's own stack (below the root) as well:
  // script code run by the read can reach the reference table.
  for (void* pKey : {static_cast<void*>(&s_cProtoTag), static_cast<void*>(&s_cUpvalTag),
                     static_cast<void*>(&s_cHolderTag)}) {
    lua_pushlightuserdata(L, pKey);
    lua_rawget(L, kRefs);
  }
}

} // namespace

void pluto_unpersist_value(lua_State* L, PlutoReader pfnRead, void* pContext)
{
  luaL_argcheck(L, lua_gettop(L) == 1 && lua_istable(L, 1), 1, "inverse permanents table expected");
  ReadInfo ri{L, pfnRead, pContext};
  RefTableUse use;
  PushRefTable(L);
  SetupTags(ri);
  {
    GcPause pause(L);
    ReadObject(ri, Kind::Value);
  }
  ClearTable(L, kRefs);
  lua_replace(L, kRefs);
  lua_settop(L, kRefs);
}

} // namespace Pelgin
