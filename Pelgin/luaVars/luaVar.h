// Configuration variables: named, typed globals declared with a default.
// Declarations register themselves by name in one registry (guarded by its
// own lock, created on first use, so declarations in any translation unit
// may run in any order). Engine code reads `value` directly from any thread;
// numbers and booleans are atomics, a string is published as an immutable
// shared text so that a reader never sees freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct lua_State;

namespace Pelgin {

class LuaVar
{
public:
  using ChangeCallback = void (*)(LuaVar* pVar);

  virtual ~LuaVar();
  // Converts the script value at the index and applies it; false when it
  // can't be converted (the variable is then unchanged).
  virtual bool SetFromLua(lua_State* L, int nIndex) = 0;
  // Pushes exactly one value.
  virtual void PushToLua(lua_State* L) const = 0;
  // "int", "float", "bool" or "str".
  virtual const char* TypeName() const = 0;

  const char* name;
  ChangeCallback onChange;
  std::atomic<uint8_t> changed{0};

  // Marks the variable changed and calls its callback (a script touch).
  void Touch();

  // Creates the registry when it does not exist yet.
  static void Registry();
  // The variable registered under the name, or null.
  static LuaVar* Find(const char* pName);
  // Tears the registry down; later destructors leave it alone.
  static void Done();
  // Calls fn for every variable in byte-wise name order while fn returns true.
  template <class Fn> static void ForEach(Fn fn);

protected:
  LuaVar(const char* pName, ChangeCallback pfnOnChange);
  // Marks a change and runs the callback.
  void NotifyChanged();

private:
  static LuaVar* FirstAtOrAfter(const char* pName, bool bAfter);
};

class LuaInt : public LuaVar
{
public:
  LuaInt(const char* pName, int32_t nDefault, ChangeCallback pfnOnChange = nullptr);
  bool SetFromLua(lua_State* L, int nIndex) override;
  void PushToLua(lua_State* L) const override;
  const char* TypeName() const override { return "int"; }
  // Engine-side change: store, mark and notify when the value differs.
  void Set(int32_t nValue);
  operator int32_t() const { return value.load(std::memory_order_relaxed); }

  std::atomic<int32_t> value;
};

class LuaFloat : public LuaVar
{
public:
  LuaFloat(const char* pName, float fDefault, ChangeCallback pfnOnChange = nullptr);
  bool SetFromLua(lua_State* L, int nIndex) override;
  void PushToLua(lua_State* L) const override;
  const char* TypeName() const override { return "float"; }
  void Set(float fValue);
  operator float() const { return value.load(std::memory_order_relaxed); }

  std::atomic<float> value;
};

class LuaBool : public LuaVar
{
public:
  LuaBool(const char* pName, bool bDefault, ChangeCallback pfnOnChange = nullptr);
  bool SetFromLua(lua_State* L, int nIndex) override;
  void PushToLua(lua_State* L) const override;
  const char* TypeName() const override { return "bool"; }
  void Set(bool bValue);
  operator bool() const { return value.load(std::memory_order_relaxed) != 0; }

  std::atomic<uint8_t> value;
};

class LuaStr : public LuaVar
{
public:
  LuaStr(const char* pName, const char* pDefault, ChangeCallback pfnOnChange = nullptr);
  bool SetFromLua(lua_State* L, int nIndex) override;
  void PushToLua(lua_State* L) const override;
  const char* TypeName() const override { return "str"; }
  // Replaces the text when it differs, marks the change and notifies.
  void SetValue(const std::string& text);
  // The current text; stays valid for the holder even if the variable changes.
  std::shared_ptr<const std::string> Get() const { return value.load(); }

  std::atomic<std::shared_ptr<const std::string>> value;
};

// Conversions of the script value at a stack index; on failure out is untouched.
bool LuaToInt(lua_State* L, int nIndex, int32_t* pOut);
bool LuaToFloat(lua_State* L, int nIndex, float* pOut);
bool LuaToBool(lua_State* L, int nIndex, bool* pOut);
bool LuaToString(lua_State* L, int nIndex, std::string* pOut);

template <class Fn> void LuaVar::ForEach(Fn fn)
{
  for (LuaVar* p = FirstAtOrAfter("", false); p; p = FirstAtOrAfter(p->name, true))
    if (!fn(p))
      return;
}

} // namespace Pelgin
