// The script test state of the online modules: expressions, and function
// bodies whose return values are compared as texts.
#pragma once

#include <string>

#include "Pelgin/luaLib/luaLibTestState.h"

class OnlineLuaTest : public LuaLibTest
{
protected:
  // The results of a function body ("local x = ... return x, y"); a body
  // without "return" is an expression list.
  std::string EvalBody(const std::string& body)
  {
    bool bStatements = body.find("return ") != std::string::npos;
    return Eval("(function() " + std::string(bStatements ? "" : "return ") + body + "\nend)()");
  }

  void CheckBodies(std::initializer_list<LuaCase> cases)
  {
    for (const LuaCase& c : cases)
      EXPECT_EQ(EvalBody(c.pExpr), c.pExpected) << c.pExpr;
  }
};
