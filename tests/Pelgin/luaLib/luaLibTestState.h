// A script state with the utility globals, points and boxes, and a helper
// that evaluates an expression to the texts of its results.
#pragma once

#include <string>

#include "Pelgin/luaBase/luaTestState.h"

struct LuaCase
{
  const char* pExpr;
  const char* pExpected;
};

class LuaLibTest : public LuaStateTest
{
protected:
  // The results of the expression as texts joined by ", " (tostring of each);
  // "error: ..." when the chunk raised.
  std::string Eval(const std::string& expr)
  {
    std::string chunk = "local function pack(...) return {n = select('#', ...), ...} end\n"
                        "local r = pack(" + expr + ")\n"
                        "local t = {}\n"
                        "for i = 1, r.n do t[i] = tostring(r[i]) end\n"
                        "return table.concat(t, ', ')";
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string text = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, 0);
      return text;
    }
    std::string text = lua_tostring(L, -1);
    lua_settop(L, 0);
    return text;
  }

  // Evaluates each case; a failure names its expression.
  void Check(std::initializer_list<LuaCase> cases)
  {
    for (const LuaCase& c : cases)
      EXPECT_EQ(Eval(c.pExpr), c.pExpected) << c.pExpr;
  }
};

