// Shared test helper of the script bindings: a fresh script state with the
// point type and the engine lists registered, and an evaluator that turns the results of an
// expression list into one text.
#pragma once

#include <string>

#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"

class EngineScriptTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    lua_settop(L, 0);
  }

  // Every result of "return <expressions>" through tostring, joined by ", "
  // ("" for no result).
  std::string Eval(const std::string& expressions)
  {
    std::string chunk = "return " + expressions;
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_settop(L, 0);
      ADD_FAILURE() << expressions << ": " << error;
      return "(error)";
    }
    std::string text;
    for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
      lua_getglobal(L, "tostring");
      lua_pushvalue(L, i);
      lua_call(L, 1, 1);
      text += (i > 1 ? ", " : "") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return text;
  }

  // The console lines queued since the last call, one text.
  static std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text + "\n";
    return text;
  }
};
