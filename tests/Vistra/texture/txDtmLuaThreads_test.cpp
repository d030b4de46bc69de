// The "DTM" table asked for slot levels on the script thread while the render
// thread's frame update reloads the streaming settings from their variables.
// Run under ThreadSanitizer by the thread tests, which report the settings
// read without the texture-manager lock.
#include "Vistra/texture/txDtmLua.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testTextureStore.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {
namespace {

struct DtmLuaThreadsTest : public LuaStateTest, public TestImages::ManagerFixture
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    RegisterDTMLua(L);
    // As the engine hands it over: the texture manager only, streaming from the variables.
    GetDtmLuaContext() = {nullptr, nullptr, &manager, {}};
  }
  void TearDown() override
  {
    GetDtmLuaContext() = DtmLuaContext();
    LuaStateTest::TearDown();
  }
};

TEST_F(DtmLuaThreadsTest, SlotLevelsBesideTheFrameUpdatesSettingsReload)
{
  manager.SetMode(true);
  ASSERT_NE(manager.Streaming(), nullptr);
  manager.Update();
  Run("levels = DTM.GetSlotLevels()");
  lua_getglobal(L, "levels");
  const lua_Integer nLevels = lua_tointeger(L, -1);
  lua_pop(L, 1);
  ASSERT_GT(nLevels, 0);

  std::atomic<bool> bStop{false};
  std::thread render([&] {
    while (!bStop.load()) {
      manager.Update();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i)
    Run("assert(DTM.GetSlotLevels() == levels)");
  bStop.store(true);
  render.join();
  manager.SetMode(false);
}

} // namespace
} // namespace Vistra
