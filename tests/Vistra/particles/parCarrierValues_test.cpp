// A carrier's values feeding its instance, and the particle functions of the scripts.
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "common/testLuaRun.h"
#include "common/testParticles.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parLua.h"

using namespace Vistra::Particles;

namespace {

using Carrier = FakeCarrier;

// The rate comes from carrier value 1, and mask "B" names the bit of carrier value 0 that switches
// the emitter off. A lifetime of 4000 ms outlasts the simulated time, so particle counts only
// change through births.
constexpr char kSmoke[] = R"({ { name = "smoke", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = Dyn(1), max_live_count = 1000, simul_fps = 20,
      lifetime_min = 4000, lifetime_max = 4000, mask = "B", time_stop = -1000 } } } })";

// Adds nothing to the base fixture but a suite name of its own.
class CarrierValuesTest : public ParticleScriptTest
{
};

TEST_F(CarrierValuesTest, CarrierValuesDriveTheRateAndTheSwitchOffMask)
{
  Describe(kSmoke);
  Manager& manager = Load();
  Carrier carrier;
  carrier.Set(1, 2000); // 20 per second: one per step
  // A name that no description defines gives null and no instance.
  EXPECT_EQ(manager.Place(Corvel::StrID("fog")), nullptr);
  IRenderObj* pInstance = manager.Place(Corvel::StrID("smoke"));
  ASSERT_NE(pInstance, nullptr);
  pInstance->SetParamSource(&carrier);
  EXPECT_TRUE(HasEmitters(*pInstance));
  EXPECT_TRUE(pInstance->IsEndless());
  FrameStep(0, 0);
  // The second matrix undoes the first, so a change to one translation needs the opposite change
  // in the other.
  pInstance->SetTransform(Corvel::Mat4Translation(10.0f, 20.0f, 0.0f), Corvel::Mat4Translation(-10.0f, -20.0f, 0.0f),
                          Corvel::Mat4Identity());
  manager.Simulate(500, 500);
  EXPECT_EQ(pInstance->GetParticleCount(), 10);
  carrier.Set(0, 2); // value 0 holds bit B: the emitter is switched off
  // The switch works without a FrameStep in between, unlike the new rate below, which is followed
  // by one before it is simulated.
  manager.Simulate(1000, 1000);
  EXPECT_EQ(pInstance->GetParticleCount(), 10);
  carrier.Set(0, 0);
  carrier.Set(1, 4000); // the next refresh doubles the rate
  FrameStep(1000, 1000);
  manager.Simulate(1500, 1500);
  // Ten steps at 40 per second, two per step, add 20 to the 10. The steps spent switched off are
  // not made up for.
  EXPECT_EQ(pInstance->GetParticleCount(), 30);
  pInstance->StopEmitting(false);
  manager.Simulate(2000, 2000);
  EXPECT_EQ(pInstance->GetParticleCount(), 30) << "emitted particles live on";
  // The carrier is a local object, so the instance is detached from it before it is released.
  pInstance->SetParamSource(nullptr);
  pInstance->Release();
  manager.Simulate(2100, 2100);
  // The released instance is gone by this Simulate, although its particles had not reached their
  // 4000 ms.
  EXPECT_EQ(manager.GetInstanceCount(), 0);
}

TEST_F(CarrierValuesTest, ScriptFunctions)
{
  Describe(kSmoke);
  RegisterLuaFunctions(L);
  using Pelgin::Test::LuaRunText;
  // Describe only supplies the description. The system exists once ParticlesReload has loaded it.
  EXPECT_EQ(LuaRunText(L, "return ParticlesDoExist('smoke')"), "false");
  EXPECT_EQ(LuaRunText(L, "ParticlesReload() return ParticlesDoExist('smoke'), ParticlesDoExist('fog')"),
            "true|false");
  EXPECT_EQ(LuaRunText(L, "return ParticlePlace('smoke', point(100, 200, 300))"), "(100, 200, 300)");
  EXPECT_EQ(LuaRunText(L, "return ParticlePlace('fog', point(1, 2))"), "nil");
  std::string console;
  for (const Pelgin::ConsoleLine& line : Console())
    console += line.text + "\n";
  // The unknown system fails a check that is written to the console, and the script gets nil.
  EXPECT_NE(console.find("Pelgin::l_ParPlace: pObj"), std::string::npos) << console;
  EXPECT_EQ(LuaRunText(L, "return ParticlePlace('smoke')"), "nil");
  EXPECT_EQ(LuaRunText(L, "SetParticleDetail(50) return GetParticleDetail()"), "50");
  EXPECT_EQ(GetDensityPercent(), 50);
}

// This test reads the demo's own script from the source tree, so the numbers below have to change
// along with that script.
TEST_F(CarrierValuesTest, TheDemoDescriptionsLoad)
{
  std::string path = std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/Game/Particles/particles.lua";
  // On failure Lua leaves its error message on top of the stack, which is what the assertion
  // prints.
  ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
  Manager& manager = Load();
  EXPECT_EQ(manager.GetPrototypeCount(), 5);
  IRenderObj* pFountain = manager.GetPrototype(Corvel::StrID("fountain"));
  EXPECT_EQ(pFountain->GetBehaviorCount(), 6) << "every class of the fountain is registered";
  EXPECT_EQ(manager.GetPrototype(Corvel::StrID("rain_light"))->GetBehaviorCount(), 4);
  EXPECT_TRUE(pFountain->IsEndless());
  // The cast is unchecked: the emitter must stay the first behavior of smoke, and likewise of
  // sparks and mist below.
  auto* pSmoke = static_cast<PlainEmitter*>(manager.GetPrototype(Corvel::StrID("smoke"))->GetBehavior(0));
  EXPECT_EQ(pSmoke->m_PartsPerSec.nIndex, 1) << "the smoke's carrier gives its rate through user value 1";
  EXPECT_EQ(pSmoke->m_Settings.nShaderMode, kBlend);
  auto* pSparks = static_cast<PlainEmitter*>(manager.GetPrototype(Corvel::StrID("sparks"))->GetBehavior(0));
  EXPECT_EQ(pSparks->m_PartsPerSec.nIndex, 1) << "the sparks' carrier gives their rate through user value 1";
  EXPECT_EQ(pSparks->m_Settings.nFrameColumns, 4);
  EXPECT_EQ(pSparks->m_Settings.nFrameRows, 2);
  auto* pMist = static_cast<PlainEmitter*>(manager.GetPrototype(Corvel::StrID("mist"))->GetBehavior(0));
  EXPECT_EQ(pMist->m_Settings.nSoftness, 300) << "the mist's puffs are soft";
}

} // namespace
