// Entity tests that need the main script state as well: the entity fixture
// with a fresh state, and class records and managers cleared around each test.
#pragma once

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "entTestFixture.h"
#include "lua.hpp"

class EntityScriptTest : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    Pelgin::LuaSetPoolSize(4 << 20);
    L = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::g_pLuaState = L;
    Pelgin::TakeConsoleLines();
  }

  void TearDown() override
  {
    Pelgin::DeleteAllClasses();
    Pelgin::LuaCloseState();
    Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
    EntityTest::TearDown();
  }

  void Run(const char* pText) { ASSERT_EQ(luaL_dostring(L, pText), 0) << lua_tostring(L, -1); }

  // A global of the script state as text ("nil" when absent).
  std::string Global(const char* pExpression)
  {
    std::string chunk = std::string("return tostring(") + pExpression + ")";
    if (luaL_dostring(L, chunk.c_str()) != 0)
      return lua_tostring(L, -1);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }

  // How often the text occurs in the console lines queued since the last call
  // (script errors reported by bindings go there).
  static size_t ConsoleCount(const std::string& needle)
  {
    size_t uCount = 0;
    for (const Pelgin::ConsoleLine& line : Pelgin::TakeConsoleLines())
      for (size_t at = line.text.find(needle); at != std::string::npos; at = line.text.find(needle, at + 1))
        ++uCount;
    return uCount;
  }

  lua_State* L = nullptr;
};
