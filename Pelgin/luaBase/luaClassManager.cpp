// The two class managers and the current one.
#include "Pelgin/luaBase/luaClassManager.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// Owns the installed manager. A swap moves the pointer from here to s_Retired, and SetClassManager
// and DeleteClassManagers do the deleting.
std::atomic<IClassManager*> s_pCurrent{nullptr};
// One count for all managers together: it can't tell which one a reader holds, so a single live
// reader holds back every deletion in SetClassManager.
std::atomic<int32_t> s_nReaders{0};
std::mutex s_RetiredLock;
std::vector<IClassManager*> s_Retired; // oldest first

bool Contains(const std::vector<Corvel::StrID>& names, Corvel::StrID name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsTruthy(lua_State* L, int nIndex)
{
  // Script truth: just nil and false fail, while 0 and "" count as true.
  return !lua_isnil(L, nIndex) && !(lua_isboolean(L, nIndex) && !lua_toboolean(L, nIndex));
}

// Raw lookup of a name in the table on the stack top; the result replaces nothing.
bool RawHas(lua_State* L, Corvel::StrID key)
{
  // A name without text becomes a nil key. A raw read with nil yields nil, so such a name is never
  // found.
  if (key.c_str())
    lua_pushstring(L, key.c_str());
  else
    lua_pushnil(L);
  // Replaces the key with its value, read without metamethods, so this can't run script code or
  // raise. After the pop the table is on top again, and callers can test several names in a row.
  lua_rawget(L, -2);
  bool bHas = IsTruthy(L, -1);
  lua_pop(L, 1);
  return bHas;
}

} // namespace

bool IClassManager::IsKindOfAny(Corvel::StrID cls, const std::vector<Corvel::StrID>& bases)
{
  // The class itself is compared first, so a name found in bases matches without any ancestor
  // lookup.
  return Contains(bases, cls) || HasAnyAncestor(cls, bases);
}

CLuaClassManager& CLuaClassManager::Instance()
{
  // A static object, not one from new: it must not go to SetClassManager, which deletes what it is
  // given.
  static CLuaClassManager s_Instance;
  return s_Instance;
}

// Pushes the class's global and its member, runs fn with the member at -1, then restores the
// stack. Without a state fn gets null, so each callback has to test L first. The result must be a
// value of its own, since the member is already popped when it is returned.
template <class Fn>
auto CLuaClassManager::WithMember(Corvel::StrID cls, const char* pMember, Fn fn)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return fn(static_cast<lua_State*>(nullptr));
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, cls.c_str());
  // A missing class is nil here, and looking up a field of nil gives nil again, so callbacks see
  // one case for "no class" and "no member".
  LuaLookupField(L, -1, pMember);
  auto result = fn(L);
  lua_settop(L, nTop);
  return result;
}

bool CLuaClassManager::HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor)
{
  return WithMember(cls, "__ancestors", [&](lua_State* L) { return L && lua_istable(L, -1) && RawHas(L, ancestor); });
}

bool CLuaClassManager::HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names)
{
  return WithMember(cls, "__ancestors", [&](lua_State* L) {
    if (!L || !lua_istable(L, -1))
      return false;
    for (Corvel::StrID name : names)
      if (RawHas(L, name))
        return true;
    return false;
  });
}

void CLuaClassManager::GetParents(Corvel::StrID cls, std::vector<Corvel::StrID>& out)
{
  // Cleared before the lookup, so out is empty when there is no state, class or table.
  out.clear();
  WithMember(cls, "__parents", [&](lua_State* L) {
    // The parents' names are the values of this table; in "__ancestors" they are the keys.
    if (L && lua_istable(L, -1))
      for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
        if (lua_type(L, -1) == LUA_TSTRING)
          out.push_back(Corvel::StrID(lua_tostring(L, -1)));
    // WithMember stores the callback's result in a variable, so the callback must return
    // something; the 0 is dropped.
    return 0;
  });
}

void CLuaClassManager::GetAncestors(Corvel::StrID cls, std::vector<Corvel::StrID>& out)
{
  out.clear();
  WithMember(cls, "__ancestors", [&](lua_State* L) {
    // The type is tested before lua_tostring because that call turns a number key into a string in
    // place, which would confuse the next lua_next.
    if (L && lua_istable(L, -1))
      for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
        if (lua_type(L, -2) == LUA_TSTRING)
          out.push_back(Corvel::StrID(lua_tostring(L, -2)));
    return 0;
  });
}

bool CLuaClassManager::IsClass(Corvel::StrID name)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "g_Classes");
  LuaLookupField(L, -1, name.c_str());
  // The entry has to be a table; a missing "g_Classes" or an entry of another type reads as no
  // class.
  bool bClass = lua_istable(L, -1);
  lua_settop(L, nTop);
  return bClass;
}

void CLuaClassManager::EnumClasses(IClassEnum& visitor)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "ClassDescendants");
  lua_pushstring(L, "CObject");
  if (LuaProtectedCall(L, 1, 1, "ClassDescendants") == 0) {
    // Visited by hand ahead of the returned set, so it is reported even when the result is not a
    // table.
    visitor.Visit(Corvel::StrID("CObject"));
    // lua_next needs its key on top after each round, so a visitor that uses the same state must
    // leave the stack as it found it. CLuaStaticClassManager::Visit does, since WithMember
    // restores the height.
    if (lua_istable(L, -1))
      for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
        if (lua_type(L, -2) == LUA_TSTRING)
          visitor.Visit(Corvel::StrID(lua_tostring(L, -2)));
  }
  lua_settop(L, nTop);
}

bool CLuaClassManager::IsNumberMember(Corvel::StrID cls, const char* pMember)
{
  // lua_type tests the real type; lua_isnumber would also accept a string such as "12".
  return WithMember(cls, pMember, [](lua_State* L) { return L && lua_type(L, -1) == LUA_TNUMBER; });
}

bool CLuaClassManager::IsStringMember(Corvel::StrID cls, const char* pMember)
{
  return WithMember(cls, pMember, [](lua_State* L) { return L && lua_type(L, -1) == LUA_TSTRING; });
}

bool CLuaClassManager::IsFunctionMember(Corvel::StrID cls, const char* pMember)
{
  return WithMember(cls, pMember, [](lua_State* L) { return L && lua_type(L, -1) == LUA_TFUNCTION; });
}

int32_t CLuaClassManager::GetIntMember(Corvel::StrID cls, const char* pMember)
{
  return WithMember(cls, pMember, [](lua_State* L) -> int32_t {
    if (!L)
      return -1;
    if (lua_type(L, -1) == LUA_TNUMBER)
      return int32_t(lua_tointeger(L, -1));
    if (lua_type(L, -1) == LUA_TBOOLEAN)
      return lua_toboolean(L, -1) ? 1 : 0;
    // A member that really holds -1 can't be told from a missing one by this result.
    return -1;
  });
}

std::string CLuaClassManager::GetStringMember(Corvel::StrID cls, const char* pMember)
{
  return WithMember(cls, pMember, [](lua_State* L) {
    if (!L || lua_type(L, -1) != LUA_TSTRING)
      return std::string();
    size_t uLength = 0;
    const char* p = lua_tolstring(L, -1, &uLength);
    // Copied while the string is still on the stack, and by length, so zero bytes inside it are
    // kept.
    return std::string(p, uLength);
  });
}

CLuaStaticClassManager* CLuaStaticClassManager::Create()
{
  CLuaStaticClassManager* pManager = new (std::nothrow) CLuaStaticClassManager();
  // EnumClasses calls back into Visit for each class. Without a script state, or when
  // "ClassDescendants" fails, the result is an empty manager, not null.
  if (pManager)
    CLuaClassManager::Instance().EnumClasses(*pManager);
  return pManager;
}

void CLuaStaticClassManager::Visit(Corvel::StrID name)
{
  // Creates the entry or reuses it; both getters clear their vector first, so a repeated visit
  // replaces the lists and doesn't extend them.
  Entry& entry = m_Classes[name];
  CLuaClassManager::Instance().GetParents(name, entry.parents);
  CLuaClassManager::Instance().GetAncestors(name, entry.ancestors);
}

const CLuaStaticClassManager::Entry* CLuaStaticClassManager::Find(Corvel::StrID cls) const
{
  auto it = m_Classes.find(cls);
  return it == m_Classes.end() ? nullptr : &it->second;
}

bool CLuaStaticClassManager::HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor)
{
  const Entry* pEntry = Find(cls);
  // A class missing from the copy has no ancestors, so the answer is false.
  return pEntry && Contains(pEntry->ancestors, ancestor);
}

bool CLuaStaticClassManager::HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names)
{
  const Entry* pEntry = Find(cls);
  if (!pEntry)
    return false;
  for (Corvel::StrID name : names)
    if (Contains(pEntry->ancestors, name))
      return true;
  return false;
}

void CLuaStaticClassManager::GetParents(Corvel::StrID cls, std::vector<Corvel::StrID>& out)
{
  const Entry* pEntry = Find(cls);
  // Replaces the whole vector, so an unknown class leaves out empty, as in the live manager.
  out = pEntry ? pEntry->parents : std::vector<Corvel::StrID>();
}

void CLuaStaticClassManager::GetAncestors(Corvel::StrID cls, std::vector<Corvel::StrID>& out)
{
  const Entry* pEntry = Find(cls);
  out = pEntry ? pEntry->ancestors : std::vector<Corvel::StrID>();
}

void CLuaStaticClassManager::EnumClasses(IClassEnum& visitor)
{
  for (const auto& entry : m_Classes)
    visitor.Visit(entry.first);
}

IClassManager* GetClassManager()
{
  return s_pCurrent.load(std::memory_order_acquire);
}

void SetClassManager(IClassManager* pManager)
{
  IClassManager* pOld = s_pCurrent.exchange(pManager);
  // The first install retires nothing. Installing the same manager again must stop here: on the
  // retired list it could be deleted while still current.
  if (!pOld || pOld == pManager)
    return;
  std::lock_guard<std::mutex> guard(s_RetiredLock);
  s_Retired.push_back(pOld);
  // A reader that counted itself after the exchange got the new manager; one
  // still counted may hold any older one. Both accesses are sequentially
  // consistent with the reader's, which makes "no reader" a safe answer.
  if (s_nReaders.load() != 0)
    return;
  // Deletes all but the newest: with {A, B, C} retired, A and B go and C stays, so a bare pointer
  // from GetClassManager() outlives one swap.
  for (size_t i = 0; i + 1 < s_Retired.size(); ++i)
    delete s_Retired[i];
  s_Retired.erase(s_Retired.begin(), s_Retired.end() - 1);
}

ClassManagerReader::ClassManagerReader()
{
  // Counted before the load. The other way round, a swap could read a count of 0 while this reader
  // already held an old pointer, and that manager could be deleted under it.
  s_nReaders.fetch_add(1);
  m_pManager = s_pCurrent.load();
}

ClassManagerReader::~ClassManagerReader()
{
  // Deletes nothing itself; retired managers wait for the next SetClassManager or
  // DeleteClassManagers.
  s_nReaders.fetch_sub(1);
}

size_t GetRetiredClassManagerCount()
{
  std::lock_guard<std::mutex> guard(s_RetiredLock);
  return s_Retired.size();
}

void DeleteClassManagers()
{
  // The reader count is not consulted here, so no ClassManagerReader and no bare pointer may be in
  // use any more.
  delete s_pCurrent.exchange(nullptr);
  std::lock_guard<std::mutex> guard(s_RetiredLock);
  for (IClassManager* p : s_Retired)
    delete p;
  s_Retired.clear();
}

} // namespace Pelgin
