// The scripts' input functions: the table "terminal", the key-binding switch
// and the key-code constants.
#include "Pelgin/app/appInput.h"

#include <cctype>

#include "lua.hpp"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Gives scripts the state of the keys and the mouse, and lets them move the cursor, minimise the
// window and switch the key bindings. Input queries go straight to Corvel::Terminal, while the
// switch goes through g_pKeybindings, which can be null. As Lua requires, each function returns
// the number of results it pushed. The two register functions at the end make all this visible to
// a script state, and the key constants they set are numbers that fit IsKeyPressed and
// IsKeyToggled.
int l_IsKeyPressed(lua_State* L)
{
  int32_t nKey = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nKey).pError)
    return LuaFailFalse(L, "Pelgin::l_IsKeyPressed", pError);
  lua_pushboolean(L, Corvel::Terminal::IsKeyDown(nKey));
  return 1;
}

int l_IsKeyToggled(lua_State* L)
{
  int32_t nKey = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nKey).pError)
    return LuaFailFalse(L, "Pelgin::l_IsKeyToggled", pError);
  lua_pushboolean(L, Corvel::Terminal::IsKeyToggled(nKey));
  return 1;
}

int l_ClearKeysPressed(lua_State*)
{
  Corvel::Terminal::ClearKeysPressed();
  return 0;
}

int l_IsLRMMouseButtonPressed(lua_State* L)
{
  uint32_t uButtons = Corvel::Terminal::GetMouseButtons();
  // The three lowest bits become three separate booleans in this order, so a mask of 5 returns
  // true, false, true.
  lua_pushboolean(L, (uButtons & 1) != 0);
  lua_pushboolean(L, (uButtons & 2) != 0);
  lua_pushboolean(L, (uButtons & 4) != 0);
  return 3;
}

int l_GetMousePos(lua_State* L)
{
  return LuaReturnPoint(L, Corvel::Terminal::GetMousePos());
}

int l_SetMousePos(lua_State* L)
{
  Corvel::Point pt;
  if (const char* pError = LuaReadArgs<Corvel::Point>(L, &pt).pError)
    return LuaFailNil(L, "Pelgin::l_SetMousePos", pError);
  Corvel::Terminal::SetCursorClientPos(pt.x, pt.y);
  return 0;
}

int l_Minimize(lua_State*)
{
  // Without a window the call does nothing and raises no error.
  if (Corvel::Terminal::HasWindow())
    Corvel::Terminal::Minimize();
  return 0;
}

int l_KeybindingsActivate(lua_State* L)
{
  bool bActive = false;
  if (const char* pError = LuaReadArgs<bool>(L, &bActive).pError)
    return LuaFailNil(L, "Pelgin::l_Activate", pError);
  // The atomic pointer is read once into a local, so the null test and the call use the same
  // value.
  if (CKeybindings* pBindings = g_pKeybindings)
    pBindings->Activate(bActive);
  return 0;
}

int l_AreKeybindingsActive(lua_State* L)
{
  CKeybindings* pBindings = g_pKeybindings;
  // With no bindings object the answer is false, not nil.
  lua_pushboolean(L, pBindings && pBindings->IsActive());
  return 1;
}

// The null pair at the end is what stops luaL_register.
const luaL_Reg s_TerminalList[] = {
    {"IsKeyPressed", &l_IsKeyPressed},
    {"IsKeyToggled", &l_IsKeyToggled},
    {"ClearKeysPressed", &l_ClearKeysPressed},
    {"IsLRMMouseButtonPressed", &l_IsLRMMouseButtonPressed},
    {"GetMousePos", &l_GetMousePos},
    {"SetMousePos", &l_SetMousePos},
    {"Minimize", &l_Minimize},
    {nullptr, nullptr},
};

// "vk" and the name with every character after the first in lower case, for
// names of letters and digits only; empty for the others.
std::string KeyConstantName(const std::string& name)
{
  // "ESC" becomes "vkEsc" and "F1" becomes "vkF1"; a name with a space or a sign gives the empty
  // string, which the caller skips.
  std::string constant = "vk";
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c))
      return std::string();
    constant += i == 0 ? char(c) : char(std::tolower(c));
  }
  return constant;
}

} // namespace

void RegisterTerminalFunctions(lua_State* L)
{
  luaL_register(L, "terminal", s_TerminalList);
  // luaL_register leaves the table on the stack; the pop restores the height.
  lua_pop(L, 1);
  for (const auto& [name, nKey] : Corvel::Terminal::GetKeyNameTable()) {
    std::string constant = KeyConstantName(name);
    if (!constant.empty())
      LuaSetConst(L, "const", constant.c_str(), nKey);
  }
}

void RegisterKeybindingFunctions(lua_State* L)
{
  lua_register(L, "AreKeybindingsActive", &l_AreKeybindingsActive);
  lua_register(L, "KeybindingsActivate", &l_KeybindingsActivate);
}

} // namespace Pelgin
