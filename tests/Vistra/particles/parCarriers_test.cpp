// Carrier objects: their holders follow the objects into and out of the
// world and feed them the objects' values; PlaceParticles makes carriers.
#include <gtest/gtest.h>

#include <string>

#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geParticleCarriers.h"
#include "Vistra/particles/parCarriers.h"
#include "Vistra/particles/parHolder.h"
#include "Vistra/particles/parLua.h"
#include "common/testLuaRun.h"
#include "common/testObjectPools.h"
#include "common/testParticles.h"

using namespace Vistra::Particles;

namespace {

using Pelgin::GameObject;

// The lifetime of 4000 ms is longer than any test here simulates, so a particle count never falls
// because particles died.
constexpr char kSmoke[] = R"({ { name = "smoke", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = Dyn(1), max_live_count = 1000, simul_fps = 20,
      lifetime_min = 4000, lifetime_max = 4000, time_stop = -1000 } } } })";

// Carriers, holders and new-carrier notices outlive a single test, so the fixture clears them on
// both sides of it.
class CarriersTest : public ParticleScriptTest
{
protected:
  void SetUp() override
  {
    ParticleScriptTest::SetUp();
    m_Pools.Create();
    Pelgin::Test::ObjectPools::Class("ParSystem");
    Pelgin::Test::ObjectPools::Class("Smoker");
    // Drops notices of carriers made earlier, which would otherwise enter the world at this test's
    // first Frame.
    Pelgin::TakeNewParticleCarriers();
    Describe(kSmoke);
    Load();
  }

  void TearDown() override
  {
    // The holders go first, while the game objects they follow and the particle manager still
    // exist. The pools and the base fixture are taken down after them.
    GetCarriers().Clear();
    Pelgin::TakeNewParticleCarriers();
    m_Pools.Destroy();
    ParticleScriptTest::TearDown();
  }

  std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text + "\n";
    return text;
  }

  Pelgin::Test::ObjectPools m_Pools;
};

// Each round has the same order: Frame passes the carrier's state on to its holder, FrameStep
// starts the particle frame, and Simulate runs the steps up to the given time.
TEST_F(CarriersTest, AHolderFollowsItsCarrierInAndOutOfTheWorld)
{
  Manager& manager = *GetManager();
  GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("chimney/smoke"));
  ASSERT_NE(pCarrier, nullptr);
  EXPECT_STREQ(pCarrier->GetMiscId().c_str(), "chimney/smoke") << "the whole name stays on the carrier";
  pCarrier->m_pos = Corvel::Point(1000, 2000, 300);
  pCarrier->SetPackedWord(1, 2000); // 20 per second: one per step
  Carriers& carriers = GetCarriers();
  // Creating the carrier only announces it. Its position and value 1 are set beforehand, so they
  // are in place when this Frame makes the holder.
  carriers.Frame(Corvel::Mat4Identity());
  ASSERT_EQ(carriers.GetCount(), 1) << "a new carrier enters at the next frame";
  const Holder* pHolder = carriers.Find(pCarrier);
  ASSERT_NE(pHolder, nullptr);
  EXPECT_TRUE(carriers.HasParticles(pCarrier));
  EXPECT_TRUE(carriers.AreParticlesLooped(pCarrier));
  FrameStep(0, 0);
  manager.Simulate(500, 500);
  EXPECT_EQ(pHolder->GetParticleCount(), 10);
  pCarrier->SetPackedWord(1, 4000); // the carrier's value doubles the rate
  carriers.Frame(Corvel::Mat4Identity());
  FrameStep(500, 500);
  manager.Simulate(1000, 1000);
  // 40 per second at 20 steps per second is two per step, so ten steps add 20 to the first 10.
  EXPECT_EQ(pHolder->GetParticleCount(), 30);
  carriers.StopEmitters(pCarrier);
  // Without the stop these ten steps would have brought the count to 50.
  manager.Simulate(1500, 1500);
  EXPECT_EQ(pHolder->GetParticleCount(), 30);
  pCarrier->SetFlags(Pelgin::gofWaitingGC);
  // Frame drops the holder of a flagged object, so pHolder must not be used from here on.
  carriers.Frame(Corvel::Mat4Identity());
  EXPECT_EQ(carriers.GetCount(), 0) << "a done carrier lets its instance go";
  // The instance itself goes by the next Simulate, even though its particles have not lived out
  // their time.
  manager.Simulate(1600, 1600);
  EXPECT_EQ(manager.GetInstanceCount(), 0);
}

TEST_F(CarriersTest, OnlyCarriersOfAKnownSystemGetAHolder)
{
  Carriers& carriers = GetCarriers();
  // Making a carrier does not check the system's name, so this succeeds and the refusal only comes
  // from Enter.
  GameObject* pUnknown = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("fog"));
  ASSERT_NE(pUnknown, nullptr);
  GameObject* pPlain = Pelgin::Test::ObjectPools::Make(Pelgin::Test::ObjectPools::Class("Smoker"));
  EXPECT_FALSE(carriers.Enter(pUnknown));
  EXPECT_FALSE(carriers.Enter(pPlain));
  EXPECT_FALSE(carriers.HasParticles(pPlain));
  // The system name is what follows the last slash, or the whole name when there is none.
  EXPECT_STREQ(CarrierSystemName(Corvel::StrID("a/b/smoke")).c_str(), "smoke");
  EXPECT_STREQ(CarrierSystemName(Corvel::StrID("smoke")).c_str(), "smoke");
}

TEST_F(CarriersTest, StoppedEmittersKeepACarrierFromANewSystem)
{
  GameObject* pCarrier = Pelgin::CreateParticleObject(nullptr, Corvel::StrID("smoke"));
  GameObject* pPlain = Pelgin::Test::ObjectPools::Make(Pelgin::Test::ObjectPools::Class("Smoker"));
  ASSERT_NE(pCarrier, nullptr);
  Carriers& carriers = GetCarriers();
  // The carrier gets a holder here while it is unmarked, which shows that the later refusal is due
  // to the mark and not to its name.
  carriers.Frame(Corvel::Mat4Identity());
  ASSERT_EQ(carriers.GetCount(), 1);
  pCarrier->MarkEmittersStopped();
  pPlain->MarkEmittersStopped();
  EXPECT_TRUE(pCarrier->AreEmittersStopped());
  EXPECT_FALSE(pPlain->AreEmittersStopped()) << "only particle objects take the mark";
  // Clear removes the holder, so that Enter has to decide afresh whether the carrier may have one.
  carriers.Clear();
  EXPECT_FALSE(carriers.Enter(pCarrier)) << "no new system for a carrier whose emitters were stopped";
  EXPECT_EQ(carriers.GetCount(), 0);
}

TEST_F(CarriersTest, PlaceParticlesMakesACarrier)
{
  RegisterLuaFunctions(L);
  using Pelgin::Test::LuaRunText;
  LuaRunText(L, "PlaceParticles('chimney/smoke', 'Smoker')");
  // No Frame has run yet: PlaceParticles enters its carrier itself instead of leaving it to the
  // next frame.
  EXPECT_EQ(GetCarriers().GetCount(), 1) << "the system after the last / starts at once";
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('')"), "nil");
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('smoke', '')"), "nil");
  EXPECT_EQ(LuaRunText(L, "return PlaceParticles('smoke', 'NoSuchClass')"), "nil");
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_PlaceParticles: strlen(pchName) > 0"), std::string::npos) << console;
  EXPECT_NE(console.find("Pelgin::l_PlaceParticles: strlen(pchClass) > 0"), std::string::npos) << console;
  // The three refused calls added no holder, so the first carrier is still the only one.
  EXPECT_EQ(GetCarriers().GetCount(), 1);
}

} // namespace
