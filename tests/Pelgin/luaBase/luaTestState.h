// A fresh main script state per test, with the console queue emptied.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"

class LuaStateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::TakeConsoleLines();
    // A small pool keeps each test's state cheap under the sanitizers.
    Pelgin::LuaSetPoolSize(4 << 20);
    L = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::g_pLuaState = L;
  }

  void TearDown() override
  {
    Pelgin::LuaCloseState();
    Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
    Pelgin::TakeConsoleLines();
  }

  // Runs a chunk that must succeed.
  void Run(const char* pText)
  {
    ASSERT_EQ(luaL_dostring(L, pText), 0) << lua_tostring(L, -1);
  }

  // The console lines queued since the last call.
  static std::vector<Pelgin::ConsoleLine> Console() { return Pelgin::TakeConsoleLines(); }

  lua_State* L = nullptr;
};
