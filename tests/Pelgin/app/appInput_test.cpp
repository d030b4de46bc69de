// Input for scripts: key-binding names, the script terminal target, the game
// keyboard, the table "terminal" and the targets' order in a running game.
#include "Pelgin/app/appInput.h"

#include <gtest/gtest.h>

#include "Corvel/os/osInput.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "common/testScriptEval.h"

namespace {

using Corvel::Terminal::KeyboardEvent;
using Corvel::Terminal::MouseEvent;
using Corvel::Terminal::SystemEvent;
constexpr uint32_t kUp = Corvel::Terminal::KbdKeyUp, kDown = Corvel::Terminal::KbdKeyDown;

class Input : public EngineScriptTest
{
protected:
  // Hold sets key state through static calls, so it outlives the fixture; releasing the modifiers
  // here keeps a held key from reaching the next test.
  void TearDown() override
  {
    Hold("");
    EngineScriptTest::TearDown();
  }

  // Holds Control (c), Shift (s) and Alt (a) as the window system sees them.
  static void Hold(const std::string& modifiers)
  {
    // Each call sets all three keys, so a letter that is absent releases its key, and an empty
    // string releases them all.
    Corvel::OS::Input::SetVirtualKeyDown(0x11, modifiers.find('c') != std::string::npos);
    Corvel::OS::Input::SetVirtualKeyDown(0x10, modifiers.find('s') != std::string::npos);
    Corvel::OS::Input::SetVirtualKeyDown(0x12, modifiers.find('a') != std::string::npos);
  }

  // keybindings with a function per name that records its own name in "calls".
  void Bind(const std::string& names)
  {
    // Both tables are made anew, so neither bindings nor recorded calls carry over from one case
    // to the next.
    Run("keybindings = {} calls = {}");
    // The names are split at blanks and pasted between single quotes, so a name holding a quote
    // would break the chunk.
    std::string chunk = "for name in ('" + names + "'):gmatch('%S+') do "
                        "keybindings[name] = function() calls[#calls + 1] = name end end";
    Run(chunk.c_str());
  }

  // The names come out in the order they were called, so a comparison checks the order as well as
  // the set.
  std::string Calls() { return Eval("table.concat(calls, ' ')"); }
};

// Each case holds its modifiers, binds its names, sends one event and compares the calls. A result
// of 0 means a binding took the event, 1 that it is passed on.
TEST_F(Input, KeyEventsCallTheirBindingNames)
{
  struct Case
  {
    const char* pHeld;
    uint32_t uKind;
    int32_t nKey;
    uint16_t uChar;
    const char* pBindings;
    const char* pCalls;
    int nResult;
  };
  // Both spellings of a modifier pair are called, one after the other. With all three modifiers
  // held, the ctrl-shift name is called and the ctrl-alt one is not. A key going up needs a
  // leading "-", except SNAPSHOT, which is called by its bare name then. Of RETURN and ENTER just
  // the first is called when both are bound. Key 0x07 is matched by its character 'q', and no
  // longer once Shift is held.
  const Case cases[] = {
      {"cs", kDown, 0x70, 0, "ctrl-shift-F1 shift-ctrl-F1", "ctrl-shift-F1 shift-ctrl-F1", 0},
      {"csa", kDown, 0x70, 0, "ctrl-shift-F1 ctrl-alt-F1", "ctrl-shift-F1", 0},
      {"ca", kDown, 0x70, 0, "alt-ctrl-F1", "alt-ctrl-F1", 0},
      {"sa", kDown, 0x70, 0, "alt-shift-F1 shift-alt-F1", "alt-shift-F1 shift-alt-F1", 0},
      {"c", kUp, 0x70, 0, "-ctrl-F1 ctrl-F1", "-ctrl-F1", 0},
      {"", kUp, 0x2C, 0, "SNAPSHOT -SNAPSHOT", "SNAPSHOT", 0},
      {"", kDown, 0x0D, 0, "ENTER", "ENTER", 0},
      {"", kDown, 0x0D, 0, "RETURN ENTER", "RETURN", 0},
      {"c", kDown, 0x11, 0, "CONTROL ctrl-CONTROL", "CONTROL", 0},
      {"a", kDown, 0x41, 'a', "alt-A", "alt-A", 0},
      {"", kDown, 0x07, 'q', "q", "q", 0},
      {"s", kDown, 0x07, 'q', "q", "", 1},
      {"", kDown, 0x70, 0, "F2 -F1", "", 1},
  };
  Pelgin::CKeybindings bindings;
  for (const Case& c : cases) {
    Hold(c.pHeld);
    Bind(c.pBindings);
    KeyboardEvent event{c.uKind, c.nKey, c.uChar, 0};
    EXPECT_EQ(bindings.OnKeyboard(event), c.nResult) << c.pBindings;
    EXPECT_EQ(Calls(), c.pCalls) << c.pBindings;
  }
}

TEST_F(Input, WheelBindingsInactiveBindingsAndFailingBindings)
{
  Pelgin::CKeybindings bindings;
  Bind("MouseWheelUp MouseWheelDown F1");
  EXPECT_EQ(bindings.OnMouse(MouseEvent{Corvel::Terminal::MouseWheel, 0, 0, 120}), 0);
  EXPECT_EQ(bindings.OnMouse(MouseEvent{Corvel::Terminal::MouseWheel, 0, 0, -120}), 0);
  // A button press has no binding here and is passed on, so the two wheel names remain the whole
  // record.
  EXPECT_EQ(bindings.OnMouse(MouseEvent{Corvel::Terminal::LButtonDown, 0, 0, 0}), 1);
  EXPECT_EQ(Calls(), "MouseWheelUp MouseWheelDown");

  // The bindings stay in the table while inactive: the same events now come back as 1 and the
  // record doesn't grow.
  bindings.Activate(false);
  EXPECT_EQ(bindings.OnKeyboard(KeyboardEvent{kDown, 0x70, 0, 0}), 1);
  EXPECT_EQ(bindings.OnMouse(MouseEvent{Corvel::Terminal::MouseWheel, 0, 0, 120}), 1);
  EXPECT_EQ(Calls(), "MouseWheelUp MouseWheelDown");

  bindings.Activate(true);
  Run("keybindings.F1 = function() error('bound to fail') end");
  Console();
  int nTop = lua_gettop(L);
  // A binding that raises an error still takes the event. The error goes to the console, and the
  // Lua stack must return to its former height.
  EXPECT_EQ(bindings.OnKeyboard(KeyboardEvent{kDown, 0x70, 0, 0}), 0);
  EXPECT_EQ(lua_gettop(L), nTop);
  EXPECT_NE(ConsoleText().find("bound to fail"), std::string::npos);
  // A "keybindings" that is no table counts as having no bindings, so the event is passed on.
  Run("keybindings = 5");
  EXPECT_EQ(bindings.OnKeyboard(KeyboardEvent{kDown, 0x70, 0, 0}), 1);
}

TEST_F(Input, TerminalTargetHandsEventsToTheScripts)
{
  // The handlers differ in their answer, which decides the result: KbEvent breaks for key 27
  // alone, MouseEvent on every call, and SysEvent returns nothing. 'break' becomes 0, and anything
  // else here becomes 1.
  Run("terminal = {"
      "  KbEvent = function(e, ch, key, rep) seen = e .. ',' .. ch .. ',' .. key .. ',' .. tostring(rep)"
      "    if key == 27 then return 'break' end end,"
      "  MouseEvent = function(e, pt) seen = e .. ' ' .. tostring(pt) return 'break' end,"
      "  SysEvent = function(e, pt) seen = e .. ' ' .. pt:x() .. ' ' .. pt:y() end }");
  Pelgin::CLuaTerminalTarget target;
  // 0x1B is 27, so the handler breaks. Character 0 arrives as an empty string and the repeat field
  // 1 as true.
  EXPECT_EQ(target.OnKeyboard(KeyboardEvent{kDown, 0x1B, 0, 1}), 0);
  EXPECT_EQ(Eval("seen"), "KbdKeyDown,,27,true");
  // The character 0xE9 reaches the script as UTF-8, the two bytes C3 A9.
  EXPECT_EQ(target.OnKeyboard(KeyboardEvent{Corvel::Terminal::KbdChar, -1, 0xE9, 0}), 1);
  EXPECT_EQ(Eval("seen"), "KbdChar,\xC3\xA9,-1,false");

  // Clearing "seen" first proves that a mouse move doesn't reach the handler until
  // ReceiveMouseMove is set.
  Run("seen = nil");
  EXPECT_EQ(target.OnMouse(MouseEvent{Corvel::Terminal::MouseMove, 1, 2, 0}), 1);
  EXPECT_EQ(Eval("seen"), "nil");
  Pelgin::Var::terminal::ReceiveMouseMove.Set(1);
  EXPECT_EQ(target.OnMouse(MouseEvent{Corvel::Terminal::MouseMove, 1, 2, 0}), 0);
  EXPECT_EQ(Eval("seen:sub(1, 9)"), "MouseMove");
  // The variable is global, so it is put back for whatever runs next.
  Pelgin::Var::terminal::ReceiveMouseMove.Set(0);
  EXPECT_EQ(target.OnMouse(MouseEvent{Corvel::Terminal::MouseWheel, 1, 2, -120}), 0);
  EXPECT_EQ(Eval("seen:sub(1, 14)"), "MouseWheelBack");
  // MouseEvent would answer 'break', so a 1 here shows that an event of this kind is passed on
  // regardless.
  EXPECT_EQ(target.OnMouse(MouseEvent{12, 1, 2, 0}), 1);

  EXPECT_EQ(target.OnSystem(SystemEvent{Corvel::Terminal::SystemActivate, 640, 480}), 1);
  EXPECT_EQ(Eval("seen"), "SystemActivate 640 480");
}

TEST_F(Input, MissingOrFailingHandlersPassEventsOn)
{
  Pelgin::CLuaTerminalTarget target;
  std::string result = "unchanged";
  // With no "terminal" table the event is passed on quietly; a missing handler isn't reported as
  // an error.
  EXPECT_EQ(target.OnKeyboard(KeyboardEvent{kDown, 0x41, 'a', 0}), 1);
  EXPECT_FALSE(Pelgin::CLuaTerminalTarget::CallKbEvent("KbdKeyDown", "a", 0x41, false, result));
  EXPECT_EQ(ConsoleText(), "");

  Run("terminal = { KbEvent = function() error('handler fails') end }");
  int nTop = lua_gettop(L);
  // A raising handler gives false like a missing one, but its message reaches the console, while
  // the result text and the stack stay as they were.
  EXPECT_FALSE(Pelgin::CLuaTerminalTarget::CallKbEvent("KbdKeyDown", "a", 0x41, false, result));
  EXPECT_EQ(lua_gettop(L), nTop);
  EXPECT_EQ(result, "unchanged");
  EXPECT_EQ(target.OnKeyboard(KeyboardEvent{kDown, 0x41, 'a', 0}), 1);
  EXPECT_NE(ConsoleText().find("handler fails"), std::string::npos);
}

TEST_F(Input, GameKeyboardTakesAltF4Only)
{
  Pelgin::GameKeyboard keyboard;
  // F4 (0x73) without Alt is passed on, and so is its release with Alt held; the press with Alt
  // held is what gets taken.
  EXPECT_EQ(keyboard.OnKeyboard(KeyboardEvent{kDown, 0x73, 0, 0}), 1);
  Hold("a");
  EXPECT_EQ(keyboard.OnKeyboard(KeyboardEvent{kUp, 0x73, 0, 0}), 1);
  EXPECT_EQ(keyboard.OnKeyboard(KeyboardEvent{kDown, 0x73, 0, 0}), 0);
}

TEST_F(Input, TerminalTableAndKeyConstants)
{
  Pelgin::RegisterTerminalFunctions(L);
  Pelgin::RegisterKeybindingFunctions(L);
  // Letters have a constant in both cases with one value, 65 for A and a.
  EXPECT_EQ(Eval("const.vkF1, const.vkLbutton, const.vkNumpad0, const.vkA, const.vka, const['vkNumpad*']"),
            "112, 1, 96, 65, 65, nil");
  EXPECT_EQ(Eval("terminal.IsLRMMouseButtonPressed()"), "false, false, false");
  EXPECT_EQ(Eval("terminal.GetMousePos():IsValidZ()"), "false");
  Console();
  EXPECT_EQ(Eval("terminal.IsKeyPressed('F1')"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_IsKeyPressed: "), std::string::npos);

  // With no keybindings object set, the script function answers false instead of failing.
  EXPECT_EQ(Eval("AreKeybindingsActive()"), "false");
  Pelgin::CKeybindings bindings;
  Pelgin::g_pKeybindings = &bindings;
  EXPECT_EQ(Eval("AreKeybindingsActive(), KeybindingsActivate(false), AreKeybindingsActive()"), "true, nil, false");
  // A number isn't accepted as the flag: the call reports to the console and returns nil.
  EXPECT_EQ(Eval("KeybindingsActivate(1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_Activate: "), std::string::npos);
  // The pointer refers to a local object, so it must be cleared before that object goes out of
  // scope.
  Pelgin::g_pKeybindings = nullptr;
}

TEST_F(Input, TheGameAddsItsTargetsInOrder)
{
  Pelgin::Game game;
  Pelgin::g_pGame = &game;
  Run("function ShowConsoleLog() end function DestroyConsole() end");
  Pelgin::InitGame();
  Pelgin::InitGameServices();
  ASSERT_NE(Pelgin::g_pKeybindings.load(), nullptr);
  Bind("F1");
  // The handler breaks on F1 only once "consume" is set. The first dispatch therefore falls
  // through to the key binding and the second stops at the terminal target. Both return 0, so it
  // is the single "F1" in the record that proves the order.
  Run("terminal = { KbEvent = function(e, ch, key) return key == 0x70 and consume and 'break' or nil end }");
  KeyboardEvent f1{kDown, 0x70, 0, 0};
  EXPECT_EQ(Corvel::Terminal::DispatchKeyboard(f1), 0);
  Run("consume = true");
  EXPECT_EQ(Corvel::Terminal::DispatchKeyboard(f1), 0);
  EXPECT_EQ(Calls(), "F1");
  Pelgin::DoneGame();
  EXPECT_EQ(Pelgin::g_pKeybindings.load(), nullptr);
  // After DoneGame no target is left to take the key, so the dispatch passes it on.
  EXPECT_EQ(Corvel::Terminal::DispatchKeyboard(f1), 1);
  Pelgin::g_pGame = nullptr;
}

} // namespace
