// Key bindings: key events become binding names ("ctrl-shift-F1", "-ESC",
// "MouseWheelUp") that are looked up in the script table "keybindings".
#include "Pelgin/app/appInput.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

std::atomic<CKeybindings*> g_pKeybindings{nullptr};

namespace {

constexpr int32_t kKeyShift = 0x10, kKeyControl = 0x11, kKeyAlt = 0x12;
constexpr int32_t kKeyPrintScreen = 0x2C;

// A modifier counts when it is held and is not the key of the event itself.
bool IsModifier(int32_t nModifier, int32_t nKey)
{
  return nKey != nModifier && Corvel::Terminal::IsKeyDown(nModifier);
}

// The prefixes a combination tries, each of them (both when there are two).
struct Prefixes
{
  const char* pFirst;
  const char* pSecond;
};

Prefixes PrefixesFor(bool bCtrl, bool bShift, bool bAlt)
{
  if (bCtrl && bShift)
    return {"ctrl-shift-", "shift-ctrl-"};
  if (bCtrl && bAlt)
    return {"ctrl-alt-", "alt-ctrl-"};
  if (bCtrl)
    return {"ctrl-", nullptr};
  if (bShift && bAlt)
    return {"alt-shift-", "shift-alt-"};
  if (bShift)
    return {"shift-", nullptr};
  if (bAlt)
    return {"alt-", nullptr};
  return {"", nullptr};
}

std::string KeyNames(int32_t nKey)
{
  if (nKey == kKeyWheelForward)
    return "MouseWheelUp";
  if (nKey == kKeyWheelBack)
    return "MouseWheelDown";
  return Corvel::Terminal::GetKeyName(nKey);
}

} // namespace

bool CallKeybinding(lua_State* L, const char* pName)
{
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  lua_pushstring(L, "keybindings");
  lua_rawget(L, LUA_GLOBALSINDEX);
  bool bFound = false;
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, &LuaErrorHandler);
    lua_pushstring(L, pName);
    lua_rawget(L, -3);
    bFound = lua_isfunction(L, -1);
    if (bFound)
      LuaProtectedCall(L, 0, 0, pName);
  }
  lua_settop(L, nTop);
  return bFound;
}

int CKeybindings::OnKeyboard(const Corvel::Terminal::KeyboardEvent& event)
{
  if (!m_bActive.load() || (event.kind != Corvel::Terminal::KbdKeyUp && event.kind != Corvel::Terminal::KbdKeyDown))
    return 1;
  return HandleKey(event.kind, event.key, event.ch) ? 0 : 1;
}

int CKeybindings::OnMouse(const Corvel::Terminal::MouseEvent& event)
{
  if (event.kind != Corvel::Terminal::MouseWheel)
    return 1;
  Corvel::Terminal::KeyboardEvent wheel{Corvel::Terminal::KbdKeyDown,
                                        event.delta > 0 ? kKeyWheelForward : kKeyWheelBack, 0, 0};
  return OnKeyboard(wheel);
}

bool CKeybindings::HandleKey(uint32_t uKind, int32_t nKey, uint16_t uChar)
{
  bool bCtrl = IsModifier(kKeyControl, nKey);
  bool bShift = IsModifier(kKeyShift, nKey);
  bool bAlt = IsModifier(kKeyAlt, nKey);
  // Print Screen reaches the program only as a release: that counts as a press.
  std::string base = uKind == Corvel::Terminal::KbdKeyUp && nKey != kKeyPrintScreen ? "-" : "";
  std::string names = KeyNames(nKey);
  Prefixes prefixes = PrefixesFor(bCtrl, bShift, bAlt);
  bool bHandled = TryPrefix(base + prefixes.pFirst, names, uChar);
  if (prefixes.pSecond)
    bHandled = TryPrefix(base + prefixes.pSecond, names, uChar) || bHandled;
  return bHandled;
}

// The key's names in order until one has a binding, then its character.
bool CKeybindings::TryPrefix(const std::string& text, const std::string& names, uint16_t uChar)
{
  lua_State* L = g_pLuaState;
  for (size_t uAt = 0; uAt <= names.size();) {
    size_t uEnd = names.find(',', uAt);
    if (uEnd == std::string::npos)
      uEnd = names.size();
    if (uEnd > uAt && CallKeybinding(L, (text + names.substr(uAt, uEnd - uAt)).c_str()))
      return true;
    uAt = uEnd + 1;
  }
  char c = char(uChar & 0xFF);
  return c != '\0' && CallKeybinding(L, (text + c).c_str());
}

} // namespace Pelgin
