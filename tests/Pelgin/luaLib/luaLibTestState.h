// A script state with the utility globals, points and boxes, and a helper
// that evaluates an expression to the texts of its results.
#pragma once

#include <string>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "common/testLuaRun.h"

struct LuaCase
{
  const char* pExpr;
  const char* pExpected;
};

class LuaLibTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterUtilityLib(L);
    lua_pop(L, 1);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
  }

  // The results of the expression as texts joined by ", "; "<error: ...>" when
  // the chunk raised.
  std::string Eval(const std::string& expr) { return Pelgin::Test::LuaRunText(L, "return " + expr, ", "); }

  // Evaluates each case; a failure names its expression.
  void Check(std::initializer_list<LuaCase> cases)
  {
    for (const LuaCase& c : cases)
      EXPECT_EQ(Eval(c.pExpr), c.pExpected) << c.pExpr;
  }
};

