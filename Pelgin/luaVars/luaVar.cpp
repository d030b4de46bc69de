// Configuration variables, their registry and the script value conversions.
#include "Pelgin/luaVars/luaVar.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "lua.hpp"
#include "Pelgin/luaVars/luaVarsCatalog.h"

namespace Pelgin {

namespace {

// Keeps named configuration variables in a sorted registry and converts their values to and from
// Lua. Constructing a variable enters it under its name and destroying it takes it out, with one
// lock guarding the map; names compare by text, so equal names at different addresses meet.
// SetFromLua converts a script value and passes it to the setter, which reports through
// NotifyChanged when the stored value differs. The values themselves are atomics outside the
// registry lock.
struct NameLess
{
  bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

using VarMap = std::map<const char*, LuaVar*, NameLess>;

// The map is created on first use and torn down by LuaVar::Done; the lock is
// constant-initialised, so declarations may run in any order.
std::mutex s_RegistryGuard;
// Null before first use and after Done. The keys are bare pointers, so a name's text must outlive
// its entry.
VarMap* s_pMap = nullptr;

// The linker takes an archive member only when something refers to it: this
// reference keeps the whole catalogue in every program that uses the registry.
[[gnu::used]] const void* const s_pKeepCatalog = &Var::g_VarFamilies;

} // namespace

// Takes and releases the lock itself, so callers must run it before locking: std::mutex cannot be
// locked twice by one thread.
void LuaVar::Registry()
{
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  if (!s_pMap)
    s_pMap = new VarMap();
}

LuaVar::LuaVar(const char* pName, ChangeCallback pfnOnChange) : name(pName), onChange(pfnOnChange)
{
  Registry();
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  (*s_pMap)[name] = this;
}

LuaVar::~LuaVar()
{
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  // A variable destroyed after Done finds no map; calling Registry here would create it again.
  if (!s_pMap)
    return;
  auto it = s_pMap->find(name);
  // A later variable of the same name takes over the entry, and the earlier one must not remove
  // it.
  if (it != s_pMap->end() && it->second == this)
    s_pMap->erase(it);
}

LuaVar* LuaVar::Find(const char* pName)
{
  Registry();
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  auto it = s_pMap->find(pName);
  return it == s_pMap->end() ? nullptr : it->second;
}

// Walks the names in order: from "sound." it may give "sound.a", and from "sound.a" with bAfter
// the next name. Callers must test for the end of a prefix themselves.
LuaVar* LuaVar::FirstAtOrAfter(const char* pName, bool bAfter)
{
  Registry();
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  auto it = bAfter ? s_pMap->upper_bound(pName) : s_pMap->lower_bound(pName);
  return it == s_pMap->end() ? nullptr : it->second;
}

// Frees the map but not the variables; a later lookup starts with an empty map.
void LuaVar::Done()
{
  std::lock_guard<std::mutex> guard(s_RegistryGuard);
  delete s_pMap;
  s_pMap = nullptr;
}

void LuaVar::NotifyChanged()
{
  // Set before the callback, which therefore already sees the flag.
  changed.store(1, std::memory_order_relaxed);
  if (onChange)
    onChange(this);
}

void LuaVar::Touch()
{
  NotifyChanged();
}

// Leaves *pOut alone on failure, which lets the sound description keep its defaults.
bool LuaToInt(lua_State* L, int nIndex, int32_t* pOut)
{
  switch (lua_type(L, nIndex)) {
  case LUA_TNUMBER:
    *pOut = lua_tonumber(L, nIndex);
    return true;
  case LUA_TBOOLEAN:
    *pOut = lua_toboolean(L, nIndex) ? 1 : 0;
    return true;
  case LUA_TSTRING: {
    const char* s = lua_tostring(L, nIndex);
    unsigned int u = 0;
    int n = 0;
    // Read as unsigned so that the full 32 bits fit: "0x1F" gives 31 and "0xFFFFFFFF" gives -1.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      if (sscanf(s, "%x", &u) != 1)
        return false;
      *pOut = int32_t(u);
      return true;
    }
    // Takes the leading number, always as decimal: "12abc" gives 12 and "010" gives 10.
    if (sscanf(s, "%d", &n) != 1)
      return false;
    *pOut = n;
    return true;
  }
  default:
    return false;
  }
}

bool LuaToFloat(lua_State* L, int nIndex, float* pOut)
{
  switch (lua_type(L, nIndex)) {
  case LUA_TNUMBER:
    *pOut = float(lua_tonumber(L, nIndex));
    return true;
  case LUA_TSTRING: {
    float f = 0;
    if (sscanf(lua_tostring(L, nIndex), "%f", &f) != 1)
      return false;
    *pOut = f;
    return true;
  }
  default:
    return false;
  }
}

bool LuaToBool(lua_State* L, int nIndex, bool* pOut)
{
  switch (lua_type(L, nIndex)) {
  case LUA_TNUMBER:
    *pOut = lua_tonumber(L, nIndex) != 0;
    break;
  case LUA_TBOOLEAN:
    *pOut = lua_toboolean(L, nIndex) != 0;
    break;
  case LUA_TNIL:
    *pOut = false;
    break;
  // Any string is true, even "0" or "false", and so is an index beyond the stack top.
  default:
    *pOut = true;
    break;
  }
  return true;
}

bool LuaToString(lua_State* L, int nIndex, std::string* pOut)
{
  // Numbers are refused before lua_tostring, which would turn them into strings in place on the
  // stack.
  if (lua_type(L, nIndex) != LUA_TSTRING)
    return false;
  pOut->assign(lua_tostring(L, nIndex));  // up to the first NUL byte
  return true;
}

LuaInt::LuaInt(const char* pName, int32_t nDefault, ChangeCallback pfnOnChange)
    : LuaVar(pName, pfnOnChange), value(nDefault)
{
}

bool LuaInt::SetFromLua(lua_State* L, int nIndex)
{
  int32_t n = value.load(std::memory_order_relaxed);
  if (!LuaToInt(L, nIndex, &n))
    return false;
  Set(n);
  return true;
}

void LuaInt::Set(int32_t nValue)
{
  // The exchange stores and compares in one step, so of two threads setting the same new value
  // only one notifies.
  if (value.exchange(nValue, std::memory_order_relaxed) != nValue)
    NotifyChanged();
}

void LuaInt::PushToLua(lua_State* L) const
{
  lua_pushnumber(L, value.load(std::memory_order_relaxed));
}

LuaFloat::LuaFloat(const char* pName, float fDefault, ChangeCallback pfnOnChange)
    : LuaVar(pName, pfnOnChange), value(fDefault)
{
}

bool LuaFloat::SetFromLua(lua_State* L, int nIndex)
{
  float f = value.load(std::memory_order_relaxed);
  if (!LuaToFloat(L, nIndex, &f))
    return false;
  Set(f);
  return true;
}

void LuaFloat::Set(float fValue)
{
  // Ordered equality: a NaN on either side always counts as a change.
  if (!(value.exchange(fValue, std::memory_order_relaxed) == fValue))
    NotifyChanged();
}

void LuaFloat::PushToLua(lua_State* L) const
{
  char text[64];
  // Scripts get text with five decimals, not a number: 1.5 arrives as "1.50000".
  snprintf(text, sizeof(text), "%.5f", double(value.load(std::memory_order_relaxed)));
  lua_pushstring(L, text);
}

LuaBool::LuaBool(const char* pName, bool bDefault, ChangeCallback pfnOnChange)
    : LuaVar(pName, pfnOnChange), value(bDefault ? 1 : 0)
{
}

bool LuaBool::SetFromLua(lua_State* L, int nIndex)
{
  bool b = false;
  // The result can be ignored because LuaToBool converts whatever it gets; nil stores false.
  LuaToBool(L, nIndex, &b);
  Set(b);
  return true;
}

void LuaBool::Set(bool bValue)
{
  if (value.exchange(bValue ? 1 : 0, std::memory_order_relaxed) != (bValue ? 1 : 0))
    NotifyChanged();
}

void LuaBool::PushToLua(lua_State* L) const
{
  lua_pushboolean(L, value.load(std::memory_order_relaxed));
}

LuaStr::LuaStr(const char* pName, const char* pDefault, ChangeCallback pfnOnChange)
    : LuaVar(pName, pfnOnChange), value(std::make_shared<const std::string>(pDefault ? pDefault : ""))
{
}

bool LuaStr::SetFromLua(lua_State* L, int nIndex)
{
  std::string text;
  if (!LuaToString(L, nIndex, &text))
    return false;
  SetValue(text);
  return true;
}

void LuaStr::SetValue(const std::string& text)
{
  if (*value.load() == text)
    return;
  // The string is replaced, never edited, so readers holding the old one are undisturbed.
  value.store(std::make_shared<const std::string>(text));
  NotifyChanged();
}

void LuaStr::PushToLua(lua_State* L) const
{
  // This reference keeps the text alive until Lua has copied it, even if SetValue swaps it
  // meanwhile.
  std::shared_ptr<const std::string> text = value.load();
  lua_pushstring(L, text->c_str());
}

} // namespace Pelgin
