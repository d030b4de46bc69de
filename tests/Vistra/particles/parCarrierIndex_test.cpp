// Carrier objects: the scripts' particle questions reach the instance of the
// particle render object the scene registered for the carrier, and nothing
// once it is gone; PlaceParticles makes carriers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geParticleCarriers.h"
#include "Vistra/particles/parCarrierIndex.h"
#include "Vistra/particles/parLua.h"
#include "Vistra/scene/scParticleObj.h"
#include "common/testLuaRun.h"
#include "common/testObjectPools.h"
#include "tests/Vistra/particles/parDrawFixture.h"

using namespace Vistra::Particles;

namespace {

using Pelgin::GameObject;
using Vistra::ParRenderObj;

// The three systems cover the possible answers: smoke has an emitter that never stops, burst has
// one that stops after 500 ms, and still has no emitter at all.
constexpr char kSystems[] = R"({
  { name = "smoke", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = Dyn(1), max_live_count = 1000, simul_fps = 20,
      lifetime_min = 4000, lifetime_max = 4000, time_stop = -1000 } } },
  { name = "burst", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = 100, max_live_count = 10, simul_fps = 20,
      lifetime_min = 100, lifetime_max = 100, time_stop = 500 } } },
  { name = "still", behaviors = { { class = "Rename", bins = "A", life_time = 500 } } } })";

class CarrierIndexTest : public ParticleDrawTest::DrawTest
{
protected:
  // The object classes must exist before a test makes a carrier, and the descriptions must be
  // loaded before a render object asks for its system by name.
  void SetUp() override
  {
    DrawTest::SetUp();
    m_Pools.Create();
    Pelgin::Test::ObjectPools::Class("ParSystem");
    Pelgin::Test::ObjectPools::Class("Smoker");
    Describe(kSystems);
    Load();
    MakeRenderer();
  }

  void TearDown() override
  {
    m_Pools.Destroy();
    DrawTest::TearDown();
  }

  // The index is shared and TearDown does not empty it. It is given plain pointers to render
  // objects, so a test that calls Add has to call the matching Remove before its object is
  // destroyed.
  Vistra::ParticleCarrierIndex& Index() { return Vistra::GetParticleCarrierIndex(); }

  Pelgin::Test::ObjectPools m_Pools;
};

// Nothing is simulated here, so no particle is ever born. The answers depend on the emitters a
// system has and on whether they end, not on live particles.
TEST_F(CarrierIndexTest, AnswersComeFromTheRegisteredInstance)
{
  struct Case
  {
    const char* pSystem;
    bool bHas, bLooped;
  };
  for (const Case& c : {Case{"smoke", true, true}, Case{"burst", true, false}, Case{"still", false, false}}) {
    SCOPED_TRACE(c.pSystem);
    GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID(c.pSystem));
    ASSERT_NE(pCarrier, nullptr);
    EXPECT_FALSE(Index().HasParticles(pCarrier)) << "no answer before the scene draws the carrier";
    // Declared before the render object, which is given its address, so that it is destroyed after
    // it.
    FakeCarrier values;
    ParRenderObj obj(Corvel::StrID(c.pSystem), 0, &values);
    Index().Add(pCarrier->m_handle, &obj);
    EXPECT_EQ(Index().HasParticles(pCarrier), c.bHas);
    EXPECT_EQ(Index().AreParticlesLooped(pCarrier), c.bLooped);
    Index().Remove(pCarrier->m_handle, &obj);
    EXPECT_FALSE(Index().HasParticles(pCarrier));
    EXPECT_FALSE(Index().AreParticlesLooped(pCarrier));
  }
  EXPECT_FALSE(Index().HasParticles(nullptr));
  // A count of 0 shows that each Remove in the loop took out the entry itself and did not merely
  // silence the answers.
  EXPECT_EQ(Index().GetCount(), 0u);
}

TEST_F(CarrierIndexTest, StopEmittersStopsTheInstanceAndItsParticlesLiveOn)
{
  Manager& manager = *GetManager();
  GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("chimney/smoke"));
  ASSERT_NE(pCarrier, nullptr);
  FakeCarrier values;
  values.Set(1, 2000); // 20 per second: one per step
  ParRenderObj obj(Corvel::StrID("smoke"), 0, &values);
  Index().Add(pCarrier->m_handle, &obj);
  obj.GetInstance()->SetTransform(Corvel::Mat4Identity(), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  FrameStep(0, 0);
  // 500 ms at 20 steps per second are 10 steps, and with one particle per step that makes 10.
  manager.Simulate(500, 500);
  EXPECT_EQ(obj.GetInstance()->GetParticleCount(), 10);
  Index().StopEmitters(pCarrier);
  // A running emitter would add 20 more in these 1000 ms. The first ten are still there because
  // they live for 4000 ms.
  manager.Simulate(1500, 1500);
  EXPECT_EQ(obj.GetInstance()->GetParticleCount(), 10) << "emitted particles live on, no new ones";
  Index().Remove(pCarrier->m_handle, &obj);
}

// Remove names the object as well as the handle, so a late call for an object that was already
// replaced can be told from a call for the current one.
TEST_F(CarrierIndexTest, AStaleRemovalKeepsTheNewerObjectAndOtherTagsAreNotParticles)
{
  GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("smoke"));
  ASSERT_NE(pCarrier, nullptr);
  // The old object shows a system without emitters and the newer one a system with them, so a true
  // answer below can only come from the newer object.
  auto pOld = std::make_unique<ParRenderObj>(Corvel::StrID("still"), 0, nullptr);
  ParRenderObj newer(Corvel::StrID("smoke"), 0, nullptr);
  Index().Add(pCarrier->m_handle, pOld.get());
  Index().Add(pCarrier->m_handle, &newer); // the scene made the object again
  Index().Remove(pCarrier->m_handle, pOld.get());
  pOld.reset();
  EXPECT_TRUE(Index().HasParticles(pCarrier)) << "the old object's removal leaves the new one";
  {
    // FindLocked relies on its caller holding this lock. The inner block gives it up again before
    // Remove changes the index.
    auto lock = Index().Lock();
    EXPECT_EQ(Index().FindLocked(pCarrier->m_handle, Vistra::kParticleTypeTag), &newer);
    // The handle alone is not enough: the same carrier asked for under another type tag finds
    // nothing.
    EXPECT_EQ(Index().FindLocked(pCarrier->m_handle, Vistra::kTrailTypeTag), nullptr);
  }
  Index().Remove(pCarrier->m_handle, &newer);
  EXPECT_EQ(Index().GetCount(), 0u);
}

// The scene's particle object registers its render object for the carrier
// while it lives; a carrier whose emitters were stopped gets none.
TEST_F(CarrierIndexTest, TheSceneObjectRegistersWhileItLives)
{
  GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("chimney/smoke"));
  ASSERT_NE(pCarrier, nullptr);
  Vistra::SceneObject o;
  o.uKind = 2;
  o.pSource = pCarrier;
  o.uHandle = pCarrier->m_handle;
  // The test never calls Add here: creating the scene object makes the render object and enters it
  // under the carrier's handle.
  Vistra::ParticleSceneObj* pScene = Vistra::ParticleSceneObj::Create(o);
  ASSERT_NE(pScene, nullptr);
  EXPECT_TRUE(Index().HasParticles(pCarrier));
  EXPECT_TRUE(Index().AreParticlesLooped(pCarrier));
  pScene->Release();
  EXPECT_FALSE(Index().HasParticles(pCarrier)) << "the scene object unregisters before its render object goes";
  EXPECT_EQ(Index().GetCount(), 0u);
  // The same description is used again with only this flag changed, so the null result comes from
  // the flag alone.
  o.bEmittersStopped = true;
  EXPECT_EQ(Vistra::ParticleSceneObj::Create(o), nullptr) << "no new system for a carrier whose emitters were stopped";
}

TEST_F(CarrierIndexTest, PlaceParticlesMakesACarrierAndInstallsTheAnswers)
{
  // Cleared first, so that finding the index installed further down proves that the script
  // functions put it there.
  Pelgin::SetParticleCarriers(nullptr);
  RegisterLuaFunctions(L);
  using Pelgin::Test::LuaRunText;
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('chimney/smoke', 'Smoker') ~= nil"), "true");
  EXPECT_EQ(Pelgin::GetParticleCarriers(), &Index());
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('')"), "nil");
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('smoke', '')"), "nil");
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('smoke', 'NoSuchClass')"), "nil");
  // A refused call gives the script nil, and the condition that failed is written to the console.
  // The lines are joined to search them at once.
  std::string console;
  for (const Pelgin::ConsoleLine& line : Console())
    console += line.text + "\n";
  EXPECT_NE(console.find("Pelgin::l_PlaceParticles: strlen(pchName) > 0"), std::string::npos) << console;
  EXPECT_NE(console.find("Pelgin::l_PlaceParticles: strlen(pchClass) > 0"), std::string::npos) << console;
}

} // namespace
