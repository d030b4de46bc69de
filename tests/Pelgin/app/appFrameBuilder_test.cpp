// The frame builder's work on the world, run on its own thread beside a
// test that plays the script thread: the map's released chunks go back to
// the allocator while objects churn, and a changed distance modifier reaches
// every placed object.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frRenderEngine.h"
#include "common/testObjectWorld.h"

namespace {

using Pelgin::CMap;
using Pelgin::GameObject;

constexpr char kFrameScripts[] = R"(
class("Crate", {"CObject"}, {})
FinishObjectClasses()
alive, seed = {}, 12345
local function Next(n) seed = (seed * 1103 + 12345) % 65536 return seed % n end
-- n new crates somewhere on the map, and the n oldest ones destroyed.
function Churn(n, kill)
  for i = 1, n do
    local c = Crate:new()
    c:SetPos(point(100 + Next(9200), 100 + Next(9200)))
    alive[#alive + 1] = c
  end
  for i = 1, kill do
    __DestroyObject(table.remove(alive, 1))
  end
end
)";

class FrameBuilderTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    for (const char* pName : {"CObject", "Crate"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    RegisterObjectScripts(kFrameScripts);
    Pelgin::ClassRecord* pCrate = Pelgin::Test::ObjectPools::Class("Crate");
    pCrate->m_nFadeDistanceMin = pCrate->m_nFadeDistanceMax = 64;
    pCrate->m_nFadeDistanceRange = 10;
    Pelgin::EnsureRenderEngine();
    Pelgin::SetRenderMode(Pelgin::kModeScene);
    for (Pelgin::LuaVar* pVar : ModifierVars())
      pVar->changed = 0;
  }

  static std::vector<Pelgin::LuaVar*> ModifierVars()
  {
    return {&Pelgin::Var::vistra::BillboardDistanceModifier, &Pelgin::Var::vistra::DistanceModifier,
            &Pelgin::Var::vistra::AutoFadeDistanceScale};
  }

  void TearDown() override
  {
    StopBuilder();
    Pelgin::SetRenderMode(Pelgin::kModeUI);
    Pelgin::ReleaseRenderEngine();
    CloseWorld();
    GameAppTest::TearDown();
  }

  void StartBuilder()
  {
    Pelgin::g_hFrameBuilt.Reset();
    m_Builder = std::thread(&Pelgin::FrameBuilderMain);
  }

  void StopBuilder()
  {
    if (!m_Builder.joinable())
      return;
    Pelgin::g_bQuit = true;
    m_Builder.join();
    Pelgin::g_bQuit = false;
  }

  // One frame built from now on. This thread plays the render loop: its
  // ticks release the builder, which builds only when released.
  static void WaitForOneBuild()
  {
    Pelgin::g_hFrameBuilt.Reset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Pelgin::g_hFrameBuilt.Wait(1) && std::chrono::steady_clock::now() < deadline)
      Pelgin::g_pRenderEngine.load()->RenderSceneFrame();
    ASSERT_TRUE(Pelgin::g_hFrameBuilt.Wait(0));
  }

  // Two frames built from now on: the builder's step after a built frame has
  // run at least once since the call.
  void WaitForBuiltFrames()
  {
    for (int i = 0; i < 2; ++i)
      WaitForOneBuild();
  }

  // One frame of the script thread's work on the map.
  void ScriptFrame(const char* pWork)
  {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    Run(pWork);
    m_pRealm->GetMap()->RunGC();
    m_pRealm->GetMap()->CompactCells();
  }

  static uint32_t ChunksInUse()
  {
    Corvel::FixedSizeAllocator* pChunks = CMap::GetChunkAllocator();
    return pChunks->GetBlockCount() - pChunks->GetFreeCount();
  }

  std::thread m_Builder;
};

TEST_F(FrameBuilderTest, ChurnKeepsChunksInUseBoundedAndLaterObjectsAreFound)
{
  StartBuilder();
  ScriptFrame("Churn(150, 0)");
  WaitForBuiltFrames();
  uint32_t uStart = ChunksInUse();
  uint32_t uMost = uStart;
  // The script thread's frames follow the frames the builder built.
  for (int nFrame = 0; nFrame < 300; ++nFrame) {
    ScriptFrame("Churn(30, 30)");
    uMost = std::max(uMost, ChunksInUse());
    WaitForOneBuild();
  }
  // Without the builder's step the released chains would fill the pool
  // (4096 chunks) long before the last frame.
  EXPECT_LT(uMost, uStart + 200) << "at the start " << uStart;
  for (int nFrame = 0; nFrame < 4; ++nFrame)
    ScriptFrame("Churn(0, #alive)");
  WaitForBuiltFrames();
  StopBuilder();
  EXPECT_LE(ChunksInUse(), 5u) << "every object gone: the last released chunk at most per cell and chain";

  Run("late = Crate:new() late:SetPos(point(4700, 4700))");
  Pelgin::ObjectVector found;
  m_pRealm->GetMap()->GetObjects(Corvel::Point(4700, 4700, 0), 50, found, 0, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], Obj("late"));
}

TEST_F(FrameBuilderTest, AChangedDistanceModifierReachesPlacedObjects)
{
  Run("c = Crate:new() c:SetPos(point(1000, 1000)) free = Crate:new()");
  ASSERT_EQ(Eval("c:GetFadeDistances()"), "59|69");
  Pelgin::Var::vistra::DistanceModifier.Set(200.0f);
  StartBuilder();
  WaitForBuiltFrames();
  StopBuilder();
  EXPECT_EQ(Pelgin::Var::vistra::DistanceModifier.changed.load(), 0) << "the builder took the change";
  EXPECT_EQ(Eval("c:GetFadeDistances()"), "118|138");
  EXPECT_EQ(Eval("free:GetFadeDistances()"), "118|138") << "an object not placed yet";
  // One changed flag a frame: the next waits for the next frame.
  Pelgin::Var::vistra::DistanceModifier.Set(100.0f);
  Pelgin::Var::vistra::AutoFadeDistanceScale.Set(100);
  EXPECT_TRUE(Pelgin::UpdateDistanceModifiers());
  EXPECT_EQ(Eval("c:GetFadeDistances()"), "59|69");
  EXPECT_EQ(Pelgin::Var::vistra::AutoFadeDistanceScale.changed.load(), 1);
  EXPECT_TRUE(Pelgin::UpdateDistanceModifiers());
  EXPECT_FALSE(Pelgin::UpdateDistanceModifiers());
  Pelgin::Var::vistra::AutoFadeDistanceScale.Set(192);
  Pelgin::Var::vistra::AutoFadeDistanceScale.changed = 0;
}

} // namespace
