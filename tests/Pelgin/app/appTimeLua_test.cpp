// IsShuttingDown as scripts see it before, during and after the session
// tears its realm down.
#include <gtest/gtest.h>

#include "Pelgin/app/appGameSession.h"
#include "Pelgin/ge/geWorld.h"
#include "common/testObjectWorld.h"

namespace {

class ShuttingDown : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    Pelgin::Test::ObjectPools::Class("CObject")->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("Hut")->m_uClassFlags = Pelgin::cfLuaObject;
    RegisterObjectScripts(R"(class("Hut", {"CObject"}, {}) FinishObjectClasses())");
  }
  void TearDown() override
  {
    Pelgin::GetWorldLinks().pfnForgetRender = nullptr;
    CloseWorld();
    GameAppTest::TearDown();
  }
  // Runs on every object the map destroys: a script amid the teardown.
  static void AskWhileDestroyed(Pelgin::GameObject*)
  {
    luaL_dostring(Pelgin::g_pLuaState, "asked[#asked + 1] = tostring(IsShuttingDown())");
  }
};

TEST_F(ShuttingDown, ScriptsRunDuringTheRealmsTeardownSeeItShuttingDown)
{
  Run("asked = {} h = Hut:new() h:SetPos(point(1000, 1000)) g = Hut:new() g:SetPos(point(5000, 5000))");
  ASSERT_TRUE(Pelgin::g_pGameSession->SetRealm(m_pRealm.release()));
  EXPECT_EQ(Eval("IsShuttingDown()"), "false");
  Pelgin::GetWorldLinks().pfnForgetRender = &AskWhileDestroyed;
  ASSERT_TRUE(Pelgin::g_pGameSession->DoneRealm());
  EXPECT_EQ(Eval("table.concat(asked, ',')"), "true,true");
  EXPECT_EQ(Pelgin::GetRealm(), nullptr);
  EXPECT_EQ(Eval("IsShuttingDown()"), "false");
}

} // namespace
