// The scene's script answers across threads: the engine connects and
// disconnects them while a script asks for the culler's statistics and the
// gathering counts, and the render side makes and drops the cell index at
// its frame starts. Scripts and frame starts hold the game lock, as they do
// in the engine; the hook swap has its own.
#include <gtest/gtest.h>

#include "lua.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "Pelgin/game/gameLock.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/scene/scCellCullerWorld.h"
#include "Vistra/scene/scGatherWorld.h"

namespace Vistra {
namespace {

TEST(GatherHooksThreads, ScriptsAskWhileTheHooksAndTheCellIndexChange)
{
  lua_State* L = luaL_newstate();
  RegisterRendererFunctions(L);
  std::atomic<bool> bDone{false};
  std::thread connector([&] {
    for (int n = 0; !bDone.load(); ++n)
      SetSceneScriptHooks(n % 2 ? SceneScriptHooks{&PrintSceneCullerStats, &GetSceneGatherCounts}
                                : SceneScriptHooks{});
  });
  std::thread frameStarts([&] {
    for (int n = 0; !bDone.load(); ++n) {
      std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
      if (n % 2)
        CreateSceneCuller();
      else
        DestroySceneCuller();
    }
  });
  int nCounts = 0;
  for (int n = 0; n < 300; ++n) {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    ASSERT_EQ(luaL_dostring(L, "SceneCullerPrintStats() local g, q, o = GetSceneGatherCounts() return g + q + o"), 0);
    nCounts += int(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  bDone = true;
  connector.join();
  frameStarts.join();
  DestroySceneCuller();
  SetSceneScriptHooks({});
  lua_close(L);
  EXPECT_EQ(nCounts, 0); // nothing was gathered
}

} // namespace
} // namespace Vistra
