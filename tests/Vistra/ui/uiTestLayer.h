// Shared by the UI layer's tests: the layer emptied before and after each
// test, a 1280 x 720 screen, and a script state with points, boxes and "UIL".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLua.h"
#include "common/testLuaRun.h"
#include "lua.hpp"

namespace Vistra::Test {

inline Corvel::Box Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return Corvel::Box({x1, y1}, {x2, y2}); }

inline bool Screen1280(int32_t& nWidth, int32_t& nHeight)
{
  nWidth = 1280;
  nHeight = 720;
  return true;
}

// The layer alone, without scripts.
struct UILayerFixture : ::testing::Test
{
  void SetUp() override
  {
    UIL::Done();
    UIL::SetScreenSizeSource(&Screen1280);
    UIL::ResetClipRect();
    UIL::State().uColor = 0xFFFFFFFFu;
  }
  void TearDown() override
  {
    UIL::Done();
    UIL::SetScreenSizeSource(nullptr);
  }
  static std::vector<int32_t> ItemTypes()
  {
    std::vector<int32_t> types;
    for (const UIL::DrawItem& item : UIL::GetItems())
      types.push_back(item.nType);
    return types;
  }
};

// With a script state that has "UIL" and its "RenderUIL" renderer.
struct UILScriptFixture : UILayerFixture
{
  void SetUp() override
  {
    UILayerFixture::SetUp();
    Pelgin::TakeConsoleLines();
    Pelgin::LuaSetPoolSize(4 << 20);
    L = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::g_pLuaState = L;
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterPointFunctions(L);
    UIL::RegisterUILLibrary(L);
  }
  void TearDown() override
  {
    // The renderers hold the state: they go first.
    UILayerFixture::TearDown();
    Pelgin::LuaCloseState();
    Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
    Pelgin::TakeConsoleLines();
  }
  std::string Run(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
  // The console's lines since the last call, joined by newlines.
  static std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Pelgin::TakeConsoleLines())
      text += line.text + "\n";
    return text;
  }

  lua_State* L = nullptr;
};

} // namespace Vistra::Test
