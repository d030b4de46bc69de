// The game's input targets: the game keyboard, the script terminal target
// that hands events to the script table "terminal", and the key bindings that
// call the functions of the script table "keybindings" by key-combination
// names ("ctrl-shift-F1", "-alt-ESC"). The terminal calls them on the script
// thread with its lock and g_GameLock held, so they call scripts directly.
// The game set-up adds them in the order game keyboard, terminal target, key
// bindings; destroying one removes it from the terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crTerminal.h"

struct lua_State;

namespace Pelgin {

// The two key codes that stand for the mouse wheel in key bindings.
constexpr int32_t kKeyWheelForward = 0x0FFDE101;
constexpr int32_t kKeyWheelBack = 0x0FFDE102;

// Consumes Alt+F4, giving the desktop its accessibility shortcuts back.
class GameKeyboard : public Corvel::Terminal::Target
{
public:
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
};

// Hands every keyboard, mouse and window event to "KbEvent", "MouseEvent"
// and "SysEvent" of the script table "terminal"; a handler's result "break"
// consumes the event. A missing or failing handler passes it on.
class CLuaTerminalTarget : public Corvel::Terminal::Target
{
public:
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;
  int OnSystem(const Corvel::Terminal::SystemEvent& event) override;

  // Calls terminal.KbEvent(name, character, key, flag) protected, with one
  // result: true after a call that did not fail, the result (read as text)
  // in out; false on a script error. The stack is left as it was.
  static bool CallKbEvent(const char* pEvent, const char* pChar, int32_t nKey, bool bFlag, std::string& out);
  // The same for pTable.pFunction(name, point).
  static bool CallMouseEvent(const char* pTable, const char* pFunction, const char* pEvent,
                             const Corvel::Point& pt, std::string& out);
};

// Turns key presses and releases into binding names and calls the function
// of that name in the script table "keybindings".
class CKeybindings : public Corvel::Terminal::Target
{
public:
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;

  void Activate(bool bActive) { m_bActive.store(bActive); }
  bool IsActive() const { return m_bActive.load(); }

private:
  bool HandleKey(uint32_t uKind, int32_t nKey, uint16_t uChar);
  bool TryPrefix(const std::string& text, const std::string& names, uint16_t uChar);

  std::atomic<bool> m_bActive{true};
};

// The one key-bindings object, from the game's services to its tear-down.
extern std::atomic<CKeybindings*> g_pKeybindings;

// Calls keybindings[name]() when that is a function; true when it was one,
// whatever the call did. The stack is left as it was.
bool CallKeybinding(lua_State* L, const char* pName);

// The script table "terminal" (7 functions) and the key-code constants
// const.vkF1 ... of every key name made of letters and digits.
void RegisterTerminalFunctions(lua_State* L);
// The globals KeybindingsActivate and AreKeybindingsActive.
void RegisterKeybindingFunctions(lua_State* L);

} // namespace Pelgin
