// Terminal events handed to the scripts' handlers.
#include "Pelgin/luaBase/luaTestState.h"

#include "Pelgin/app/appLuaTerminal.h"
#include "Pelgin/luaLib/luaPoint.h"

using Pelgin::CLuaTerminalTarget;

using LuaTerminal = LuaStateTest;

TEST_F(LuaTerminal, HandlersGiveTheirResultAsTextAndErrorsGiveFalse)
{
  // The key picks the outcome: 1 raises an error, 2 returns a table, 3 a number, and any other key
  // a text built from the arguments.
  Run(R"(terminal = {}
    function terminal.KbEvent(event, char, key, flag)
      if key == 1 then error('broken handler') end
      if key == 2 then return {} end
      if key == 3 then return 42 end
      return event .. ':' .. char .. ':' .. tostring(flag)
    end
    function terminal.MouseEvent(event, pt) return event .. pt:x() end)");
  lua_pushinteger(L, 99); // something of the caller's on the stack
  std::string out = "kept";
  EXPECT_TRUE(CLuaTerminalTarget::CallKbEvent("down", "a", 65, true, out));
  EXPECT_EQ(out, "down:a:true");
  out = "kept";
  EXPECT_FALSE(CLuaTerminalTarget::CallKbEvent("down", "a", 1, false, out));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(lua_gettop(L), 1) << "the stack is as the caller left it";
  // The return value tells whether the handler ran without error, not whether it gave text: a
  // table yields true with the text untouched, while the number 42 is converted.
  EXPECT_TRUE(CLuaTerminalTarget::CallKbEvent("down", "a", 2, false, out));
  EXPECT_EQ(out, "kept") << "a result that is no text leaves the text";
  EXPECT_TRUE(CLuaTerminalTarget::CallKbEvent("down", "a", 3, false, out));
  EXPECT_EQ(out, "42");
  // The handler calls pt:x(), so points need their type registered first.
  Pelgin::RegisterPointType(L);
  // Drops anything the registration left above the caller's one value.
  lua_settop(L, 1);
  EXPECT_TRUE(CLuaTerminalTarget::CallMouseEvent("terminal", "MouseEvent", "move", Corvel::Point(5, 6, 0), out));
  EXPECT_EQ(out, "move5");
  EXPECT_EQ(lua_gettop(L), 1);
  Console();
}
