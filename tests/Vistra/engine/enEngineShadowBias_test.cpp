// The engine hands its shadow-bias table to the render queue at a game's
// set-up, and "ReloadShadowBias" rereads the values in place from the main
// script state.
#include <gtest/gtest.h>

#include "lua.hpp"

#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaBase/luaState.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scShadowBias.h"

namespace {

class NoClasses final : public Pelgin::IClassManager
{
public:
  bool HasAncestor(Corvel::StrID, Corvel::StrID) override { return false; }
  bool HasAnyAncestor(Corvel::StrID, const std::vector<Corvel::StrID>&) override { return false; }
  void GetParents(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  void GetAncestors(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  bool IsClass(Corvel::StrID) override { return false; }
  void EnumClasses(Pelgin::IClassEnum&) override {}
};

TEST(EngineShadowBias, SetUpInstallsTheTableAndReloadRereadsIt)
{
  lua_State* L = luaL_newstate();
  lua_State* pSaved = Pelgin::g_pLuaState;
  Pelgin::g_pLuaState = L;
  {
    Vistra::Engine engine(nullptr, false);
    NoClasses classes;
    ASSERT_EQ(0, luaL_dostring(L, "ShadowBias = { default = { ssdb = 3 }, terrain = { sssb = 4 }, extra = {} }"));
    engine.SetUpShadowBias(L, classes);
    Vistra::IShadowBias& queued = Vistra::GetShadowBiasTable();
    EXPECT_EQ(&queued, static_cast<Vistra::IShadowBias*>(&engine.GetShadowBias()));
    EXPECT_EQ(3u, queued.GetCount());
    EXPECT_FLOAT_EQ(4.0f, queued.GetEntry(1).fSlope[0]);
    ASSERT_EQ(0, luaL_dostring(L, "ShadowBias.default.tsdb = 9"));
    engine.ReloadShadowBias();
    EXPECT_FLOAT_EQ(9.0f, queued.GetEntry(0).fBias[1]);
  }
  // The engine's table goes with it; the queue falls back to its own.
  EXPECT_EQ(2u, Vistra::GetShadowBiasTable().GetCount());
  Pelgin::g_pLuaState = pSaved;
  lua_close(L);
}

} // namespace
