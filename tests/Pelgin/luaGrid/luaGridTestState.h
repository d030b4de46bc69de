// Shared by the grid binding tests: a script state with the point, box,
// grid and terrain-generation types, and a check of what a call reported.
#pragma once

#include <string>

#include "Pelgin/luaGrid/luaGrid.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "common/testScriptEval.h"

class GridScriptTest : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    EngineScriptTest::SetUp();
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterGridLib(L);
    Pelgin::RegisterTerrainGenLib(L);
    lua_settop(L, 0);
  }

  // One case of a table: the expressions, their results, and the report
  // (function name and reason) they must leave, or null for none.
  struct Case
  {
    const char* pExpressions;
    const char* pResults;
    const char* pReport;
  };

  void Check(const Case& c)
  {
    EXPECT_EQ(Eval(c.pExpressions), c.pResults) << c.pExpressions;
    std::string console = ConsoleText();
    if (c.pReport) {
      EXPECT_NE(console.find(c.pReport), std::string::npos) << c.pExpressions << "\n" << console;
    } else {
      EXPECT_EQ(console.find("Pelgin::"), std::string::npos) << c.pExpressions << "\n" << console;
    }
  }
};
